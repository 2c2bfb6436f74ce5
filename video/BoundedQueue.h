#pragma once
// A queue between two threads of the video pipeline with room for a fixed number of items: a
// producer ahead of its consumer waits, so the memory a pipeline holds stays bounded. Closing it
// lets the consumer drain what is left; stopping it (a failure elsewhere) wakes both sides at once.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>

namespace vyrn::detail {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(std::size_t room) : room_(room) {}

  // False when the queue was stopped: the item is dropped.
  bool Push(T item) {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stopped_ || items_.size() < room_; });
    if (stopped_) return false;
    items_.push_back(std::move(item));
    changed_.notify_all();
    return true;
  }
  // None once the queue is closed and empty, or stopped.
  std::optional<T> Pop() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [&] { return stopped_ || closed_ || !items_.empty(); });
    if (stopped_ || items_.empty()) return std::nullopt;
    T item = std::move(items_.front());
    items_.pop_front();
    changed_.notify_all();
    return item;
  }
  void Close() {
    std::lock_guard<std::mutex> hold(lock_);
    closed_ = true;
    changed_.notify_all();
  }
  bool Stopped() {
    std::lock_guard<std::mutex> hold(lock_);
    return stopped_;
  }
  void Stop() {
    std::lock_guard<std::mutex> hold(lock_);
    stopped_ = true;
    changed_.notify_all();
  }

 private:
  std::size_t room_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<T> items_;
  bool closed_ = false, stopped_ = false;
};

}  // namespace vyrn::detail
