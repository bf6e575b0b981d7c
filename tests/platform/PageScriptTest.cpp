/*
 * Tests ZUVPageScript's helpers that turn values into JavaScript source text. stringLiteral quotes
 * a string, isFunctionName accepts only plain dotted identifiers, and functionCall builds
 * "name(argument)" text, or empty text when the name is refused. Each literal is read back through
 * Qt's JSON parser and also scanned for characters that could end it, break its line or close a
 * script element.
 */
#include "platform/web/ZUVPageScript.h"

#include <QJsonArray>
#include <QJsonDocument>

#include <gtest/gtest.h>

namespace {

// What a JavaScript engine reads back from the literal: JSON is a subset of JavaScript, so a JSON
// reader gives the same string.
QString readBack(const QString &literal)
{
    // QJsonDocument parses only an array or object at the top level, so the literal is wrapped in
    // brackets and must come back as that array's only element.
    const QJsonDocument document = QJsonDocument::fromJson((QLatin1Char('[') + literal + QLatin1Char(']')).toUtf8());
    // Any other outcome gives a marker string that none of the tested values equals, so the
    // comparison fails.
    return document.array().size() == 1 && document.array().first().isString() ? document.array().first().toString()
                                                                               : QStringLiteral("<not one string>");
}

TEST(PageScript, aStringLiteralReadsBackExactlyAndCannotEndEarly)
{
    // The values cover the empty string, non-ASCII text, every quote kind, a trailing backslash, a
    // closing script tag, raw line breaks, U+2028 and U+2029, control characters and template
    // syntax.
    const QStringList values {
        QString(),
        QStringLiteral("plain"),
        QStringLiteral("中文 and emoji 😀"),
        QStringLiteral("'single' \"double\" `back`"),
        QStringLiteral("back\\slash at the end\\"),
        QStringLiteral("</script><script>alert(1)</script>"),
        QStringLiteral("line\nfeed\rreturn\ttab"),
        QStringLiteral("separators \u2028 and \u2029"),
        QStringLiteral("control \x01\x1f"),
        QStringLiteral("${template}"),
    };
    for (const QString &value : values) {
        const QString literal = ZUVPageScript::stringLiteral(value);
        EXPECT_EQ(readBack(literal), value) << literal.toStdString();
        EXPECT_TRUE(literal.startsWith(QLatin1Char('"')) && literal.endsWith(QLatin1Char('"')))
            << literal.toStdString();
        // Inside the quotes every double quote is escaped: nothing ends the literal early.
        const QString inner = literal.mid(1, literal.size() - 2);
        // Example: for the inner text a\"b, the backslash at index 1 makes the loop skip index 2,
        // so only unescaped quotes are caught.
        for (qsizetype i = 0; i < inner.size(); ++i) {
            if (inner.at(i) == QLatin1Char('\\'))
                ++i; // skip the escaped character
            else
                EXPECT_NE(inner.at(i), QLatin1Char('"')) << literal.toStdString();
        }
        // Raw line terminators, U+2028 and U+2029 included, must appear only in escaped form.
        for (const QChar forbidden : {QChar(u'\n'), QChar(u'\r'), QChar(0x2028), QChar(0x2029)})
            EXPECT_FALSE(literal.contains(forbidden)) << literal.toStdString();
        // With no "</" anywhere, the literal cannot close an HTML script element that contains it.
        EXPECT_FALSE(literal.contains(QLatin1String("</"))) << literal.toStdString();
    }
}

TEST(PageScript, onlyPlainDottedNamesAreCalled)
{
    struct Case
    {
        const char *name;
        bool accepted;
    };
    // Accepted names are identifiers that may hold $, _ and digits after the first character,
    // joined by single dots. The refused names are empty, start with a digit, contain a statement,
    // end in a space, have an empty segment, use bracket access or hold a newline.
    const Case cases[] {
        {"controlPage", true},
        {"paint", true},
        {"$_fn2", true},
        {"app.player.controlPlay", true},
        {"", false},
        {"2fast", false},
        {"alert(1);controlPage", false},
        {"controlPage ", false},
        {"a..b", false},
        {"a.", false},
        {"a['b']", false},
        {"a\nb", false},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromUtf8(c.name);
        EXPECT_EQ(ZUVPageScript::isFunctionName(name), c.accepted) << c.name;
        // functionCall returns empty text exactly when the name is refused.
        EXPECT_EQ(ZUVPageScript::functionCall(name, QStringLiteral("x")).isEmpty(), !c.accepted) << c.name;
    }
}

TEST(PageScript, aCallPassesTextAsAStringAndNumbersAsNumbers)
{
    // A text argument is always written as a double-quoted string, even "1", while the qint64
    // overload writes a bare decimal, negative numbers included.
    EXPECT_EQ(ZUVPageScript::functionCall(QStringLiteral("controlPage"), QStringLiteral("a'b")),
        QStringLiteral(R"(controlPage("a'b"))"));
    EXPECT_EQ(ZUVPageScript::functionCall(QStringLiteral("shutPanel"), QStringLiteral("1")),
        QStringLiteral(R"(shutPanel("1"))"));
    EXPECT_EQ(ZUVPageScript::functionCall(QStringLiteral("controlPlay"), qint64(0)), QStringLiteral("controlPlay(0)"));
    EXPECT_EQ(
        ZUVPageScript::functionCall(QStringLiteral("controlPlay"), qint64(-12)), QStringLiteral("controlPlay(-12)"));
}

} // namespace
