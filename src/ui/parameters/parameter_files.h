#pragma once

#include <string>

#include "document/model.h"

namespace kv3 {

/// The text up to and including the last path separator ("/" or "\"); when
/// there is none, up to and including the last ":"; otherwise empty.
std::string FolderOfPath(const std::string& path);

/// What the FP file picker last chose: one pair for pseudo-command lines
/// (codes 0 to 9, "include") and one for device-command lines ("bitmap").
/// The paths are full paths of the chosen files.
struct RememberedFiles {
    std::string includeFileName;
    std::string includePath;
    std::string bitmapFileName;
    std::string bitmapPath;
};

/// The file dialog of an FP row and what a choice stores.
struct FilePickPlan {
    /// Entry 2 after the fix-ups: ".hex" on a send-file line (code 6) whose
    /// first parameter holds 1 in entry 6, ".*" on code 9, else as stored.
    std::string extension;
    bool extensionChanged = false;
    std::string title;          ///< entry 1
    std::string filter;         ///< Qt form: "Type (*.bmp)"
    std::string defaultSuffix;  ///< the extension without its dot; empty for ".*"
    std::string folder;         ///< FolderOfPath of the remembered path
    std::string fileName;       ///< the remembered file name
    /// True for device-command lines (code above 9): the choice is remembered
    /// in the bitmap pair, otherwise in the include pair.
    bool bitmapPair = false;
};

/// The picker for parameter `param` of `line` (an FP row); an empty plan when
/// the line has no such parameter.
FilePickPlan PlanFilePick(const RunLine& line, int param, const RememberedFiles& remembered);

/// Records a chosen file in the pair the plan names.
void RememberChoice(RememberedFiles& remembered, const FilePickPlan& plan, const std::string& fullPath);

}  // namespace kv3
