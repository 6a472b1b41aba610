#pragma once
// Readable names for the cases of parameterised suites: the index (which
// keeps names unique and in order) and the case's own text, each run of
// characters a test name cannot hold written as one "_".

#include <cstddef>
#include <string>
#include <string_view>

namespace kv3::test {

inline std::string CaseName(std::size_t index, std::string_view text) {
    std::string out = std::to_string(index) + '_';
    bool gap = false;
    for (char c : text) {
        const bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
        if (!keep) {
            gap = true;
            continue;
        }
        if (gap && out.back() != '_') out += '_';
        gap = false;
        out += c;
        if (out.size() >= 40) break;
    }
    if (out.back() == '_') out += text.empty() ? "empty" : "symbols";
    return out;
}

/// A name generator for INSTANTIATE_TEST_SUITE_P that names each case by one
/// text member of its parameter.
template <auto Member>
struct NamedBy {
    template <class Info>
    std::string operator()(const Info& info) const {
        return CaseName(info.index, info.param.*Member);
    }
};

/// The same for suites whose parameter is the text itself.
struct NamedByText {
    template <class Info>
    std::string operator()(const Info& info) const {
        return CaseName(info.index, info.param);
    }
};

}  // namespace kv3::test
