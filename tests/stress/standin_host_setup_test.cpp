// The stand-in host running out of memory while it is made: the failure reaches the caller,
// nothing is kept, and no half-made host stays registered to block the next one.
#include <gtest/gtest.h>

#include <new>

#include "host/plugin_main.h"
#include "tests/stress/stress_support.h"

namespace {

TEST(StandInHostSetUp, RunsOutOfMemoryWithoutStayingActive) {
  const HostImage image = stress::GradientImage(7, 5, 3, 16);
  for (long index = 0; index < 100; ++index) {
    SCOPED_TRACE(index);
    stress::FailOperatorNew(index);
    bool made = false;
    try {
      StandInHost host(PluginMain, image);
      made = true;
    } catch (const std::bad_alloc&) {
    }
    const bool refused = stress::OperatorNewRefused();
    const long balance = stress::OperatorNewBalance();
    stress::FailOperatorNew(-1);
    EXPECT_EQ(balance, 0);
    // The next host can be made and runs.
    StandInHost next(PluginMain, image);
    EXPECT_EQ(next.Run().result, 0);
    if (!refused) {
      EXPECT_TRUE(made);
      return;
    }
  }
  ADD_FAILURE() << "the host was never made";
}

}  // namespace
