#include "common/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>

namespace datrepack {
namespace {

// Results come back in task order whatever the number of workers (none: take() does the
// work), and the cost of tasks started but not taken stays within the budget, except for a
// task that alone exceeds it.
TEST(OrderedWork, ResultsInOrderWithinTheBudget) {
  for (int threads : {0, 1, 4}) {
    std::atomic<std::uint64_t> held{0};
    std::atomic<std::uint64_t> most{0};
    auto cost = [](std::size_t i) -> std::uint64_t { return i == 7 ? 500 : 10; };
    OrderedWork<std::size_t> work(
        threads, 50,
        [&](int, std::size_t i) {
          const std::uint64_t now = held += cost(i);
          for (std::uint64_t seen = most; now > seen && !most.compare_exchange_weak(seen, now);) {
          }
          return i * i;
        },
        cost, 100);
    for (std::size_t i = 0; i < 50; ++i) {
      ASSERT_EQ(work.take(i), i * i) << threads << " threads";
      held -= cost(i);
    }
    EXPECT_LE(most.load(), 500u + 100u) << threads << " threads";
  }
}

}  // namespace
}  // namespace datrepack
