#pragma once

#include <QWidget>

// An empty page of the device-test screen: it draws what any plain view draws.
class ZUVTestingView : public QWidget
{
    Q_OBJECT
public:
    explicit ZUVTestingView(QWidget *parent = nullptr);

protected:
    void paintEvent(QPaintEvent *event) override;
};
