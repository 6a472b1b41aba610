#pragma once

#include <chrono>
#include <cstdint>

namespace kv3 {

/// The monotonic clock every simulator measures with, in microseconds.
inline std::int64_t SimNowUs() {
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace kv3
