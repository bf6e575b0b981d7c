/*
 * Wires up the course and whiteboard web views. Each view is made on first use with the cookie
 * script, registers its message handlers and routes every script message to userContentController.
 * That method turns a page's post into a class-control message and sends it over the live
 * connection, after checking the frame size and the page's per-second count and byte budgets. The
 * other direction goes through callPageFunction on the pages. close() stops relaying for good; the
 * views stay children of the page parent.
 */
#include "classroom/ZUVRoomPageBridge.h"

#include "classroom/ZUVClassPages.h"
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVRoomModel.h"
#include "live/ZUVSignalingJSON.h"
#include "platform/web/ZUVWebView.h"

#include <QDebug>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonValue>

const QString ZUVRoomPageBridge::kCallMethodHandler = QStringLiteral("TesmoraCallMethod");
const QString ZUVRoomPageBridge::kCallTransHandler = QStringLiteral("TesmoraCallTrans");

ZUVRoomPageBridge::ZUVRoomPageBridge(std::shared_ptr<ZUVRoomModel> room, QWidget *pageParent, QObject *parent)
    : QObject(parent)
    , m_room(room ? std::move(room) : std::make_shared<ZUVRoomModel>())
    , m_pageParent(pageParent)
{ }

ZUVRoomPageBridge::~ZUVRoomPageBridge() = default;

ZUVLiveVideoManager *ZUVRoomPageBridge::liveManager()
{
    return ZUVLiveVideoManager::shareManager();
}

ZUVWebView *ZUVRoomPageBridge::setupWebView()
{
    // The script must be in place before the first load: the view applies it to documents created
    // from then on.
    auto *view = new ZUVWebView(m_pageParent); // child of the page parent
    // The room's colour is read now; a later change does not reach this view's script.
    view->addUserScript(ZUVClassPages::studentCookieScript(m_room->colorString()));
    view->show(); // shown with the page parent
    return view;
}

ZUVWebView *ZUVRoomPageBridge::courseWebView()
{
    if (!m_courseWebView) {
        setCourseWebView(setupWebView());
        // Only the course page registers kCallTransHandler; the whiteboard registers
        // kCallMethodHandler alone.
        m_courseWebView->addScriptMessageHandler(kCallTransHandler);
        m_courseWebView->addScriptMessageHandler(kCallMethodHandler);
        listen(m_courseWebView);
    }
    return m_courseWebView;
}

ZUVWebView *ZUVRoomPageBridge::whiteboardWebView()
{
    if (!m_whiteboardWebView) {
        setWhiteboardWebView(setupWebView());
        m_whiteboardWebView->hide();
        m_whiteboardWebView->addScriptMessageHandler(kCallMethodHandler);
        listen(m_whiteboardWebView);
    }
    return m_whiteboardWebView;
}

void ZUVRoomPageBridge::listen(ZUVWebView *view)
{
    // The sender is captured as a QPointer. A message arriving after the view is deleted reaches
    // userContentController with a null from, which counts as the whiteboard.
    connect(view, &ZUVWebView::scriptMessageReceived, this,
        [this, from = QPointer<ZUVWebView>(view)](
            const QString &name, const QVariant &body) { userContentController(from, name, body); });
}

void ZUVRoomPageBridge::reloadWebView()
{
    ZUVWebView::removeAllWebsiteData();
    // Each getter makes its view on first use, so the first reload also builds both pages.
    courseWebView()->load(ZUVClassPages::pageAddress(m_room->ppturl(), QStringLiteral("Course")));
    whiteboardWebView()->load(ZUVClassPages::pageAddress(m_room->whiteboardurl(), QStringLiteral("Whiteboard")));
}

QString ZUVRoomPageBridge::bodyText(const QVariant &body)
{
    if (body.typeId() == QMetaType::QString)
        return body.toString();
    // One value in a list, so that numbers, booleans and null have a JSON text too; then unwrapped.
    const QByteArray wrapped = QJsonDocument(QJsonArray {QJsonValue::fromVariant(body)}).toJson(QJsonDocument::Compact);
    // For the number 3 the array text is "[3]" and mid() strips the brackets to "3". A map body
    // gives its object text the same way.
    return QString::fromUtf8(wrapped.mid(1, wrapped.size() - 2));
}

bool ZUVRoomPageBridge::fitsRelayFrame(const QString &message)
{
    // The message travels as a JSON string in the relay's frame: measured as the relay counts it,
    // in UTF-16 units, with room for the frame's other fields.
    constexpr qsizetype kOtherFieldsChars = 1024;
    // Encoding inside an array counts the escapes. A message made of one double quote becomes
    // ["\""], and dropping the two brackets leaves 4 units: both quotes, the backslash and the
    // quote itself.
    const QByteArray quoted = QJsonDocument(QJsonArray {message}).toJson(QJsonDocument::Compact);
    // A message therefore fits when its quoted length is at most 65536 - 1024 = 64512 UTF-16
    // units.
    return QString::fromUtf8(quoted).size() - 2 + kOtherFieldsChars <= kMaxRelayFrameChars;
}

void ZUVRoomPageBridge::userContentController(ZUVWebView *from, const QString &name, const QVariant &body)
{
    // After close() every post is dropped before its body is even read.
    if (m_closed)
        return;
    const QString text = bodyText(body);
    // An empty string body, or one whose JSON text is empty, relays nothing.
    if (text.isEmpty())
        return;

    // Any view other than the current course view, including a deleted one, is treated as the
    // whiteboard.
    const bool fromCourse = from && from == m_courseWebView;
    QString operation;
    QString subOperation;
    if (name == kCallMethodHandler) {
        operation = fromCourse ? QStringLiteral("ppt") : QStringLiteral("whiteBoard");
        subOperation = fromCourse ? QStringLiteral("goPage") : QStringLiteral("draw");
    } else if (name == kCallTransHandler) {
        operation = QStringLiteral("ppt");
        subOperation = QStringLiteral("goPage");
    } else {
        return;
    }
    const QString message = ZUVSignalingHelper::signalingWithSource(text, operation, subOperation, 0);
    // Each page has its own budgets and logs, so a busy whiteboard does not use up the course
    // page's allowance.
    RelayBudget &budget = fromCourse ? m_courseRelay : m_whiteboardRelay;
    const QString page = fromCourse ? QStringLiteral("course") : QStringLiteral("whiteboard");
    // The relay would refuse it, or end the connection over it: the class would miss what follows.
    if (!fitsRelayFrame(message)) {
        // The log line is built only inside the callback, which is handed the count of refusals.
        budget.oversized.refused([&](qint64 refusals) {
            return QStringLiteral("Class pages: not relaying %1 message(s) of the %2 page too large for the relay (%3 "
                                  "characters)")
                .arg(refusals)
                .arg(page)
                .arg(message.size());
        });
        return;
    }
    // The byte budget counts UTF-8 bytes, while the frame check above counts UTF-16 units.
    const qint64 bytes = message.toUtf8().size();
    // Both limits are checked before either one is drawn from, so a message refused for its bytes
    // does not use up a slot of the count limit.
    if (!budget.rate.fits() || !budget.bytes.fits(bytes)) {
        budget.excess.refused([&](qint64 refusals) {
            return QStringLiteral("Class pages: dropped %1 message(s) of the %2 page over %3 or %4 KiB a second")
                .arg(refusals)
                .arg(page)
                .arg(kMaxRelayedPerSecond)
                .arg(kMaxRelayedBytesPerSecond / 1024);
        });
        return;
    }
    budget.rate.tryTake();
    budget.bytes.tryTake(bytes);
    qDebug().noquote() << QStringLiteral("webContent: %1 name:%2\n\n").arg(text, name);
    liveManager()->sendMessageChannelMsg(message);
}

void ZUVRoomPageBridge::controlPage(const QString &parameter)
{
    courseWebView()->callPageFunction(QStringLiteral("controlPage"), parameter);
}

void ZUVRoomPageBridge::paint(const QString &parameter)
{
    // Every stroke counts, also those that come before the board has loaded.
    whiteboardWebView()->callPageFunction(QStringLiteral("paint"), parameter, ZUVWebView::PageCall::EveryCall);
}

void ZUVRoomPageBridge::shutPanel(bool mayDraw)
{
    const QString flag = mayDraw ? QStringLiteral("1") : QStringLiteral("0");
    // Whiteboard first, then the course page. Either view is created here if it did not exist yet.
    whiteboardWebView()->callPageFunction(QStringLiteral("shutPanel"), flag);
    courseWebView()->callPageFunction(QStringLiteral("shutPanel"), flag);
}
