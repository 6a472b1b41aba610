/*
 * Helpers for paths, the window caption, the recent-files list and the start-up placement, reading
 * and writing settings through SettingsStore. The recent list is stored as slots 1 to 8, newest
 * first, and the menu state is refilled from those slots after each change.
 */
#include "ui/window/file_rules.h"

#include <algorithm>

#include "comms/settings_store.h"

namespace kv3 {

QString FolderOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    // Example: "/home/x/demo.kv3" gives "/home/x/"; only "/" counts as a separator.
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString FileNameOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

QString DocumentCaption(const QString& fileName) {
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    // The first dot ends the name, so a name without one is kept whole.
    return (dot < 0 ? fileName : fileName.left(dot)) + QStringLiteral(" - ") + QString::fromLatin1(kAppCaption);
}

QString CommandLineFile(const QString& argument) {
    // Example: "\"a b.kv3\"" gives "a b.kv3".
    if (argument.startsWith(QLatin1Char('"'))) return argument.mid(1, argument.size() - 2);
    return argument;
}

void GetRecentFiles(const SettingsStore& settings, RecentFilesMenu& menu) {
    // An empty first slot disables Recent and leaves captions and shown as they were.
    if (settings.recentFile(1).isEmpty()) {
        menu.enabled = false;
        return;
    }
    menu.enabled = true;
    menu.shown.fill(false);
    for (int i = 0; i < 8; ++i) {
        const QString path = settings.recentFile(i + 1);
        // The first empty slot ends the list; later items stay hidden with their old captions.
        if (path.isEmpty()) break;
        menu.captions[static_cast<std::size_t>(i)] = path;
        menu.shown[static_cast<std::size_t>(i)] = true;
    }
}

bool OnRecentFilesList(const RecentFilesMenu& menu, const QString& path) {
    for (const QString& caption : menu.captions)
        if (caption == path) return true;
    return false;
}

void WriteRecentFiles(SettingsStore& settings, const QString& path) {
    // Going down from 7 moves each value before its own slot is overwritten; the old slot 8 drops
    // off and empty slots are not copied.
    for (int n = 7; n >= 1; --n) {
        const QString value = settings.recentFile(n);
        if (!value.isEmpty()) settings.setRecentFile(n + 1, value);
    }
    settings.setRecentFile(1, path);
}

void UpdateFileMenu(SettingsStore& settings, RecentFilesMenu& menu, const QString& path) {
    // A path already on the list keeps its place instead of moving to the top.
    if (!OnRecentFilesList(menu, path)) WriteRecentFiles(settings, path);
    GetRecentFiles(settings, menu);
}

WindowPlacement ReadWindowPlacement(const SettingsStore& settings, int screenWidth, int screenHeight, int originLeft,
                                    int originTop) {
    WindowPlacement p;
    const int left = settings.windowLeft();
    const int top = settings.windowTop();
    p.width = settings.windowWidth();
    p.height = settings.windowHeight();
    p.maximised = settings.windowMaximised();
    // A stored left of -1 centres the window; example: a 19200-twip screen and a 12000-twip window
    // give left 3600 plus originLeft.
    if (left == -1) {
        // A window larger than the screen keeps its top left corner on it.
        p.left = originLeft + std::max(0, (screenWidth - p.width) / 2);
        p.top = originTop + std::max(0, (screenHeight - p.height) / 2);
    } else {
        // Stored positions get no origin offset; a left below 0 or past the screen's width becomes
        // 0, and top likewise.
        p.left = left < 0 || left > screenWidth ? 0 : left;
        p.top = top < 0 || top > screenHeight ? 0 : top;
    }
    return p;
}

void WriteWindowPlacement(SettingsStore& settings, const WindowPlacement& p) {
    settings.setWindowMaximised(p.maximised);
    // When maximised, only the flag is written, so the last normal geometry stays stored for the
    // next start.
    if (p.maximised) return;
    settings.setWindowLeft(p.left);
    settings.setWindowTop(p.top);
    settings.setWindowHeight(p.height);
    settings.setWindowWidth(p.width);
}

}  // namespace kv3
