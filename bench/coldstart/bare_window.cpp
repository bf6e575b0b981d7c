// The baseline of the cold-start benchmark: the least a Qt Widgets program does to show a window
// of the sign-in window's size and kind (frameless, fixed size), and nothing else.
#include <QApplication>
#include <QWidget>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QWidget window(nullptr, Qt::FramelessWindowHint);
    window.setFixedSize(410, 506);
    window.show();
    return app.exec();
}
