// The baseline of the class window benchmark (bench/media_class_window.cpp): a plain Qt Widgets
// program showing what the class window shows, the plain way. One frameless top-level window,
// one QWebEngineView with a small page of its own, and one plain QWidget per video tile that
// paints the newest frame with QPainter::drawImage, scaled to fit. Each tile's frames are made on a
// thread of their own at the tile's rate and handed to the GUI thread by a queued signal.
// Nothing else: no malloc settings, no OpenGL of its own, Qt's defaults.
//   class_window_bare --window x,y,w,h --page x,y,w,h --tile x,y,w,h,frameWidth,frameHeight,fps ...
// (the page and the tiles in the window's coordinates). It says "ready" on standard output once
// the page has loaded and every tile has painted a frame, and ends when its standard input ends
// or says "quit".
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QSocketNotifier>
#include <QThread>
#include <QTimer>
#include <QWebEngineView>
#include <QWidget>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

struct TileSetup
{
    QRect rect;
    QSize frameSize;
    int fps = 0;
};

// "x,y,w,h" and the like: `count` whole numbers, or none.
std::optional<QList<int>> numbers(const QString &text, int count)
{
    QList<int> values;
    for (const QString &part : text.split(QLatin1Char(','))) {
        bool read = false;
        values.append(part.toInt(&read));
        if (!read)
            return std::nullopt;
    }
    return values.size() == count ? std::optional(values) : std::nullopt;
}

std::optional<QRect> rectFrom(const QString &text)
{
    const auto v = numbers(text, 4);
    return v ? std::optional(QRect(v->at(0), v->at(1), v->at(2), v->at(3))) : std::nullopt;
}

std::optional<TileSetup> tileFrom(const QString &text)
{
    const auto v = numbers(text, 7);
    if (!v || v->at(4) <= 0 || v->at(5) <= 0 || v->at(6) <= 0)
        return std::nullopt;
    return TileSetup {QRect(v->at(0), v->at(1), v->at(2), v->at(3)), QSize(v->at(4), v->at(5)), v->at(6)};
}

void say(const char *line)
{
    std::printf("%s\n", line);
    std::fflush(stdout);
}

// Makes a moving test picture at a steady rate, on the thread it is moved to.
class FrameSource : public QObject
{
    Q_OBJECT
public:
    FrameSource(QSize size, int fps)
        : m_size(size)
        , m_fps(fps)
        , m_background(size, QImage::Format_RGB32)
    {
        // Colour bars, as a camera's test picture has.
        QPainter painter(&m_background);
        const QColor bars[] {Qt::white, Qt::yellow, Qt::cyan, Qt::green, Qt::magenta, Qt::red, Qt::blue};
        const int count = int(std::size(bars));
        for (int i = 0; i < count; ++i)
            painter.fillRect(QRect(size.width() * i / count, 0, size.width() / count + 1, size.height()), bars[i]);
    }

    // On the source's thread.
    void start()
    {
        m_timer = std::make_unique<QTimer>();
        m_timer->setTimerType(Qt::PreciseTimer);
        m_timer->setSingleShot(true);
        connect(m_timer.get(), &QTimer::timeout, this, &FrameSource::makeFrame);
        m_clock.start();
        makeFrame();
    }
    void stop() { m_timer.reset(); }

signals:
    void frameMade(const QImage &frame);

private:
    void makeFrame()
    {
        // A new picture each time, as a decoder hands out; a square crosses it once a second.
        QImage frame = m_background.copy();
        QPainter painter(&frame);
        const int side = m_size.height() / 4;
        const int x = int(qint64(m_made % m_fps) * (m_size.width() - side) / m_fps);
        painter.fillRect(QRect(x, (m_size.height() - side) / 2, side, side), Qt::black);
        painter.end();
        emit frameMade(frame);
        // The next one on the rate's schedule, whatever this one took.
        ++m_made;
        const qint64 due = m_made * 1000 / m_fps;
        m_timer->start(int(std::max<qint64>(0, due - m_clock.elapsed())));
    }

    QSize m_size;
    int m_fps;
    QImage m_background;
    std::unique_ptr<QTimer> m_timer; // made on the source's thread
    QElapsedTimer m_clock;
    qint64 m_made = 0;
};

// A video tile: paints the newest frame scaled to fit, letter-boxed.
class Tile : public QWidget
{
    Q_OBJECT
public:
    using QWidget::QWidget;

    bool hasPainted() const { return m_painted; }

    void showFrame(const QImage &frame)
    {
        m_frame = frame;
        update();
    }

signals:
    void firstPaint();

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_frame.isNull())
            return;
        QRect target(QPoint(0, 0), m_frame.size().scaled(size(), Qt::KeepAspectRatio));
        target.moveCenter(rect().center());
        QPainter painter(this);
        painter.drawImage(target, m_frame);
        if (!std::exchange(m_painted, true))
            emit firstPaint();
    }

private:
    QImage m_frame;
    bool m_painted = false;
};

// One tile's frame source and the thread it runs on.
class TileFeed
{
public:
    TileFeed(Tile *tile, const TileSetup &setup)
        : m_source(setup.frameSize, setup.fps)
    {
        m_source.moveToThread(&m_thread);
        QObject::connect(&m_source, &FrameSource::frameMade, tile, &Tile::showFrame);
        m_thread.start();
        QMetaObject::invokeMethod(&m_source, &FrameSource::start);
    }
    ~TileFeed()
    {
        QMetaObject::invokeMethod(&m_source, &FrameSource::stop, Qt::BlockingQueuedConnection);
        m_thread.quit();
        m_thread.wait();
    }

private:
    FrameSource m_source;
    QThread m_thread;
};

const char kPage[] = R"(<!DOCTYPE html>
<html lang="zh"><head><meta charset="utf-8"><title>课件</title></head>
<body style="font-family: sans-serif; margin: 40px">
<h1>Python 入门 第1课</h1>
<p>变量、表达式和第一个程序。</p>
<pre>print("你好，世界")</pre>
</body></html>)";

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QCommandLineParser cli;
    const QCommandLineOption windowOption(
        QStringLiteral("window"), QStringLiteral("The window."), QStringLiteral("x,y,w,h"));
    const QCommandLineOption pageOption(
        QStringLiteral("page"), QStringLiteral("The web view, in the window."), QStringLiteral("x,y,w,h"));
    const QCommandLineOption tileOption(QStringLiteral("tile"), QStringLiteral("A video tile, in the window."),
        QStringLiteral("x,y,w,h,frameWidth,frameHeight,fps"));
    cli.addOptions({windowOption, pageOption, tileOption});
    cli.process(app);

    const std::optional<QRect> windowRect = rectFrom(cli.value(windowOption));
    const std::optional<QRect> pageRect = rectFrom(cli.value(pageOption));
    std::vector<TileSetup> setups;
    for (const QString &text : cli.values(tileOption)) {
        if (const std::optional<TileSetup> setup = tileFrom(text))
            setups.push_back(*setup);
    }
    if (!windowRect || !pageRect || setups.empty() || setups.size() != size_t(cli.values(tileOption).size())) {
        std::fputs("usage: class_window_bare --window x,y,w,h --page x,y,w,h --tile x,y,w,h,frameWidth,frameHeight,fps "
                   "[--tile ...]\n",
            stderr);
        return 2;
    }

    QWidget window(nullptr, Qt::Window | Qt::FramelessWindowHint);
    window.setFixedSize(windowRect->size());
    window.move(windowRect->topLeft());
    auto *page = new QWebEngineView(&window);
    page->setGeometry(*pageRect);
    std::vector<Tile *> tiles;
    for (const TileSetup &setup : setups) {
        auto *tile = new Tile(&window);
        tile->setGeometry(setup.rect);
        tiles.push_back(tile);
    }

    bool pageLoaded = false;
    bool ready = false;
    const auto sayWhenReady = [&] {
        if (ready || !pageLoaded
            || !std::all_of(tiles.cbegin(), tiles.cend(), [](const Tile *t) { return t->hasPainted(); }))
            return;
        ready = true;
        say("ready");
    };
    QObject::connect(page, &QWebEngineView::loadFinished, &app, [&](bool ok) {
        if (!ok) {
            say("error the page did not load");
            return;
        }
        pageLoaded = true;
        sayWhenReady();
    });
    for (Tile *tile : tiles)
        QObject::connect(tile, &Tile::firstPaint, &app, sayWhenReady);

    page->setHtml(QString::fromUtf8(kPage));
    window.show();
    // The feeds end before the tiles they feed.
    std::vector<std::unique_ptr<TileFeed>> feeds;
    for (size_t i = 0; i < setups.size(); ++i)
        feeds.push_back(std::make_unique<TileFeed>(tiles[i], setups[i]));

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&] {
        char chunk[256];
        const ssize_t length = read(STDIN_FILENO, chunk, sizeof chunk);
        if (length > 0)
            pending.append(chunk, length);
        if (length <= 0 || pending.contains("quit\n")) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    const int status = QApplication::exec();
    feeds.clear();
    return status;
}

#include "bare_class_window.moc"
