#pragma once

#include <QJsonValue>
#include <QList>
#include <QString>

#include <optional>

// How one answer of the HTTP API is to be distorted for a test.
struct SimFault
{
    enum class Body { Envelope, NotJson, JsonList };

    int delayMs = 0;
    Body body = Body::Envelope;
    bool stateAsText = false;
    int httpStatus = 0; // 0 keeps the operation's own status
    // The envelope's state and message in place of the operation's own; any state but 1 also
    // takes the "data" object away.
    std::optional<qint64> state;
    std::optional<QString> message;

    bool isNone() const
    {
        return delayMs == 0 && body == Body::Envelope && !stateAsText && httpStatus == 0 && !state && !message;
    }
};

// The test knobs of the school server: rules that distort the answers of the HTTP API.
// A rule may be limited to one operation path and to the next `count` answers of that path.
class SimKnobs
{
public:
    // Replaces every rule with those in `knobs`: one object or a list of objects, with the keys
    // "path", "count", "delayMs", "body" ("envelope", "notJson", "jsonList"), "stateAsText",
    // "httpStatus", "state", "message". An empty object or list clears them. On error the rules stay as they were.
    bool set(const QJsonValue &knobs, QString *error);
    void clear();
    // The fault for the next answer to `path`; uses up one answer of a counted rule.
    SimFault take(const QString &path);

private:
    struct Rule
    {
        QString path; // empty: every operation
        int remaining = -1; // -1: no limit
        SimFault fault;
    };

    static bool parseRule(const QJsonValue &value, Rule *rule, QString *error);

    QList<Rule> m_rules;
};
