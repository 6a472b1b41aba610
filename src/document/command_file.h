#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "document/model.h"

namespace kv3 {

/// Progress of a read, as the two lines of the loading window show it
/// ("Loading file...", then "Processing line N" or "Error on line N").
using ReadProgress = std::function<void(const std::string& firstLine, const std::string& secondLine)>;

struct ReadResult {
    bool ok = false;
    /// Why the read failed: "Error on line N", or why the file cannot be read
    /// (the system's reason, not a regular file, too large).
    std::string error;
    /// 1-based line of a format error, 0 otherwise.
    int errorLine = 0;
    /// Things passed over that a user may want to know about (e.g. run lines whose command is unknown).
    std::vector<std::string> warnings;
};

/// Reads a command file into `doc`. The file is read into a fresh document and
/// handed over only on success, so a failed read leaves `doc` untouched. Type
/// colours and file notes carry over from `doc` when the file has none.
/// On success sets documentSaved and documentOpen, currentFileName and currentFilePath.
/// Only a regular file of at most kMaxCommandFileBytes is read (input_file.h);
/// anything else fails before a byte is read, `error` saying why.
ReadResult ReadCommandFile(const std::string& path, Document& doc, const ReadProgress& progress = {});

/// The same from bytes already in memory (`path` only names the document).
ReadResult ReadCommandBytes(const std::string& bytes, const std::string& path, Document& doc,
                            const ReadProgress& progress = {});

/// Bounds that keep a hostile file from exhausting memory or time. Every run
/// line holds a full copy of its command's property entries, so a few bytes
/// of line can stand for thousands of entries.
struct ReadLimits {
    /// Property entries of all run lines together; about 170 MB and a second
    /// or two of copying. A 32 x 32 bitmap parameter holds 132, so this is
    /// tens of thousands of them. Past it the read fails at that line.
    std::size_t maxRunListEntries = std::size_t{1} << 22;
    /// A smaller file gets fewer: this many, plus perFileByte for each byte.
    std::size_t baseRunListEntries = std::size_t{1} << 19;
    std::size_t perFileByte = 32;
};

ReadResult ReadCommandBytes(const std::string& bytes, const std::string& path, Document& doc,
                            const ReadProgress& progress, const ReadLimits& limits);

/// True when reading these bytes as a definition section meets the "?" that
/// ends it as their last byte.
bool DefinitionsEndWithTheirMarker(const std::string& bytes);

/// True when both byte strings, read as definition sections, give the same
/// commands, colours and file notes.
bool DefinitionsReadAlike(const std::string& a, const std::string& b);

struct WriteResult {
    bool ok = false;
    /// On failure: the path and the system's reason.
    std::string error;
};

/// Writes the document: DefinitionBytes unchanged, then the run list section.
/// The file is written beside the target and renamed over it only when every
/// byte is on disk, so a failed save never destroys the previous file.
/// On success sets documentSaved.
WriteResult WriteCommandFile(const std::string& path, Document& doc);

/// The bytes WriteCommandFile writes. Definitions read from a file that never
/// ended them get an ending ("?", or "|?" after an open notes block).
std::string CommandFileBytes(const Document& doc);

}  // namespace kv3
