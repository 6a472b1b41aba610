#pragma once

#include <string>

#include "document/model.h"

namespace kv3 {

/// Reads a command file for a CLI command. On failure prints the reason on
/// stderr ("Error on line N", or the system's reason for a file that cannot be
/// opened) and returns false; the reader's warnings go to stderr as well.
bool LoadDocumentForCli(const std::string& path, kv3::Document& doc);

}  // namespace kv3
