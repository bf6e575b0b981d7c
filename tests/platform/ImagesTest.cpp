/*
 * Checks ZUVImages' lookup of assets by bare name. The cases cover the resource path it finds, a
 * still pixmap and an icon, a movie for an animated asset, and one console line naming each lookup
 * of a missing asset. MessageRecorder captures those lines for the length of a test.
 */
#include "platform/images/ZUVImages.h"

#include "MessageRecorder.h"

#include <QDir>
#include <QImage>

#include <gtest/gtest.h>

namespace {

struct ImageCase
{
    const char *name;
    const char *expectedPath; // empty when the asset does not exist
    QSize size;
    // Lines expected per lookup. The test makes three lookups of the same name and expects twice
    // this count in all.
    int consoleLines;
};

// Prints only the name, so gtest's messages name the case instead of dumping its bytes.
void PrintTo(const ImageCase &c, std::ostream *out)
{
    *out << '"' << c.name << '"';
}

class ImagesLookupTest : public ::testing::TestWithParam<ImageCase>
{ };

} // namespace

TEST_P(ImagesLookupTest, FindsTheAssetByNameOrGivesANullImageAndOneLine)
{
    const ImageCase &c = GetParam();
    MessageRecorder console;

    EXPECT_EQ(ZUVImages::path(QString::fromLatin1(c.name)), QString::fromLatin1(c.expectedPath));
    const QPixmap pixmap = ZUVImages::pixmap(QString::fromLatin1(c.name));
    // An empty expected size marks a missing asset, whose pixmap and icon must both be null.
    EXPECT_EQ(pixmap.isNull(), c.size.isEmpty());
    EXPECT_EQ(pixmap.size(), c.size);
    EXPECT_EQ(ZUVImages::icon(QString::fromLatin1(c.name)).isNull(), c.size.isEmpty());
    EXPECT_EQ(console.lines().size(), 2 * c.consoleLines) << console.lines().join(u'\n').toStdString();
    for (const QString &line : console.lines())
        EXPECT_TRUE(line.contains(QString::fromLatin1(c.name))) << line.toStdString();
}

INSTANTIATE_TEST_SUITE_P(Assets, ImagesLookupTest,
    ::testing::Values(ImageCase {"test_dot", ":/images/test_dot.svg", QSize(24, 24), 0},
        ImageCase {"test_square", ":/images/test_square.png", QSize(8, 8), 0},
        // The still image of an animated asset is its first frame.
        ImageCase {"test_spinner", ":/images/test_spinner.gif", QSize(16, 16), 0},
        ImageCase {"test_absent", "", QSize(0, 0), 1}, ImageCase {"", "", QSize(0, 0), 1}),
    [](const ::testing::TestParamInfo<ImageCase> &info) {
        // An empty name cannot be a test name, so that case is named "empty_name".
        return *info.param.name ? std::string(info.param.name) : std::string("empty_name");
    });

TEST(Images, SvgIconIsDrawnSharpAtLargerSizes)
{
    const QIcon icon = ZUVImages::icon(QStringLiteral("test_dot"));
    const QPixmap large = icon.pixmap(QSize(96, 96));
    // At 96 by 96 the SVG is drawn at that size rather than scaled up from 24 by 24.
    EXPECT_EQ(large.size(), QSize(96, 96)) << "an SVG icon must not be a 24-point bitmap scaled up";

    const QImage image = large.toImage();
    // The dot's centre must be its fill colour, and the corner must stay fully transparent.
    EXPECT_EQ(image.pixelColor(48, 48), QColor(0x21, 0x96, 0xf3));
    EXPECT_EQ(image.pixelColor(1, 1).alpha(), 0);
    // The output directory is made before the rendering is saved there.
    QDir().mkpath(QStringLiteral(ZUV_TEST_OUTPUT_DIR));
    image.save(QStringLiteral(ZUV_TEST_OUTPUT_DIR "/images_test_dot_96.png"));
}

TEST(Images, AnimatedAssetPlaysThroughAMovie)
{
    const std::unique_ptr<QMovie> movie = ZUVImages::movie(QStringLiteral("test_spinner"));
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->isValid());
    EXPECT_EQ(movie->frameCount(), 2);
    // The movie is handed back without being started.
    EXPECT_EQ(movie->state(), QMovie::NotRunning);

    ASSERT_TRUE(movie->jumpToFrame(0));
    EXPECT_EQ(movie->currentImage().pixelColor(8, 8), QColor(0x21, 0x96, 0xf3));
    ASSERT_TRUE(movie->jumpToFrame(1));
    EXPECT_EQ(movie->currentImage().pixelColor(8, 8), QColor(0xf4, 0x43, 0x36));
    // After jumping to the second frame, the next frame is due in 100 ms.
    EXPECT_EQ(movie->nextFrameDelay(), 100);
}

TEST(Images, NoMovieForAStillOrAbsentAsset)
{
    MessageRecorder console;
    // A still asset gives no movie and no console line. An absent asset gives no movie and exactly
    // one line.
    EXPECT_EQ(ZUVImages::movie(QStringLiteral("test_dot")), nullptr);
    EXPECT_TRUE(console.lines().isEmpty()) << "a still asset is not missing";
    EXPECT_EQ(ZUVImages::movie(QStringLiteral("test_absent")), nullptr);
    EXPECT_EQ(console.lines().size(), 1);
}
