#include "classroom/ZUVClassPages.h"

#include "foundation/ZUVUser.h"
#include "platform/web/ZUVPageScript.h"

#include <QDebug>

namespace ZUVClassPages {

QString cookieScript(const QString &token, const QString &role, const QString &color)
{
    using ZUVPageScript::stringLiteral;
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
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    if (url.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !url.host().isEmpty())
        return url;
    if (!text.isEmpty())
        qWarning().noquote() << page << "page: not loading" << text << "- only http and https addresses are loaded";
    return QUrl();
}

} // namespace ZUVClassPages
