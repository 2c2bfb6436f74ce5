#include <sched.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "interlace/EngineDetail.h"

namespace vyrn::detail {
namespace {

// One run of ForEachRow: the rows cut into equal runs of consecutive rows ("parts"), taken in
// increasing order by whichever thread is free. A part runs its rows in order and stops at its
// first failing row; a part that starts below a known failure is not started, so every row below
// the lowest failing one runs and the error is the one a top-to-bottom pass meets first.
struct RowJob {
  const std::function<void(std::int32_t)>* body = nullptr;
  std::int32_t count = 0;
  std::int32_t parts = 0;
  std::atomic<std::int32_t> nextPart{0};
  std::atomic<std::int32_t> lowestFailure;
  std::mutex errorLock;
  std::exception_ptr error;

  explicit RowJob(std::int32_t c) : count(c), lowestFailure(c) {}

  void Work() {
    for (;;) {
      const std::int32_t part = nextPart.fetch_add(1);
      if (part >= parts) return;
      const std::int32_t begin = static_cast<std::int32_t>(std::int64_t{part} * count / parts);
      const std::int32_t end = static_cast<std::int32_t>(std::int64_t{part + 1} * count / parts);
      if (begin > lowestFailure.load(std::memory_order_relaxed)) return;  // later parts start lower
      for (std::int32_t y = begin; y < end; ++y) {
        try {
          (*body)(y);
        } catch (...) {
          std::lock_guard<std::mutex> hold(errorLock);
          if (y < lowestFailure.load(std::memory_order_relaxed)) {
            lowestFailure = y;
            error = std::current_exception();
          }
          break;
        }
      }
    }
  }
};

// Worker threads started once and kept for the life of the program: a merge on many cores
// spends less time mapping than starting a dozen threads would take. One run at a time; a second
// caller meanwhile (another thread, or a row body that itself maps rows) gets threads of its own.
class RowPool {
 public:
  static RowPool& Instance() {
    static RowPool pool;
    return pool;
  }

  ~RowPool() {
    {
      std::lock_guard<std::mutex> hold(lock_);
      quit_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : workers_) t.join();
  }

  // Runs the job on the caller and up to `helpers` pool threads; false when the pool is busy.
  bool TryRun(RowJob& job, int helpers) {
    std::unique_lock<std::mutex> running(runLock_, std::try_to_lock);
    if (!running.owns_lock()) return false;
    while (static_cast<int>(workers_.size()) < helpers) {
      try {
        workers_.emplace_back([this, index = static_cast<int>(workers_.size())] { Serve(index); });
      } catch (const std::system_error&) {
        break;  // no more threads to be had: the ones there share the rows
      }
    }
    {
      std::lock_guard<std::mutex> hold(lock_);
      job_ = &job;
      helpers_ = helpers;
      ++generation_;
    }
    wake_.notify_all();
    job.Work();
    std::unique_lock<std::mutex> hold(lock_);
    job_ = nullptr;  // a worker waking only now finds nothing to do
    idle_.wait(hold, [&] { return active_ == 0; });
    return true;
  }

 private:
  RowPool() = default;

  void Serve(int index) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> hold(lock_);
    for (;;) {
      wake_.wait(hold, [&] { return quit_ || generation_ != seen; });
      if (quit_) return;
      seen = generation_;
      if (!job_ || index >= helpers_) continue;
      RowJob* job = job_;
      ++active_;
      hold.unlock();
      job->Work();
      hold.lock();
      if (--active_ == 0) idle_.notify_all();
    }
  }

  std::mutex runLock_;  // held for a whole run
  std::mutex lock_;     // guards the fields below
  std::condition_variable wake_, idle_;
  std::vector<std::thread> workers_;
  RowJob* job_ = nullptr;
  int helpers_ = 0;
  int active_ = 0;
  std::uint64_t generation_ = 0;
  bool quit_ = false;
};

// The same run on threads started for it alone.
void RunOnOwnThreads(RowJob& job, int helpers) {
  std::vector<std::thread> own;
  own.reserve(static_cast<std::size_t>(helpers));
  for (int t = 0; t < helpers; ++t) {
    try {
      own.emplace_back([&job] { job.Work(); });
    } catch (const std::system_error&) {
      break;
    }
  }
  job.Work();
  for (std::thread& t : own) t.join();
}

}  // namespace

int ResolveThreads(int requested) {
  if (requested > 0) return requested;
  // The cores this process may run on (taskset, a container's share), not all the machine has:
  // threads beyond them only wait for each other.
  unsigned cores = 0;
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) cores = static_cast<unsigned>(CPU_COUNT(&allowed));
  if (cores == 0) cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
}

void ForEachRow(std::int32_t count, int threads, const std::function<void(std::int32_t)>& body) {
  if (count <= 0) return;
  threads = std::max(1, std::min(threads, count));
  if (threads == 1) {
    for (std::int32_t y = 0; y < count; ++y) body(y);
    return;
  }
  RowJob job(count);
  job.body = &body;
  // A few parts per thread, so that a thread that wakes late or is held up by another program
  // leaves its share to the others instead of making everyone wait.
  job.parts = std::min<std::int32_t>(count, threads * 4);
  if (!RowPool::Instance().TryRun(job, threads - 1)) RunOnOwnThreads(job, threads - 1);
  if (job.error) std::rethrow_exception(job.error);
}

}  // namespace vyrn::detail
