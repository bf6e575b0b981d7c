// The baseline of the cold-start benchmark: a bare Qt Widgets program showing a window of the
// sign-in window's size and kind (frameless, fixed size) with what its first picture needs too:
// the logo (an SVG image, through Qt's image plugins) and Chinese text (so the CJK fonts are
// loaded on both sides). Nothing else.
#include <QApplication>
#include <QLabel>
#include <QPixmap>
#include <QVBoxLayout>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(410, 506);
    auto *layout = new QVBoxLayout(&window);
    auto *logo = new QLabel(&window);
    logo->setPixmap(QPixmap(QStringLiteral(":/images/login_logo.svg")));
    layout->addWidget(logo, 0, Qt::AlignHCenter);
    for (const QString &text :
        {QStringLiteral("ZUV 编程课堂"), QStringLiteral("自动登录  记住密码  忘记密码"), QStringLiteral("登录")})
        layout->addWidget(new QLabel(text, &window), 0, Qt::AlignHCenter);
    window.show();
    return app.exec();
}
