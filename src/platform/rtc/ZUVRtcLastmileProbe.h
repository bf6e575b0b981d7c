#pragma once

#include "platform/rtc/ZUVRtcLinkQuality.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QTimer>
#include <QUrl>
#include <QWebSocket>

// Measures the way to the media server outside a class: small pings over the server's WebSocket
// API (no key needed), graded every two seconds by round trip and loss. An unreachable server
// grades 6 (down).
class ZUVRtcLastmileProbe : public QObject
{
    Q_OBJECT

public:
    explicit ZUVRtcLastmileProbe(QUrl serverUrl, QObject *parent = nullptr);
    ~ZUVRtcLastmileProbe() override;

signals:
    void measured(ZUVRtcQuality quality);

private:
    void open();
    void sendPing();
    void report();

    QUrl m_url;
    QWebSocket m_socket;
    QTimer m_pingTimer;
    QTimer m_reportTimer;
    QElapsedTimer m_clock;
    quint64 m_lastTransaction = 0;
    QHash<QString, qint64> m_outstanding; // transaction -> sent at (ms)
    qint64 m_sent = 0;
    qint64 m_answered = 0;
    double m_worstRoundTripMs = 0;
};
