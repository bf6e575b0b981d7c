/*
 * Appends one JSON value's text straight into m_text, with m_levels as the stack of open objects
 * and arrays. Each level remembers whether it is an array and whether it has a member yet. Opening
 * and closing a container, writing a key, and writing a value inside an array all pass through
 * beginValue() and beginMember(), which add the ",\n" separator and the indentation. After a key,
 * the value that follows adds nothing, because key() has already written the separator and ": ".
 * take() hands back the text and leaves the writer empty for the next value.
 */
#include "platform/json/ZUVJsonTextWriter.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonObject>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <utility>

namespace {

constexpr qsizetype kIndentWidth = 4;
constexpr double kLargestExactInteger = 9007199254740992.0; // 2^53

// True only when every byte is printable ASCII other than a quote or backslash, so the text can be
// copied between quotes unchanged; any other text takes the UTF-16 quoting path.
bool isPlainLatin1(QLatin1StringView text)
{
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte >= 0x80 || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// Lower-case hex digit for a value from 0 to 15; 11 gives 'b'.
char16_t hexDigit(unsigned value)
{
    return value < 10 ? char16_t(u'0' + value) : char16_t(u'a' + value - 10);
}

// The characters with an escape of their own, and the letter after the backslash.
constexpr struct
{
    char16_t character;
    char16_t letter;
} kShortEscapes[] = {
    {u'"', u'"'}, {u'\\', u'\\'}, {u'\b', u'b'}, {u'\f', u'f'}, {u'\n', u'n'}, {u'\r', u'r'}, {u'\t', u't'}};

// The escape of one character JSON text cannot hold as it is: quotes, backslashes, control
// characters and halves of broken surrogate pairs (which UTF-8 cannot carry).
void appendEscape(QString &text, char16_t character)
{
    text.append(u'\\');
    const auto shortEscape = std::find_if(std::begin(kShortEscapes), std::end(kShortEscapes),
        [character](const auto &escape) { return escape.character == character; });
    if (shortEscape != std::end(kShortEscapes)) {
        text.append(shortEscape->letter);
        return;
    }
    const char16_t digits[] = {u'u', hexDigit((character >> 12) & 0xf), hexDigit((character >> 8) & 0xf),
        hexDigit((character >> 4) & 0xf), hexDigit(character & 0xf)};
    text.append(QStringView(digits, std::size(digits)));
}

} // namespace

void ZUVJsonTextWriter::beginObject()
{
    beginContainer(u'{', false);
}

void ZUVJsonTextWriter::endObject()
{
    endContainer(u'}');
}

void ZUVJsonTextWriter::beginArray()
{
    beginContainer(u'[', true);
}

void ZUVJsonTextWriter::endArray()
{
    endContainer(u']');
}

void ZUVJsonTextWriter::key(QLatin1StringView name)
{
    beginMember();
    quoted(name);
    m_text.append(QLatin1StringView(": "));
}

void ZUVJsonTextWriter::key(QStringView name)
{
    beginMember();
    quoted(name);
    m_text.append(QLatin1StringView(": "));
}

void ZUVJsonTextWriter::string(QStringView text)
{
    beginValue();
    quoted(text);
}

void ZUVJsonTextWriter::integer(qint64 number)
{
    beginValue();
    m_text.append(QString::number(number));
}

void ZUVJsonTextWriter::number(double number)
{
    // Whole numbers a double holds exactly are written as integers; the negative zero is not one.
    const bool negativeZero = number == 0 && std::signbit(number);
    // 3.0 is written as "3" through integer(), while 2.5, -0.0 and magnitudes of 2^53 and above
    // take the 'g' path below.
    if (std::trunc(number) == number && std::fabs(number) < kLargestExactInteger && !negativeZero)
        return integer(static_cast<qint64>(number));
    beginValue();
    // JSON has no infinities and no NaN.
    if (std::isfinite(number))
        m_text.append(QString::number(number, 'g', QLocale::FloatingPointShortest));
    else
        m_text.append(QLatin1StringView("null"));
}

void ZUVJsonTextWriter::boolean(bool value)
{
    beginValue();
    m_text.append(value ? QLatin1StringView("true") : QLatin1StringView("false"));
}

void ZUVJsonTextWriter::value(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::Bool:
        return boolean(value.toBool());
    case QJsonValue::Double: {
        // A JSON number keeps whether it was made from an integer; integers are written whole.
        const QCborValue stored = QCborValue::fromJsonValue(value);
        // A double-valued number is rebuilt as a double even when it is whole, so 2.0 made from a
        // double still reaches number(), which writes it as "2".
        return stored.isInteger() ? integer(stored.toInteger()) : number(stored.toDouble());
    }
    case QJsonValue::String:
        return string(value.toString());
    case QJsonValue::Array:
        beginArray();
        for (const QJsonValue &element : value.toArray())
            this->value(element);
        return endArray();
    case QJsonValue::Object: {
        beginObject();
        const QJsonObject object = value.toObject();
        // QJsonObject keeps its keys sorted, so members come out in key order.
        for (auto member = object.begin(); member != object.end(); ++member) {
            key(member.key());
            this->value(member.value());
        }
        return endObject();
    }
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    // Null and undefined are both written as null.
    beginValue();
    m_text.append(QLatin1StringView("null"));
}

QString ZUVJsonTextWriter::take()
{
    // Clearing the levels lets a later value start at the top level, even if a container was left
    // open.
    m_levels.clear();
    return std::exchange(m_text, QString());
}

void ZUVJsonTextWriter::beginContainer(char16_t open, bool isArray)
{
    beginValue();
    m_text.append(open);
    m_text.append(u'\n');
    m_levels.append({isArray, false});
}

void ZUVJsonTextWriter::endContainer(char16_t close)
{
    // An empty container gets no extra line break, so an empty top-level object is written as
    // "{\n}\n".
    const bool hadMembers = m_levels.last().hasMembers;
    m_levels.removeLast();
    if (hadMembers)
        m_text.append(u'\n');
    indent(m_levels.size());
    m_text.append(close);
    // The whole text ends with a line break.
    if (m_levels.isEmpty())
        m_text.append(u'\n');
}

void ZUVJsonTextWriter::beginValue()
{
    // An object's value follows its key on the same line, so nothing is added for it here.
    if (!m_levels.isEmpty() && m_levels.last().isArray)
        beginMember();
}

void ZUVJsonTextWriter::beginMember()
{
    // The first member only sets hasMembers; each later one is put after ",\n". The indentation is
    // four spaces per open level.
    Level &level = m_levels.last();
    if (level.hasMembers)
        m_text.append(QLatin1StringView(",\n"));
    level.hasMembers = true;
    indent(m_levels.size());
}

void ZUVJsonTextWriter::indent(qsizetype depth)
{
    // Deep indents are appended in chunks of this 32-space run; depth 9 needs 36 spaces, written
    // as 32 and then 4.
    static constexpr QStringView spaces = u"                                ";
    for (qsizetype left = depth * kIndentWidth; left > 0; left -= spaces.size())
        m_text.append(spaces.first(std::min(left, spaces.size())));
}

void ZUVJsonTextWriter::quoted(QStringView text)
{
    m_text.append(u'"');
    qsizetype plainFrom = 0;
    // Runs of plain characters are appended in one slice each. A high surrogate followed by a low
    // one is kept as a pair, while a lone surrogate, a control character, a quote or a backslash
    // is escaped.
    for (qsizetype index = 0; index < text.size(); ++index) {
        const char16_t character = text[index].unicode();
        if (character >= 0x20 && character != u'"' && character != u'\\' && !QChar::isSurrogate(character))
            continue;
        if (QChar::isHighSurrogate(character) && index + 1 < text.size()
            && QChar::isLowSurrogate(text[index + 1].unicode())) {
            ++index;
            continue;
        }
        m_text.append(text.sliced(plainFrom, index - plainFrom));
        appendEscape(m_text, character);
        plainFrom = index + 1;
    }
    m_text.append(text.sliced(plainFrom));
    m_text.append(u'"');
}

void ZUVJsonTextWriter::quoted(QLatin1StringView text)
{
    // Text that is not plain ASCII is widened to UTF-16 and quoted character by character.
    if (!isPlainLatin1(text))
        return quoted(QStringView(QString(text)));
    m_text.append(u'"');
    m_text.append(text);
    m_text.append(u'"');
}
