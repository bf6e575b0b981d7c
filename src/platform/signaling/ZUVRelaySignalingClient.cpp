/*
 * Runs on the caller's thread and forwards to a worker: the constructor creates the worker, moves
 * it to a thread of its own and starts that thread, and each operation becomes a lambda that
 * post() queues to the worker. The callbacks live in a shared set held by both sides: the setters
 * write it here and the worker reads it there. destroy() clears that set, queues the worker's
 * shutdown and ends the thread, and from then on post() queues nothing.
 */
#include "ZUVRelaySignalingClient.h"

#include "platform/im/ZUVRelayAddress.h"
#include "platform/signaling/ZUVRelaySignalingWorker.h"
#include "platform/signaling/ZUVSignalingCallbacks.h"

#include <QDebug>

using Callbacks = ZUVSignalingCallbacks::Set;

std::unique_ptr<ZUVSignalingClient> ZUVSignalingClient::create(const QString &appId)
{
    return std::make_unique<ZUVRelaySignalingClient>(appId);
}

ZUVRelaySignalingClient::ZUVRelaySignalingClient(const QString &appId, const QUrl &relayUrl)
    : m_appId(appId)
    , m_callbacks(std::make_shared<ZUVSignalingCallbacks>())
{
    m_thread.setObjectName(QStringLiteral("signaling"));
    // The worker holds the same callback set, so callbacks set later still reach it.
    m_worker = new ZUVRelaySignalingWorker(relayUrl.isEmpty() ? ZUVRelayAddress::url() : relayUrl, m_callbacks);
    m_worker->moveToThread(&m_thread);
    QObject::connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    m_thread.start();
}

ZUVRelaySignalingClient::~ZUVRelaySignalingClient()
{
    destroy();
}

void ZUVRelaySignalingClient::post(std::function<void(ZUVRelaySignalingWorker &)> work)
{
    if (m_destroyed)
        return;
    // The lambda runs on the worker's thread, one at a time in the order posted, so operations
    // reach the worker in the order they were called here.
    ZUVRelaySignalingWorker *worker = m_worker;
    QMetaObject::invokeMethod(
        worker, [worker, work = std::move(work)] { work(*worker); }, Qt::QueuedConnection);
}

void ZUVRelaySignalingClient::login(const QString &appId, const QString &account, const QString &token, quint32 uid,
    const QString &deviceId, int retryTimeSeconds, int retryCount)
{
    const ZUVRelaySignalingWorker::LoginRequest request {
        appId, account, token, uid, deviceId, retryTimeSeconds, retryCount};
    post([request](ZUVRelaySignalingWorker &worker) { worker.login(request); });
}

void ZUVRelaySignalingClient::channelJoin(const QString &channel)
{
    post([channel](ZUVRelaySignalingWorker &worker) { worker.channelJoin(channel); });
}

void ZUVRelaySignalingClient::messageChannelSend(const QString &channel, const QString &text, const QString &messageId)
{
    post([=](ZUVRelaySignalingWorker &worker) { worker.messageChannelSend(channel, text, messageId); });
}

void ZUVRelaySignalingClient::messageInstantSend(
    const QString &account, quint32 uid, const QString &text, const QString &messageId)
{
    Q_UNUSED(uid); // the relay addresses peers by account alone
    post([=](ZUVRelaySignalingWorker &worker) { worker.messageInstantSend(account, text, messageId); });
}

void ZUVRelaySignalingClient::logout()
{
    post([](ZUVRelaySignalingWorker &worker) { worker.logout(); });
}

void ZUVRelaySignalingClient::destroy()
{
    if (m_destroyed)
        return;
    // Cleared before the shutdown is queued, so work still ahead of it in the worker's queue finds
    // the callbacks already cleared.
    m_callbacks->clear();
    // Posted before m_destroyed is set, because post() drops all work once it is.
    post([](ZUVRelaySignalingWorker &worker) { worker.shutdown(); });
    m_destroyed = true;
    m_thread.quit();
    if (QThread::currentThread() == &m_thread) {
        // Called from one of our own callbacks: the thread ends once that callback returns.
        qDebug() << "signaling: destroyed from its own thread";
        return;
    }
    // Blocks until the worker thread has ended, so the QThread member is not destroyed while it is
    // still running.
    m_thread.wait();
}

void ZUVRelaySignalingClient::setOnLoginSuccess(LoginSuccessCallback callback)
{
    // Each setter replaces one slot of the shared set, chosen by the member pointer.
    m_callbacks->set(&Callbacks::loginSuccess, std::move(callback));
}

void ZUVRelaySignalingClient::setOnLoginFailed(LoginFailedCallback callback)
{
    m_callbacks->set(&Callbacks::loginFailed, std::move(callback));
}

void ZUVRelaySignalingClient::setOnLogout(LogoutCallback callback)
{
    m_callbacks->set(&Callbacks::logout, std::move(callback));
}

void ZUVRelaySignalingClient::setOnMessageChannelReceive(ChannelMessageCallback callback)
{
    m_callbacks->set(&Callbacks::channelMessage, std::move(callback));
}

void ZUVRelaySignalingClient::setOnMessageInstantReceive(PeerMessageCallback callback)
{
    m_callbacks->set(&Callbacks::peerMessage, std::move(callback));
}

void ZUVRelaySignalingClient::setOnMessageSendSuccess(SendSuccessCallback callback)
{
    m_callbacks->set(&Callbacks::sendSuccess, std::move(callback));
}

void ZUVRelaySignalingClient::setOnMessageSendError(SendErrorCallback callback)
{
    m_callbacks->set(&Callbacks::sendError, std::move(callback));
}
