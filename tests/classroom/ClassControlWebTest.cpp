/*
 * Plays a teacher's class-control messages into the real class-room screen as JSON text through
 * the signaling callbacks the fake client captured. It then checks the screen type, what the live
 * window shows, the engine calls and the replies. The ClassControl fixture records every outgoing
 * channel text in m_sent and every sharing, stream and audio request to the engine as a short
 * string in m_engineCalls. Tests clear those recordings just before the step under check, so only
 * that step's effects are compared. Two parameterised suites cover each operation's effect and the
 * microphone and pen requests; fixed tests cover camera, watching, exit, ban-time tear-down,
 * permissions and the loaded web pages. SetUp saves the user's class line and TearDown restores
 * it, so the shared user info is left as found.
 */
#include "RoomScreenFixture.h"
#include "support/PageEvaluation.h"

#include "classroom/ZUVLiveViewController.h"
#include "classroom/ZUVLiveWindow.h"
#include "classroom/ZUVPlaceholderView.h"
#include "classroom/ZUVRoomDescriptionView.h"
#include "classroom/ZUVVideoCanvasView.h"
#include "foundation/ZUVUser.h"
#include "platform/images/ZUVImages.h"
#include "platform/notifications/ZUVNotificationCenter.h"
#include "platform/rtc/ZUVVideoSurface.h"
#include "platform/web/ZUVWebView.h"

#include "support/PixelCount.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScopeGuard>
#include <QTest>

#include <optional>

// The teacher's class-control messages on the real class-room screen, each sent over the
// signaling channel from the teacher's account and taken through the live connection's
// dispatcher, with a fake media engine and fake transports.
using namespace RoomScreen;
using ::testing::_;

namespace {

// A class-control message as a teacher's client writes it.
struct Message
{
    // Written as the top-level "opType1"; subOperation goes inside "opParam1" as "opType2".
    QString operation;
    QString subOperation;
    // Written as "uID" inside "opParam1"; stays 0 for operations that name nobody.
    qint64 uid = 0;
    // An empty string by default, so "opParam2" is always present; request tests replace it with
    // an array of entries or a bare text.
    QJsonValue parameter = QString();

    QString text() const
    {
        // For example, msg("camera", "close", kTeacherUid) gives an "opParam1" of
        // {"opType2":"close","opParam2":"","uID":<teacher id>}.
        const QJsonObject parameters {{"opType2", subOperation}, {"opParam2", parameter}, {"uID", uid}};
        const QJsonObject message {
            {"opVersion", "1.0"}, {"platform", "Win"}, {"opType1", operation}, {"opParam1", parameters}};
        // Compact form keeps the message on one line, as a single channel text.
        return QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact));
    }
};

// Leaves the parameter as the empty string; only the request helper below changes it.
Message msg(const char *operation, const char *subOperation, qint64 uid = 0)
{
    return {QString::fromUtf8(operation), QString::fromUtf8(subOperation), uid};
}

// A message the student's client sent over the channel.
struct Sent
{
    // The channel name passed to messageChannelSend; tests expect "1234", the same name send()
    // delivers on.
    QString channel;
    QJsonObject message;

    // An empty string when the reply has no "opType1" or it is not a string.
    QString operation() const { return message.value("opType1").toString(); }
    QJsonObject parameters() const { return message.value("opParam1").toObject(); }
};

// isHidden only reports an explicit hide, so a placeholder counts as shown even while its window
// is not visible.
bool placeholderShown(ZUVVideoCanvasView *tile)
{
    return !tile->placeholderView()->isHidden();
}

// Compares pixel content through QImage equality, since two loads of the same picture are
// different pixmap objects; a null pixmap never matches.
bool showsImage(const QPixmap &shown, const QString &name)
{
    return !shown.isNull() && shown.toImage() == ZUVImages::pixmap(name).toImage();
}

// The class room with its pages, the teacher and the first classmate present. The signaling
// client keeps the callbacks it is given, so tests play the teacher's side; the student's class
// line is the signaling channel, so replies arrive at messageChannelSend. The engine records what
// the class asks of it about sharing, streams and the own audio.
class ClassControl : public PagesFixture
{
protected:
    void SetUp() override
    {
        PagesFixture::SetUp();
        // The user info is a singleton that outlives each test, so its class line is saved for
        // TearDown.
        m_classLine = ZUVUser::getUserInfo()->qjType();
        ZUVUser::getUserInfo()->setQjType(1);
        // Called when the room connects; the client goes to the caller as a unique_ptr while the
        // fixture keeps only a raw pointer to it. NiceMock keeps calls without expectations quiet.
        manager()->setSignalingClientFactory([this](const QString &) {
            auto client = std::make_unique<::testing::NiceMock<MockSignalingClient>>();
            // Keeping the callbacks lets send() and sendPeer() act as the server delivering
            // messages.
            client->captureCallbacks();
            ON_CALL(*client, messageChannelSend(_, _, _))
                .WillByDefault([this](const QString &channel, const QString &text, const QString &) {
                    // Each reply is parsed back into JSON; a text that is not a JSON object ends
                    // up as an empty QJsonObject, which the reply checks then fail on.
                    m_sent.append({channel, QJsonDocument::fromJson(text.toUtf8()).object()});
                });
            m_signalingClient = client.get();
            return client;
        });
        // Returns 0 as the engine's success, and records "share <window id>" so sharingChange can
        // compare it with the live window's native id.
        ON_CALL(*m_engine, startScreenCapture(_, _, _, _))
            .WillByDefault([this](quint64 windowId, int, int, const QRect &) {
                m_engineCalls.append(QStringLiteral("share %1").arg(windowId));
                return 0;
            });
        ON_CALL(*m_engine, stopScreenCapture()).WillByDefault([this] {
            m_engineCalls.append(QStringLiteral("stop"));
            return 0;
        });
        // Recorded as "stream <uid> <type as number>", for example "stream <classmate id> 0" when
        // a classmate's screen is shown.
        ON_CALL(*m_engine, setRemoteVideoStream(_, _)).WillByDefault([this](quint64 uid, ZUVRtcVideoStreamType type) {
            m_engineCalls.append(QStringLiteral("stream %1 %2").arg(uid).arg(int(type)));
            return 0;
        });
        ON_CALL(*m_engine, muteLocalAudioStream(_)).WillByDefault([this](bool muted) {
            // Both strings contain "audio", which the request test filters on.
            m_engineCalls.append(muted ? QStringLiteral("mute audio") : QStringLiteral("unmute audio"));
            return 0;
        });
    }

    void TearDown() override
    {
        // The base tear-down runs first; the class line is restored only after it.
        PagesFixture::TearDown();
        ZUVUser::getUserInfo()->setQjType(m_classLine);
    }

    // The class room with the teacher's and the first classmate's video arrived.
    ZUVRoomViewController *openClass()
    {
        ZUVRoomViewController *screen = openRoom();
        // Both joins create tiles, so the teacher's and the classmate's videos exist before any
        // message.
        events()->onRemoteUserJoined(kTeacherUid, 0);
        events()->onRemoteUserJoined(kFirstUid, 0);
        // Drops engine calls made while joining, so tests see only what messages cause.
        m_engineCalls.clear();
        return screen;
    }

    // Delivers the message as channel text from `account`, as the signaling client does, and lets
    // the dispatcher's hop to the GUI thread run.
    void send(const Message &message, qint64 account = kTeacherUid)
    {
        // A fatal assertion here leaves only send(); the calling test then goes on to its own
        // checks.
        ASSERT_TRUE(m_signalingClient && m_signalingClient->callbacks().channelMessage);
        // Channel "1234" and the sender's account as decimal text.
        m_signalingClient->callbacks().channelMessage(
            QStringLiteral("1234"), QString::number(account), 0, message.text());
        // The dispatcher hops to the GUI thread, so the handlers run only once the event loop
        // turns.
        settle();
    }
    // The same as a peer message.
    void sendPeer(const Message &message, qint64 account = kTeacherUid)
    {
        ASSERT_TRUE(m_signalingClient && m_signalingClient->callbacks().peerMessage);
        // A peer message carries no channel name, only the sender and the text.
        m_signalingClient->callbacks().peerMessage(QString::number(account), 0, message.text());
        settle();
    }
    static void settle()
    {
        // A fixed three rounds, so work posted while the first round runs (a hop followed by
        // further posted events) also runs before the checks.
        for (int i = 0; i < 3; ++i)
            QCoreApplication::processEvents();
    }

    QStringList sharingCalls() const
    {
        // Keeps only "stop" and "share …" entries, in order, dropping stream and audio calls.
        QStringList calls;
        for (const QString &call : m_engineCalls) {
            if (call == QLatin1String("stop") || call.startsWith(QLatin1String("share ")))
                calls.append(call);
        }
        return calls;
    }

    // The class line found before the test, restored in TearDown.
    qint64 m_classLine = 0;
    // Every reply the student sent, in the order sent.
    QList<Sent> m_sent;
    // Engine requests as strings; tests clear the list before the step they judge.
    QStringList m_engineCalls;
};

// ---- What each message does to the presentation state, the live window and the own sharing

enum class Shown { Closed, CodingPage, TeachersVideo, ClassmatesVideo, SomethingElse };
// Restarted means some stops followed by exactly one start; see sharingChange.
enum class Sharing { Untouched, Stopped, Started, Restarted, SomethingElse };

std::ostream &operator<<(std::ostream &out, Shown shown)
{
    static const char *names[] {"closed", "coding page", "teacher's video", "classmate's video", "something else"};
    // Indexed by the enumerator's value, so the names must stay in the enum's order.
    return out << names[int(shown)];
}

std::ostream &operator<<(std::ostream &out, Sharing sharing)
{
    static const char *names[] {"untouched", "stopped", "started", "restarted", "something else"};
    return out << names[int(sharing)];
}

// What the live window shows, checking that a shown video really sits in it.
Shown shownInLiveWindow(ZUVRoomViewController *screen)
{
    // No live window, or a hidden one, reads as closed whatever it holds.
    if (!screen->hasLiveWindow() || !screen->liveWindow()->isVisible())
        return Shown::Closed;
    // A null live view means the live window holds the web coding page rather than a video.
    QWidget *video = screen->liveVC()->liveView();
    if (!video)
        return Shown::CodingPage;
    // A video that was reported but sits in another window, or is hidden, is not taken as shown.
    if (video->window() != screen->liveWindow() || !video->isVisible())
        return Shown::SomethingElse;
    if (video == screen->teacherView()->contentView())
        return Shown::TeachersVideo;
    if (video == screen->liveViews().value(kFirstUid)->contentView())
        return Shown::ClassmatesVideo;
    return Shown::SomethingElse;
}

// The own sharing, from the engine calls since the message arrived. A start must name the live
// window's native window.
Sharing sharingChange(const QStringList &calls, ZUVRoomViewController *screen)
{
    // No sharing calls at all since the message.
    if (calls.isEmpty())
        return Sharing::Untouched;
    // The only start accepted names the live window's native id, or 0 when there is no live
    // window.
    const QString share = QStringLiteral("share %1").arg(screen->hasLiveWindow() ? screen->liveWindow()->winId() : 0);
    const qsizetype stops = calls.count(QStringLiteral("stop"));
    // One or more stops with no start.
    if (stops == calls.size())
        return Sharing::Stopped;
    // Otherwise the last call must be the single start and every other call a stop. With a window
    // id of 42: ["share 42"] gives Started, ["stop","share 42"] gives Restarted, ["share
    // 42","stop"] or ["stop","share 7"] give SomethingElse.
    if (calls.last() != share || calls.count(share) != 1 || stops != calls.size() - 1)
        return Sharing::SomethingElse;
    return stops == 0 ? Sharing::Started : Sharing::Restarted;
}

// One operation's expected effect, measured against the state the earlier messages left.
struct EffectCase
{
    const char *name;
    // Sent from the teacher's account before the baseline is taken.
    QList<Message> before;
    Message message;
    // The expected screen type as a raw number, compared with screen->type().
    std::optional<qint64> type; // none: unchanged
    std::optional<Shown> shown; // none: unchanged
    // Always compared; Untouched means no sharing call at all.
    Sharing sharing;
};

// gtest prints a case by its name rather than its raw bytes.
void PrintTo(const EffectCase &c, std::ostream *out)
{
    *out << c.name;
}

class ClassControlEffects : public ClassControl, public ::testing::WithParamInterface<EffectCase>
{ };

TEST_P(ClassControlEffects, PresentationStateLiveWindowAndOwnSharing)
{
    const EffectCase &c = GetParam();
    ZUVRoomViewController *screen = openClass();
    // Each setup message goes through the same dispatcher path as the message under test.
    for (const Message &message : c.before)
        send(message);
    const qint64 typeBefore = screen->type();
    const Shown shownBefore = shownInLiveWindow(screen);
    // Only the engine calls caused by c.message are judged.
    m_engineCalls.clear();

    send(c.message);

    // An empty expectation means the value must equal the one read just before the message.
    EXPECT_EQ(screen->type(), c.type.value_or(typeBefore));
    const Shown shown = shownInLiveWindow(screen);
    EXPECT_EQ(shown, c.shown.value_or(shownBefore));
    // The recorded calls are streamed so a failure shows what the engine was asked.
    EXPECT_EQ(sharingChange(sharingCalls(), screen), c.sharing) << sharingCalls().join(", ").toStdString();
    // While another participant's screen is shown, the strip names that participant.
    if (screen->type() == ZUVRoomViewController::TypeOtherScreenShown && c.type) {
        const QString name = shown == Shown::TeachersVideo ? QStringLiteral("王老师") : QStringLiteral("李雷");
        EXPECT_EQ(screen->descriptionView()->attribtStr().text, QStringLiteral("正在演示%1的编程界面").arg(name));
    }
}

// Setup messages shared by several cases below.
const Message kTeacherShares = msg("shareTeacher", "open");
const Message kCoding = msg("coding", "open");
const Message kWhiteboard = msg("whiteBoard", "open");

// Traced case: "shareStudentAll open" from a fresh class expects type 4, the coding page and
// Started. Repeating it after the student's own tile is being watched leaves type, window and
// sharing untouched. "studentShow off, other id" after the classmate was shown brings the coding
// page back and starts the own sharing again.
INSTANTIATE_TEST_SUITE_P(EveryOperation, ClassControlEffects,
    ::testing::Values(EffectCase {"ppt open", {kTeacherShares}, msg("ppt", "open"), 0, Shown::Closed, Sharing::Stopped},
        EffectCase {"whiteBoard open", {kCoding}, kWhiteboard, 1, Shown::Closed, Sharing::Stopped},
        EffectCase {"shareTeacher open", {kCoding}, kTeacherShares, 3, Shown::TeachersVideo, Sharing::Stopped},
        EffectCase {"shareTeacher off, the teacher's video shared", {kTeacherShares}, msg("shareTeacher", "close"),
            std::nullopt, Shown::Closed, Sharing::Untouched},
        EffectCase {"shareTeacher off, a classmate's video shared", {kCoding, msg("studentShow", "open", kFirstUid)},
            msg("shareTeacher", "close"), std::nullopt, Shown::Closed, Sharing::Untouched},
        EffectCase {"coding open", {kTeacherShares}, kCoding, 4, Shown::CodingPage, Sharing::Stopped},
        EffectCase {"shareStudentAll open", {}, msg("shareStudentAll", "open"), 4, Shown::CodingPage, Sharing::Started},
        EffectCase {"shareStudentAll open, own tile already watched",
            {msg("shareStudentAll", "open"), msg("studentShow", "open", kOwnUid)}, msg("shareStudentAll", "open"),
            std::nullopt, std::nullopt, Sharing::Untouched},
        EffectCase {"shareStudentAll off", {kWhiteboard}, msg("shareStudentAll", "close"), std::nullopt, std::nullopt,
            Sharing::Stopped},
        EffectCase {"shareStudent open, own id", {kWhiteboard}, msg("shareStudent", "open", kOwnUid), 4,
            Shown::CodingPage, Sharing::Restarted},
        EffectCase {"shareStudent open, other id", {kWhiteboard}, msg("shareStudent", "open", kFirstUid), std::nullopt,
            std::nullopt, Sharing::Stopped},
        EffectCase {"shareStudent off, own id", {msg("shareStudent", "open", kOwnUid)},
            msg("shareStudent", "close", kOwnUid), std::nullopt, std::nullopt, Sharing::Stopped},
        EffectCase {"studentShow open, own id", {kWhiteboard}, msg("studentShow", "open", kOwnUid), 2, std::nullopt,
            Sharing::Untouched},
        EffectCase {"studentShow off, own id", {kWhiteboard}, msg("studentShow", "close", kOwnUid), 4, std::nullopt,
            Sharing::Untouched},
        EffectCase {"studentShow open, other id", {kCoding}, msg("studentShow", "open", kFirstUid), 3,
            Shown::ClassmatesVideo, Sharing::Stopped},
        EffectCase {"studentShow off, other id", {kCoding, msg("studentShow", "open", kFirstUid)},
            msg("studentShow", "close", kFirstUid), 4, Shown::CodingPage, Sharing::Started}),
    [](const ::testing::TestParamInfo<EffectCase> &info) {
        std::string name;
        // gtest test names may hold only letters, digits and underscores, so everything else is
        // dropped; "ppt open" becomes "pptopen".
        for (const char *p = info.param.name; *p; ++p) {
            // isalnum takes an unsigned char value; a plain char above 127 would be negative and
            // undefined.
            if (std::isalnum(static_cast<unsigned char>(*p)))
                name += *p;
        }
        return name;
    });

// ---- Microphone and pen requests

enum class Transport { Channel, Peer };

struct RequestCase
{
    const char *name;
    Message request;
    // A channel message from the teacher unless a case says otherwise.
    Transport transport = Transport::Channel;
    qint64 account = kTeacherUid;
    // Afterwards: the tiles whose state the request set, by user id (the own and the classmate's
    // tiles start with the microphone off and the pen closed).
    QMap<qint64, bool> tiles;
    // The own audio ("unmute audio", "mute audio") and the reply's "opType2"; empty: none.
    QString ownAudio;
    // The expected "opType2" of the single reply; empty means no reply may be sent at all.
    QString reply;
};

void PrintTo(const RequestCase &c, std::ostream *out)
{
    *out << c.name;
}

Message request(const char *operation, const char *subOperation, const QJsonValue &entries)
{
    // The empty-string parameter is replaced by the entries, which may be an array or a bare text.
    Message message = msg(operation, subOperation);
    message.parameter = entries;
    return message;
}

QJsonArray entries(std::initializer_list<qint64> uids)
{
    // For {a, b} this gives [{"uID":a},{"uID":b}].
    QJsonArray list;
    for (qint64 uid : uids)
        list.append(QJsonObject {{"uID", uid}});
    return list;
}

class ClassControlRequests : public ClassControl, public ::testing::WithParamInterface<RequestCase>
{ };

TEST_P(ClassControlRequests, SwitchTheNamedTilesAndAnswerOnlyForTheStudent)
{
    const RequestCase &c = GetParam();
    ZUVRoomViewController *screen = openClass();
    // The operation decides which tile flag is read: the microphone flag for microphone requests,
    // the pen flag for anything else.
    const bool microphone = c.request.operation == QLatin1String("microphone_request");
    // A copy of the tile map taken before the request; each tile in it is checked afterwards.
    const QMap<qint64, ZUVVideoCanvasView *> tiles = screen->liveViews();
    auto state = [microphone](
                     ZUVVideoCanvasView *tile) { return microphone ? tile->isCloseMicrophone() : tile->isOpenBrush(); };
    // Kept to show that no request switches the teacher's tile.
    const bool teacherBefore = state(screen->teacherView());

    if (c.transport == Transport::Channel)
        send(c.request, c.account);
    else
        sendPeer(c.request, c.account);

    for (auto it = tiles.cbegin(); it != tiles.cend(); ++it) {
        SCOPED_TRACE(it.key());
        // A tile the case does not list must read false, so the expectations name every tile that
        // should end up on.
        EXPECT_EQ(state(it.value()), c.tiles.value(it.key(), false));
    }
    EXPECT_EQ(state(screen->teacherView()), teacherBefore) << "the teacher's tile is never switched by a request";
    // Only the audio entries, joined by commas: "unmute audio", "mute audio" or empty.
    EXPECT_EQ(m_engineCalls.filter(QStringLiteral("audio")).join(u','), c.ownAudio);

    // Without an expected reply nothing at all may have gone out.
    if (c.reply.isEmpty()) {
        EXPECT_TRUE(m_sent.isEmpty());
        return;
    }
    // Exactly one reply, on the channel the request came in on.
    ASSERT_EQ(m_sent.size(), 1);
    EXPECT_EQ(m_sent[0].channel, QStringLiteral("1234"));
    EXPECT_EQ(
        m_sent[0].operation(), microphone ? QStringLiteral("microphone_response") : QStringLiteral("brush_response"));
    const QJsonObject parameters = m_sent[0].parameters();
    EXPECT_EQ(parameters.value("opType2").toString(), c.reply);
    // The answer carries an empty "opParam2", like the requests' default.
    EXPECT_EQ(parameters.value("opParam2"), QJsonValue(QString())) << "the empty text";
    EXPECT_EQ(parameters.value("uID").toInteger(), kOwnUid);
}

// Cases are named by index because their descriptions hold spaces. A bare text instead of a list
// names the student, so it moves the own audio and is answered but switches no tile. The pen is
// answered only when the student's id is listed and never touches the audio; a pen request as a
// peer message changes nothing.
INSTANTIATE_TEST_SUITE_P(MicrophoneAndPen, ClassControlRequests,
    ::testing::Values(RequestCase {"microphones of the student and a classmate on",
                          request("microphone_request", "open", entries({kOwnUid, kFirstUid})), Transport::Channel,
                          kTeacherUid, {{kOwnUid, true}, {kFirstUid, true}}, "unmute audio", "open"},
        RequestCase {"a text instead of a list names the student",
            request("microphone_request", "close", QStringLiteral("everyone")), Transport::Channel, kTeacherUid, {},
            "mute audio", "close"},
        RequestCase {"a classmate's microphone only", request("microphone_request", "open", entries({kFirstUid})),
            Transport::Channel, kTeacherUid, {{kFirstUid, true}}, "", ""},
        RequestCase {"the teacher's id switches no tile", request("microphone_request", "open", entries({kTeacherUid})),
            Transport::Channel, kTeacherUid, {}, "", ""},
        RequestCase {"a microphone request as a peer message",
            request("microphone_request", "open", entries({kOwnUid})), Transport::Peer, kTeacherUid, {{kOwnUid, true}},
            "unmute audio", "open"},
        RequestCase {"a microphone request from a classmate's account is not obeyed",
            request("microphone_request", "open", entries({kOwnUid, kFirstUid})), Transport::Channel, kSecondUid, {},
            "", ""},
        RequestCase {"entries that are not objects name nobody",
            request("microphone_request", "open", QJsonArray {kOwnUid, QString::number(kOwnUid), QJsonValue()}),
            Transport::Channel, kTeacherUid, {}, "", ""},
        RequestCase {"a classmate's pen", request("brush_request", "open", entries({kFirstUid})), Transport::Channel,
            kTeacherUid, {{kFirstUid, true}}, "", ""},
        RequestCase {"the student's and a classmate's pens",
            request("brush_request", "open", entries({kFirstUid, kOwnUid})), Transport::Channel, kTeacherUid,
            {{kFirstUid, true}, {kOwnUid, true}}, "", "open"},
        RequestCase {"the student's pen withdrawn by a text", request("brush_request", "close", QStringLiteral("x")),
            Transport::Channel, kTeacherUid, {}, "", "close"},
        RequestCase {"a pen request as a peer message is not taken",
            request("brush_request", "open", entries({kOwnUid})), Transport::Peer, kTeacherUid, {}, "", ""}),
    [](const ::testing::TestParamInfo<RequestCase> &info) { return std::to_string(info.index); });

// The own id 0 (a room whose "uid" is not a number): an entry without "uID" reads as 0 and names
// the student, an entry that is not an object does not.
TEST_F(ClassControl, EntryWithoutUidReadsAsZeroButANonObjectEntryNamesNobody)
{
    // A room built with 0 makes the student's own id 0.
    ZUVRoomManager::shareManager().setRoom(makeRoom(0));
    ZUVRoomViewController *screen = openClass();
    ASSERT_EQ(screen->ownUid(), 0);

    // 0, "0", null and an empty array are not objects, so none of them names the student even
    // though 0 equals the own id: no reply, and the microphone flag stays off.
    send(request("microphone_request", "open", QJsonArray {0, QStringLiteral("0"), QJsonValue(), QJsonArray {}}));
    EXPECT_TRUE(m_sent.isEmpty());
    EXPECT_FALSE(screen->localView()->isCloseMicrophone());

    // An object without "uID" reads as 0, which is the own id here, so the request is answered
    // "open" and the flag set.
    send(request("microphone_request", "open", QJsonArray {QJsonObject {{"name", "x"}}}));
    ASSERT_EQ(m_sent.size(), 1);
    EXPECT_EQ(m_sent[0].parameters().value("opType2").toString(), QStringLiteral("open"));
    EXPECT_TRUE(screen->localView()->isCloseMicrophone());
}

// ---- The teacher's and a classmate's camera

TEST_F(ClassControl, CameraSwitchesTheTeachersPlaceholderOrAClassmatesTools)
{
    ZUVRoomViewController *screen = openClass();
    ZUVVideoCanvasView *teacher = screen->teacherView();
    ZUVVideoCanvasView *first = screen->liveViews().value(kFirstUid);
    ASSERT_TRUE(first);
    // Starting online lets a "close" show up as going offline.
    first->setOnline(true);

    struct Step
    {
        // The message, then the expected teacher placeholder, teacher title and classmate online
        // flag after it.
        Message message;
        bool teacherPlaceholder;
        QString teacherTitle;
        bool classmateOnline;
    };
    const QString cameraOff = QStringLiteral("老师关闭了摄像头");
    const QString sharing = QStringLiteral("老师正在共享屏幕中");
    // The teacher's "close" shows the placeholder with the camera-off title, "open" hides it and
    // switches to the sharing title, and "off" acts like "close". The classmate's messages only
    // flip its online flag, leaving the teacher's state as last set. An id without a tile changes
    // nothing.
    for (const Step &step : {
             Step {msg("camera", "close", kTeacherUid), true, cameraOff, true},
             Step {msg("camera", "open", kTeacherUid), false, sharing, true},
             Step {msg("camera", "off", kTeacherUid), true, cameraOff, true},
             Step {msg("camera", "close", kFirstUid), true, cameraOff, false},
             Step {msg("camera", "open", kFirstUid), true, cameraOff, true},
             Step {msg("camera", "close", kGuestUid), true, cameraOff, true}, // no tile: nothing
         }) {
        SCOPED_TRACE((step.message.subOperation + QLatin1Char(' ') + QString::number(step.message.uid)).toStdString());
        send(step.message);
        EXPECT_EQ(placeholderShown(teacher), step.teacherPlaceholder);
        EXPECT_EQ(teacher->title(), step.teacherTitle);
        EXPECT_EQ(teacher->placeholderView()->title(), step.teacherTitle);
        // The placeholder picture stays the user picture through every step.
        EXPECT_TRUE(showsImage(teacher->placeholderView()->placeholderImage(), QStringLiteral("home_room_ph_user")));
        EXPECT_EQ(first->isOnline(), step.classmateOnline);
    }
    // Camera messages ask nothing of the engine and leave the screen on the course page.
    EXPECT_TRUE(m_engineCalls.isEmpty());
    EXPECT_EQ(screen->type(), ZUVRoomViewController::TypeCoursePage);
}

// ---- Watching and showing coding pages

TEST_F(ClassControl, ShareStudentAllTwiceStartsTheOwnSharingOnceWithTheLiveWindowsNativeId)
{
    ZUVRoomViewController *screen = openClass();
    send(msg("shareStudentAll", "open"));
    // The second "open" must not start a second share.
    send(msg("shareStudentAll", "open"));

    ASSERT_TRUE(screen->hasLiveWindow());
    // Reading winId gives the live window a native handle, the same id the share must name.
    const WId native = screen->liveWindow()->winId();
    EXPECT_NE(native, 0u);
    EXPECT_EQ(screen->liveWindowNumber(), quint64(native));
    // A single start with the native id and no stop, despite two messages.
    EXPECT_EQ(sharingCalls().join(u','), QStringLiteral("share %1").arg(native));
    EXPECT_EQ(shownInLiveWindow(screen), Shown::CodingPage);
    EXPECT_EQ(screen->type(), ZUVRoomViewController::TypeOwnCodingPage);
    // Every student tile present shows the teacher watching, pens hidden.
    for (ZUVVideoCanvasView *tile : {screen->localView(), screen->liveViews().value(kFirstUid)}) {
        EXPECT_TRUE(placeholderShown(tile));
        EXPECT_TRUE(tile->brushState());
        EXPECT_EQ(tile->title(), QStringLiteral("老师正在观看学员编程"));
        EXPECT_EQ(tile->placeholderBGColor(), QColor(0xE2, 0xFF, 0xFC));
        EXPECT_TRUE(showsImage(tile->placeholderImage(), QStringLiteral("home_room_seecodepic")));
    }

    // Off: the placeholders go, the sharing stops, the coding page stays.
    m_engineCalls.clear();
    send(msg("shareStudentAll", "close"));
    EXPECT_EQ(sharingCalls().join(u','), QStringLiteral("stop"));
    EXPECT_FALSE(placeholderShown(screen->localView()));
    EXPECT_EQ(shownInLiveWindow(screen), Shown::CodingPage);
}

TEST_F(ClassControl, StudentShowOpenThenCloseForAClassmateMovesItsVideoInAndBack)
{
    ZUVRoomViewController *screen = openClass();
    ZUVVideoCanvasView *first = screen->liveViews().value(kFirstUid);
    // Opens the coding page first, so the live window exists before the classmate's video moves
    // in.
    send(kCoding);
    m_engineCalls.clear();

    send(msg("studentShow", "open", kFirstUid));
    EXPECT_EQ(shownInLiveWindow(screen), Shown::ClassmatesVideo);
    EXPECT_EQ(screen->sharedView(), first);
    EXPECT_EQ(screen->type(), ZUVRoomViewController::TypeOtherScreenShown);
    EXPECT_EQ(screen->descriptionView()->attribtStr().text, QStringLiteral("正在演示李雷的编程界面"));
    // The own sharing stops before the classmate's stream type is set to 0, in that order.
    EXPECT_EQ(m_engineCalls.join(u','), QStringLiteral("stop,stream %1 0").arg(kFirstUid));
    EXPECT_TRUE(placeholderShown(first));
    EXPECT_EQ(first->title(), QStringLiteral("学员正在共享屏幕中"));
    EXPECT_TRUE(showsImage(first->placeholderImage(), QStringLiteral("home_room_shared")));

    m_engineCalls.clear();
    send(msg("studentShow", "close", kFirstUid));
    // Closing puts the video back into its tile, filling the tile's live view from the origin.
    EXPECT_EQ(first->contentView()->parentWidget(), first->liveView()) << "the video is back in its tile";
    EXPECT_EQ(first->contentView()->geometry(), QRect(QPoint(0, 0), first->liveView()->size()));
    EXPECT_EQ(shownInLiveWindow(screen), Shown::CodingPage);
    EXPECT_TRUE(placeholderShown(first));
    EXPECT_EQ(screen->type(), ZUVRoomViewController::TypeOwnCodingPage);
    // The own sharing restarts on the live window's native id, and the classmate's stream goes
    // back to type 1.
    EXPECT_EQ(m_engineCalls.join(u','),
        QStringLiteral("share %1,stream %2 1").arg(screen->liveWindow()->winId()).arg(kFirstUid));

    // Whatever comes next puts the class back in order.
    send(msg("ppt", "open"));
    EXPECT_EQ(shownInLiveWindow(screen), Shown::Closed);
    EXPECT_EQ(first->contentView()->parentWidget(), first->liveView());
    EXPECT_FALSE(placeholderShown(first));
}

TEST_F(ClassControl, StudentShowForAnIdWithoutATileShowsNothingButStillStopsTheOwnSharing)
{
    ZUVRoomViewController *screen = openClass();
    // The student's own share stops any sharing and then starts on the live window.
    send(msg("shareStudent", "open", kOwnUid));
    ASSERT_EQ(sharingCalls().join(u','), QStringLiteral("stop,share %1").arg(screen->liveWindow()->winId()));
    m_engineCalls.clear();

    // A guest id has no tile, so there is no video to move into the live window.
    send(msg("studentShow", "open", kGuestUid));
    EXPECT_EQ(sharingCalls(), QStringList {"stop"}) << "the classmate's screen replaces the own sharing";
    EXPECT_EQ(screen->type(), ZUVRoomViewController::TypeOwnCodingPage) << "nobody to name in the strip";
    EXPECT_EQ(shownInLiveWindow(screen), Shown::CodingPage);
}

TEST_F(ClassControl, ExitChangesNothingAndTheClassGoesOn)
{
    ZUVRoomViewController *screen = openClass();
    // The teacher's share sets up a state other than the plain course page for the exit to keep.
    send(kTeacherShares);
    const qint64 type = screen->type();
    const Shown shown = shownInLiveWindow(screen);
    // Placeholder state of the teacher's, the student's and the classmate's tiles before the exit.
    QMap<ZUVVideoCanvasView *, bool> placeholders;
    for (ZUVVideoCanvasView *tile : {screen->teacherView(), screen->localView(), screen->liveViews().value(kFirstUid)})
        placeholders.insert(tile, placeholderShown(tile));
    m_engineCalls.clear();

    // Both exit sub-operations are sent; neither may change anything.
    send(msg("exit", "open"));
    send(msg("exit", "force"));

    EXPECT_EQ(screen->type(), type);
    EXPECT_EQ(shownInLiveWindow(screen), shown);
    for (auto it = placeholders.cbegin(); it != placeholders.cend(); ++it)
        EXPECT_EQ(placeholderShown(it.key()), it.value());
    EXPECT_TRUE(m_engineCalls.isEmpty());
    EXPECT_TRUE(m_sent.isEmpty());
    // The room is not being torn down, the engine still exists and the room window stays on
    // screen.
    EXPECT_FALSE(screen->isTearingDown());
    EXPECT_FALSE(engineDestroyed());
    EXPECT_TRUE(roomWindow()->isVisible());
}

// The chat client answers the exit after the ban's sign-out has cleared the stored token: the
// exit report still goes out with the session the class was joined with.
TEST_F(ClassControl, TheExitReportAfterABanCarriesTheClassSession)
{
    // Points the API at the simulator; the scope guard unsets it on every way out of the test,
    // fatal assertions included.
    qputenv("ZUV_API_BASE_URL", s_sim->baseUrl().toString().toUtf8());
    auto unsetBase = qScopeGuard([] { qunsetenv("ZUV_API_BASE_URL"); });
    ZUVUser::saveToken(QStringLiteral("class-session-token"));
    // The observer object bounds the registration's lifetime; on a sign-out notice it clears the
    // user's base info, which empties the stored token.
    QObject signIn; // what the sign-in screen does on a sign-out
    ZUVNotificationCenter::defaultCenter().addObserver(&signIn, QStringLiteral("RequestNotificationSignOut"),
        [](const ZUVNotification &) { ZUVUser::removeUserBaseInfo(); });
    ZUVIMCompletion exited;
    // The exit's completion is kept rather than run, so the test can check the token is gone
    // before the chat client answers.
    ON_CALL(*m_chatClient, exitChatroom(_, _)).WillByDefault([&](const QString &, ZUVIMCompletion completion) {
        exited = std::move(completion);
    });
    // Logout completes at once without an error.
    ON_CALL(*m_chatClient, logout(_)).WillByDefault([](ZUVIMCompletion completion) { completion(std::nullopt); });
    openClass();

    // The ban signs out and asks the chat room to exit.
    events()->onConnectionBanned();
    ASSERT_TRUE(exited);
    EXPECT_TRUE(ZUVUser::getToken().isEmpty()) << "signed out";
    // Only completing the exit lets the report go out.
    exited(std::nullopt);
    std::optional<SchoolSimProcess::Request> report;
    // Scans every recorded request; the last one with the shutdown path is kept.
    ASSERT_TRUE(PageEvaluation::waitUntil([&] {
        for (const SchoolSimProcess::Request &request : s_sim->requests()) {
            if (request.path == QLatin1String("yunXin/QJ/shutdownChatRoom"))
                report = request;
        }
        return report.has_value();
    }));
    // The report carries the session token saved before the ban, although the stored token is now
    // empty.
    EXPECT_EQ(report->parameters.value(QStringLiteral("token")), QStringLiteral("class-session-token"));
    EXPECT_EQ(report->parameters.value(QStringLiteral("roomid")), QStringLiteral("90001"));
    EXPECT_EQ(report->parameters.value(QStringLiteral("creater")), QString::number(kTeacherUid));
}

// ---- Who may steer the class

// Students' pages relay page turns and strokes to the whole class, so "ppt" "goPage" and
// "whiteBoard" "draw" are taken from anybody in the room; everything else, opening the course page
// or the whiteboard too, only from the teacher's account.
TEST_F(ClassControl, OnlyTheTeacherSteersTheClassButAnyoneMayTurnPages)
{
    // The whiteboard gives a known state that every ignored message must leave as it is.
    ZUVRoomViewController *screen = openClass();
    send(kWhiteboard);
    ASSERT_EQ(screen->type(), ZUVRoomViewController::TypeWhiteboard);
    m_engineCalls.clear();
    // Includes opening the whiteboard and the course page, which are steering too; page turns and
    // strokes are left out because anyone may send those.
    for (const Message &message : {kTeacherShares, kCoding, msg("shareStudentAll", "open"),
             msg("shareStudent", "open", kOwnUid), msg("studentShow", "open", kOwnUid),
             msg("studentShow", "open", kFirstUid), msg("camera", "close", kTeacherUid), kWhiteboard,
             msg("ppt", "open"), msg("ppt", "close"), msg("whiteBoard", "close")}) {
        SCOPED_TRACE(message.text().toStdString());
        // Both a classmate in the room and a guest account are refused.
        for (qint64 account : {kFirstUid, kGuestUid}) {
            send(message, account);
            EXPECT_EQ(screen->type(), ZUVRoomViewController::TypeWhiteboard);
            EXPECT_TRUE(screen->whiteboardWebView()->isVisible());
            EXPECT_EQ(shownInLiveWindow(screen), Shown::Closed);
            EXPECT_FALSE(placeholderShown(screen->teacherView()));
        }
    }
    // Refused messages ask nothing of the engine and send no reply.
    EXPECT_TRUE(m_engineCalls.isEmpty()) << m_engineCalls.join(u',').toStdString();
    EXPECT_TRUE(m_sent.isEmpty());
}

// ---- The pages

using PageEvaluation::evaluate;
using PageEvaluation::waitUntil;

class ClassControlPages : public ClassControl
{
protected:
    // The class with both pages loaded.
    ZUVRoomViewController *openClassWithPages()
    {
        ZUVRoomViewController *screen = openClass();
        // Waits until both the course page and the whiteboard page have loaded.
        waitForPages(screen);
        return screen;
    }

    // Runs the JavaScript expression in the page and returns its value.
    static QVariant read(ZUVWebView *view, const char *expression) { return evaluate(view, QLatin1String(expression)); }
};

TEST_F(ClassControlPages, PageTurnsAndStrokesReachThePagesWithTheirParameterIntact)
{
    ZUVRoomViewController *screen = openClassWithPages();
    ZUVWebView *course = screen->courseWebView();
    ZUVWebView *whiteboard = screen->whiteboardWebView();

    struct Turn
    {
        // The parameter sent, the text the page should record, and the page it should then show.
        QJsonValue parameter;
        QString arrives;
        int page;
    };
    // Tries to end a single-quoted script string and run code; if spliced into a script unescaped,
    // window.injected would be set.
    const QString hostile = QStringLiteral("3');window.injected=1;alert(1);('");
    // "3" turns to page 3; the single-quote text arrives intact and the page stays on 3; the
    // number 4 arrives as the text "4" and turns to page 4; the double-quote text arrives intact
    // and the page stays on 4.
    for (const Turn &turn : {Turn {QStringLiteral("3"), QStringLiteral("3"), 3}, Turn {hostile, hostile, 3},
             Turn {4, QStringLiteral("4"), 4},
             Turn {QStringLiteral("2\"); window.injected = 2; (\""), QStringLiteral("2\"); window.injected = 2; (\""),
                 4}}) {
        SCOPED_TRACE(turn.arrives.toStdString());
        Message goPage = msg("ppt", "goPage");
        goPage.parameter = turn.parameter;
        send(goPage);
        // Delivery into the page is asynchronous, so the test waits for the page to record the
        // parameter.
        ASSERT_TRUE(waitUntil([&] { return read(course, "course.lastParameter").toString() == turn.arrives; }));
        EXPECT_EQ(read(course, "course.page").toInt(), turn.page);
    }
    // Neither attempt ran as code in the page.
    EXPECT_EQ(read(course, "typeof window.injected").toString(), QStringLiteral("undefined"));
    EXPECT_EQ(read(whiteboard, "board.lastParameter"), QVariant()) << "page turns go to the course page only";

    Message draw = msg("whiteBoard", "draw");
    // "abc" is not a stroke list: the whiteboard records it and counts one rejection.
    draw.parameter = QStringLiteral("abc");
    send(draw);
    ASSERT_TRUE(waitUntil([&] { return read(whiteboard, "board.lastParameter").toString() == QLatin1String("abc"); }));
    EXPECT_EQ(read(whiteboard, "board.rejected").toInt(), 1);
    // A valid stroke list, which the whiteboard adds as one stroke.
    const QString stroke = QStringLiteral(R"([{"color": "#E51C23", "width": 6, "points": [[0.1, 0.1], [0.7, 0.6]]}])");
    draw.parameter = stroke;
    send(draw);
    ASSERT_TRUE(waitUntil([&] { return read(whiteboard, "board.strokes.length").toInt() == 1; }));
    EXPECT_EQ(read(whiteboard, "board.lastParameter").toString(), stroke);
    // The course page still holds the last page turn, untouched by the strokes.
    EXPECT_EQ(
        read(course, "course.lastParameter").toString(), QString(QStringLiteral("2\"); window.injected = 2; (\"")))
        << "strokes go to the whiteboard only";
    EXPECT_TRUE(m_sent.isEmpty()) << "the teacher's page turns are not relayed back";

    // Opening the whiteboard shows it in place of the course page, and back.
    send(kWhiteboard);
    EXPECT_TRUE(whiteboard->isVisible());
    EXPECT_FALSE(course->isVisible());
    send(msg("ppt", "open"));
    EXPECT_TRUE(course->isVisible());
    EXPECT_FALSE(whiteboard->isVisible());
}

// A classmate's page relays its page turns and strokes; the class follows them.
TEST_F(ClassControlPages, AClassmatesPageTurnsAndStrokesAreFollowed)
{
    ZUVRoomViewController *screen = openClassWithPages();
    Message goPage = msg("ppt", "goPage");
    goPage.parameter = QStringLiteral("5");
    // A page turn from a classmate's account is followed.
    send(goPage, kFirstUid);
    ASSERT_TRUE(waitUntil([&] { return read(screen->courseWebView(), "course.page").toInt() == 5; }));
    Message draw = msg("whiteBoard", "draw");
    draw.parameter = QStringLiteral(R"([{"color": "#366EE1", "width": 6, "points": [[0.2, 0.2], [0.5, 0.5]]}])");
    // A stroke from a guest account is followed too.
    send(draw, kGuestUid);
    ASSERT_TRUE(waitUntil([&] { return read(screen->whiteboardWebView(), "board.strokes.length").toInt() == 1; }));
}

// Once the tear-down has begun nothing changes the class room, whose screen lives on as the
// current one: not what was queued for the GUI thread before, not what arrives after, not a
// handler called directly, not an engine event, not a page post.
TEST_F(ClassControlPages, AClassRoomBeingTornDownObeysNothing)
{
    // A QPointer turns null if the screen is deleted, so its survival can be checked.
    const QPointer<ZUVRoomViewController> screen = openClassWithPages();
    ZUVUser::getUserInfo()->setQjType(2); // page posts go to the chat room, which outlives the signaling
    QStringList relayed;
    ON_CALL(*m_chatClient, sendMessage(_, _, _))
        .WillByDefault(
            [&](const ZUVIMMessage &message, const ZUVIMSession &, ZUVIMCompletion) { relayed.append(message.text); });
    int posts = 0;
    // Counts the course page's posts; the screen as context ends the connection if the screen
    // goes.
    QObject::connect(screen->courseWebView(), &ZUVWebView::scriptMessageReceived, screen, [&] { ++posts; });
    // Posts page turn '7' from inside the page, waits until the screen receives it, then lets
    // handlers run.
    auto postPageTurn = [&] {
        const int before = posts;
        evaluate(
            screen->courseWebView(), QStringLiteral("window.webkit.messageHandlers.TesmoraCallTrans.postMessage('7')"));
        EXPECT_TRUE(waitUntil([&] { return posts > before; })) << "the page's post arrives";
        settle();
    };
    postPageTurn();
    // Before the ban the page's post is relayed exactly once.
    ASSERT_EQ(relayed.size(), 1) << "a class running relays its pages";
    relayed.clear();

    // Arrived before the ban, waiting for the GUI thread.
    const auto channelMessage = m_signalingClient->callbacks().channelMessage;
    // These are delivered before the ban but run only in the settle after it.
    for (const Message &message : {kCoding, kTeacherShares, msg("shareStudentAll", "open")})
        channelMessage(QStringLiteral("1234"), QString::number(kTeacherUid), 0, message.text());
    events()->onConnectionBanned();
    ASSERT_TRUE(screen->isTearingDown());
    settle();

    // Arriving afterwards on the chat room, and the handlers themselves.
    for (const Message &message : {kCoding, kTeacherShares, msg("shareStudentAll", "open"), msg("ppt", "open")})
        manager()->responseMessage(message.text(), QString::number(kTeacherUid));
    settle();
    // A coding/open model built by hand, to call the handlers directly without the dispatcher.
    ZUVSignalingModel coding;
    coding.setOpType1(QStringLiteral("coding"));
    ZUVWinSubSignalingModel open;
    open.setOpType2(QStringLiteral("open"));
    coding.setOpParam1(open);
    manager()->signaingResponseCoding()(QString::number(kTeacherUid), coding);
    manager()->signaingResponseSharedScreen()(QString::number(kTeacherUid), coding);
    // An engine event: the teacher going offline.
    manager()->remoteDidOffline()(kTeacherUid);
    postPageTurn();

    ASSERT_FALSE(screen.isNull());
    // The screen keeps the course-page type it had before any of these messages.
    EXPECT_EQ(screen->type(), ZUVRoomViewController::TypeCoursePage);
    EXPECT_FALSE(screen->hasLiveWindow() && screen->liveWindow()->isVisible()) << "no live window over the screen";
    // No top-level window was opened by the ignored messages.
    for (QWidget *widget : QApplication::topLevelWidgets())
        EXPECT_FALSE(widget->isVisible()) << widget->metaObject()->className();
    // The teacher's tile keeps its sharing title.
    EXPECT_EQ(screen->teacherView()->title(), QStringLiteral("老师正在共享屏幕中"));
    EXPECT_TRUE(relayed.isEmpty()) << relayed.join(u'\n').toStdString();

    // Nor does the dispatcher call a handler any more.
    int called = 0;
    // A fresh handler shows whether the dispatcher still calls handlers at all.
    manager()->setSignaingResponseCoding([&](const QString &, const ZUVSignalingModel &) { ++called; });
    manager()->responseMessage(kCoding.text(), QString::number(kTeacherUid));
    settle();
    EXPECT_EQ(called, 0);
}

// The file chooser runs in a nested event loop; a ban while it is open ends the class once it has
// returned, so neither the page nor the window it was asked from go away under it.
TEST_F(ClassControlPages, ABanWhileTheFileChooserIsOpenEndsTheClassAfterItReturns)
{
    ZUVRoomViewController *screen = openClassWithPages();
    send(kCoding);
    ASSERT_EQ(shownInLiveWindow(screen), Shown::CodingPage);
    // The page is watched through a QPointer to see when it is deleted.
    const QPointer<ZUVWebView> page = screen->liveVC()->liveWebView();
    ASSERT_TRUE(
        waitUntil([&] { return evaluate(page, QStringLiteral("!!document.getElementById('file')")).toBool(); }));
    const QPointer<ZUVBaseWindow> window = roomWindow();

    int asked = 0;
    // The chooser callback stands for the real dialog: it bans the room from inside and turns the
    // event loop as the dialog's own loop would.
    page->setFileChooser([&](QWidget *) {
        ++asked;
        events()->onConnectionBanned();
        EXPECT_TRUE(screen->isTearingDown());
        // The chooser's own event loop runs on while the student picks a file.
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            // Deletions scheduled with deleteLater are sent at once, so a page or window deleted
            // too early would show up here.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
        EXPECT_FALSE(page.isNull()) << "the page is still there while its chooser runs";
        EXPECT_TRUE(window && window->isVisible());
        EXPECT_FALSE(engineDestroyed());
        // An empty path as if the student picked nothing.
        return QString();
    });
    ASSERT_TRUE(FileInputClick::clickUntilChooserOpens(page, QStringLiteral("file"), [&] { return asked > 0; }))
        << "the chooser opens";
    // Once the chooser has returned, the engine is destroyed and the page deleted.
    EXPECT_TRUE(waitUntil([&] { return engineDestroyed() && page.isNull(); })) << "the class ends after it";
    EXPECT_FALSE(window && window->isVisible());
    // One click opened the chooser exactly once.
    EXPECT_EQ(asked, 1);
}

TEST_F(ClassControlPages, PenRequestsOpenThePagesOnlyForTheStudentAndAreAnswered)
{
    ZUVRoomViewController *screen = openClassWithPages();
    ZUVWebView *course = screen->courseWebView();
    ZUVWebView *whiteboard = screen->whiteboardWebView();
    ZUVVideoCanvasView *first = screen->liveViews().value(kFirstUid);
    auto mayDraw = [&] {
        // The whiteboard's and the course page's drawing permission, in that order.
        return std::pair {read(whiteboard, "board.mayDraw").toBool(), read(course, "course.mayDraw").toBool()};
    };

    // A classmate's pen: its badge, no page script, no answer.
    send(request("brush_request", "open", entries({kFirstUid})));
    EXPECT_TRUE(first->isOpenBrush());
    settle();
    // Neither page lets the student draw.
    EXPECT_EQ(mayDraw(), std::pair(false, false));
    EXPECT_EQ(
        read(whiteboard, "document.getElementById('status').textContent").toString(), QStringLiteral("画笔：关闭"));
    EXPECT_TRUE(m_sent.isEmpty());

    struct Step
    {
        const char *subOperation;
        bool open;
    };
    // Open, close, open: each step sets both pages and the student's badge, and sends one
    // brush_response echoing the sub-operation with the own id.
    for (const Step &step : {Step {"open", true}, Step {"close", false}, Step {"open", true}}) {
        SCOPED_TRACE(step.subOperation);
        m_sent.clear();
        send(request("brush_request", step.subOperation, entries({kOwnUid})));
        // The page scripts run asynchronously, so the test waits until both pages agree.
        ASSERT_TRUE(waitUntil([&] { return mayDraw() == std::pair(step.open, step.open); }));
        EXPECT_EQ(read(course, "document.getElementById('pen').textContent").toString(),
            step.open ? QStringLiteral("画笔：打开") : QStringLiteral("画笔：关闭"));
        EXPECT_EQ(screen->localView()->isOpenBrush(), step.open);
        ASSERT_EQ(m_sent.size(), 1);
        EXPECT_EQ(m_sent[0].operation(), QStringLiteral("brush_response"));
        EXPECT_EQ(m_sent[0].parameters().value("opType2").toString(), QString::fromUtf8(step.subOperation));
        EXPECT_EQ(m_sent[0].parameters().value("uID").toInteger(), kOwnUid);
    }
}

// ---- How the room looks

TEST_F(ClassControlPages, ScreenshotsOfTheTeachersScreenAndOfTheCodingPage)
{
    // The teacher's wall colour is what the screenshot measures.
    const QColor teacherWall(0xD9, 0xC7, 0xA6);
    ZUVRoomViewController *screen = openClassWithPages();
    // Each camera gets its own colours, so the pictures can be told apart in the screenshot.
    screen->teacherView()->contentView()->showFrame(cameraPicture(teacherWall, QColor(0x5A, 0x3E, 0x2B)));
    screen->liveViews().value(kFirstUid)->contentView()->showFrame(
        cameraPicture(QColor(0xA6, 0xC8, 0xD9), QColor(0x2B, 0x3E, 0x5A)));
    screen->localView()->contentView()->showFrame(cameraPicture(QColor(0xC2, 0xD9, 0xA6), QColor(0x3E, 0x5A, 0x2B)));

    send(kTeacherShares);
    // Gives the windows time to repaint before the grab.
    QTest::qWait(300);
    // The room window with the floating live window drawn over it.
    const QImage sharing = windowWithFloatingWindow(roomWindow(), screen->liveWindow());
    ASSERT_TRUE(sharing.save(outputPath(QStringLiteral("classcontrol_teacher_shares.png"))));
    // The teacher's picture fills the page area; the teacher's tile shows its placeholder.
    ASSERT_TRUE(screen->hasLiveWindow());
    // The live window's screen rectangle moved into the room-window image by subtracting the room
    // window's position.
    const QRect pageArea = screen->liveWindow()->geometry().translated(-roomWindow()->pos());
    // More than a third of the page area's pixels lie within 16 of the wall colour.
    EXPECT_GT(pixelsNear(sharing, pageArea, teacherWall, 16), pageArea.width() * pageArea.height() / 3);
    EXPECT_TRUE(placeholderShown(screen->teacherView()));

    send(kCoding);
    ASSERT_TRUE(waitUntil([&] {
        return evaluate(screen->liveVC()->liveWebView(), QStringLiteral("document.readyState")).toString()
            == QLatin1String("complete");
    }));
    QTest::qWait(300);
    const QImage coding = windowWithFloatingWindow(roomWindow(), screen->liveWindow());
    ASSERT_TRUE(coding.save(outputPath(QStringLiteral("classcontrol_coding.png"))));
    // With the coding page shown, fewer than one in fifty pixels are near the wall colour.
    EXPECT_LT(pixelsNear(coding, pageArea, teacherWall, 16), pageArea.width() * pageArea.height() / 50);
}

} // namespace
