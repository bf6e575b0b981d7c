#pragma once

// The audio profile numbers the engine accepts: 0 default, 1 speech, 2 music, 3 music stereo,
// 4 high-quality music, 5 high-quality music stereo; scenarios 0..5 (any of them).
//
// Voice processing (echo cancellation, noise suppression, automatic gain) serves talking: it is on
// for every profile but the high-quality music ones, where a performer wants the sound untouched.
// A class (profile 2, scenario 4) talks.
inline constexpr bool voiceProcessingForAudioProfile(int profile, int scenario)
{
    (void)scenario; // every scenario talks
    return profile != 4 && profile != 5;
}

inline constexpr bool isValidAudioProfile(int profile, int scenario)
{
    return profile >= 0 && profile <= 5 && scenario >= 0 && scenario <= 5;
}
