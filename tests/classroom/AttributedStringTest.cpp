#include "classroom/ZUVAttributedString.h"

#include <gtest/gtest.h>

namespace {

using Run = ZUVAttributedString::ColorRun;

struct RunCase
{
    const char *name;
    qsizetype start;
    qsizetype length;
    QList<Run> runs;
};

class ColorRuns : public ::testing::TestWithParam<RunCase>
{ };

// A run handed in by the class room comes from a search in the title; a miss (-1) or a length
// beyond the text must not give a run that reaches outside it.
TEST_P(ColorRuns, AreCutToTheText)
{
    const RunCase &c = GetParam();
    ZUVAttributedString title(QStringLiteral("正在演示王小明的编程界面")); // 12 characters
    title.addForegroundColor(Qt::red, c.start, c.length);
    EXPECT_EQ(title.runs, c.runs);
}

INSTANTIATE_TEST_SUITE_P(Ranges, ColorRuns,
    ::testing::Values(RunCase {"Inside", 4, 3, {Run {4, 3, Qt::red}}}, RunCase {"Empty", 0, 0, {}},
        RunCase {"Whole", 0, 12, {Run {0, 12, Qt::red}}}, RunCase {"PastTheEnd", 10, 5, {Run {10, 2, Qt::red}}},
        RunCase {"StartsAfterTheEnd", 12, 3, {}}, RunCase {"NotFound", -1, 3, {}},
        RunCase {"NegativeLength", 4, -2, {}}),
    [](const auto &info) { return info.param.name; });

} // namespace
