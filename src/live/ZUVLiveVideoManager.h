#pragma once

#include "foundation/ZUVUserModel.h"
#include "live/ZUVSignalingModel.h"
#include "platform/signaling/ZUVSignalingClient.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class ZUVIMManager;
class ZUVRoomModel;
struct ZUVIMMessage;

// The live connection: the one object of the process that runs a class's connections. This side
// carries the class-control messages: it logs in to the signaling channel and the chat room,
// filters what arrives, hands each message to the handler installed for its operation on the GUI
// thread, and sends the student's replies over the transport of the student's class line.
class ZUVLiveVideoManager : public QObject
{
    Q_OBJECT

public:
    // A class-control handler: the sender's account and the message.
    using SignalingResponse = std::function<void(const QString &account, const ZUVSignalingModel &signaling)>;
    using SignalingLoginSuccess = std::function<void(quint32 uid)>;
    using SignalingLoginFailed = std::function<void(int code)>;
    using SignalingLogout = std::function<void(int code)>;
    using AccountDidBanned = std::function<void()>;
    using SendSuccess = std::function<void(const QString &messageId)>;
    using SendFailure = std::function<void(const QString &messageId, int code)>;
    using SignalingClientFactory = std::function<std::unique_ptr<ZUVSignalingClient>(const QString &appId)>;

    static ZUVLiveVideoManager *shareManager();

    ZUVLiveVideoManager(const ZUVLiveVideoManager &) = delete;
    ZUVLiveVideoManager &operator=(const ZUVLiveVideoManager &) = delete;

    // Copies the room's connection fields; without a room, empty ones and the configured app id.
    void bindingRoomInfo(const std::shared_ptr<ZUVRoomModel> &room);

    // Logs in to the signaling service and joins the room's channel.
    void initializeSignaling();
    // Logs in to the chat service and enters the room's chat room.
    void initializeIM();
    // The dispatcher: maps the text on the calling thread and calls the operation's handler on
    // the GUI thread, after everything queued before it.
    void responseMessage(const QString &text, const QString &account);

    // Sends over the channel (class line 1) or the chat room (class line 2); other lines send nothing.
    void sendMessageChannelMsg(const QString &text);
    void sendMessageChannelMsg(const QString &text, SendSuccess success, SendFailure faile);
    // Sends the text as a peer message to each person of the list but ourselves.
    void sendMessageSynEventWithAccounts(const QList<ZUVUserModel> &accounts, const QString &msg, const QString &msgID,
        SendSuccess success, SendFailure faile);
    void messageInstantSend(qint64 uid, const QString &msg);

    // Connection fields copied from the room.
    // Reading it while unset stores and returns the built-in application id.
    QString agora_appID();
    void setAgora_appID(const QString &appId) { m_agora_appID = appId; }
    QString agora_channelKey() const { return m_agora_channelKey; }
    void setAgora_channelKey(const QString &key) { m_agora_channelKey = key; }
    QString agora_channelName() const { return m_agora_channelName; }
    void setAgora_channelName(const QString &name) { m_agora_channelName = name; }
    QString agora_signalingKey() const { return m_agora_signalingKey; }
    void setAgora_signalingKey(const QString &key) { m_agora_signalingKey = key; }
    QString yunXinToken() const { return m_yunXinToken; }
    void setYunXinToken(const QString &token) { m_yunXinToken = token; }
    QString roomid() const { return m_roomid; }
    void setRoomid(const QString &roomid) { m_roomid = roomid; }
    qint64 uid() const { return m_uid; }
    void setUid(qint64 uid) { m_uid = uid; }
    // A copy of the room's teacher record, so it stays valid whatever happens to the room.
    ZUVUserModel teacher() const { return m_teacher; }
    void setTeacher(const ZUVUserModel &teacher) { m_teacher = teacher; }
    QList<ZUVUserModel> students() const { return m_students; }
    void setStudents(const QList<ZUVUserModel> &students) { m_students = students; }

    ZUVSignalingClient *signaling() const { return m_signaling.get(); }
    ZUVIMManager *imManager() const { return m_imManager; }
    // Where initializeSignaling gets its client; tests pass a fake. Empty: the relay client.
    void setSignalingClientFactory(SignalingClientFactory factory) { m_signalingFactory = std::move(factory); }

    AccountDidBanned accountDidBanned() const { return m_accountDidBanned; }
    void setAccountDidBanned(AccountDidBanned callback) { m_accountDidBanned = std::move(callback); }

    // Class-control handlers, one per operation.
    SignalingResponse signaingResponseExit() const { return m_signaingResponseExit; }
    void setSignaingResponseExit(SignalingResponse callback) { m_signaingResponseExit = std::move(callback); }
    SignalingResponse signaingResponseWebPPTMessage() const { return m_signaingResponseWebPPTMessage; }
    void setSignaingResponseWebPPTMessage(SignalingResponse callback)
    {
        m_signaingResponseWebPPTMessage = std::move(callback);
    }
    SignalingResponse signaingResponseWebWhiteBoardMessage() const { return m_signaingResponseWebWhiteBoardMessage; }
    void setSignaingResponseWebWhiteBoardMessage(SignalingResponse callback)
    {
        m_signaingResponseWebWhiteBoardMessage = std::move(callback);
    }
    SignalingResponse signaingResponseSharedScreen() const { return m_signaingResponseSharedScreen; }
    void setSignaingResponseSharedScreen(SignalingResponse callback)
    {
        m_signaingResponseSharedScreen = std::move(callback);
    }
    SignalingResponse signaingResponseSharedStudent() const { return m_signaingResponseSharedStudent; }
    void setSignaingResponseSharedStudent(SignalingResponse callback)
    {
        m_signaingResponseSharedStudent = std::move(callback);
    }
    SignalingResponse signaingResponseSharedAllStudent() const { return m_signaingResponseSharedAllStudent; }
    void setSignaingResponseSharedAllStudent(SignalingResponse callback)
    {
        m_signaingResponseSharedAllStudent = std::move(callback);
    }
    SignalingResponse signaingResponseStudentShow() const { return m_signaingResponseStudentShow; }
    void setSignaingResponseStudentShow(SignalingResponse callback)
    {
        m_signaingResponseStudentShow = std::move(callback);
    }
    SignalingResponse signaingResponseMicrophone() const { return m_signaingResponseMicrophone; }
    void setSignaingResponseMicrophone(SignalingResponse callback)
    {
        m_signaingResponseMicrophone = std::move(callback);
    }
    SignalingResponse signaingResponseBrush() const { return m_signaingResponseBrush; }
    void setSignaingResponseBrush(SignalingResponse callback) { m_signaingResponseBrush = std::move(callback); }
    SignalingResponse signaingResponseCamera() const { return m_signaingResponseCamera; }
    void setSignaingResponseCamera(SignalingResponse callback) { m_signaingResponseCamera = std::move(callback); }
    SignalingResponse signaingResponseCoding() const { return m_signaingResponseCoding; }
    void setSignaingResponseCoding(SignalingResponse callback) { m_signaingResponseCoding = std::move(callback); }

    SignalingLoginSuccess signalingLoginSuccess() const { return m_signalingLoginSuccess; }
    void setSignalingLoginSuccess(SignalingLoginSuccess callback) { m_signalingLoginSuccess = std::move(callback); }
    SignalingLoginFailed signalingLoginFailed() const { return m_signalingLoginFailed; }
    void setSignalingLoginFailed(SignalingLoginFailed callback) { m_signalingLoginFailed = std::move(callback); }
    // Declared for listeners of the signaling log-out; the log-out event does not call it.
    SignalingLogout signalingLogout() const { return m_signalingLogout; }
    void setSignalingLogout(SignalingLogout callback) { m_signalingLogout = std::move(callback); }

private:
    ZUVLiveVideoManager();
    ~ZUVLiveVideoManager() override;

    struct DispatchRow;
    static const QList<DispatchRow> &dispatchTable();

    // The GUI-thread half of the dispatcher.
    void dispatch(ZUVSignalingModel signaling, const QString &account, const QString &text);
    // The GUI-thread half of the peer path.
    void dispatchPeerMessage(ZUVSignalingModel signaling, const QString &account, const QString &text);
    void receiveChatroomMessages(const QList<ZUVIMMessage> &messages);
    void installSignalingCallbacks(qint64 ownUid);
    void installSendResultCallbacks(SendSuccess success, SendFailure faile);

    QString m_agora_appID;
    QString m_agora_channelKey;
    QString m_agora_channelName;
    QString m_agora_signalingKey;
    QString m_yunXinToken;
    QString m_roomid;
    qint64 m_uid = 0;
    ZUVUserModel m_teacher;
    QList<ZUVUserModel> m_students;

    std::unique_ptr<ZUVSignalingClient> m_signaling;
    SignalingClientFactory m_signalingFactory;
    ZUVIMManager *m_imManager = nullptr;

    AccountDidBanned m_accountDidBanned;
    SignalingResponse m_signaingResponseExit;
    SignalingResponse m_signaingResponseWebPPTMessage;
    SignalingResponse m_signaingResponseWebWhiteBoardMessage;
    SignalingResponse m_signaingResponseSharedScreen;
    SignalingResponse m_signaingResponseSharedStudent;
    SignalingResponse m_signaingResponseSharedAllStudent;
    SignalingResponse m_signaingResponseStudentShow;
    SignalingResponse m_signaingResponseMicrophone;
    SignalingResponse m_signaingResponseBrush;
    SignalingResponse m_signaingResponseCamera;
    SignalingResponse m_signaingResponseCoding;
    SignalingLoginSuccess m_signalingLoginSuccess;
    SignalingLoginFailed m_signalingLoginFailed;
    SignalingLogout m_signalingLogout;
};
