// One class-control message through the dispatcher (console line, mapping, the hop to the GUI
// thread and the handler call), against a bare QJsonDocument parse of the same text.
#include "live/ZUVLiveVideoManager.h"
#include "live/ZUVSignalingConstants.h"
#include "live/ZUVSignalingJSON.h"

#include <QCoreApplication>
#include <QJsonDocument>
#include <QJsonObject>

#include <benchmark/benchmark.h>

namespace {

QString teacherMessage()
{
    return ZUVSignalingHelper::signalingWithSource(
        QStringLiteral("{\"page\": 3}"), OPTION_TYPE1_SHARETEACHER, OPTION_TYPE2_OPEN, 20001);
}

void BM_DispatchClassControlMessage(benchmark::State &state)
{
    // Console lines go nowhere: the benchmark measures the work, not the terminal.
    const QtMessageHandler previous =
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext &, const QString &) {});
    ZUVLiveVideoManager *manager = ZUVLiveVideoManager::shareManager();
    ZUVUserModel teacher;
    teacher.setUid(20001);
    manager->setTeacher(teacher);
    qint64 handled = 0;
    manager->setSignaingResponseSharedScreen(
        [&handled](const QString &, const ZUVSignalingModel &signaling) { handled += signaling.opParam1().uID(); });
    const QString text = teacherMessage();
    const QString account = QStringLiteral("20001");
    for (auto _ : state) {
        manager->responseMessage(text, account);
        QCoreApplication::sendPostedEvents();
    }
    manager->setSignaingResponseSharedScreen(nullptr);
    qInstallMessageHandler(previous);
    if (handled != 20001 * qint64(state.iterations()))
        state.SkipWithError("a message did not reach its handler");
}
BENCHMARK(BM_DispatchClassControlMessage);

void BM_BareJsonParse(benchmark::State &state)
{
    const QString text = teacherMessage();
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(text.toUtf8()).object());
}
BENCHMARK(BM_BareJsonParse);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
