#include "comms/snippet_set.h"

#include <QFileInfo>
#include <QString>

#include "comms/settings_store.h"

namespace kv3 {

void SnippetSet::readSettings(const std::string& defaultFolder) {
    SnippetPath = m_store ? m_store->snippetPath(QString::fromStdString(defaultFolder)).toStdString() : defaultFolder;
}

bool SnippetSet::openRemembered(SnippetParseResult* result) {
    const QFileInfo info(QString::fromStdString(SnippetPath));
    if (SnippetPath.empty() || !info.isFile()) return false;
    SnippetParseResult r = open(SnippetPath);
    const bool ok = r.ok;
    if (result) *result = std::move(r);
    return ok;
}

SnippetParseResult SnippetSet::open(const std::string& path) {
    SnippetParseResult result = LoadSnippetFile(path, table);
    // The table was refilled even when the reading failed part-way: a scroll
    // position from the old table could start past its end and hide every row.
    SnippetScroll = 0;
    // What a load put in the table is no edit of the user's, whole or not.
    m_savedText = SnippetFileText(table);
    if (!result.ok) {
        m_label.clear();
        return result;
    }
    SnippetFileName = QFileInfo(QString::fromStdString(path)).fileName().toStdString();
    rememberPath(path);
    m_label = result.snippets.empty() ? std::string() : "File : " + SnippetFileName;
    return result;
}

SnippetSaveResult SnippetSet::save(const std::string& path) {
    SnippetSaveResult result = SaveSnippetFile(path, table);
    if (result.ok) {
        // The saved file is the set now: the label names it and the next
        // start opens it, not the file opened before.
        const QFileInfo info(QString::fromStdString(path));
        SnippetFileName = info.fileName().toStdString();
        rememberPath(info.absoluteFilePath().toStdString());
        m_savedText = SnippetFileText(table);
        m_label = m_savedText.empty() ? std::string() : "File : " + SnippetFileName;
    }
    return result;
}

std::string SnippetSet::dialogFolder() const {
    if (SnippetPath.empty()) return {};
    const QFileInfo info(QString::fromStdString(SnippetPath));
    return info.isDir() ? SnippetPath : info.absolutePath().toStdString();
}

void SnippetSet::clear() {
    table.clear();
    SnippetScroll = 0;
    rememberPath({});
    m_label.clear();
    m_savedText.clear();
}

void SnippetSet::rememberPath(const std::string& path) {
    SnippetPath = path;
    if (m_store) {
        m_store->setSnippetPath(QString::fromStdString(path));
        m_store->sync();
    }
}

}  // namespace kv3
