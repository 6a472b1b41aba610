#pragma once

#include <QString>
#include <QStringList>

namespace kv3 {

/// Where a file dialog starts: the first candidate that is an existing
/// folder other than the program's own (where none of the user's files
/// live), else the home folder.
QString DialogStartFolder(const QStringList& candidates, const QString& programFolder = {});

/// The name a text export suggests: the command file's name with ".txt"
/// ("demo.txt" for .../demo.kv3), "export.txt" when there is none.
QString SuggestedExportName(const QString& commandFilePath);

/// "1,204": a count as the status line shows it.
QString GroupedNumber(long long n);

}  // namespace kv3
