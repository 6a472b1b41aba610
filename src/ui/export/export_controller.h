#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "engine/activity.h"

class QProgressBar;
class QPushButton;

namespace kv3 {

struct Document;
struct RunContext;
class Host;
class UserPrompts;

/// `saloneprog`: "Sending data..." and its progress bar while a program goes
/// to the controller, with a Cancel button; Esc and the close box cancel too.
class ExportProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportProgressDialog(QWidget* parent = nullptr);
    QProgressBar* progressBar() const { return m_bar; }
    QPushButton* cancelButton() const { return m_cancel; }

signals:
    void cancelRequested();

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* m_bar;
    QPushButton* m_cancel;
};

/// The export menu: "To Zeldor" compiles the run list and sends it on the
/// Runlist Section with its pacing under a lease of its own, showing
/// `saloneprog` (Esc and Cancel end it); "To text file..." writes it as
/// text. The compiler's refusals and write failures show in a message box,
/// how a transfer ended in the status bar.
class ExportController : public QObject {
    Q_OBJECT
public:
    /// `host` shows the compiler's messages (too much data, refusals).
    ExportController(const Document& doc, RunContext& run, Host& host, UserPrompts& prompts, QWidget* window,
                     QObject* parent = nullptr);

    bool exporting() const { return m_exporting; }
    /// The progress dialog while a transfer is under way; null otherwise.
    ExportProgressDialog* progressDialog() const { return m_progress; }
    /// Esc or Cancel: ends the transfer in progress, and nothing else.
    void cancelTransfer();

public slots:
    /// `ExportToController`.
    void toController();
    /// `ExportToTextFile`.
    void toTextFile();

signals:
    /// An export started or ended: the window disables ("Step", "Run",
    /// "Open", "Recent", "Save", "Save As", "Config", "Export") meanwhile.
    void exportingChanged(bool exporting);
    /// What a finished export did, how a transfer ended, or why it did not start.
    void status(const QString& text);

private:
    void begin();
    void end();

    const Document& m_doc;
    RunContext& m_run;
    Host& m_host;
    UserPrompts& m_prompts;
    QPointer<QWidget> m_window;
    QPointer<ExportProgressDialog> m_progress;
    Lease m_lease;
    bool m_exporting = false;
    QString m_lastFolder;  ///< of the last text export
};

}  // namespace kv3
