#pragma once

#include <QMenu>
#include <QObject>
#include <QPointer>

#include <functional>

#include "ui/common/user_prompts.h"
#include "ui/window/file_rules.h"

class QWidget;

namespace kv3 {

class AppServices;
class LoadingDialog;

/// The file commands of the window: Open, Recent, Save, Save As, the save
/// question and the recent-files menu. Every question goes through
/// UserPrompts. A Yes to the save question whose save fails keeps the caller
/// where it is, so no work is lost.
class FileCommands : public QObject {
    Q_OBJECT
public:
    FileCommands(AppServices& services, QWidget* window);

    /// The menu `popupprev` that "Recent" shows: `dummy` and eight items.
    QMenu* recentMenu() const { return m_recentMenu; }
    const RecentFilesMenu& recentState() const { return m_recent; }

    /// True while the document must not be replaced (a run, a paused run, a
    /// snippet send): Open, Recent and drops then do nothing.
    std::function<bool()> documentLocked;

    /// The open flow; false when the read failed (nothing changed then).
    bool openCommandFile(const QString& path);
    /// "Open": the save question, the file dialog, the open flow.
    void open();
    /// A recent-files item.
    void openRecent(int item);
    /// A file dropped on the window or named on the command line, after the save question.
    bool openWithQuestion(const QString& path);
    /// Save; false when the write failed (the user was told why).
    bool saveDocument();
    /// Save As; false when cancelled or the write failed.
    bool saveDocumentAs();
    /// The save question; true when the caller may go on.
    bool confirmSaveChanges();
    /// Refills the recent-files menu; true when "Recent" may be enabled.
    bool getRecentFiles();

signals:
    /// A file was read and now shows (caption, views, layout follow).
    void documentOpened();
    void captionChanged(const QString& caption);
    void recentEnabledChanged(bool enabled);
    void status(const QString& text);

private:
    FileDialogRequest dialogRequest(const QString& title) const;
    void rememberPath(const QString& path);
    bool locked() const { return documentLocked && documentLocked(); }

    AppServices& m_services;
    QPointer<QWidget> m_window;
    QMenu* m_recentMenu;
    QAction* m_dummy;
    std::array<QAction*, 8> m_items{};
    RecentFilesMenu m_recent;
};

}  // namespace kv3
