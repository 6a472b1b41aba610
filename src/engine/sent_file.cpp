#include "engine/sent_file.h"

#include "document/input_file.h"
#include "engine/escapes.h"

namespace kv3 {

namespace {

void ShowFailure(Host& host, const std::string& path, const std::string& reason) {
    host.showMessage(std::string(kErrorProcessingFile) + "\n" + path + ": " + reason);
}

// The bytes read before a failure still go out, as the line always sent them.
std::string ReadFileBytes(const std::string& path, Host& host) {
    // Between blocks, not bytes: a large file would otherwise crawl.
    FileBytes file = ReadWholeFile(path, kMaxSentFileBytes, [&host] { host.processEvents(); });
    if (!file.ok) ShowFailure(host, path, file.error);
    return std::move(file.bytes);
}

}  // namespace

HexRecordData ParseHexRecords(std::string_view text) {
    HexRecordData result;
    std::size_t pos = 0;
    int line = 0;
    while (pos < text.size()) {
        ++line;
        std::size_t end = text.find_first_of("\r\n", pos);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view record = text.substr(pos, end - pos);
        pos = end;
        if (pos < text.size() && text[pos] == '\r') ++pos;
        if (pos < text.size() && text[pos] == '\n') ++pos;
        if (record.size() < 9 || record[8] != '0') continue;
        const int count = HexPairValue(record[1], record[2]);
        // A data record cut short or holding a non-hex digit cannot be read to its end.
        bool readable = count >= 0;
        for (std::size_t i = 0; readable && i < static_cast<std::size_t>(count); ++i) {
            const std::size_t at = 9 + 2 * i;
            const int value = at + 1 < record.size() ? HexPairValue(record[at], record[at + 1]) : -1;
            if (value < 0)
                readable = false;
            else
                result.bytes += static_cast<char>(value);
        }
        if (!readable) {
            result.failedLine = line;
            break;
        }
    }
    return result;
}

std::string ReadBinaryFile(const std::string& path, Host& host) { return ReadFileBytes(path, host); }

std::string ReadHexFileData(const std::string& path, Host& host) {
    HexRecordData data = ParseHexRecords(ReadFileBytes(path, host));
    if (data.failedLine > 0)
        ShowFailure(host, path, "the data record on line " + std::to_string(data.failedLine) + " cannot be read");
    return std::move(data.bytes);
}

}  // namespace kv3
