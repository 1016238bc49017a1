#include "common/ordered_work.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <vector>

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

// Workers that ran out of budget are woken only when some of it comes back, and the caller
// only when a run of results is ready: with many short tasks and a tight budget no wake-up is
// lost, whatever the costs (none, one task alone over the budget, every task just fitting).
TEST(OrderedWork, ManyShortTasksUnderATightBudgetAllFinish) {
  const std::function<std::uint64_t(std::size_t)> costs[] = {
      [](std::size_t) -> std::uint64_t { return 0; },
      [](std::size_t i) -> std::uint64_t { return i % 97 == 0 ? 50 : 1; },
      [](std::size_t) -> std::uint64_t { return 4; },
  };
  for (const auto& cost : costs) {
    for (int threads : {1, 3, 8}) {
      OrderedWork<std::size_t> work(
          threads, 2000, [](int, std::size_t i) { return i + 1; }, cost, 4);
      for (std::size_t i = 0; i < 2000; ++i) ASSERT_EQ(work.take(i), i + 1) << threads;
    }
  }
}

// A task that throws does not end its worker or the process: take() throws the same exception
// for that task on the caller's thread, and the tasks around it give their results.
TEST(OrderedWork, ATaskThatThrowsIsThrownAgainByTake) {
  for (int threads : {0, 1, 4}) {
    OrderedWork<int> work(
        threads, 20,
        [](int, std::size_t i) -> int {
          if (i == 3) throw std::bad_alloc();
          if (i == 11) throw std::runtime_error("eleven");
          return static_cast<int>(i);
        },
        [](std::size_t) -> std::uint64_t { return 1; }, 4);
    for (std::size_t i = 0; i < 20; ++i) {
      if (i == 3) {
        EXPECT_THROW(work.take(i), std::bad_alloc) << threads << " threads";
      } else if (i == 11) {
        EXPECT_THROW(work.take(i), std::runtime_error) << threads << " threads";
      } else {
        EXPECT_EQ(work.take(i), static_cast<int>(i)) << threads << " threads";
      }
    }
  }
}

// Destroying the queue with results, failures and unstarted tasks still in it waits for the
// running tasks and starts no more.
TEST(OrderedWork, DestroyedBeforeEverythingWasTaken) {
  std::atomic<int> started{0};
  {
    OrderedWork<std::vector<int>> work(
        4, 1000,
        [&](int, std::size_t i) {
          ++started;
          if (i % 2 == 1) throw std::bad_alloc();
          return std::vector<int>(100, static_cast<int>(i));
        },
        [](std::size_t) -> std::uint64_t { return 1; }, 8);
    EXPECT_EQ(work.take(0).size(), 100u);
    EXPECT_THROW(work.take(1), std::bad_alloc);
  }
  EXPECT_LT(started.load(), 1000);
}

// Workers come from threads that outlive each queue: a queue made while another one's workers
// are all busy gets threads of its own at once (here the first queue's tasks wait for the
// second's), and queues made one after another, with other threads than the first, still run
// every task.
TEST(OrderedWork, QueuesAliveTogetherEachGetTheirOwnWorkers) {
  std::promise<void> released;
  std::shared_future<void> gate = released.get_future().share();
  OrderedWork<int> waiting(
      3, 3,
      [&](int, std::size_t i) {
        gate.wait();
        return static_cast<int>(i);
      },
      [](std::size_t) -> std::uint64_t { return 1; }, 3);
  {
    OrderedWork<int> releasing(
        2, 4,
        [&](int, std::size_t i) {
          if (i == 3) released.set_value();
          return static_cast<int>(i) * 10;
        },
        [](std::size_t) -> std::uint64_t { return 1; }, 4);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(releasing.take(i), static_cast<int>(i) * 10);
  }
  for (std::size_t i = 0; i < 3; ++i) EXPECT_EQ(waiting.take(i), static_cast<int>(i));
  for (int round = 0; round < 50; ++round) {
    std::atomic<int> done{0};
    {
      OrderedWork<int> work(
          1 + round % 6, 20,
          [&](int, std::size_t i) {
            ++done;
            return static_cast<int>(i);
          },
          [](std::size_t) -> std::uint64_t { return 1; }, 4);
      for (std::size_t i = 0; i < 20; ++i) EXPECT_EQ(work.take(i), static_cast<int>(i)) << i;
    }
    EXPECT_EQ(done.load(), 20);
  }
}

}  // namespace
}  // namespace datrepack
