#pragma once
// The capture's file formats: text, HTML, CSV and JSON Lines, and reading
// the two tool formats back. Plain C++ (no Qt).

#include <istream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "comms/capture_record.h"

namespace kv3 {

enum class CaptureFormat : std::uint8_t { Text, Html, Csv, JsonLines };

/// "text", "html", "csv", "jsonl"; nothing for another name.
std::optional<CaptureFormat> CaptureFormatFromName(const std::string& name);
const char* CaptureFormatName(CaptureFormat f);
/// By the file's extension (.html/.htm, .csv, .jsonl/.ndjson/.json); text otherwise.
CaptureFormat CaptureFormatForPath(const std::string& path);

/// How the text format shows chunks.
struct CaptureTextStyle {
    bool ascii = false;     ///< escaped ASCII instead of HEX
    bool relative = false;  ///< "+1.234567": seconds since the capture started
    bool delta = false;     ///< "(+0.001000)": seconds since the chunk before
};

/// Writes one file: the header, the chunks as they come, the end.
class CaptureFormatter {
public:
    virtual ~CaptureFormatter() = default;
    virtual void header(std::string& out, const CaptureHeader& h) = 0;
    virtual void chunk(std::string& out, const CaptureChunk& c) = 0;
    /// `endNs` is the steady stamp when the capture ended.
    virtual void footer(std::string& out, std::int64_t endNs) = 0;
};

std::unique_ptr<CaptureFormatter> MakeCaptureFormatter(CaptureFormat format, CaptureTextStyle style = {});

/// How a JSON Lines capture ended, for a reader that takes what it can.
struct CaptureReadState {
    bool sawHeader = false;
    bool sawEnd = false;
    /// The last line was cut off in the middle (a writer that was killed):
    /// it was left out, and everything before it read.
    bool cutOff = false;
};
/// Reads a JSON Lines capture back: its header and every chunk and gap, in
/// order. False with `error` ("line 3: ...") on a line it cannot read; with
/// `state`, a last line cut off in the middle is left out instead.
bool ReadCaptureJsonLines(std::istream& in, CaptureHeader& header, std::vector<CaptureChunk>& chunks,
                          std::string* error, CaptureReadState* state = nullptr);
/// Reads a CSV capture back (the header row first).
bool ReadCaptureCsv(std::istream& in, std::vector<CaptureChunk>& chunks, std::string* error);

}  // namespace kv3
