#pragma once

#include <QString>
#include <QUrl>

#include <optional>

// Addresses that come from outside (a page, the server) are opened only when they are web
// addresses: http or https with a host. Anything else (javascript:, file:, data:, custom schemes,
// text that is no address) is refused, so outside text can never make the client run script or
// open a local file.
namespace ZUVWebAddress {

std::optional<QUrl> fromText(const QString &text);

} // namespace ZUVWebAddress
