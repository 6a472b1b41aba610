#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

#include <array>

namespace kv3 {

class SettingsStore;

/// The window caption before a file is read, and the tail of it afterwards;
/// its version is the one --version prints.
inline constexpr const char* kAppCaption = "Ostrana VFD Kelvora v" KV3_VERSION;

/// The folder part of a path, up to and including its last "/"; empty when it has none.
QString FolderOfPath(const QString& path);
/// The part of a path after its last "/" (the whole path when it has none).
QString FileNameOfPath(const QString& path);
/// "demo - Ostrana VFD Kelvora v3.1.8" for demo.old.kv3: the name up to its
/// first ".", " - ", then the application caption.
QString DocumentCaption(const QString& fileName);
/// The command-line argument as a path: a leading double quote drops the
/// first and the last character.
QString CommandLineFile(const QString& argument);

/// The eight recent-file menu items as GetRecentFiles fills them.
struct RecentFilesMenu {
    /// Captions of the eight items; hidden items keep their last caption.
    std::array<QString, 8> captions{QStringLiteral("option1"), QStringLiteral("option2"), QStringLiteral("option3"),
                                    QStringLiteral("option4"), QStringLiteral("option5"), QStringLiteral("option6"),
                                    QStringLiteral("option7"), QStringLiteral("option8")};
    std::array<bool, 8> shown{};
    /// "Recent" is enabled.
    bool enabled = false;
};

/// GetRecentFiles: refills the menu from "Recent Files"/"RecentFile1".."8".
void GetRecentFiles(const SettingsStore& settings, RecentFilesMenu& menu);
/// OnRecentFilesList: the path is the caption of an item, shown or hidden.
bool OnRecentFilesList(const RecentFilesMenu& menu, const QString& path);
/// WriteRecentFiles: shifts the stored list down by one and stores `path` first.
void WriteRecentFiles(SettingsStore& settings, const QString& path);
/// UpdateFileMenu: WriteRecentFiles unless the path is on the list, then GetRecentFiles.
void UpdateFileMenu(SettingsStore& settings, RecentFilesMenu& menu, const QString& path);

/// Where the window starts, in twips (MainMetrics).
struct WindowPlacement {
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool maximised = false;
    bool operator==(const WindowPlacement&) const = default;
};

/// The start-up placement from "MainMetrics" and the screen's size in twips:
/// nothing stored centres the window on the screen's area, whose top left is
/// (originLeft, originTop); a stored left or top off the screen becomes 0.
/// Left and top are where the window's outer frame stands, as stored.
WindowPlacement ReadWindowPlacement(const SettingsStore& settings, int screenWidth, int screenHeight,
                                    int originLeft = 0, int originTop = 0);
/// The exit step: "Max", and while not maximised "Left", "Top", "Width", "Height".
void WriteWindowPlacement(SettingsStore& settings, const WindowPlacement& placement);

}  // namespace kv3
