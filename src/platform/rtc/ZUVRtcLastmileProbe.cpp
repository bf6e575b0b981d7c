/*
 * Pings the media server's WebSocket API every 250 ms and grades each two-second window. sendPing
 * records each transaction's send time in m_outstanding. The reply handler removes that entry,
 * counts it as answered and keeps the worst round trip. report discards pings older than one
 * second, turns the counts into link stats and emits a quality. The counters start afresh after
 * each report, except pings still in flight, which carry over into the next window.
 */
#include "ZUVRtcLastmileProbe.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QWebSocketHandshakeOptions>

namespace {

constexpr int kPingIntervalMs = 250;
constexpr int kReportIntervalMs = 2000;
// A ping unanswered this long counts as lost.
constexpr qint64 kLostAfterMs = 1000;

} // namespace

ZUVRtcLastmileProbe::ZUVRtcLastmileProbe(QUrl serverUrl, QObject *parent)
    : QObject(parent)
    , m_url(std::move(serverUrl))
{
    m_clock.start();
    connect(&m_socket, &QWebSocket::textMessageReceived, this, [this](const QString &text) {
        const QJsonObject m = QJsonDocument::fromJson(text.toUtf8()).object();
        // A reply whose transaction is unknown, whether already expired or not sent by this probe,
        // is ignored, so a late answer is neither counted nor timed.
        const auto sentAt = m_outstanding.find(m.value(QStringLiteral("transaction")).toString());
        if (sentAt == m_outstanding.end())
            return;
        m_worstRoundTripMs = std::max(m_worstRoundTripMs, double(m_clock.elapsed() - *sentAt));
        m_outstanding.erase(sentAt);
        ++m_answered;
    });
    connect(&m_pingTimer, &QTimer::timeout, this, &ZUVRtcLastmileProbe::sendPing);
    connect(&m_reportTimer, &QTimer::timeout, this, &ZUVRtcLastmileProbe::report);
    open();
    m_pingTimer.start(kPingIntervalMs);
    m_reportTimer.start(kReportIntervalMs);
}

ZUVRtcLastmileProbe::~ZUVRtcLastmileProbe()
{
    // Signals are cut before abort() so no handler of this probe runs while it is being destroyed.
    m_socket.disconnect(this);
    m_socket.abort();
}

void ZUVRtcLastmileProbe::open()
{
    QWebSocketHandshakeOptions options;
    options.setSubprotocols({QStringLiteral("janus-protocol")});
    m_socket.open(m_url, options);
}

void ZUVRtcLastmileProbe::sendPing()
{
    if (m_socket.state() == QAbstractSocket::UnconnectedState)
        open(); // an unreachable server keeps being tried
    // The ping is counted even when it cannot go out, so a window spent disconnected grades as all
    // lost.
    ++m_sent;
    if (m_socket.state() != QAbstractSocket::ConnectedState)
        return; // counts as lost
    const QString transaction = QStringLiteral("probe-%1").arg(++m_lastTransaction);
    m_outstanding.insert(transaction, m_clock.elapsed());
    const QJsonObject ping {
        {QStringLiteral("janus"), QStringLiteral("ping")}, {QStringLiteral("transaction"), transaction}};
    m_socket.sendTextMessage(QString::fromUtf8(QJsonDocument(ping).toJson(QJsonDocument::Compact)));
}

void ZUVRtcLastmileProbe::report()
{
    // Pings still in flight and younger than the loss limit belong to the next interval.
    const qint64 now = m_clock.elapsed();
    qint64 inFlight = 0;
    for (auto it = m_outstanding.begin(); it != m_outstanding.end();) {
        if (now - *it > kLostAfterMs) {
            it = m_outstanding.erase(it);
        } else {
            ++inFlight;
            ++it;
        }
    }
    ZUVRtcLinkStats stats;
    // Example: 8 sent, 1 still young and 5 answered give 7 expected and 2 lost; the expired pings
    // removed above are among the lost.
    stats.packetsExpected = m_sent - inFlight;
    stats.packetsLost = stats.packetsExpected - m_answered;
    if (m_answered > 0)
        stats.roundTripMs = m_worstRoundTripMs;
    m_sent = inFlight;
    m_answered = 0;
    m_worstRoundTripMs = 0;
    // Nothing expected means every ping of the window is still in flight, and that window is
    // graded down rather than unknown.
    emit measured(stats.packetsExpected > 0 ? qualityForLink(stats) : ZUVRtcQuality::Down);
}
