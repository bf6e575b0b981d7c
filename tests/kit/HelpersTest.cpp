/*
 * Tests pin the behaviour of the colour and string helpers: reading hex colour text, building
 * colours from components, padding, time formatting, trimming, MD5 digests and measuring text with
 * a font. The hex cases run as a parameterised suite compared by rgba(), and the other tests check
 * tables of inputs against expected outputs in loops.
 */
#include "foundation/ZUVColorHelpers.h"
#include "foundation/ZUVStringHelpers.h"

#include <QFontMetricsF>

#include <gtest/gtest.h>

namespace {

// Transparent black, which colorWithHexString returns for each text below that it cannot read.
const QColor kClear(0, 0, 0, 0);

struct HexCase
{
    const char *name;
    QString text;
    double alpha;
    QColor expected;
};

// The cases show what is accepted: surrounding blanks and a line feed, an optional 0x or 0X, an
// optional # even after 0X, and exactly six digits in either case; three, five, seven or eight
// digits and empty text all give kClear.
class HexColours : public ::testing::TestWithParam<HexCase>
{ };

TEST_P(HexColours, ReadTheText)
{
    const HexCase c = GetParam();
    const QColor color = ZUVColor::colorWithHexString(c.text, c.alpha);
    // rgba() compares the 8-bit channels; on failure the colour actually read is printed as
    // #AARRGGBB.
    EXPECT_EQ(color.rgba(), c.expected.rgba()) << qPrintable(color.name(QColor::HexArgb));
}

// In the first case alpha 0.5 gives 0.5 × 255 = 127.5, stored as 128. Trace of PartlyHexPairs,
// "1GG1FF": the pair "1G" reads 1, "G1" has no leading digit and reads 0, "FF" reads 255, giving
// (1, 0, 255).
INSTANTIATE_TEST_SUITE_P(Texts, HexColours,
    ::testing::Values(HexCase {"BlanksAndLineFeed", QStringLiteral("  #e51c23\n"), 0.5, QColor(229, 28, 35, 128)},
        HexCase {"BareDigits", QStringLiteral("F2EFEF"), 1, QColor(242, 239, 239)},
        HexCase {"LowerCase0x", QStringLiteral("0xf2efef"), 1, QColor(242, 239, 239)},
        HexCase {"HashAfter0X", QStringLiteral("0X#F2EFEF"), 1, QColor(242, 239, 239)},
        HexCase {"ThreeDigitShortForm", QStringLiteral("#FFF"), 1, kClear},
        HexCase {"EightDigitsWithAlpha", QStringLiteral("#FFE51C23"), 1, kClear},
        HexCase {"FiveDigits", QStringLiteral("E51C2"), 1, kClear}, HexCase {"Empty", QString(), 1, kClear},
        HexCase {"SevenBareDigits", QStringLiteral("E51C230"), 1, kClear},
        // a pair is read up to its first non-digit; a pair with none reads 0
        HexCase {"PartlyHexPairs", QStringLiteral("1GG1FF"), 1, QColor(1, 0, 255)}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(Colours, FromComponents)
{
    // Components are given as 0–255 numbers and alpha as a fraction: red 11 comes back as 11/255
    // in floating point, and alpha 0.25 becomes 0.25 × 255 = 63.75, stored as 64.
    const QColor color = ZUVColor::colorWithR(11, 200, 181, 1);
    EXPECT_EQ(color, QColor(11, 200, 181));
    EXPECT_FLOAT_EQ(color.redF(), 11.0f / 255.0f);
    EXPECT_EQ(ZUVColor::colorWithR(0, 0, 0, 0.25).alpha(), 64);
    // Without an alpha argument the hex text gives an opaque colour, equal to Qt::black here.
    EXPECT_EQ(ZUVColor::colorWithHexString(QStringLiteral("#000000")), QColor(Qt::black));
}

TEST(Colours, RandomColoursAreOpaqueWholeSteps)
{
    // Fifty draws: each must be opaque, and rebuilding it from its own 8-bit channels must give an
    // equal colour, so no channel holds a value between two 8-bit steps.
    for (int i = 0; i < 50; ++i) {
        const QColor color = ZUVColor::randomColor();
        ASSERT_EQ(color.alpha(), 255);
        ASSERT_EQ(ZUVColor::colorWithR(color.red(), color.green(), color.blue(), 1), color);
    }
}

struct PadCase
{
    QString text;
    QString pad;
    qint64 total;
    QString left;
    QString right;
};

TEST(Strings, Padding)
{
    // Rows read as text, pad, total, left result, right result. The number of pad copies is total
    // minus the text length: "5" with total 2 gets one "0", "5" with "ab" and total 3 gets two
    // copies, "abab5"; "123" with total 2, or total -1, comes back unchanged. The single Chinese
    // character counts as length 1.
    const PadCase cases[] = {
        {QStringLiteral("5"), QStringLiteral("0"), 2, QStringLiteral("05"), QStringLiteral("50")},
        {QStringLiteral("123"), QStringLiteral("0"), 2, QStringLiteral("123"), QStringLiteral("123")},
        {QStringLiteral("5"), QStringLiteral("ab"), 3, QStringLiteral("abab5"), QStringLiteral("5abab")},
        {QStringLiteral("课"), QStringLiteral("0"), 2, QStringLiteral("0课"), QStringLiteral("课0")},
        {QStringLiteral("5"), QStringLiteral("0"), -1, QStringLiteral("5"), QStringLiteral("5")},
    };
    for (const PadCase &c : cases) {
        EXPECT_EQ(ZUVString::stringByPaddingLeftWithString(c.text, c.pad, c.total), c.left);
        EXPECT_EQ(ZUVString::stringByPaddingRightWithString(c.text, c.pad, c.total), c.right);
    }
}

TEST(Strings, TimeTexts)
{
    // Hours are not capped at two digits: 3725 s is 1 h 2 min 5 s, "01:02:05", and 360000 s is 100
    // hours.
    const std::pair<qint64, QString> cases[] = {
        {0, QStringLiteral("00:00:00")},
        {59, QStringLiteral("00:00:59")},
        {60, QStringLiteral("00:01:00")},
        {3599, QStringLiteral("00:59:59")},
        {3600, QStringLiteral("01:00:00")},
        {3725, QStringLiteral("01:02:05")},
        {360000, QStringLiteral("100:00:00")},
    };
    for (const auto &[seconds, text] : cases)
        EXPECT_EQ(ZUVString::stringWithTimeToHHmmss(seconds), text) << seconds;
}

TEST(Strings, TrimKeepsLineBreaks)
{
    // Spaces, tabs and the ideographic space U+3000 are stripped; a line feed at either end stops
    // trimming, so the second text keeps even the spaces inside its line feeds, and an all-blank
    // text becomes an empty QString.
    EXPECT_EQ(ZUVString::trim(QStringLiteral(" \t abc d \t")), QStringLiteral("abc d"));
    EXPECT_EQ(ZUVString::trim(QStringLiteral("\n abc \n")), QStringLiteral("\n abc \n"));
    EXPECT_EQ(ZUVString::trim(QStringLiteral("\u3000课\u3000")), QStringLiteral("课"));
    EXPECT_EQ(ZUVString::trim(QStringLiteral("  ")), QString());
}

TEST(Strings, MD5)
{
    // The first two lines pin fixed lowercase hex digests; the third shows hashing stops at an
    // embedded NUL, since "abc", NUL, "def" hashes like "abc"; non-Latin text still yields 32 hex
    // characters.
    EXPECT_EQ(ZUVString::MD5(QString()), QStringLiteral("d41d8cd98f00b204e9800998ecf8427e"));
    EXPECT_EQ(ZUVString::MD5(QStringLiteral("abc")), QStringLiteral("900150983cd24fb0d6963f7d28e17f72"));
    EXPECT_EQ(ZUVString::MD5(QStringLiteral("abc") + QChar(0) + QStringLiteral("def")),
        ZUVString::MD5(QStringLiteral("abc")));
    EXPECT_EQ(ZUVString::MD5(QStringLiteral("课")).size(), 32);
}

TEST(Strings, MeasuringWrapsToTheWidthAndNeverWrapsTheOneLineWidth)
{
    QFont font;
    font.setPixelSize(15);
    const QString title = QStringLiteral("Start the class now");
    // Height of one line, measured from a short text in a wide box.
    const qreal lineHeight = ZUVString::stringHeightWithFont(QStringLiteral("..."), font, 1000);
    // A wrap width of 1 still returns the unwrapped one-line width, the width the test then halves
    // to force wrapping.
    const qreal oneLine = ZUVString::stringWidthWithFont(title, font, 1);
    EXPECT_GT(oneLine, 100);
    // One pixel wider than the line keeps it on one line; half as wide needs at least two lines.
    EXPECT_DOUBLE_EQ(ZUVString::stringHeightWithFont(title, font, oneLine + 1), lineHeight);
    EXPECT_GE(ZUVString::stringHeightWithFont(title, font, oneLine / 2), 2 * lineHeight);
    EXPECT_EQ(ZUVString::stringSizeWithFont(QString(), font, QSizeF(100, 100)), QSizeF(0, 0));
    // Chinese text wraps between characters
    const QString chinese = QStringLiteral("开始上课开始上课开始上课");
    const qreal chineseLine = ZUVString::stringHeightWithFont(chinese, font, 1000);
    // Half the one-line width must give at least two lines less 1 pixel, showing the text breaks
    // between characters although it has no spaces.
    EXPECT_GE(ZUVString::stringHeightWithFont(chinese, font, ZUVString::stringWidthWithFont(chinese, font, 1) / 2),
        2 * chineseLine - 1);
    // "unbounded" sizes as the callers pass them
    EXPECT_DOUBLE_EQ(ZUVString::stringHeightWithFont(title, font, 3.4028234663852886e38), lineHeight);
}

} // namespace
