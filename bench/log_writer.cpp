// One daily-log line against a bare open-append-close of the same bytes. The writer keeps no
// handle between lines, so the ratio of the two should stay near 1.
#include "foundation/ZUVDateHelpers.h"
#include "foundation/ZUVWrite.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

namespace {
const QString kMessage = QStringLiteral("ZUVHTTPHelper -- {\n    \"clientVersion\": \"1.0.0\"\n}");

void BM_WriteLogLine(benchmark::State &state)
{
    QTemporaryDir folder;
    ZUVWrite::setupFilePath(folder.path(), QStringLiteral("bench.txt"));
    for (auto _ : state)
        ZUVWrite::writeLog(kMessage);
}
BENCHMARK(BM_WriteLogLine);

void BM_BareOpenAppendClose(benchmark::State &state)
{
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("bare.txt"));
    for (auto _ : state) {
        const QByteArray line = (ZUVDate::toString(QDateTime::currentDateTime()) + u' ' + kMessage + u'\n').toUtf8();
        QFile file(path);
        if (file.open(QIODevice::Append))
            file.write(line);
    }
}
BENCHMARK(BM_BareOpenAppendClose);
} // namespace

BENCHMARK_MAIN();
