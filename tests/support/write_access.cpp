#include "support/write_access.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <thread>

namespace quillo::test {

namespace fs = std::filesystem;

void run_without_write_access(const fs::path& dir, const std::function<void()>& body) {
  if (::geteuid() != 0) {
    auto old = fs::status(dir).permissions();
    fs::permissions(dir, fs::perms::owner_read | fs::perms::owner_exec);
    body();
    fs::permissions(dir, old);
    return;
  }
  constexpr uid_t kNobody = 65534;
  std::thread thread([&] {
    // The raw system call changes only this thread (the C library's would change all).
    ASSERT_EQ(::syscall(SYS_setresuid, -1, kNobody, -1), 0);
    body();
    ASSERT_EQ(::syscall(SYS_setresuid, -1, 0, -1), 0);
  });
  thread.join();
}

}  // namespace quillo::test
