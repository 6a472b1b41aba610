// The Intel HEX reader behind the send-file line. Whatever it reads must come
// back unchanged from records written for those bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/escapes.h"
#include "engine/sent_file.h"
#include "fuzz_check.h"

using kv3::fuzz::Require;

namespace {

// Writes the bytes as HEX data records of at most 16 bytes at address 0000, each ending in 00,
// then the end-of-file record; 20 bytes give a 16-byte record and a 4-byte one.
std::string Records(const std::string& bytes) {
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); at += 16) {
        const std::size_t n = bytes.size() - at < 16 ? bytes.size() - at : 16;
        text += ':' + kv3::HexByte(static_cast<std::uint8_t>(n)) + "000000";
        for (std::size_t i = 0; i < n; ++i) text += kv3::HexByte(static_cast<std::uint8_t>(bytes[at + i]));
        text += "00\r\n";
    }
    return text + ":00000001FF\r\n";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = kv3::fuzz::Bytes(data, size);
    const kv3::HexRecordData read = kv3::ParseHexRecords(input);
    Require(read.bytes.size() <= input.size() / 2, "every data byte takes two digits of the file");
    Require(read.failedLine >= 0, "a failed line is counted from 1");
    // The bytes are rewritten and parsed again even when the first parse failed partway; the
    // second parse must report failedLine 0 and the same bytes.
    const kv3::HexRecordData again = kv3::ParseHexRecords(Records(read.bytes));
    Require(again.failedLine == 0 && again.bytes == read.bytes, "records of the bytes read give them back");
    return 0;
}
