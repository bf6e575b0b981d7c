/*
 * Checks ZUVWrite, the daily log writer, and ZUVDate formatting. The fixture installs a clock that
 * returns m_now, then calls setupFilePath, which names the file after that clock's date, and
 * removes any file left from an earlier run; TearDown restores the default clock by passing an
 * empty function. Each writeLog call appends one UTF-8 line of the form "date time message",
 * recreating the folder and file when they are gone and dropping the message when they cannot be
 * made.
 */
#include "foundation/ZUVDateHelpers.h"
#include "foundation/ZUVWrite.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Returns the whole file, or an empty array when the file cannot be opened, so a missing log
// compares equal to empty contents.
QByteArray contentsOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A log writer with a fixed clock, writing into the private documents folder of the test.
class DailyLog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_now = QDateTime(QDate(2025, 3, 3), QTime(9, 5, 7));
        // The clock must be set before setupFilePath, because the file name is taken from the date
        // at that call.
        ZUVWrite::setClock([this] { return m_now; });
        ZUVWrite::setupFilePath();
        // The documents folder outlives each run, so removing the file lets the content checks
        // start from nothing.
        QFile::remove(ZUVWrite::filePath());
    }
    void TearDown() override { ZUVWrite::setClock({}); }

    QDateTime m_now;
};

} // namespace

TEST_F(DailyLog, OneLinePerMessageInTheFileOfTheStartDay)
{
    // Without arguments, setupFilePath uses a folder named after the application inside the
    // documents location, and a file named yyyy-MM-dd.txt after the clock's date.
    const QString folder = QDir(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                               .filePath(QCoreApplication::applicationName());
    EXPECT_EQ(ZUVWrite::filePath(), QDir(folder).filePath(QStringLiteral("2025-03-03.txt")));
    EXPECT_TRUE(folder.endsWith(QStringLiteral("/ZUVClassroom")));

    ZUVWrite::writeLog(QStringLiteral("启动APP"));
    EXPECT_EQ(contentsOf(ZUVWrite::filePath()), QStringLiteral("2025-03-03 09:05:07 启动APP\n").toUtf8());

    // past midnight the file of the start day keeps the lines
    m_now = QDateTime(QDate(2025, 3, 4), QTime(0, 0, 1));
    // The path was fixed when setupFilePath ran, so moving the clock to 4 March changes only the
    // time stamp in the line, not the file.
    ZUVWrite::writeLog(QStringLiteral("second"));
    EXPECT_EQ(contentsOf(ZUVWrite::filePath()),
        QStringLiteral("2025-03-03 09:05:07 启动APP\n2025-03-04 00:00:01 second\n").toUtf8());
}

TEST_F(DailyLog, FirstLineCreatesFolderAndFileAndDeletedFileComesBack)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("a/b/ZUVClassroom"));
    // The two-argument form takes the folder and the file name as given; the folder
    // a/b/ZUVClassroom does not exist yet.
    ZUVWrite::setupFilePath(folder, QStringLiteral("2025-03-03.txt"));
    const QString path = ZUVWrite::filePath();
    ASSERT_FALSE(QFile::exists(path));

    ZUVWrite::writeLog(QStringLiteral("one"));
    ASSERT_TRUE(QFile::exists(path));
    ZUVWrite::writeLog(QStringLiteral("two"));
    EXPECT_EQ(contentsOf(path), QByteArray("2025-03-03 09:05:07 one\n2025-03-03 09:05:07 two\n"));

    // Each write opens the path again, so a file deleted between writes comes back holding only
    // the new line.
    QFile::remove(path);
    ZUVWrite::writeLog(QStringLiteral("three"));
    EXPECT_EQ(contentsOf(path), QByteArray("2025-03-03 09:05:07 three\n"));

    // Missing parent folders are rebuilt as well.
    QDir(root.filePath(QStringLiteral("a"))).removeRecursively();
    ZUVWrite::writeLog(QStringLiteral("four"));
    EXPECT_EQ(contentsOf(path), QByteArray("2025-03-03 09:05:07 four\n"));
}

TEST_F(DailyLog, MessageWithLineFeedsIsWrittenAsItIs)
{
    // Embedded line feeds are not escaped, so one message can span several lines of the file; only
    // a single line feed is appended at the end.
    ZUVWrite::writeLog(QStringLiteral("{\n    \"a\": 1\n}"));
    EXPECT_EQ(contentsOf(ZUVWrite::filePath()), QByteArray("2025-03-03 09:05:07 {\n    \"a\": 1\n}\n"));
}

TEST_F(DailyLog, UnwritableFolderLosesTheMessageQuietly)
{
    QTemporaryDir root;
    QFile blocker(root.filePath(QStringLiteral("file")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // the "folder" is a plain file, so neither folder nor log can be made
    ZUVWrite::setupFilePath(blocker.fileName(), QStringLiteral("2025-03-03.txt"));
    ZUVWrite::writeLog(QStringLiteral("lost"));
    // The write neither throws nor crashes; the only trace of the lost message is that no file
    // exists.
    EXPECT_FALSE(QFile::exists(ZUVWrite::filePath()));
}

TEST(DateHelpers, FormatsInLocalTimeWithTheDefaultFormat)
{
    const QDateTime date(QDate(2025, 3, 3), QTime(9, 5, 7));
    // An empty format behaves like an omitted one and falls back to yyyy-MM-dd HH:mm:ss.
    EXPECT_EQ(ZUVDate::toString(date), QStringLiteral("2025-03-03 09:05:07"));
    EXPECT_EQ(ZUVDate::toString(date, QString()), QStringLiteral("2025-03-03 09:05:07"));
    EXPECT_EQ(ZUVDate::toString(date, QStringLiteral("yyyy-MM-dd")), QStringLiteral("2025-03-03"));
    // current() formats the present system time, not ZUVWrite's clock; here it uses a year-only
    // format.
    EXPECT_EQ(ZUVDate::current(QStringLiteral("yyyy")), QString::number(QDate::currentDate().year()));
}
