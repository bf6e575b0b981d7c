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

// The origin of a web address as a page reads it in location.origin and MessageEvent.origin:
// "scheme://host" with ":port" unless it is the scheme's default ("http://127.0.0.1:8300",
// "https://school.example"). An empty text for anything that is not a web address (about:blank,
// data:, file:), whose documents have no origin the client can name.
QString origin(const QUrl &url);

} // namespace ZUVWebAddress
