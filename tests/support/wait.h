#pragma once
// Polling with a deadline: tests wait for a condition, never for a fixed time.
#include <chrono>
#include <functional>

namespace quillo::test {

// True as soon as `condition` holds; false when `timeout` passes first.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds timeout,
                std::chrono::milliseconds poll = std::chrono::milliseconds(20));

}  // namespace quillo::test
