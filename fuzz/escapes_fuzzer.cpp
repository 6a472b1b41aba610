// ExpandEscapes and CompileEscapes on any text with any escape characters.
// Input: the hex escape byte, the decimal escape byte (0 switches either
// off), a byte choosing the variables, then the text.

#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>

#include "engine/escapes.h"
#include "export/controller_program.h"
#include "fuzz_check.h"

using kv3::fuzz::Require;

namespace {

// Values handed out to the 26 variables, covering fractions, byte and 16/32-bit edges, huge and
// tiny magnitudes, infinities and NaN.
constexpr double kValues[] = {0,
                              1,
                              -1,
                              0.5,
                              2.5,
                              -2.5,
                              255,
                              255.5,
                              256,
                              -0.5,
                              65535,
                              1234.5678,
                              -98765.4321,
                              2147483647.0,
                              -2147483648.0,
                              4294967295.0,
                              1e15,
                              -1e15,
                              1e300,
                              -1e300,
                              1e-300,
                              std::numeric_limits<double>::infinity(),
                              -std::numeric_limits<double>::infinity(),
                              std::numeric_limits<double>::quiet_NaN(),
                              9.2233720368547758e18,
                              -9.2233720368547758e18};
constexpr std::size_t kValueCount = sizeof kValues / sizeof kValues[0];

// Decode's result: wellFormed drops at the first bad token and stops the walk, onlyLiterals drops
// once any variable token appears, and literals gathers every literal run's bytes in order.
struct Decoded {
    bool wellFormed = true;
    bool onlyLiterals = true;
    std::string literals;
};

// Reads the token form back: literal runs (00, length, bytes) and variable
// tokens (0A, variable 0-25, format code).
Decoded Decode(const std::string& tokens) {
    Decoded d;
    std::size_t at = 0;
    while (at < tokens.size() && d.wellFormed) {
        const auto op = static_cast<std::uint8_t>(tokens[at]);
        // A literal run needs three header bytes, the token and a two-byte length from ReadWord; a
        // zero length or a run past the end marks the text malformed.
        if (op == kv3::kLiteralRunToken && at + 3 <= tokens.size()) {
            const std::size_t n = static_cast<std::size_t>(kv3::ReadWord(tokens, at + 1));
            d.wellFormed = n > 0 && at + 3 + n <= tokens.size();
            if (d.wellFormed) d.literals.append(tokens, at + 3, n);
            at += 3 + n;
        } else if (op == kv3::kEmbeddedDataToken && at + 3 <= tokens.size()) {
            d.onlyLiterals = false;
            const auto variable = static_cast<std::uint8_t>(tokens[at + 1]);
            const auto code = static_cast<std::uint8_t>(tokens[at + 2]);
            // Valid only for variables 0 to 25 and a code of 1, 2, or one whose low four bits are
            // 3 or 4, such as 0x13 or 0x24.
            d.wellFormed = variable < 26 && (code == 1 || code == 2 || code % 16 == 3 || code % 16 == 4);
            at += 3;
        } else {
            // Any other byte, or a token cut short before its three header bytes, ends the decode
            // as malformed.
            d.wellFormed = false;
        }
    }
    return d;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const std::string hex = data[0] ? std::string(1, static_cast<char>(data[0])) : std::string();
    const std::string dec = data[1] ? std::string(1, static_cast<char>(data[1])) : std::string();
    std::array<double, 26> variables{};
    // One seed byte spreads values over all variables: with data[2] = 3, variable 0 takes
    // kValues[3] = 0.5 and variable 1 takes kValues[10] = 65535. As 7 and 26 share no factor, the
    // 26 variables always get 26 different entries.
    for (std::size_t i = 0; i < 26; ++i) variables[i] = kValues[(data[2] + i * 7) % kValueCount];
    const std::string text = kv3::fuzz::Bytes(data + 3, size - 3);

    // Both paths see the same text and escape characters; only expansion is given the variable
    // values.
    const auto expanded = kv3::ExpandEscapes(text, hex, dec, variables);
    const auto compiled = kv3::CompileEscapes(text, hex, dec);
    if (compiled) {
        const Decoded d = Decode(*compiled);
        Require(d.wellFormed, "the token form decodes");
        // Without embedded data both forms carry the same bytes.
        if (d.onlyLiterals && text.find("![") == std::string::npos) {
            Require(expanded.has_value(), "a text the compiler takes expands");
            Require(d.literals == *expanded, "literal runs hold the expanded bytes");
        }
    } else if (text.find("![") == std::string::npos) {
        // Texts containing "![" are left out of both comparisons; here a compiler refusal must
        // also be an expander refusal, while the reverse is not checked.
        Require(!expanded.has_value(), "a text the compiler refuses does not expand");
    }
    return 0;
}
