/*
 * Builds what a school page view needs: a cookie script whose values pass through
 * ZUVPageScript::stringLiteral, and a page address kept only when ZUVWebAddress::fromText accepts
 * the text.
 */
#include "classroom/ZUVClassPages.h"

#include "foundation/ZUVUser.h"
#include "platform/web/ZUVPageScript.h"
#include "platform/web/ZUVWebAddress.h"

#include <QDebug>

namespace ZUVClassPages {

QString cookieScript(const QString &token, const QString &role, const QString &color)
{
    using ZUVPageScript::stringLiteral;
    // Each name and value are joined before quoting, so "token=" and the token form one literal.
    return QStringLiteral("document.cookie =%1;document.cookie = %2;document.cookie =%3;")
        .arg(stringLiteral(QStringLiteral("token=") + token), stringLiteral(QStringLiteral("role=") + role),
            stringLiteral(QStringLiteral("color=") + color));
}

QString studentCookieScript(const QString &color)
{
    return cookieScript(ZUVUser::getToken(), ZUVUser::getUserIdentity(), color);
}

QUrl pageAddress(const QString &text, const QString &page)
{
    if (const std::optional<QUrl> url = ZUVWebAddress::fromText(text))
        return *url;
    // Empty text is the ordinary "no page" case and stays silent; other refused text is logged,
    // cut to 200 characters.
    if (!text.isEmpty())
        qWarning().noquote() << page << "page: not loading" << text.left(200)
                             << "- only http and https addresses are loaded";
    return QUrl();
}

} // namespace ZUVClassPages
