#pragma once

#include <QString>
#include <QUrl>

// What the class's school pages (course, whiteboard, coding) are handed by every view that shows
// one.
namespace ZUVClassPages {

// The script, run at document start in every frame of the page's own origin (see ZUVWebView), that
// sets the cookies "token", "role" and "color". Each value travels as a JavaScript string literal,
// so no stored value can end it early; the page reads the same cookie values.
QString cookieScript(const QString &token, const QString &role, const QString &color);

// The cookie script of the signed-in student in a room with this pen colour.
QString studentCookieScript(const QString &color);

// The room's page address, when it is an http or https address; otherwise an empty address (which
// loads nothing) and a console line naming `page`.
QUrl pageAddress(const QString &text, const QString &page);

} // namespace ZUVClassPages
