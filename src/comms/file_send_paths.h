#pragma once

#include <QString>

#include <array>
#include <string>

#include "comms/terminal.h"

namespace kv3 {

class SettingsStore;

/// The file sent last in Terminal, Snippet and Program mode. The paths are
/// kept in the settings ("Path" of "SENDpathterm", "SENDpathsnip",
/// "SENDpathfile"); the names start empty at every start.
class SendPaths {
public:
    /// `store` may be null (nothing is remembered).
    explicit SendPaths(SettingsStore* store) : m_store(store) {}

    /// The settings section of a mode; empty for modes that send no files.
    static QString SettingsSection(FunctionMode mode);

    /// Reads the three paths (default: `defaultFolder`, the program's folder).
    void readSettings(const std::string& defaultFolder);

    /// `LastSendPath` and `LastSendTitle` of a mode; empty for other modes.
    const std::string& LastSendPath(FunctionMode mode) const;
    const std::string& LastSendTitle(FunctionMode mode) const;

    /// A file chosen in the Send File dialog: name, path and setting.
    void chosen(FunctionMode mode, const std::string& path);
    /// A file dropped: only the path, neither the name nor the setting.
    void dropped(FunctionMode mode, const std::string& path);

private:
    static int slot(FunctionMode mode);

    SettingsStore* m_store;
    std::array<std::string, 3> m_paths;
    std::array<std::string, 3> m_titles;
};

}  // namespace kv3
