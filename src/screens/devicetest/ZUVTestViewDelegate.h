#pragma once

#include <QVariantMap>

class ZUVTestView;

// What the guided device test tells the screen that shows it.
class ZUVTestViewDelegate
{
public:
    virtual ~ZUVTestViewDelegate() = default;

    // The run has ended; testData is the result record. Default: nothing.
    virtual void testViewDidTapResult(ZUVTestView *testView, const QVariantMap &testData)
    {
        (void)testView;
        (void)testData;
    }
};
