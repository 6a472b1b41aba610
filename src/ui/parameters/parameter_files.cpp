/*
 * Works out how the FP file picker is set up for a parameter row and records what the user picked.
 * PlanFilePick takes the parameter's title and extension and adjusts the extension for send-file
 * (code 6) and code 9 lines. It then builds the Qt filter and default suffix and picks the include
 * or bitmap pair of RememberedFiles: codes above 9 use the bitmap pair. RememberChoice later
 * writes the chosen path into the pair the plan named.
 */
#include "ui/parameters/parameter_files.h"

#include "document/number_rules.h"

namespace kv3 {

std::string FolderOfPath(const std::string& path) {
    std::size_t cut = path.find_last_of("/\\");
    // A path with no slash may still carry a drive prefix, so the colon is the fallback cut:
    // "C:a.bmp" gives "C:".
    if (cut == std::string::npos) cut = path.find_last_of(':');
    return cut == std::string::npos ? std::string() : path.substr(0, cut + 1);
}

FilePickPlan PlanFilePick(const RunLine& line, int param, const RememberedFiles& remembered) {
    FilePickPlan plan;
    if (param < 0 || static_cast<std::size_t>(param) >= line.params.size()) return plan;
    const ParamDef& p = line.params[static_cast<std::size_t>(param)];
    plan.title = p.fpTitle();
    plan.extension = p.fpExtension();
    bool offerAllFiles = false;
    if (line.code == 6 && !line.params.empty()) {
        // The send-file command's first parameter chooses binary (0) or hex records (1).
        if (line.params.front().chosenIndex() == 1)
            plan.extension = ".hex";
        else
            offerAllFiles = true;
    }
    if (line.code == 9) plan.extension = ".*";
    plan.extensionChanged = plan.extension != p.fpExtension();

    const bool any = plan.extension == ".*" || plan.extension.empty();
    const std::string pattern = any ? "*" : "*" + plan.extension;
    plan.filter = "Type (" + pattern + ")";
    if (offerAllFiles && !any) plan.filter += ";;All files (*)";
    // ".bmp" gives the suffix "bmp". An extension without a leading dot gives none. front() is
    // reached only for a non-empty extension, since an empty one counts as any.
    plan.defaultSuffix = any || plan.extension.front() != '.' ? std::string() : plan.extension.substr(1);
    if (plan.defaultSuffix == "*") plan.defaultSuffix.clear();

    plan.bitmapPair = line.code > 9;
    plan.folder = FolderOfPath(plan.bitmapPair ? remembered.bitmapPath : remembered.includePath);
    plan.fileName = plan.bitmapPair ? remembered.bitmapFileName : remembered.includeFileName;
    return plan;
}

void RememberChoice(RememberedFiles& remembered, const FilePickPlan& plan, const std::string& fullPath) {
    const std::string folder = FolderOfPath(fullPath);
    const std::string name = fullPath.substr(folder.size());
    if (plan.bitmapPair) {
        remembered.bitmapFileName = name;
        remembered.bitmapPath = fullPath;
    } else {
        remembered.includeFileName = name;
        remembered.includePath = fullPath;
    }
}

}  // namespace kv3
