/*
 * A blank device-test page that paints like a plain widget.
 */
#include "screens/devicetest/ZUVTestingView.h"

ZUVTestingView::ZUVTestingView(QWidget *parent)
    : QWidget(parent)
{ }

void ZUVTestingView::paintEvent(QPaintEvent *event)
{
    QWidget::paintEvent(event);
}
