#pragma once

#include "platform/web/ZUVRateLimit.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <memory>

class QWidget;
class ZUVLiveVideoManager;
class ZUVRoomModel;
class ZUVWebView;

// The class room's two school pages, the course page (slides) and the whiteboard, and what passes
// between them and the class:
// - each page gets the cookies "token", "role" and "color" at document start in every frame of
//   its own origin;
// - what a page posts under "TesmoraCallMethod" or (course page only) "TesmoraCallTrans" goes to
//   the rest of the class as a class-control message ("ppt"/"goPage" from the course page,
//   "whiteBoard"/"draw" from the whiteboard), the body as its parameter: at most
//   kMaxRelayedPerSecond messages and kMaxRelayedBytesPerSecond a second from each page (the
//   excess is dropped with at most one console line a second), and none that the relay would
//   refuse for its size. Both pages together stay within what the relay takes from one sender;

// - the teacher's page turns and strokes, and the permission to draw, reach the pages through
//   their functions controlPage, paint and shutPanel;
// - a page may ask for a file (one file, or none when the student cancels).
//
// The views are children of the widget the class room lays its pages out in; this object only
// keeps track of them.
class ZUVRoomPageBridge : public QObject
{
    Q_OBJECT
public:
    // Handler names the pages post under.
    static const QString kCallMethodHandler; // "TesmoraCallMethod"
    static const QString kCallTransHandler; // "TesmoraCallTrans"
    static constexpr int kMaxRelayedPerSecond = 50; // of each page
    static constexpr qint64 kMaxRelayedBytesPerSecond = 384 * 1024; // of each page, in UTF-8
    // The longest frame the relay reads, in characters (UTF-16 units).
    static constexpr qsizetype kMaxRelayFrameChars = 64 * 1024;

    ZUVRoomPageBridge(std::shared_ptr<ZUVRoomModel> room, QWidget *pageParent, QObject *parent = nullptr);
    ~ZUVRoomPageBridge() override;

    std::shared_ptr<ZUVRoomModel> room() const { return m_room; }
    // Where page messages are sent: the live connection, which picks the transport of the
    // student's class line.
    static ZUVLiveVideoManager *liveManager();

    // A new web view with the cookie script of this moment, a child of the page parent. Not kept.
    ZUVWebView *setupWebView();

    // Made on first read (visible); posts under "TesmoraCallTrans" and "TesmoraCallMethod" arrive.
    ZUVWebView *courseWebView();
    void setCourseWebView(ZUVWebView *view) { m_courseWebView = view; }
    // Made on first read, hidden; posts under "TesmoraCallMethod" arrive.
    ZUVWebView *whiteboardWebView();
    void setWhiteboardWebView(ZUVWebView *view) { m_whiteboardWebView = view; }

    // Clears the website data (not waiting for it), then loads the course page and the whiteboard.
    void reloadWebView();

    // A page posted `body` under `name`: relays it to the class, until closed.
    void userContentController(ZUVWebView *from, const QString &name, const QVariant &body);
    // The class is over: page posts are relayed no more.
    void close() { m_closed = true; }

    // The teacher's page turn, on the course page.
    void controlPage(const QString &parameter);
    // The teacher's strokes, on the whiteboard.
    void paint(const QString &parameter);
    // Whether the student may draw ("1" or "0"), on the whiteboard and then on the course page.
    void shutPanel(bool mayDraw);

    // The text a page's message body is relayed as: text as it is, anything else as JSON text.
    static QString bodyText(const QVariant &body);
    // Whether the class-control message fits into one frame the relay reads.
    static bool fitsRelayFrame(const QString &message);

private:
    void listen(ZUVWebView *view);

    std::shared_ptr<ZUVRoomModel> m_room;
    QPointer<QWidget> m_pageParent;
    QPointer<ZUVWebView> m_courseWebView;
    QPointer<ZUVWebView> m_whiteboardWebView;
    bool m_closed = false;
    // What each page has relayed this second, and what it was refused.
    struct RelayBudget
    {
        ZUVRateLimit rate {kMaxRelayedPerSecond};
        ZUVRateLimit bytes {kMaxRelayedBytesPerSecond};
        ZUVRefusalLog excess;
        ZUVRefusalLog oversized;
    };
    RelayBudget m_courseRelay;
    RelayBudget m_whiteboardRelay;
};
