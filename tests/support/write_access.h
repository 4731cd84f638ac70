#pragma once
#include <filesystem>
#include <functional>

namespace quillo::test {

// Runs `body` as someone who may not change anything in `dir` (a rename there fails with
// EACCES). As root: on a thread of its own whose effective user is "nobody", since below
// the C library credentials belong to a thread; otherwise with `dir` made read-only for
// the call.
void run_without_write_access(const std::filesystem::path& dir, const std::function<void()>& body);

}  // namespace quillo::test
