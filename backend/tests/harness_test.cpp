/*
 * Runs one command on the simulated machine and checks that it returns the default settings. Also
 * checks that a call without state, or with a command name in the wrong case, is turned down by
 * the shell.
 */
#include <gtest/gtest.h>

#include "support/harness.h"

namespace morlinex::testing {
namespace {

TEST(Harness, RunsACommandOnTheSimulatedMachine) {
  CommandHarness h;
  const Reply r = h.call("get_settings");
  ASSERT_TRUE(r.ok()) << r.text;
  EXPECT_EQ(r.text,
            R"({"theme":"dark","stickTrail":true,"pollingWindowSecs":2,"fftSize":4096,"defaultBenchDurationSecs":30,"gpuTempLimitC":90,"startWithWindows":false})");
  EXPECT_TRUE(h.call_without_state("get_settings").shell_error());
  EXPECT_TRUE(h.call("get_Settings").shell_error());
}

}  // namespace
}  // namespace morlinex::testing
