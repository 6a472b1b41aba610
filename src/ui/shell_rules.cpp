/*
 * Small helpers for the main window's shell. They split a '/'-separated path into folder and file
 * name, build the window caption, strip quotes from a command-line argument, and read and write
 * the window's position and size. They also keep a list of up to eight recent files, newest first,
 * in the settings store under RecentFile1 to RecentFile8. UpdateFileMenu adds a path only when no
 * caption already holds it, then re-reads the list from the store, so the menu shows what the
 * store holds.
 */
#include "ui/shell_rules.h"

#include <algorithm>

#include "comms/settings_store.h"

namespace kv3 {

namespace {

const QString kRecentSection = QStringLiteral("Recent Files");
const QString kMetrics = QStringLiteral("MainMetrics");

QString RecentKey(int n) { return QStringLiteral("RecentFile") + QString::number(n); }

}  // namespace

// The folder keeps its trailing slash: "a/b/c.txt" gives "a/b/". A path with no '/' gives an empty
// string.
QString FolderOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? QString() : path.left(slash + 1);
}

QString FileNameOfPath(const QString& path) {
    const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? path : path.mid(slash + 1);
}

// Cuts at the first dot, not the last, so "run.v2.txt" gives "run - " followed by kAppCaption.
QString DocumentCaption(const QString& fileName) {
    const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
    return (dot < 0 ? fileName : fileName.left(dot)) + QStringLiteral(" - ") + QString::fromLatin1(kAppCaption);
}

QString CommandLineFile(const QString& argument) {
    // Drops the first and last characters whenever the argument starts with a quote, so "\"a
    // b.txt\"" gives a b.txt.
    if (argument.startsWith(QLatin1Char('"'))) return argument.mid(1, argument.size() - 2);
    return argument;
}

void GetRecentFiles(const SettingsStore& settings, RecentFilesMenu& menu) {
    // An empty first entry stands for no list at all: the menu is disabled, and its captions and
    // shown flags are left as they were.
    if (settings.readString(kRecentSection, RecentKey(1), {}).isEmpty()) {
        menu.enabled = false;
        return;
    }
    menu.enabled = true;
    menu.shown.fill(false);
    // Reading stops at the first empty key. Captions past that point keep any earlier text, but
    // their shown flag stays false from the fill above.
    for (int i = 0; i < 8; ++i) {
        const QString path = settings.readString(kRecentSection, RecentKey(i + 1), {});
        if (path.isEmpty()) break;
        menu.captions[static_cast<std::size_t>(i)] = path;
        menu.shown[static_cast<std::size_t>(i)] = true;
    }
}

// Compares every caption, including those whose shown flag is false.
bool OnRecentFilesList(const RecentFilesMenu& menu, const QString& path) {
    for (const QString& caption : menu.captions)
        if (caption == path) return true;
    return false;
}

void WriteRecentFiles(SettingsStore& settings, const QString& path) {
    // Entries 7 down to 1 move one place down, working from the bottom so none is overwritten
    // before it is copied. Entry 8 takes entry 7's value, and empty entries are not copied, so a
    // short list grows by one.
    for (int n = 7; n >= 1; --n) {
        const QString value = settings.readString(kRecentSection, RecentKey(n), {});
        if (!value.isEmpty()) settings.writeString(kRecentSection, RecentKey(n + 1), value);
    }
    settings.writeString(kRecentSection, RecentKey(1), path);
}

void UpdateFileMenu(SettingsStore& settings, RecentFilesMenu& menu, const QString& path) {
    if (!OnRecentFilesList(menu, path)) WriteRecentFiles(settings, path);
    GetRecentFiles(settings, menu);
}

WindowPlacement ReadWindowPlacement(const SettingsStore& settings, int screenWidth, int screenHeight, int originLeft,
                                    int originTop) {
    WindowPlacement p;
    const int left = settings.readInt(kMetrics, QStringLiteral("Left"), -1);
    const int top = settings.readInt(kMetrics, QStringLiteral("Top"), -1);
    p.width = settings.readInt(kMetrics, QStringLiteral("Width"), 11955);
    p.height = settings.readInt(kMetrics, QStringLiteral("Height"), 9165);
    p.maximised = settings.readBool(kMetrics, QStringLiteral("Max"), false);
    // Left is -1 only when no position was saved, and then the window is centred. Example: a
    // screen width of 15000 and a width of 11955 give originLeft + 1522.
    if (left == -1) {
        // A window larger than the screen keeps its top left corner on it.
        p.left = originLeft + std::max(0, (screenWidth - p.width) / 2);
        p.top = originTop + std::max(0, (screenHeight - p.height) / 2);
    } else {
        // A saved corner off the screen, negative or past its width or height, moves to 0 on that
        // axis. The size is kept as read.
        p.left = left < 0 || left > screenWidth ? 0 : left;
        p.top = top < 0 || top > screenHeight ? 0 : top;
    }
    return p;
}

void WriteWindowPlacement(SettingsStore& settings, const WindowPlacement& p) {
    settings.writeBool(kMetrics, QStringLiteral("Max"), p.maximised);
    // While maximised, only the flag is written, so the last normal position and size stay in the
    // settings.
    if (p.maximised) return;
    settings.writeInt(kMetrics, QStringLiteral("Left"), p.left);
    settings.writeInt(kMetrics, QStringLiteral("Top"), p.top);
    settings.writeInt(kMetrics, QStringLiteral("Height"), p.height);
    settings.writeInt(kMetrics, QStringLiteral("Width"), p.width);
}

}  // namespace kv3
