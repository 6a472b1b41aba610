#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

#include "ui/snippets/snippet_table_view.h"

class QLabel;
class QPushButton;
class QWidget;

namespace kv3 {

class SnippetSender;
class SnippetSet;
class UserPrompts;

/// Snippet mode's table and its file: "Open", "Save" and "Clear", the label
/// "File : NAME" (`Label19`), the file opened again at start-up, and the
/// rows' "Send". The table is built into the area the Functions frame leaves
/// for it.
class SnippetController : public QObject {
    Q_OBJECT
public:
    SnippetController(SnippetSet& snippets, SnippetSender& sender, UserPrompts& prompts, QWidget* dialogParent,
                      QObject* parent = nullptr);

    /// Builds the table into `area` (filling it) and connects the buttons
    /// and the label; any may be null.
    void attach(QWidget* area, QPushButton* open, QPushButton* save, QPushButton* clear, QLabel* label);
    SnippetTableView* table() const { return m_table; }

    /// Start-up: opens the remembered file when it exists. A file that fails
    /// to load says so, as "Open" does.
    void openRemembered();
    /// `LoadSnippetFile` of a chosen path, with the message on failure.
    void load(const std::string& path);

    /// Off while a run or another activity holds a line.
    void setSendingAllowed(bool allowed);

    /// Where Open and Save start when no snippet file has been used yet
    /// (the command file's folder), and the program's own folder, which is
    /// the remembered path's default and never where the user's files are.
    std::function<QString()> documentFolder;
    QString programFolder;
    bool sending() const;

    /// The question before edits of the table would be lost (closing the
    /// window, "Open", "Clear"), as the window asks for the command file:
    /// Yes saves (a cancelled or failed save keeps the caller where it is),
    /// No goes on without saving, Cancel stays. True when the caller may go on;
    /// no question when nothing would be lost.
    bool confirmSaveChanges();

public slots:
    void open();
    /// "Save"; false when cancelled or the write failed.
    bool save();
    void clear();

signals:
    /// A snippet send started or ended (Run and Step follow it).
    void sendingChanged(bool sending);
    /// The label's text changed; the frame shows it only when not empty.
    void labelChanged(const QString& text);
    /// A snippet stopped short or was refused: what happened, for the status bar.
    void status(const QString& text);

private:
    void showLabel();
    QString startFolder() const;
    void send(const std::string& data, const std::string& name);

    SnippetSet& m_snippets;
    SnippetSender& m_sender;
    UserPrompts& m_prompts;
    QPointer<QWidget> m_dialogParent;
    QPointer<SnippetTableView> m_table;
    QPointer<QLabel> m_label;
    /// The table holds what a failed load read, not a whole file.
    bool m_partial = false;
    bool m_sendingAllowed = true;
};

}  // namespace kv3
