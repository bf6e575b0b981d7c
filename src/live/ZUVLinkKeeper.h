#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

// Brings one class-control link back after it went down, or up when it could not be made at the
// start of the class. It tries again after 0.5, 1 and 2 s, then every 4 s, one attempt at a time,
// until an attempt succeeds or the keeper is stopped. The loss and the return are logged once
// each; after a minute without the link it asks for the student to be told, and once the link is
// back for the notice to go.
class ZUVLinkKeeper : public QObject
{
    Q_OBJECT
public:
    // Starts one attempt; its end is reported through attemptFinished().
    using Attempt = std::function<void()>;

    struct Timing
    {
        // The waits before the attempts; the last one repeats.
        QList<int> delaysMs {500, 1000, 2000, 4000};
        int noticeAfterMs = 60000;
    };

    // `name` begins the log lines ("IM", "signaling").
    ZUVLinkKeeper(const QString &name, Attempt attempt, QObject *parent = nullptr);

    void setTiming(const Timing &timing) { m_timing = timing; }

    // The first attempt at the link is under way: its failure counts as the link lost, and the
    // minute before the student is told runs from now.
    void connecting();
    // The link went down: logs it and starts trying, unless already at it.
    void linkLost();
    // The end of the attempt under way; anything else is ignored.
    void attemptFinished(bool restored);
    // Stops trying and forgets the loss, without a line or a notice.
    void stop();

    bool isDown() const { return m_state != State::Up; }
    bool isNoticeShown() const { return m_noticeShown; }

signals:
    // The student should (true) or no longer needs to (false) be told the link is down.
    void noticeChanged(bool shown);

private:
    enum class State { Up, Waiting, Trying };

    void scheduleAttempt();
    void startAttempt();
    void setNoticeShown(bool shown);

    QString m_name;
    Attempt m_attempt;
    Timing m_timing;
    State m_state = State::Up;
    int m_attempts = 0;
    // The attempt under way is the first one: the link was never up.
    bool m_firstAttempt = false;
    bool m_noticeShown = false;
    QTimer m_retryTimer;
    QTimer m_noticeTimer;
};
