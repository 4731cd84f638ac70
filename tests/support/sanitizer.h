#pragma once

namespace quillo::test {

// Under AddressSanitizer freed memory stays in its quarantine, so resident memory grows with
// every allocation; leaks are LeakSanitizer's to find there, and only descriptors count.
#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kResidentMemoryIsMeaningful = false;
#else
inline constexpr bool kResidentMemoryIsMeaningful = true;
#endif

}  // namespace quillo::test
