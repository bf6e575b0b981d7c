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

} // namespace
