// OrderedWork: runs independent tasks on worker threads and hands their results back in task
// order, so that everything the caller does with them (console lines, renames, archive bytes)
// happens exactly as it would on one thread.
#ifndef DATREPACK_COMMON_ORDERED_WORK_H_
#define DATREPACK_COMMON_ORDERED_WORK_H_

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace datrepack {

namespace detail {

// The threads of every OrderedWork in the process. Starting a thread costs tens of
// microseconds, far more on a loaded machine, and a run has a work of several steps
// (extraction, the collection's examination, the writing) each wanting one per processor:
// a thread whose work is over waits here for the next instead of ending. Each job gets a
// thread of its own at once, a waiting one or a new one, since a job may wait for the
// others. The pool is never destroyed: its threads still wait in it when the process ends.
class WorkerPool {
 public:
  static WorkerPool& shared() {
    static WorkerPool* const pool = new WorkerPool();
    return *pool;
  }

  // Runs `job` on a thread of the pool; false when there is none and the system gives no
  // new one.
  bool start(std::function<void()> job) {
    try {
      std::unique_lock<std::mutex> lock(mutex_);
      if (idle_ > jobs_.size()) {
        jobs_.push_back(std::move(job));
        waiting_.notify_one();
        return true;
      }
      lock.unlock();
      std::thread([this, first = std::move(job)]() mutable { serve(std::move(first)); }).detach();
    } catch (const std::system_error&) {
      return false;
    } catch (const std::bad_alloc&) {
      return false;
    }
    return true;
  }

 private:
  WorkerPool() = default;

  void serve(std::function<void()> job) {
    for (;;) {
      job();
      job = nullptr;
      std::unique_lock<std::mutex> lock(mutex_);
      ++idle_;
      waiting_.wait(lock, [&] { return !jobs_.empty(); });
      --idle_;
      job = std::move(jobs_.back());
      jobs_.pop_back();
    }
  }

  std::mutex mutex_;
  std::condition_variable waiting_;
  std::vector<std::function<void()>> jobs_;  // handed over, not yet taken by a waiting thread
  std::size_t idle_ = 0;                     // threads waiting, including those about to take
};

}  // namespace detail

// Task i is started only once tasks 0 to i-1 have been started, and only while the cost of
// the tasks started but not yet taken stays within `budget`; a task alone may exceed it. So
// the results held at any time are bounded, and take() never waits on a task that cannot
// start. A task that throws hands its exception to take(), which throws it again on the
// caller's thread (std::bad_alloc as a new one); the worker goes on with the next task.
// Destruction stops the starting of tasks and waits for the running ones, whatever is still
// untaken.
//
// Waking a sleeping thread costs far more than a short task, so no thread is woken unless it
// can go on, and then with work for a while: workers that ran out of budget only once the
// tasks in flight have fallen to three quarters of it, and then as many as have a task that
// fits; the caller only when the task it waits for is done and so is the run of started tasks
// after it (up to kTakeRun), which it then takes without sleeping again.
template <typename Result>
class OrderedWork {
 public:
  // How many finished tasks the caller waits for at once when it has to wait.
  static constexpr std::size_t kTakeRun = 32;

  // `work(worker, task)` runs task `task` on worker number `worker`, 0 to threads - 1, so that
  // each worker can keep state of its own.
  OrderedWork(int threads, std::size_t tasks, std::function<Result(int, std::size_t)> work,
              std::function<std::uint64_t(std::size_t)> cost, std::uint64_t budget)
      : work_(std::move(work)), cost_(std::move(cost)), budget_(budget), slots_(tasks) {
    // Threads that the system will not give are done without; with none at all, take() does
    // each task itself. The workers are threads of the process's pool (detail::WorkerPool).
    for (int t = 0; t < threads; ++t) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        ++running_;
      }
      if (!detail::WorkerPool::shared().start([this, t] { serve(t); })) {
        std::lock_guard<std::mutex> lock(mutex_);
        --running_;
        break;
      }
      ++workers_;
    }
  }
  ~OrderedWork() {
    std::unique_lock<std::mutex> lock(mutex_);
    stopped_ = true;
    room_.notify_all();
    finished_.wait(lock, [&] { return running_ == 0; });
  }
  OrderedWork(const OrderedWork&) = delete;
  OrderedWork& operator=(const OrderedWork&) = delete;

  // The result of task `index`, waiting for it; throws what the task threw. Call with 0, 1,
  // 2, ... in turn.
  Result take(std::size_t index) {
    if (workers_ == 0) return work_(0, index);
    Slot& slot = slots_[index];
    std::unique_lock<std::mutex> lock(mutex_);
    if (!slot.done) {
      // Every task before next_ has started and finishes without the caller's help.
      waitFrom_ = index;
      waitTo_ = std::max(index + 1, std::min(index + kTakeRun, next_));
      missing_ = 0;
      for (std::size_t i = waitFrom_; i < waitTo_; ++i) missing_ += slots_[i].done ? 0 : 1;
      waiting_ = true;
      ready_.wait(lock, [&] { return missing_ == 0; });
      waiting_ = false;
    }
    inFlight_ -= cost_(index);
    std::unique_ptr<Result> result = std::move(slot.result);
    std::exception_ptr failure = std::exchange(slot.failure, nullptr);
    const bool outOfMemory = std::exchange(slot.outOfMemory, false);
    // As many idle workers as there are tasks that fit, each woken at once rather than one
    // after another.
    int wake = 0;
    if (idle_ > 0 && inFlight_ <= budget_ - budget_ / 4) {
      std::uint64_t planned = inFlight_;
      for (std::size_t next = next_; wake < idle_ && next < slots_.size(); ++next) {
        const std::uint64_t cost = cost_(next);
        if (planned != 0 && planned + cost > budget_) break;
        planned += cost;
        ++wake;
      }
    }
    for (int i = 0; i < wake; ++i) room_.notify_one();
    lock.unlock();
    if (outOfMemory) throw std::bad_alloc();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  }

 private:
  // A finished task: its result, or what it threw. Results live on the heap, so that a slot
  // costs little for the many tasks that are not in flight.
  struct Slot {
    std::unique_ptr<Result> result;
    std::exception_ptr failure;
    bool outOfMemory = false;  // the task threw std::bad_alloc
    bool done = false;
  };

  // Whether the next task may start now; called with the lock held.
  bool canStart() const {
    return next_ < slots_.size() && (inFlight_ == 0 || inFlight_ + cost_(next_) <= budget_);
  }

  // A worker's whole part; the last one to end lets the destructor go on, under the lock,
  // which it no longer touches once it has let go of it.
  void serve(int worker) {
    std::unique_lock<std::mutex> lock(mutex_);
    run(worker, lock);
    if (--running_ == 0) finished_.notify_all();
  }

  void run(int worker, std::unique_lock<std::mutex>& lock) {
    for (;;) {
      while (!stopped_ && next_ < slots_.size() && !canStart()) {
        ++idle_;
        room_.wait(lock);
        --idle_;
      }
      if (stopped_ || next_ == slots_.size()) return;
      const std::size_t index = next_++;
      inFlight_ += cost_(index);
      lock.unlock();
      std::unique_ptr<Result> result;
      std::exception_ptr failure;
      bool outOfMemory = false;
      try {
        result = std::make_unique<Result>(work_(worker, index));
      } catch (const std::bad_alloc&) {
        // Kept as a mark, not as the exception: many of them held at once would use up the
        // little memory that is kept for throwing when there is none.
        outOfMemory = true;
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      Slot& slot = slots_[index];
      slot.result = std::move(result);
      slot.failure = std::move(failure);
      slot.outOfMemory = outOfMemory;
      slot.done = true;
      if (waiting_ && index >= waitFrom_ && index < waitTo_ && --missing_ == 0) {
        ready_.notify_one();
      }
    }
  }

  std::function<Result(int, std::size_t)> work_;
  std::function<std::uint64_t(std::size_t)> cost_;
  const std::uint64_t budget_;
  std::mutex mutex_;
  std::condition_variable room_;   // idle workers: the budget may have room
  std::condition_variable ready_;  // the caller: the tasks it waits for are done
  std::vector<Slot> slots_;
  std::size_t next_ = 0;
  std::uint64_t inFlight_ = 0;
  int idle_ = 0;  // workers waiting for room
  // The caller waits for the tasks from waitFrom_ up to waitTo_ (not included), of which
  // missing_ are not done yet.
  bool waiting_ = false;
  std::size_t waitFrom_ = 0;
  std::size_t waitTo_ = 0;
  std::size_t missing_ = 0;
  bool stopped_ = false;
  int workers_ = 0;                   // started; touched by the calling thread only
  int running_ = 0;                   // workers that have not ended yet
  std::condition_variable finished_;  // the destructor: every worker has ended
};

}  // namespace datrepack

#endif  // DATREPACK_COMMON_ORDERED_WORK_H_
