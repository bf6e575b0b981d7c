#pragma once

// The application identifier issued by the real-time audio/video and signaling services.
// The configuration's default and the live connection both use this one value.
inline constexpr char kZUVRtcAppId[] = "5f0c2a9e7d41b6c38e9a0f27d4b1c6e3";
