// Writing and reading back one class-control message, against a bare QJsonDocument serialise
// and parse of the same object.
#include "live/ZUVSignalingConstants.h"
#include "live/ZUVSignalingJSON.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {
// Each iteration builds the text of a page-turn message with the helper, from a page argument
// written as JSON text, and parses it back, so one measured time covers a write and a read;
// DoNotOptimize keeps the parsed result from being dropped as unused.
void BM_SignalingWriteAndRead(benchmark::State &state)
{
    for (auto _ : state) {
        const QString text = ZUVSignalingHelper::signalingWithSource(
            QStringLiteral("{\"page\": 3}"), OPTION_TYPE1_PPT, OPTION_TYPE2_GOPAGE);
        benchmark::DoNotOptimize(ZUVSignalingJSON::signalingFromMessage(text));
    }
}
BENCHMARK(BM_SignalingWriteAndRead);

void BM_BareJsonWriteAndParse(benchmark::State &state)
{
    // The object is built once, before the loop, so only the serialise and parse steps are timed;
    // the page argument stays a string inside opParam1 rather than a nested object.
    const QJsonObject object {{QStringLiteral("opVersion"), QStringLiteral("1.0.0")},
        {QStringLiteral("platform"), QStringLiteral("Mac")}, {QStringLiteral("opType1"), QStringLiteral("ppt")},
        {QStringLiteral("opParam1"),
            QJsonObject {{QStringLiteral("opType2"), QStringLiteral("goPage")},
                {QStringLiteral("opParam2"), QStringLiteral("{\"page\": 3}")}, {QStringLiteral("uID"), 0}}}};
    for (auto _ : state) {
        // Goes through a QString and back to UTF-8, as the helper pair works on QString text, so
        // both benchmarks pay the same conversions.
        const QString text = QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Indented));
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text.toUtf8()).object());
    }
}
BENCHMARK(BM_BareJsonWriteAndParse);
} // namespace

// Supplies main, with no QCoreApplication, as neither benchmark here needs an event loop.
BENCHMARK_MAIN();
