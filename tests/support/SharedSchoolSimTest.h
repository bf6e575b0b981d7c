#pragma once

#include "support/SchoolSimProcess.h"

#include <gtest/gtest.h>

#include <memory>

// A test suite that shares one school server: it starts with the suite, every test starts from
// reset knobs and an empty request record, and a test fails when the server went down under it.
class SharedSchoolSimTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        s_sim = std::make_unique<SchoolSimProcess>();
        ASSERT_TRUE(s_sim->start());
    }
    static void TearDownTestSuite() { s_sim.reset(); }
    void SetUp() override { ASSERT_TRUE(sim().reset()); }
    void TearDown() override { EXPECT_TRUE(sim().isRunning()) << "the school server went down"; }

    static SchoolSimProcess &sim() { return *s_sim; }

private:
    static inline std::unique_ptr<SchoolSimProcess> s_sim;
};
