/*
 * Helpers for file dialogs and the status line: choosing a starting folder, deriving an export
 * file name, and grouping digits in counts.
 */
#include "ui/common/dialog_folders.h"

#include <QDir>
#include <QFileInfo>
#include <QLocale>

namespace kv3 {

QString DialogStartFolder(const QStringList& candidates, const QString& programFolder) {
    const QString program = programFolder.isEmpty() ? QString() : QDir::cleanPath(programFolder);
    for (const QString& c : candidates) {
        if (c.isEmpty()) continue;
        const QFileInfo info(c);
        if (!info.isDir()) continue;
        // Both paths are cleaned, so a trailing slash or "./" does not hide the program folder.
        if (!program.isEmpty() && QDir::cleanPath(info.absoluteFilePath()) == program) continue;
        return c;
    }
    return QDir::homePath();
}

QString SuggestedExportName(const QString& commandFilePath) {
    const QFileInfo info(commandFilePath);
    // completeBaseName drops only the last suffix, so "a.b.kv3" gives "a.b.txt"; ".kv3" has an
    // empty base and gives "export.txt".
    if (commandFilePath.isEmpty() || commandFilePath.endsWith(QLatin1Char('/')) || info.completeBaseName().isEmpty())
        return QStringLiteral("export.txt");
    return info.completeBaseName() + QStringLiteral(".txt");
}

// A fixed English locale gives commas whatever the system locale: 1204 becomes "1,204".
QString GroupedNumber(long long n) { return QLocale(QLocale::English, QLocale::UnitedStates).toString(n); }

}  // namespace kv3
