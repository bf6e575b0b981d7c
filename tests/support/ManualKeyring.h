#pragma once

#include "platform/secrets/ZUVKeyringBackend.h"

#include <QHash>
#include <QList>
#include <QStringList>

#include <memory>

// A keyring that answers only when the test says so, like one behind a prompt nobody answers.
// It keeps what it holds in `stored` (shared, so a test can look after the store has gone).
class ManualKeyring final : public ZUVKeyringBackend
{
public:
    struct State
    {
        QHash<QString, QString> stored;
        QStringList operations; // "read token", "write token=a", "remove token", in start order
        QList<std::function<void()>> unanswered;
        bool failing = false; // answers every operation with a failure
    };

    explicit ManualKeyring(std::shared_ptr<State> state)
        : m_state(std::move(state))
    { }
    ~ManualKeyring() override { m_state->unanswered.clear(); } // no answer after the backend

    void read(const QString &key, Answer answer) override
    {
        m_state->operations << QStringLiteral("read %1").arg(key);
        hold([state = m_state.get(), key, answer = std::move(answer)] {
            if (state->failing)
                return answer({Status::Failed, {}, QStringLiteral("locked")});
            if (!state->stored.contains(key))
                return answer({Status::NotFound, {}, {}});
            answer({Status::Done, state->stored.value(key), {}});
        });
    }
    void write(const QString &key, const QString &value, Answer answer) override
    {
        m_state->operations << QStringLiteral("write %1=%2").arg(key, value);
        hold([state = m_state.get(), key, value, answer = std::move(answer)] {
            if (state->failing)
                return answer({Status::Failed, {}, QStringLiteral("locked")});
            state->stored.insert(key, value);
            answer({});
        });
    }
    void remove(const QString &key, Answer answer) override
    {
        m_state->operations << QStringLiteral("remove %1").arg(key);
        hold([state = m_state.get(), key, answer = std::move(answer)] {
            if (state->failing)
                return answer({Status::Failed, {}, QStringLiteral("locked")});
            answer({state->stored.remove(key) ? Status::Done : Status::NotFound, {}, {}});
        });
    }

    // Answers the operations started so far, oldest first; those they start wait for the next call.
    static void answerAll(State &state)
    {
        const QList<std::function<void()>> answers = std::exchange(state.unanswered, {});
        for (const auto &answer : answers)
            answer();
    }
    // Answers until nothing is left.
    static void answerEverything(State &state)
    {
        while (!state.unanswered.isEmpty())
            answerAll(state);
    }

private:
    void hold(std::function<void()> answer) { m_state->unanswered.append(std::move(answer)); }

    std::shared_ptr<State> m_state;
};
