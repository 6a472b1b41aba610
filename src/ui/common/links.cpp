/*
 * Builds the link URLs from settings, with built-in defaults passed to the store. It also finds
 * the installed user guide and words the message shown when Help cannot open it.
 */
#include "ui/common/links.h"

#include <QDir>
#include <QFileInfo>

#include "comms/settings_store.h"

namespace kv3 {

QUrl Links::contactUrl() const {
    // Tolerant mode accepts an address from settings that is not strictly encoded; the subject's
    // space is already written as %20.
    return QUrl(QStringLiteral("mailto:") + email + QStringLiteral("?subject=Kelvora3%20Comments"), QUrl::TolerantMode);
}

Links ReadLinks(const SettingsStore& settings) {
    return {settings.linkWebsite(QString::fromLatin1(kDefaultWebsite)),
            settings.linkEmail(QString::fromLatin1(kDefaultEmail))};
}

QString UserGuidePath(const QString& programFolder) {
    const QDir dir(programFolder);
    // The folder beside the program is tried first; the first existing file wins and is returned
    // with symlinks and ".." resolved.
    for (const QString& candidate : {dir.filePath(QStringLiteral("user-guide.html")),
                                     dir.filePath(QStringLiteral("../share/doc/kelvora3/user-guide.html"))}) {
        if (QFileInfo::exists(candidate)) return QFileInfo(candidate).canonicalFilePath();
    }
    return {};
}

// An empty path means UserGuidePath found no guide.
QString HelpFailureText(const QString& guide) {
    if (guide.isEmpty())
        return QStringLiteral(
            "The user guide (user-guide.html) was not found beside the program, nor in "
            "../share/doc/kelvora3 from it.");
    return QStringLiteral(
               "No program to open HTML pages was found (xdg-open or a web browser).\n\n"
               "The user guide is here; open it in any web browser:\n%1")
        .arg(QDir::toNativeSeparators(guide));
}

}  // namespace kv3
