#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace kv3::bench {

/// The p-th percentile (0..1) of the values, nearest rank; 0 for none.
inline double Percentile(std::vector<double> v, double p) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, static_cast<std::size_t>(p * static_cast<double>(v.size() - 1) + 0.5))];
}

}  // namespace kv3::bench
