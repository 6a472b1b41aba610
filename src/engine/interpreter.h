#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/sent_file.h"
#include "engine/session.h"

namespace kv3 {

/// Executes run line `line` and returns the index of the line to run next.
/// Without `output`, device bytes and file bytes go to the Runlist Section
/// through the host; with `output`, they are put there instead (emptied
/// first) and nothing is sent. A line that fails ends the run (BusyFlag
/// false), calls Host::lineFailed and returns the next-line index as far as
/// it was set (0 when it was not). The line is read from `doc`; `run` holds
/// the variables, the return stack and the flags; the waits for input read
/// `rings`.
std::int16_t ExecuteLine(const Document& doc, RunContext& run, ReceiveRings& rings, Host& host, int line,
                         std::string* output = nullptr);

/// The first line whose label equals `label` exactly (an empty text finds the
/// first line without a label), or nothing.
std::optional<std::int16_t> FindLabelLine(const RunList& list, std::string_view label);

/// Looks for the first occurrence of `text` among the ring's unread bytes.
/// When found, those bytes are taken out: the unread bytes before the match
/// stay unread, in order, directly before the bytes after it, and the read
/// index advances by the length of the text. Not found leaves the ring as it
/// was. An empty text is never found.
bool ConsumeMatch(ByteRing& ring, std::string_view text);

}  // namespace kv3
