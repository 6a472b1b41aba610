/*
 * Keeps the last sent path and file name for the three file-sending modes, each in a fixed slot.
 * readSettings fills the paths from the store, or the default folder when there is no store, and
 * empties the names. chosen sets path, name and setting and syncs the store. dropped changes only
 * the in-memory path, so a dropped file is forgotten at the next start.
 */
#include "comms/file_send_paths.h"

#include <QFileInfo>

#include "comms/settings_store.h"

namespace kv3 {

namespace {

// An empty string with static lifetime, so the getters can return a reference for modes that have
// no slot.
const std::string kNone;

}  // namespace

// Indexes m_paths and m_titles: Terminal 0, Snippet 1, Program 2, and -1 for any other mode.
// Callers either check for -1 or pass only those three modes.
int SendPaths::slot(FunctionMode mode) {
    switch (mode) {
    case FunctionMode::Terminal: return 0;
    case FunctionMode::Snippet: return 1;
    case FunctionMode::Program: return 2;
    default: return -1;
    }
}

QString SendPaths::SettingsSection(FunctionMode mode) { return SettingsStore::sendPathSection(mode); }

void SendPaths::readSettings(const std::string& defaultFolder) {
    for (FunctionMode mode : {FunctionMode::Terminal, FunctionMode::Snippet, FunctionMode::Program}) {
        const auto i = static_cast<std::size_t>(slot(mode));
        m_paths[i] =
            m_store ? m_store->sendPath(mode, QString::fromStdString(defaultFolder)).toStdString() : defaultFolder;
        m_titles[i].clear();
    }
}

const std::string& SendPaths::LastSendPath(FunctionMode mode) const {
    const int i = slot(mode);
    return i < 0 ? kNone : m_paths[static_cast<std::size_t>(i)];
}

const std::string& SendPaths::LastSendTitle(FunctionMode mode) const {
    const int i = slot(mode);
    return i < 0 ? kNone : m_titles[static_cast<std::size_t>(i)];
}

void SendPaths::chosen(FunctionMode mode, const std::string& path) {
    const int i = slot(mode);
    if (i < 0) return;
    m_paths[static_cast<std::size_t>(i)] = path;
    // The title is the name part of the path alone: "dir/data.bin" gives "data.bin".
    m_titles[static_cast<std::size_t>(i)] = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    if (m_store) {
        m_store->setSendPath(mode, QString::fromStdString(path));
        m_store->sync();
    }
}

void SendPaths::dropped(FunctionMode mode, const std::string& path) {
    const int i = slot(mode);
    if (i >= 0) m_paths[static_cast<std::size_t>(i)] = path;
}

}  // namespace kv3
