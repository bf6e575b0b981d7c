#pragma once

class ZUVButton;
class ZUVTestResultView;

// What the result page tells the window that shows it, through its one main button: a run that
// did not pass asks for a retest, a passed run is confirmed.
class ZUVTestResultViewDelegate
{
public:
    virtual ~ZUVTestResultViewDelegate() = default;

    virtual void testResultViewDidTapRetest(ZUVTestResultView *view, ZUVButton *sender) = 0;
    virtual void testResultViewDidTapTestSuccess(ZUVTestResultView *view, ZUVButton *sender) = 0;
};
