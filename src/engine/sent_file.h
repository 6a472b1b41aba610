#pragma once

#include <string>
#include <string_view>

#include "engine/session.h"

namespace kv3 {

/// First line of the message shown when a file to send cannot be read to its
/// end; the path and the reason follow on the next line.
inline constexpr const char* kErrorProcessingFile = "Error processing file";

/// The data bytes of an Intel HEX text's data records (type 00), joined in
/// file order; addresses and checksums are not used and other records are
/// passed over. `failedLine` (1-based) is the first data record that is cut
/// short or holds a non-hex digit: reading stops there, keeping the bytes
/// before it; 0 when every record was read.
struct HexRecordData {
    std::string bytes;
    int failedLine = 0;
};
HexRecordData ParseHexRecords(std::string_view text);

/// Every byte of the file. Only a regular file of at most kMaxSentFileBytes is
/// read: a FIFO, a device or a folder is refused before it is opened, so a run
/// never waits on one. A file that cannot be read to its end shows
/// kErrorProcessingFile with the reason and gives the bytes read so far.
std::string ReadBinaryFile(const std::string& path, Host& host);

/// ParseHexRecords of the file, read as ReadBinaryFile reads it. Failures as
/// ReadBinaryFile; a record that cannot be read shows the message too.
std::string ReadHexFileData(const std::string& path, Host& host);

}  // namespace kv3
