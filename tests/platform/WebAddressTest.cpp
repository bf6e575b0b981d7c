#include "platform/web/ZUVWebAddress.h"

#include <gtest/gtest.h>

namespace {

TEST(WebAddress, onlyHttpAndHttpsWithAHostAreWebAddresses)
{
    struct Case
    {
        const char *text;
        bool accepted;
    };
    const Case cases[] {
        {"http://127.0.0.1:8300/pages/link.html", true},
        {"https://school.example/course?id=1#top", true},
        {"HTTP://127.0.0.1/", true},
        {"javascript:alert(1)", false},
        {"javascript://127.0.0.1/%0aalert(1)", false},
        {"file:///etc/passwd", false},
        {"data:text/html,<script>alert(1)</script>", false},
        {"ftp://127.0.0.1/file", false},
        {"zuv://open", false},
        {"http://", false},
        {"http:/pages/link.html", false},
        {"/pages/link.html", false},
        {"not an address", false},
        {"", false},
    };
    for (const Case &c : cases) {
        const std::optional<QUrl> url = ZUVWebAddress::fromText(QString::fromUtf8(c.text));
        EXPECT_EQ(url.has_value(), c.accepted) << c.text;
        if (url) {
            EXPECT_EQ(url->toString(), QUrl(QString::fromUtf8(c.text)).toString()) << c.text;
        }
    }
}

// Written as the page reads location.origin, so the client compares like with like.
TEST(WebAddress, anOriginIsSchemeHostAndPortUnlessTheDefault)
{
    struct Case
    {
        const char *url;
        const char *origin;
    };
    const Case cases[] {
        {"http://127.0.0.1:8300/pages/home.html?x=1#top", "http://127.0.0.1:8300"},
        {"HTTP://School.Example:80/a", "http://school.example"},
        {"https://school.example:443/", "https://school.example"},
        {"https://school.example:8443/", "https://school.example:8443"},
        {"http://user:secret@127.0.0.2:9000/", "http://127.0.0.2:9000"},
        {"http://[::1]:8300/", "http://[::1]:8300"},
        {"about:blank", ""},
        {"data:text/html,x", ""},
        {"file:///etc/passwd", ""},
        {"", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ZUVWebAddress::origin(QUrl(QString::fromUtf8(c.url))).toStdString(), c.origin) << c.url;
}

} // namespace
