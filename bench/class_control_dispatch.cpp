// One class-control message through the dispatcher (console line, mapping, the hop to the GUI
// thread and the handler call), against a bare QJsonDocument parse of the same text followed by
// the same hop: a QMetaObject::invokeMethod queued to the application object carrying the parsed
// object, run by sendPostedEvents. The hop (an event posted to the GUI thread's queue, which wakes
// its event loop with a system call) is required and costs as much as the parse itself, so
// both sides make it once and the ratio compares the decoding and dispatch like with like.
// BM_GuiThreadHop times that hop alone, for reference.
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

void BM_BareJsonParseAndHop(benchmark::State &state)
{
    const QString text = teacherMessage();
    qint64 handled = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [&handled, object = QJsonDocument::fromJson(text.toUtf8()).object()] { handled += object.size(); },
            Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_BareJsonParseAndHop);

// The hop alone (no pair of its own: scripts/bench prints it with no ratio).
void BM_GuiThreadHop(benchmark::State &state)
{
    qint64 handled = 0;
    for (auto _ : state) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [&handled] { ++handled; }, Qt::QueuedConnection);
        QCoreApplication::sendPostedEvents();
    }
    benchmark::DoNotOptimize(handled);
}
BENCHMARK(BM_GuiThreadHop);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
