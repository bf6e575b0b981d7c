#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>

#include <deque>
#include <functional>
#include <utility>

namespace soak {

// Plays steps one after another from the event loop, never from a loop of its own: each step
// waits until its condition holds (looked at every 100 ms), then does its action. The action runs
// from an event of its own, so that one that opens a modal window (the client's confirmations, its
// device test) does not hold up the steps that go on inside that window's loop. A step whose
// condition does not hold within its bound stops the play and reports what it waited for.
class Steps : public QObject
{
public:
    static constexpr qint64 kDefaultBoundMs = 60000;

    explicit Steps(std::function<void(const QString &why)> failed, QObject *parent = nullptr)
        : QObject(parent)
        , m_failed(std::move(failed))
    {
        m_look.setInterval(100);
        connect(&m_look, &QTimer::timeout, this, &Steps::look);
    }

    // Once `ready` holds, runs `act`; `what` names what was waited for.
    void then(
        QString what, std::function<bool()> ready, std::function<void()> act = {}, qint64 boundMs = kDefaultBoundMs)
    {
        m_steps.push_back({std::move(what), std::move(ready), std::move(act), boundMs});
        if (!m_look.isActive()) {
            m_clock.start();
            m_look.start();
        }
    }

    // Runs `act` at once (in its own event).
    void now(QString what, std::function<void()> act)
    {
        then(
            std::move(what), [] { return true; }, std::move(act));
    }

    // Runs `act` once `ms` have passed since the step before.
    void after(qint64 ms, QString what, std::function<void()> act = {})
    {
        auto started = std::make_shared<QElapsedTimer>();
        then(
            std::move(what),
            [started, ms] {
                if (!started->isValid())
                    started->start();
                return started->hasExpired(ms);
            },
            std::move(act), ms + kDefaultBoundMs);
    }

    // Drops the steps still to come.
    void clear()
    {
        m_steps.clear();
        m_look.stop();
    }

private:
    struct Step
    {
        QString what;
        std::function<bool()> ready;
        std::function<void()> act;
        qint64 boundMs;
    };

    void look()
    {
        while (!m_steps.empty()) {
            Step &step = m_steps.front();
            if (!step.ready()) {
                if (m_clock.hasExpired(step.boundMs)) {
                    const QString why = QStringLiteral("%1: not within %2 s").arg(step.what).arg(step.boundMs / 1000);
                    m_steps.clear();
                    m_look.stop();
                    m_failed(why);
                }
                return;
            }
            std::function<void()> act = std::move(step.act);
            m_steps.pop_front();
            m_clock.start();
            if (act) {
                // The rest waits for the next look, after the action has run.
                QTimer::singleShot(0, this, std::move(act));
                return;
            }
        }
        m_look.stop();
    }

    std::function<void(const QString &)> m_failed;
    std::deque<Step> m_steps;
    QElapsedTimer m_clock; // since the step in front began waiting
    QTimer m_look;
};

} // namespace soak
