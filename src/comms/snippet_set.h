#pragma once

#include <string>

#include "comms/snippet.h"
#include "comms/snippet_file.h"

namespace kv3 {

class SettingsStore;

/// The snippet table together with its file: what "Open", "Save" and "Clear"
/// do to it, and the "SNIPPETpath" setting that reopens the last file at start.
class SnippetSet {
public:
    /// `store` may be null (nothing is remembered).
    explicit SnippetSet(SettingsStore* store) : m_store(store) {}

    SnippetTable table;
    /// The last opened or saved file's name, without folder.
    std::string SnippetFileName;
    /// The full path of the last opened or saved file; empty after "Clear".
    std::string SnippetPath;
    /// Index of the first snippet shown; 0 after a load.
    int SnippetScroll = 0;

    /// Reads "SNIPPETpath"/"Path" (default `defaultFolder`).
    void readSettings(const std::string& defaultFolder);
    /// Opens the remembered file when it exists (start-up). False when there
    /// was nothing to open or it failed; `result` gets the load's outcome.
    bool openRemembered(SnippetParseResult* result = nullptr);

    /// Loads a file. On success the file becomes the remembered one. On
    /// failure the table keeps what was read before the fault plus the blank
    /// entry, the label is hidden and the remembered file stays as it was.
    SnippetParseResult open(const std::string& path);
    /// Saves the table; on success the saved file becomes the one named by
    /// the label and opened again at the next start, as after opening it.
    SnippetSaveResult save(const std::string& path);
    /// Only the blank entry; forgets the file, also in the settings.
    void clear();

    /// True when Save would write something other than what was last opened,
    /// saved or cleared: edits that a close, Open or Clear would lose. Names
    /// of snippets without data are not saved, so they do not count.
    bool unsaved() const { return SnippetFileText(table) != m_savedText; }

    /// The folder the Open and Save dialogs start in: SnippetPath itself when
    /// it names a folder (the default before any file), else the folder of the
    /// file it names.
    std::string dialogFolder() const;

    /// The text above the table: "File : NAME" after a load that read at
    /// least one snippet or a save that wrote one, else empty (the label is
    /// hidden).
    const std::string& label() const { return m_label; }

private:
    void rememberPath(const std::string& path);

    SettingsStore* m_store;
    std::string m_label;
    std::string m_savedText;
};

}  // namespace kv3
