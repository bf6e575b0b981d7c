/*
 * Holds the test rules that distort the simulated server's HTTP answers. set parses a JSON object
 * or list into rules and swaps them in whole, and take picks the fault for one answer. Rules are
 * tried in list order, and the first whose path is empty or equal to the asked path wins. A
 * counted rule is used up one answer at a time and dropped when it reaches zero. parseRule rejects
 * any unknown key or out-of-range value, and that makes set fail.
 */
#include "SimKnobs.h"

#include <QJsonArray>
#include <QJsonObject>

bool SimKnobs::set(const QJsonValue &knobs, QString *error)
{
    // A single object is treated as a list of one, so both forms go through the same loop.
    QJsonArray list;
    if (knobs.isObject())
        list.append(knobs);
    else if (knobs.isArray())
        list = knobs.toArray();
    else {
        *error = QStringLiteral("knobs must be a JSON object or a list of objects");
        return false;
    }

    QList<Rule> rules;
    for (const QJsonValue &value : std::as_const(list)) {
        // Empty objects add no rule, so {} or [{}] leaves the list empty, which is how the rules
        // are cleared.
        if (value.isObject() && value.toObject().isEmpty())
            continue;
        Rule rule;
        if (!parseRule(value, &rule, error))
            return false;
        rules.append(rule);
    }
    // Rules are built in a local list and swapped in only after every entry has parsed, so a bad
    // entry leaves the old rules in force.
    m_rules = rules;
    return true;
}

void SimKnobs::clear()
{
    m_rules.clear();
}

SimFault SimKnobs::take(const QString &path)
{
    for (auto it = m_rules.begin(); it != m_rules.end(); ++it) {
        if (!it->path.isEmpty() && it->path != path)
            continue;
        const SimFault fault = it->fault;
        // Rules without "count" keep remaining at -1 and are never removed. A count of 2 serves
        // two answers: 2 to 1 keeps the rule, and 1 to 0 erases it. The fault is copied before the
        // erase invalidates the iterator.
        if (it->remaining > 0 && --it->remaining == 0)
            m_rules.erase(it);
        return fault;
    }
    // With no matching rule the answer gets a default SimFault, for which isNone() is true.
    return {};
}

bool SimKnobs::parseRule(const QJsonValue &value, Rule *rule, QString *error)
{
    if (!value.isObject()) {
        *error = QStringLiteral("each knob rule must be a JSON object");
        return false;
    }
    const QJsonObject object = value.toObject();
    for (auto it = object.begin(); it != object.end(); ++it) {
        const QString key = it.key();
        const QJsonValue item = it.value();
        if (key == QLatin1String("path") && item.isString()) {
            rule->path = item.toString();
            // A leading slash is dropped, so "/login" and "login" name the same path; take
            // compares the stored path exactly.
            if (rule->path.startsWith(QLatin1Char('/')))
                rule->path.remove(0, 1);
        } else if (key == QLatin1String("count") && item.isDouble() && item.toInteger() > 0) {
            // Reached only for a whole count above 0. Zero, negatives and fractions fall to the
            // error branch, because toInteger gives 0 for a fraction.
            rule->remaining = int(item.toInteger());
        } else if (key == QLatin1String("delayMs") && item.isDouble() && item.toInteger() >= 0
            && item.toInteger() <= 600000) {
            rule->fault.delayMs = int(item.toInteger());
        } else if (key == QLatin1String("body") && item.toString() == QLatin1String("envelope")) {
            rule->fault.body = SimFault::Body::Envelope;
        } else if (key == QLatin1String("body") && item.toString() == QLatin1String("notJson")) {
            rule->fault.body = SimFault::Body::NotJson;
        } else if (key == QLatin1String("body") && item.toString() == QLatin1String("jsonList")) {
            rule->fault.body = SimFault::Body::JsonList;
        } else if (key == QLatin1String("stateAsText") && item.isBool()) {
            rule->fault.stateAsText = item.toBool();
        } else if (key == QLatin1String("httpStatus") && item.isDouble() && item.toInteger() >= 200
            && item.toInteger() <= 599) {
            rule->fault.httpStatus = int(item.toInteger());
        } else if (key == QLatin1String("state") && item.isDouble() && item.toDouble() == double(item.toInteger())) {
            rule->fault.state = item.toInteger();
        } else if (key == QLatin1String("message") && item.isString()) {
            rule->fault.message = item.toString();
        } else {
            *error = QStringLiteral("unknown knob or bad value: \"%1\"").arg(key);
            // Any key not listed above, or a listed key with a value outside its type or range
            // (say "httpStatus": 100), ends the parse with the key named in error.
            return false;
        }
    }
    return true;
}
