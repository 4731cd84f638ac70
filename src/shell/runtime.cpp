#include "shell/runtime.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace quillo::shell {

struct Runtime::Impl {
  explicit Impl(unsigned threads) : pool(threads), serial(asio::make_strand(pool)) {}
  asio::thread_pool pool;
  asio::strand<asio::thread_pool::executor_type> serial;
  std::mutex mutex;
  std::condition_variable idle;
  std::size_t running = 0;

  std::function<void()> counted(std::function<void()> task) {
    {
      std::lock_guard lock(mutex);
      ++running;
    }
    return [this, task = std::move(task)] {
      task();
      std::lock_guard lock(mutex);
      if (--running == 0) idle.notify_all();
    };
  }
};

Runtime::Runtime(unsigned threads) : impl_(std::make_unique<Impl>(threads)) {}
Runtime::~Runtime() { impl_->pool.join(); }

void Runtime::spawn(std::function<void()> task) { asio::post(impl_->pool, impl_->counted(std::move(task))); }

void Runtime::spawn_serial(std::function<void()> task) {
  asio::post(impl_->serial, impl_->counted(std::move(task)));
}

void Runtime::wait_idle() {
  std::unique_lock lock(impl_->mutex);
  impl_->idle.wait(lock, [this] { return impl_->running == 0; });
}

void sleep_for(std::chrono::nanoseconds duration) { std::this_thread::sleep_for(duration); }

}  // namespace quillo::shell
