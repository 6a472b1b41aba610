/*
 * Carries out opening and saving of the command document and keeps the recent-files menu in step
 * with the stored list. An open reads into a fresh Document that replaces the session's only after
 * a good read, so a failure leaves the open document as it was. Each successful open or save
 * passes through rememberPath, which updates the stored list, refills the menu and stores the
 * path. The entry points that replace the document check documentLocked first and then ask the
 * save question. Every question and message goes through UserPrompts.
 */
#include "ui/window/file_commands.h"

#include <QApplication>
#include <QFileInfo>

#include "comms/latin1.h"
#include "comms/settings_store.h"
#include "document/command_file.h"
#include "document/file_shape.h"
#include "document/input_file.h"
#include "ui/window/app_services.h"
#include "ui/window/loading_dialog.h"

namespace kv3 {

namespace {

// The one filter offered by both the Open and the Save As dialogs.
const QString kFilter = QStringLiteral("Kelvora Files (*.kv3)");

// Paths cross between QString and the std::string file APIs in the local 8-bit encoding, in both
// directions.
QString FromLocal(const std::string& s) { return QString::fromLocal8Bit(s.data(), static_cast<qsizetype>(s.size())); }
std::string ToLocal(const QString& s) { return s.toLocal8Bit().toStdString(); }

}  // namespace

FileCommands::FileCommands(AppServices& services, QWidget* window)
    : QObject(window), m_services(services), m_window(window), m_recentMenu(new QMenu(window)) {
    m_recentMenu->setObjectName(QStringLiteral("popupprev"));
    // The disabled dummy item shows when no recent file is stored; the eight items start hidden
    // with the default captions.
    m_dummy = m_recentMenu->addAction(QStringLiteral("dummy"));
    m_dummy->setObjectName(QStringLiteral("dummy"));
    m_dummy->setEnabled(false);
    for (int i = 0; i < 8; ++i) {
        QAction* a = m_recentMenu->addAction(m_recent.captions[static_cast<std::size_t>(i)]);
        a->setObjectName(QStringLiteral("recentfiles%1").arg(i));
        a->setVisible(false);
        // Each item captures its own index, so item i opens whatever caption slot i holds when it
        // is triggered.
        connect(a, &QAction::triggered, this, [this, i] { openRecent(i); });
        m_items[static_cast<std::size_t>(i)] = a;
    }
}

bool FileCommands::getRecentFiles() {
    // The dummy is hidden only when the list is enabled; with nothing stored, the eight items keep
    // their earlier text and visibility.
    m_dummy->setVisible(true);
    GetRecentFiles(m_services.settings, m_recent);
    if (m_recent.enabled) {
        for (std::size_t i = 0; i < 8; ++i) {
            m_items[i]->setText(m_recent.captions[i]);
            m_items[i]->setVisible(m_recent.shown[i]);
        }
        m_dummy->setVisible(false);
    }
    // The signal goes out on every refill, enabled or not.
    emit recentEnabledChanged(m_recent.enabled);
    return m_recent.enabled;
}

void FileCommands::rememberPath(const QString& path) {
    UpdateFileMenu(m_services.settings, m_recent, path);
    getRecentFiles();
    m_services.settings.setCommandFilePath(path);
}

bool FileCommands::openCommandFile(const QString& path) {
    if (locked()) return false;
    Session& session = m_services.session;
    // The read fills a fresh document, so a failed read leaves the open one
    // as it was; colours and notes carry over when the file has none.
    Document fresh;
    fresh.typeColours = session.doc.typeColours;
    fresh.fileNotes = session.doc.fileNotes;

    // The reader accepts almost any bytes; a file without a command file's
    // structure is more likely a mistake than a module's library.
    FileBytes file = ReadWholeFile(ToLocal(path), kMaxCommandFileBytes);
    // A file that could not be read whole skips this question, and the path-based reader below
    // then reports its error.
    if (file.ok && !HasCommandFileStructure(file.bytes)) {
        const auto answer = m_services.prompts.question(
            m_window, QStringLiteral("Open"),
            QStringLiteral("%1 is not a command file: it has no command records and no run list.\n\n"
                           "Open it anyway? The open document would be replaced.")
                .arg(FileNameOfPath(path)));
        // Any answer but Yes leaves the open document untouched.
        if (answer != UserPrompts::Answer::Yes) return false;
    }

    LoadingDialog loading(m_window);
    if (m_window) loading.move(m_window->geometry().center() - loading.rect().center());
    loading.show();
    // Forced, so the first lines show at once despite the dialog's 50 ms throttle.
    loading.setLines(QStringLiteral("Loading file..."), QStringLiteral("Processing line 0"), true);
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const ReadProgress progress = [&loading](const std::string& a, const std::string& b) {
        loading.setLines(Latin1Text(a), Latin1Text(b));
    };
    // The bytes already read are parsed; only when that whole read failed does the reader go back
    // to the path.
    const ReadResult result = file.ok ? ReadCommandBytes(file.bytes, ToLocal(path), fresh, progress)
                                      : ReadCommandFile(ToLocal(path), fresh, progress);
    // Frees the bytes, up to kMaxCommandFileBytes, before the document is swapped in.
    file = {};
    // The cursor and the loading window go before either outcome is reported, so no message
    // appears under a wait cursor.
    QApplication::restoreOverrideCursor();
    loading.close();
    // Some window systems leave no window active when the loading window goes.
    if (m_window && m_window->isVisible()) m_window->activateWindow();
    if (!result.ok) {
        m_services.prompts.message(
            m_window, QStringLiteral("Kelvora3"),
            QStringLiteral("The file could not be read: %1\n%2").arg(path, FromLocal(result.error)));
        return false;
    }
    // Reached only after a good read; from here on the session changes.
    session.XValue.clear();
    m_services.editor.replaceDocument(std::move(fresh));
    // The paths are kept with "/" as the system writes them.
    const QString full = FromLocal(session.doc.currentFilePath);
    rememberPath(full);
    emit captionChanged(DocumentCaption(FileNameOfPath(full)));
    // Passed-over lines do not fail the open: the status shows their count and the first, e.g. "3
    // line(s) of the file were passed over: ...".
    if (!result.warnings.empty())
        emit status(QString::number(result.warnings.size()) +
                    QStringLiteral(" line(s) of the file were passed over: ") + FromLocal(result.warnings.front()));
    // Emitted last, after the path is remembered and the caption sent.
    emit documentOpened();
    return true;
}

FileDialogRequest FileCommands::dialogRequest(const QString& title) const {
    const Document& doc = m_services.session.doc;
    FileDialogRequest r;
    r.title = title;
    // With no current path the folder is empty and the dialog gets no starting folder from it.
    r.folder = FolderOfPath(FromLocal(doc.currentFilePath));
    r.fileName = FromLocal(doc.currentFileName);
    r.defaultSuffix = QStringLiteral("kv3");
    r.filter = kFilter;
    r.confirmOverwrite = true;
    return r;
}

void FileCommands::open() {
    // The lock is checked before the save question, so a locked document asks nothing.
    if (locked() || !confirmSaveChanges()) return;
    const QString path = m_services.prompts.openFile(m_window, dialogRequest(QStringLiteral("Open")));
    if (!path.isEmpty()) openCommandFile(path);
}

void FileCommands::openRecent(int item) {
    if (locked() || item < 0 || item >= 8) return;
    const QString path = m_recent.captions[static_cast<std::size_t>(item)];
    // Checked before the save question: a vanished file asks nothing and stays on the stored list.
    if (!QFileInfo::exists(path)) {
        m_services.prompts.message(m_window, QStringLiteral("Kelvora3"), QStringLiteral("File no longer exists!"));
        return;
    }
    if (!confirmSaveChanges()) return;
    openCommandFile(path);
    // Refills the menu even when the open failed or was refused.
    getRecentFiles();
}

bool FileCommands::openWithQuestion(const QString& path) {
    if (locked() || !confirmSaveChanges()) return false;
    return openCommandFile(path);
}

bool FileCommands::saveDocument() {
    Document& doc = m_services.session.doc;
    const WriteResult result = WriteCommandFile(doc.currentFilePath, doc);
    if (!result.ok) {
        m_services.prompts.message(m_window, QStringLiteral("Kelvora3"),
                                   QStringLiteral("Error saving file: ") + FromLocal(doc.currentFilePath) +
                                       QStringLiteral("\n") + FromLocal(result.error));
        return false;
    }
    // Marked saved only after a good write, so after a failure the save question still comes up.
    m_services.editor.markSaved();
    rememberPath(FromLocal(doc.currentFilePath));
    emit status(QStringLiteral("Saved ") + FileNameOfPath(FromLocal(doc.currentFilePath)));
    return true;
}

bool FileCommands::saveDocumentAs() {
    const QString path = m_services.prompts.saveFile(m_window, dialogRequest(QStringLiteral("Save As")));
    if (path.isEmpty()) return false;
    Document& doc = m_services.session.doc;
    const WriteResult result = WriteCommandFile(ToLocal(path), doc);
    if (!result.ok) {
        m_services.prompts.message(
            m_window, QStringLiteral("Kelvora3"),
            QStringLiteral("Error saving file: ") + path + QStringLiteral("\n") + FromLocal(result.error));
        return false;
    }
    // Path and name change only after the write succeeded, so a failed Save As leaves the document
    // tied to its old file.
    doc.currentFilePath = ToLocal(path);
    doc.currentFileName = ToLocal(FileNameOfPath(path));
    m_services.editor.markSaved();
    rememberPath(path);
    emit status(QStringLiteral("Saved ") + FileNameOfPath(path));
    return true;
}

bool FileCommands::confirmSaveChanges() {
    // An unchanged document asks nothing.
    if (m_services.editor.saved()) return true;
    switch (m_services.prompts.question(m_window, QStringLiteral("SAVE ?"),
                                        QStringLiteral("Do you want to save your work ?"))) {
    // Yes lets the caller go on only when the save succeeds.
    case UserPrompts::Answer::Yes: return saveDocument();
    case UserPrompts::Answer::No: return true;
    case UserPrompts::Answer::Cancel: return false;
    }
    // Any other answer stops the caller.
    return false;
}

}  // namespace kv3
