// Reading one sign-in answer into a user record against a bare QJsonDocument parse of the
// same bytes.
#include "foundation/ZUVHTTPHelper.h"
#include "foundation/ZUVUserModel.h"

#include <QJsonDocument>

#include <benchmark/benchmark.h>

namespace {
// Both benchmarks read these same bytes, so their times compare only the work done on them.
const QByteArray kSignInAnswer = R"({"state": 1, "message": "登录成功", "data": {"token": "5d1c0f3a9b7e4c2a8f6d",
    "uid": 10001, "userk": "stu10001", "name": "小明", "role": "0", "homeurl": "http://127.0.0.1:8300/pages/home.html",
    "testDeviceUrl": "http://127.0.0.1:8300/pages/devicetest.html", "step1Status": 1, "step2Status": 1,
    "step3Status": 0, "qjType": 1, "appId": "zuv-chat-app"}})";

void BM_EnvelopeToUserModel(benchmark::State &state)
{
    for (auto _ : state) {
        // The answer is unwrapped into its envelope and then mapped to a user record;
        // DoNotOptimize keeps the result from being optimised away.
        const auto user = ZUVHTTPHelper::modelFrom<ZUVUserModel>(ZUVHTTPHelper::envelopeFrom(kSignInAnswer));
        benchmark::DoNotOptimize(user);
    }
}
BENCHMARK(BM_EnvelopeToUserModel);

// The baseline stops after parsing and maps nothing.
void BM_BareJsonParse(benchmark::State &state)
{
    for (auto _ : state)
        benchmark::DoNotOptimize(QJsonDocument::fromJson(kSignInAnswer).object());
}
BENCHMARK(BM_BareJsonParse);
} // namespace

// This macro supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
