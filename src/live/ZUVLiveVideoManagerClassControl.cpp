/*
 * Starts the signaling client and the chat-room login for a class, each paired with a link keeper
 * that retries lost links and raises one combined notice through updateLinkNotice. Each transport
 * has a session counter; its callbacks capture the value current when they were installed and do
 * nothing once it has moved on, so events from an ended or replaced start are dropped. Both
 * transports feed text into responseMessage, which maps it on the calling thread and hands it to
 * dispatch on the GUI thread. Dispatch looks the operation up in a static table of handler members
 * and checks ZUVClassControlRules before calling. Replies go out on the line chosen by the user's
 * qjType.
 */
#include "live/ZUVLiveVideoManager.h"

#include "foundation/ZUVUser.h"
#include "foundation/ZUVWrite.h"
#include "live/ZUVClassControlRules.h"
#include "live/ZUVIMManager.h"
#include "live/ZUVSignalingConstants.h"
#include "live/ZUVSignalingJSON.h"
#include "platform/dispatch/ZUVDispatch.h"

#include <QDebug>

// The class-control side of the live connection: its two transports, the receive paths, the
// dispatcher and the sender.

namespace {

// Signaling log-in settings of a class.
constexpr int kSignalingRetryTimeSeconds = 30;
// Used only by the first log-in of a class; the keeper's later attempts pass zero for both, so
// each is a single try.
constexpr int kSignalingRetryCount = 5;

// The console line for a received message, with the account and the text filled into its two
// placeholders.
QString receivedLine(const QString &account, const QString &text)
{
    return QStringLiteral("接收到来自Channel %1，的超级好消息 %2").arg(account, text);
}

} // namespace

// ---- Starting the two transports

void ZUVLiveVideoManager::initializeSignaling()
{
    // Read first: when unset, agora_appID stores the built-in id, so the factory and the retry
    // lambda both see the same value.
    const QString appId = agora_appID();
    // Bumped before the old keeper goes, so a callback of the previous client finds no keeper for
    // its session.
    ++m_signalingSession;
    m_signalingLink.reset();
    m_signaling = m_signalingFactory ? m_signalingFactory(appId) : ZUVSignalingClient::create(appId);
    // Runs even when no client is made: if the dropped keeper had the notice up, it is taken down
    // here.
    updateLinkNotice();
    if (!m_signaling)
        return;
    // Callbacks go in before the log-in: an answer that comes back at once must find them.
    installSignalingCallbacks(m_uid);
    // Copied by value into the retry lambda, so a later change to the room fields does not
    // redirect retries of this start.
    const QString account = ZUVClassControlRules::signalingAccount(m_uid);
    const QString token = m_agora_signalingKey;
    const QString channel = m_agora_channelName;
    // Kept from the first log-in on: a relay away when the class starts is waited for as one lost
    // later. Each attempt after the first is one try with the same account and token, followed by
    // the same channel join; the keeper spaces them.
    m_signalingLink = makeLinkKeeper(QStringLiteral("signaling"), [this, appId, account, token, channel] {
        // Reads the current client at the time the keeper fires, which may have been cleared
        // since.
        if (!m_signaling)
            return;
        m_signaling->login(appId, account, token, 0, QStringLiteral(""), 0, 0);
        m_signaling->channelJoin(channel);
    });
    m_signalingLink->connecting();
    m_signaling->login(appId, account, token, 0, QStringLiteral(""), kSignalingRetryTimeSeconds, kSignalingRetryCount);
    m_signaling->channelJoin(channel);
}

// Each keeper takes the timing in effect when it is made, so setLinkTiming reaches only transports
// started afterwards.
std::unique_ptr<ZUVLinkKeeper> ZUVLiveVideoManager::makeLinkKeeper(const QString &name, ZUVLinkKeeper::Attempt attempt)
{
    auto keeper = std::make_unique<ZUVLinkKeeper>(name, std::move(attempt));
    keeper->setTiming(m_linkTiming);
    connect(keeper.get(), &ZUVLinkKeeper::noticeChanged, this, &ZUVLiveVideoManager::updateLinkNotice);
    return keeper;
}

// The notice is the OR of both keepers. Example: chat already showing, then signaling shows too;
// shown stays true, so the callback is not called again.
void ZUVLiveVideoManager::updateLinkNotice()
{
    const bool shown =
        (m_signalingLink && m_signalingLink->isNoticeShown()) || (m_chatLink && m_chatLink->isNoticeShown());
    if (shown == std::exchange(m_linkNoticeShown, shown))
        return;
    if (m_linkNotice)
        m_linkNotice(shown);
}

void ZUVLiveVideoManager::installSignalingCallbacks(qint64 ownUid)
{
    // These run on the signaling client's thread: they read nothing of the manager but what they carry.
    // What this session's client reports about its link reaches its own keeper, never a later one.
    const quint64 session = m_signalingSession;
    // Called on the GUI thread inside the posted lambdas, where it compares the captured session
    // with the current one.
    auto linkOfThisSession = [this, session]() -> ZUVLinkKeeper * {
        return session == m_signalingSession ? m_signalingLink.get() : nullptr;
    };
    m_signaling->setOnLoginSuccess([this, linkOfThisSession](quint32 signalingUid, int) {
        ZUVDispatch::async([this, linkOfThisSession, signalingUid] {
            qDebug().noquote() << QStringLiteral("signaling login success, uid %1").arg(signalingUid);
            if (ZUVLinkKeeper *link = linkOfThisSession())
                link->attemptFinished(true);
            if (m_signalingLoginSuccess)
                m_signalingLoginSuccess(signalingUid);
        });
    });
    m_signaling->setOnLoginFailed([this, linkOfThisSession](int code) {
        ZUVDispatch::async([this, linkOfThisSession, code] {
            qDebug().noquote() << QStringLiteral("signaling login failed, code %1").arg(code);
            if (ZUVLinkKeeper *link = linkOfThisSession()) {
                // A refusal ends the class instead of retrying; any other code counts as one
                // failed attempt for the keeper.
                if (code == ZUVSignalingClient::ErrorLoginRefused)
                    endRefusedSession(QStringLiteral("signaling"), code);
                else
                    link->attemptFinished(false);
            }
            // Called for every failure, also one from an older session whose keeper is gone.
            if (m_signalingLoginFailed)
                m_signalingLoginFailed(code);
        });
    });
    m_signaling->setOnLogout([this, linkOfThisSession](int code) {
        ZUVDispatch::async([this, linkOfThisSession, code] {
            // A ban is reported whatever the session.
            if (code == ZUVSignalingClient::LogoutBanned && m_accountDidBanned)
                m_accountDidBanned();
            // 102: the link to the relay went down, which logs the client out.
            if (code == ZUVSignalingClient::LogoutConnectionLost) {
                if (ZUVLinkKeeper *link = linkOfThisSession())
                    link->linkLost();
            }
        });
    });
    // Peer messages are filtered and mapped on the client thread; only a successful mapping is
    // posted.
    m_signaling->setOnMessageInstantReceive([this, ownUid](const QString &account, quint32, const QString &text) {
        if (ZUVClassControlRules::isOwnAccount(account, ownUid) || text.isEmpty())
            return;
        std::optional<ZUVSignalingModel> signaling = ZUVSignalingJSON::signalingFromMessage(text);
        if (!signaling)
            return;
        ZUVDispatch::async([this, signaling = std::move(*signaling), account, text]() mutable {
            dispatchPeerMessage(std::move(signaling), account, text);
        });
    });
    // Channel messages take the general dispatcher path, compared as the signaling line.
    m_signaling->setOnMessageChannelReceive(
        [this, ownUid](const QString &, const QString &account, quint32, const QString &text) {
            if (ZUVClassControlRules::isOwnAccount(account, ownUid) || text.isEmpty())
                return;
            qDebug().noquote() << receivedLine(account, text);
            responseMessage(text, account, ZUVClassControlRules::Line::Signaling);
        });
}

void ZUVLiveVideoManager::initializeIM()
{
    // The chat manager is a shared instance; the session number captured below is what ties its
    // callbacks to this start.
    m_imManager = &ZUVIMManager::shareManager();
    const quint64 session = ++m_chatSession;
    const QString account = ZUVClassControlRules::chatAccount(m_uid);
    const QString token = m_yunXinToken;
    const QString roomId = m_roomid;
    m_chatLink = makeLinkKeeper(QStringLiteral("IM"),
        [this, session, account, token, roomId] { rejoinChatroom(session, account, token, roomId); });
    // A relay away when the class starts is waited for as one lost later.
    m_chatLink->connecting();
    updateLinkNotice();
    m_imManager->login(account, token, [this, session, roomId](const std::optional<ZUVIMError> &error) {
        qDebug().noquote() << QStringLiteral("IM login error message:%1").arg(error ? error->userInfo() : QString());
        // Not after the class has ended, nor into a room other than the class's.
        if (!isCurrentChatSession(session) || roomId != m_roomid) {
            qDebug().noquote() << QStringLiteral("IM: the class of room %1 is over, not entering it").arg(roomId);
            return;
        }
        if (error && error->code == ZUVIMError::LoginRefused) {
            endRefusedSession(QStringLiteral("IM"), error->code);
            return;
        }
        // Entered whatever the log-in's result: the room tells whether the link is there.
        m_imManager->joinChatroom(roomId, [this, session](const std::optional<ZUVIMError> &error) {
            if (isCurrentChatSession(session) && m_chatLink)
                m_chatLink->attemptFinished(!error);
        });
    });
    m_imManager->setRecvMessages([this, session](const QList<ZUVIMMessage> &messages) {
        if (isCurrentChatSession(session))
            receiveChatroomMessages(messages);
    });
    // A kick from this class's room is handled as a ban.
    m_imManager->setChatroomBeKicked([this, session](const ZUVIMChatroomBeKickedResult &result) {
        if (!isCurrentChatSession(session) || result.roomId != m_roomid) {
            qDebug().noquote()
                << QStringLiteral("IM: kick from room %1 ignored, not this class's room").arg(result.roomId);
            return;
        }
        if (m_accountDidBanned)
            m_accountDidBanned();
    });
    m_imManager->setLinkLost([this, session] {
        if (isCurrentChatSession(session) && m_chatLink)
            m_chatLink->linkLost();
    });
}

// Unlike the first start, a failed log-in here ends the attempt without trying to enter the room.
void ZUVLiveVideoManager::rejoinChatroom(
    quint64 chatSession, const QString &account, const QString &token, const QString &roomId)
{
    if (!m_imManager)
        return;
    auto finished = [this, chatSession](bool restored) {
        if (isCurrentChatSession(chatSession) && m_chatLink)
            m_chatLink->attemptFinished(restored);
    };
    m_imManager->login(account, token, [this, chatSession, roomId, finished](const std::optional<ZUVIMError> &error) {
        if (!isCurrentChatSession(chatSession))
            return;
        if (error && error->code == ZUVIMError::LoginRefused) {
            endRefusedSession(QStringLiteral("IM"), error->code);
            return;
        }
        if (error) {
            finished(false);
            return;
        }
        m_imManager->joinChatroom(roomId, [finished](const std::optional<ZUVIMError> &error) { finished(!error); });
    });
}

void ZUVLiveVideoManager::endRefusedSession(const QString &link, int code)
{
    // The relay no longer takes the class's tokens: the sign-in was taken away or the account
    // banned. Trying again would fail the same way, so the class ends as on a ban.
    ZUVWrite::writeLog(
        QStringLiteral("%1: log-in refused by the relay (code %2), the session has ended").arg(link).arg(code));
    // The keepers are stopped, not released, so updateLinkNotice below still asks both for their
    // notice.
    for (ZUVLinkKeeper *keeper : {m_signalingLink.get(), m_chatLink.get()}) {
        if (keeper)
            keeper->stop();
    }
    updateLinkNotice();
    if (m_accountDidBanned)
        m_accountDidBanned();
}

// Moving the session on makes every pending chat callback of the old one do nothing.
void ZUVLiveVideoManager::endChatSession()
{
    ++m_chatSession;
    m_chatLink.reset();
    updateLinkNotice();
}

// Each accepted text is dispatched as coming from the chat line, in the order the batch lists it.
void ZUVLiveVideoManager::receiveChatroomMessages(const QList<ZUVIMMessage> &messages)
{
    for (const ZUVIMMessage &message : messages) {
        if (message.text.isEmpty())
            continue;
        // Only the class's own chat room speaks for the class.
        if (message.session.sessionType != int(ZUVIMSessionType::Chatroom) || message.session.sessionId != m_roomid) {
            qDebug().noquote()
                << QStringLiteral("IM: text from %1 ignored, not this class's room").arg(message.session.sessionId);
            continue;
        }
        responseMessage(message.text, message.from);
    }
}

// ---- Receiving

struct ZUVLiveVideoManager::DispatchRow
{
    QString operation;
    // A member pointer, so the one static table serves the instance and reads whatever handler is
    // installed at dispatch time.
    SignalingResponse ZUVLiveVideoManager::*handler;
    // The two requests carry their list of users raw in "opParam2".
    bool takesRawRequestList;
};

// Built once on first use; a function-local static is initialised only once, even across threads.
const QList<ZUVLiveVideoManager::DispatchRow> &ZUVLiveVideoManager::dispatchTable()
{
    static const QList<DispatchRow> table {
        {OPTION_TYPE1_EXIT, &ZUVLiveVideoManager::m_signaingResponseExit, false},
        {OPTION_TYPE1_PPT, &ZUVLiveVideoManager::m_signaingResponseWebPPTMessage, false},
        {OPTION_TYPE1_WHITEBOARD, &ZUVLiveVideoManager::m_signaingResponseWebWhiteBoardMessage, false},
        {OPTION_TYPE1_SHARETEACHER, &ZUVLiveVideoManager::m_signaingResponseSharedScreen, false},
        {OPTION_TYPE1_SHARESTUDENT, &ZUVLiveVideoManager::m_signaingResponseSharedStudent, false},
        {OPTION_TYPE1_All_SHARESTUDENT, &ZUVLiveVideoManager::m_signaingResponseSharedAllStudent, false},
        {OPTION_TYPE1_STUDENGSHOW, &ZUVLiveVideoManager::m_signaingResponseStudentShow, false},
        {OPTION_TYPE1_MICROPHONE_REQUEST, &ZUVLiveVideoManager::m_signaingResponseMicrophone, true},
        {OPTION_TYPE1_BRUSH_REQUEST, &ZUVLiveVideoManager::m_signaingResponseBrush, true},
        {OPTION_TYPE1_CAMERA, &ZUVLiveVideoManager::m_signaingResponseCamera, false},
        {OPTION_TYPE1_CODING, &ZUVLiveVideoManager::m_signaingResponseCoding, false},
    };
    return table;
}

void ZUVLiveVideoManager::responseMessage(const QString &text, const QString &account)
{
    responseMessage(text, account, ZUVClassControlRules::Line::Chat);
}

void ZUVLiveVideoManager::responseMessage(const QString &text, const QString &account, ZUVClassControlRules::Line line)
{
    // May run on the signaling client's thread: only the mapping happens here, the rest on the GUI thread.
    qDebug().noquote() << receivedLine(account, text);
    std::optional<ZUVSignalingModel> signaling = ZUVSignalingJSON::signalingFromMessage(text);
    if (!signaling)
        return;
    // The raw text travels along so dispatch can reread a request's user list from it.
    ZUVDispatch::async([this, signaling = std::move(*signaling), account, text, line]() mutable {
        dispatch(std::move(signaling), account, text, line);
    });
}

namespace {

// Swaps the mapped opParam2 for the raw value read from the text; when the text has none, the
// mapped value stays.
void replaceRequestList(ZUVSignalingModel &signaling, const QString &text)
{
    const std::optional<QVariant> raw = ZUVClassControlRules::requestParameter(text);
    if (!raw)
        return;
    ZUVWinSubSignalingModel parameters = signaling.opParam1();
    parameters.setOpParam2(*raw);
    signaling.setOpParam1(parameters);
}

void logDropped(const QString &operation, const QString &account)
{
    qDebug().noquote() << QStringLiteral("class control: \"%1\" from %2 ignored, only the teacher may send it")
                              .arg(operation, account);
}

} // namespace

void ZUVLiveVideoManager::dispatch(
    ZUVSignalingModel signaling, const QString &account, const QString &text, ZUVClassControlRules::Line line)
{
    // Also what was queued before the tear-down began.
    if (m_classEnded)
        return;
    const QString operation = signaling.opType1();
    const auto &table = dispatchTable();
    // Linear search over the eleven rows; an operation not in the table is dropped without a log
    // line.
    const auto row = std::find_if(
        table.cbegin(), table.cend(), [&operation](const DispatchRow &row) { return row.operation == operation; });
    if (row == table.cend())
        return;
    const SignalingResponse &handler = this->*(row->handler);
    // Checked before the rules, so an operation nobody handles is not logged as refused.
    if (!handler)
        return;
    // The sender is judged against the teacher's uid held for this class, in the form of the line
    // it came on.
    if (!ZUVClassControlRules::isObeyed(operation, signaling.opParam1().opType2(), account, m_teacher.uid(), line)) {
        logDropped(operation, account);
        return;
    }
    if (row->takesRawRequestList)
        replaceRequestList(signaling, text);
    handler(account, signaling);
}

void ZUVLiveVideoManager::dispatchPeerMessage(ZUVSignalingModel signaling, const QString &account, const QString &text)
{
    // Only the microphone request is taken as a peer message.
    if (m_classEnded || signaling.opType1() != OPTION_TYPE1_MICROPHONE_REQUEST || !m_signaingResponseMicrophone)
        return;
    // Peer messages always arrive over signaling, so they are checked as that line.
    if (!ZUVClassControlRules::isObeyed(signaling.opType1(), signaling.opParam1().opType2(), account, m_teacher.uid(),
            ZUVClassControlRules::Line::Signaling)) {
        logDropped(signaling.opType1(), account);
        return;
    }
    replaceRequestList(signaling, text);
    m_signaingResponseMicrophone(account, signaling);
}

// ---- Sending

void ZUVLiveVideoManager::sendMessageChannelMsg(const QString &text)
{
    sendMessageChannelMsg(text, nullptr, nullptr);
}

void ZUVLiveVideoManager::sendMessageChannelMsg(const QString &text, SendSuccess success, SendFailure faile)
{
    qDebug().noquote() << QStringLiteral("发送信令消息 msg = %1").arg(text);
    switch (ZUVUser::getUserInfo()->qjType()) {
    case 1:
        if (!m_signaling)
            return;
        m_signaling->messageChannelSend(m_agora_channelName, text, QString());
        // Installed after each send; the client keeps one pair of result handlers, set by the
        // latest call.
        installSendResultCallbacks(std::move(success), std::move(faile));
        return;
    case 2:
        if (m_imManager)
            m_imManager->sendRoomMessage(text, m_roomid);
        return;
    default:
        return;
    }
}

void ZUVLiveVideoManager::sendMessageSynEventWithAccounts(const QList<ZUVUserModel> &accounts, const QString &msg,
    const QString &msgID, SendSuccess success, SendFailure faile)
{
    Q_UNUSED(msgID);
    if (accounts.isEmpty())
        return;
    for (const ZUVUserModel &person : accounts) {
        // Our own uid is skipped; the result callbacks are still installed even when nobody else
        // is on the list.
        if (person.uid() != m_uid)
            messageInstantSend(person.uid(), msg);
    }
    installSendResultCallbacks(std::move(success), std::move(faile));
}

void ZUVLiveVideoManager::messageInstantSend(qint64 uid, const QString &msg)
{
    // The peer's account in the signaling form built from its uid, the same form our own log-in
    // uses.
    const QString account = ZUVClassControlRules::signalingAccount(uid);
    qDebug().noquote() << QStringLiteral("发送信令消息的 account = %1, message: %2").arg(account, msg);
    if (m_signaling)
        m_signaling->messageInstantSend(account, 0, msg, QString());
}

void ZUVLiveVideoManager::installSendResultCallbacks(SendSuccess success, SendFailure faile)
{
    if (!m_signaling)
        return;
    // Results are posted to the GUI thread; an empty callback is skipped there.
    m_signaling->setOnMessageSendSuccess([success](const QString &messageId) {
        ZUVDispatch::async([success, messageId] {
            if (success)
                success(messageId);
        });
    });
    m_signaling->setOnMessageSendError([faile](const QString &messageId, int code) {
        ZUVDispatch::async([faile, messageId, code] {
            if (faile)
                faile(messageId, code);
        });
    });
}
