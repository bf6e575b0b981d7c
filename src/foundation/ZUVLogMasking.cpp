/*
 * Masks secret values for logging. masked() replaces values in a copy of a parameter map.
 * maskedText() runs a BoundedJsonWriter, which walks the object recursively and keeps at most the
 * budget in m_text while counting the full length in m_total. It then hands both to
 * ZUVLogLine::boundedFromStart to add the cut marker. Key matching is exact and applies at every
 * depth, including objects inside arrays.
 */
#include "foundation/ZUVLogMasking.h"

#include "foundation/ZUVLogLine.h"

#include <QJsonArray>
#include <QLocale>

#include <cmath>

namespace ZUVLogMasking {
namespace {

// A secret key masks any value, objects and arrays included. A null or an empty string is written
// as it is, so the log still shows that the field was empty.
bool isMasked(const QString &key, const QJsonValue &value, const QSet<QString> &keys)
{
    return keys.contains(key) && !value.isNull() && !(value.isString() && value.toString().isEmpty());
}

// Writes indented JSON up to a budget and only counts past it, so a deeply nested answer whose
// full text would be enormous costs no more than its own size.
class BoundedJsonWriter
{
public:
    BoundedJsonWriter(const QSet<QString> &keys, qsizetype budget)
        : m_keys(keys)
        , m_budget(budget)
    { }

    // The full text when it fits the budget; otherwise its start cut with the marker.
    QString text(const QJsonObject &object)
    {
        // The trailing newline matches the Indented layout. m_text then holds either the first
        // m_budget characters or the whole text, which is what boundedFromStart requires.
        writeObject(object, 0);
        append(u'\n');
        return ZUVLogLine::boundedFromStart(m_text, m_total, m_budget);
    }

private:
    void writeObject(const QJsonObject &object, int depth)
    {
        append(u'{');
        append(u'\n');
        for (auto it = object.constBegin(); it != object.constEnd(); ++it) {
            indent(depth + 1);
            writeString(it.key());
            append(u": ");
            if (isMasked(it.key(), it.value(), m_keys))
                writeString(kMask);
            else
                writeValue(it.value(), depth + 1);
            // A comma goes only between members, never after the last one, as JSON requires.
            if (std::next(it) != object.constEnd())
                append(u',');
            append(u'\n');
        }
        indent(depth);
        append(u'}');
    }

    void writeArray(const QJsonArray &array, int depth)
    {
        append(u'[');
        append(u'\n');
        for (qsizetype i = 0; i < array.size(); ++i) {
            indent(depth + 1);
            writeValue(array.at(i), depth + 1);
            if (i + 1 < array.size())
                append(u',');
            append(u'\n');
        }
        indent(depth);
        append(u']');
    }

    void writeValue(const QJsonValue &value, int depth)
    {
        switch (value.type()) {
        case QJsonValue::Object:
            writeObject(value.toObject(), depth);
            return;
        case QJsonValue::Array:
            writeArray(value.toArray(), depth);
            return;
        case QJsonValue::String:
            writeString(value.toString());
            return;
        case QJsonValue::Bool:
            append(value.toBool() ? u"true" : u"false");
            return;
        case QJsonValue::Double:
            writeNumber(value.toDouble());
            return;
        case QJsonValue::Null:
        case QJsonValue::Undefined:
            append(u"null");
            return;
        }
    }

    void writeNumber(double number)
    {
        if (!std::isfinite(number)) {
            append(u"null");
            return;
        }
        // Whole numbers below 2^53 in size print without a fraction, so 3.0 prints as "3". Beyond
        // that range the shortest round-trip form is used, and non-finite numbers were already
        // written as null.
        constexpr double kExactIntegers = 9007199254740992.0; // 2^53
        if (number == std::floor(number) && std::fabs(number) < kExactIntegers)
            append(QString::number(qint64(number)));
        else
            append(QString::number(number, 'g', QLocale::FloatingPointShortest));
    }

    static QString escaped(QChar c)
    {
        switch (c.unicode()) {
        case u'"':
            return QStringLiteral("\\\"");
        case u'\\':
            return QStringLiteral("\\\\");
        case u'\b':
            return QStringLiteral("\\b");
        case u'\f':
            return QStringLiteral("\\f");
        case u'\n':
            return QStringLiteral("\\n");
        case u'\r':
            return QStringLiteral("\\r");
        case u'\t':
            return QStringLiteral("\\t");
        default:
            return QStringLiteral("\\u%1").arg(c.unicode(), 4, 16, QLatin1Char('0'));
        }
    }

    void writeString(QStringView string)
    {
        append(u'"');
        // Runs of characters that need no escape go out in one piece.
        qsizetype runStart = 0;
        for (qsizetype i = 0; i < string.size(); ++i) {
            const QChar c = string.at(i);
            // Characters from 0x20 up, other than quote and backslash, are copied as they are. A
            // run is flushed only when an escape interrupts it, so a"b goes out as a, then \",
            // then b.
            if (c.unicode() >= 0x20 && c != u'"' && c != u'\\')
                continue;
            append(string.sliced(runStart, i - runStart));
            append(QStringView(escaped(c)));
            runStart = i + 1;
        }
        append(string.sliced(runStart));
        append(u'"');
    }

    void indent(int depth)
    {
        // Spaces past the budget are counted but never built, so deep nesting costs no memory.
        // room goes negative once the text is full, hence the test.
        const qsizetype width = 4 * qsizetype(depth);
        const qsizetype room = qMin(width, m_budget - m_text.size());
        if (room > 0)
            m_text.append(QString(room, u' '));
        m_total += width;
    }

    void append(QChar c)
    {
        if (m_text.size() < m_budget)
            m_text.append(c);
        ++m_total;
    }

    // Copies at most what still fits and counts the whole view, so m_text stays within m_budget
    // while m_total keeps the full length.
    void append(QStringView text)
    {
        const qsizetype room = m_budget - m_text.size();
        if (room > 0)
            m_text.append(room >= text.size() ? text : text.left(room));
        m_total += text.size();
    }

    // A reference to the caller's set; the writer must not outlive it, as in maskedText, where the
    // writer lasts for a single call.
    const QSet<QString> &m_keys;
    const qsizetype m_budget;
    QString m_text;
    qsizetype m_total = 0;
};

} // namespace

const QSet<QString> &requestSecretKeys()
{
    static const QSet<QString> keys {QStringLiteral("passWord"), QStringLiteral("token")};
    return keys;
}

const QSet<QString> &answerSecretKeys()
{
    static const QSet<QString> keys {QStringLiteral("token"), QStringLiteral("channel_key"),
        QStringLiteral("signaling_key"), QStringLiteral("yunXinToken")};
    return keys;
}

// Takes the map by value, so the caller's map is left unmasked. A value whose text form is empty,
// such as an empty token, stays visible as empty.
QVariantMap masked(QVariantMap parameters, const QSet<QString> &keys)
{
    for (auto it = parameters.begin(); it != parameters.end(); ++it) {
        if (keys.contains(it.key()) && !it.value().toString().isEmpty())
            it.value() = kMask;
    }
    return parameters;
}

QString maskedText(const QJsonObject &object, const QSet<QString> &keys, qsizetype maxChars)
{
    return BoundedJsonWriter(keys, maxChars).text(object);
}

} // namespace ZUVLogMasking
