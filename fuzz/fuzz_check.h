#pragma once

// What every fuzz target uses to report a broken property: a message on
// stderr and an abort, which libFuzzer records as a crash with its input.

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace kv3::fuzz {

[[noreturn]] inline void Fail(std::string_view what) {
    std::fprintf(stderr, "\nproperty broken: %.*s\n", static_cast<int>(what.size()), what.data());
    std::abort();
}

inline void Require(bool holds, std::string_view what) {
    if (!holds) Fail(what);
}

inline std::string Bytes(const unsigned char* data, std::size_t size) {
    return std::string(reinterpret_cast<const char*>(data), size);
}

}  // namespace kv3::fuzz
