#include <algorithm>
#include <atomic>
#include <exception>
#include <mutex>
#include <system_error>
#include <thread>

#include "interlace/EngineDetail.h"

namespace vyrn::detail {

int ResolveThreads(int requested) {
  if (requested > 0) return requested;
  const unsigned cores = std::thread::hardware_concurrency();
  return cores == 0 ? 1 : static_cast<int>(std::min(cores, 256u));
}

void ForEachRow(std::int32_t count, int threads, const std::function<void(std::int32_t)>& body) {
  if (count <= 0) return;
  threads = std::max(1, std::min(threads, count));
  if (threads == 1) {
    for (std::int32_t y = 0; y < count; ++y) body(y);
    return;
  }
  // Small batches keep the threads busy to the end; rows of a batch run in order.
  const std::int32_t batch = std::max<std::int32_t>(1, count / (threads * 8));
  std::atomic<std::int32_t> next{0};
  std::atomic<bool> failed{false};
  std::mutex errorLock;
  std::int32_t errorRow = count;
  std::exception_ptr error;

  auto work = [&] {
    // A batch once taken is finished (unless one of its own rows fails), so every row below a
    // failing row has run by the time the threads are joined.
    while (!failed.load(std::memory_order_relaxed)) {
      const std::int32_t begin = next.fetch_add(batch);
      if (begin >= count) return;
      const std::int32_t end = std::min(count, begin + batch);
      for (std::int32_t y = begin; y < end; ++y) {
        try {
          body(y);
        } catch (...) {
          std::lock_guard<std::mutex> hold(errorLock);
          if (y < errorRow) {
            errorRow = y;
            error = std::current_exception();
          }
          failed = true;
          return;
        }
      }
    }
  };

  std::vector<std::thread> pool;
  pool.reserve(static_cast<std::size_t>(threads - 1));
  for (int t = 1; t < threads; ++t) {
    try {
      pool.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // no more threads to be had: the ones running and this one share the rows
    }
  }
  work();
  for (std::thread& t : pool) t.join();
  if (error) std::rethrow_exception(error);
}

}  // namespace vyrn::detail
