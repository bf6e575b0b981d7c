#include "screens/devicetest/ZUVTestView.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

namespace {

// The device-test page of a state: the school's address with "vIndex" added to whatever query it
// carries, encoded as a query item (never pasted text).
TEST(TestPageAddress, AddsTheStateToTheAddressesOwnQuery)
{
    struct Case
    {
        const char *testDeviceUrl;
        int index;
        const char *expected;
    };
    const Case cases[] = {
        {"http://127.0.0.1:8300/pages/devicetest.html", 1, "http://127.0.0.1:8300/pages/devicetest.html?vIndex=1"},
        {"http://127.0.0.1:8300/pages/devicetest.html?playMs=300", 5,
            "http://127.0.0.1:8300/pages/devicetest.html?playMs=300&vIndex=5"},
        // A state already in the address is replaced, not doubled.
        {"http://127.0.0.1/t?vIndex=3&a=b", 8, "http://127.0.0.1/t?a=b&vIndex=8"},
        // The fragment stays a fragment.
        {"http://127.0.0.1/t#top", 2, "http://127.0.0.1/t?vIndex=2#top"},
        // No address: only the query, which loads nothing.
        {"", 1, "?vIndex=1"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.testDeviceUrl);
        const QUrl url = ZUVTestView::pageUrl(QString::fromUtf8(c.testDeviceUrl), c.index);
        EXPECT_EQ(url.toString(), QString::fromUtf8(c.expected));
        EXPECT_EQ(QUrlQuery(url).allQueryItemValues(QStringLiteral("vIndex")), QStringList {QString::number(c.index)});
    }
}

} // namespace
