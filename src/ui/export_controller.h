#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include <functional>

class QProgressBar;

namespace kv3 {

struct Session;
class Host;
class UserPrompts;

/// `saloneprog`: "Sending data..." and its progress bar while a program goes
/// to the controller. It has no close button: a transfer cannot be cancelled.
class ExportProgressDialog : public QDialog {
    Q_OBJECT
public:
    explicit ExportProgressDialog(QWidget* parent = nullptr);
    QProgressBar* progressBar() const { return m_bar; }

protected:
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QProgressBar* m_bar;
};

/// The export menu: "To Zeldor" compiles the run list and sends it on the
/// Runlist Section with its pacing, showing `saloneprog`; "To text file..."
/// writes it as text. Both keep the eight buttons disabled meanwhile and
/// show the compiler's refusals and write failures in a message box.
class ExportController : public QObject {
    Q_OBJECT
public:
    /// `host` shows the compiler's messages (too much data, refusals).
    ExportController(Session& session, Host& host, UserPrompts& prompts, QWidget* window, QObject* parent = nullptr);

    /// Disables ("Step", "Run", "Open", "Recent", "Save", "Save As", "Config",
    /// "Export") and enables them again.
    std::function<void(bool enabled)> setButtonsEnabled;

    bool exporting() const { return m_exporting; }
    /// The progress dialog while a transfer is under way; null otherwise.
    ExportProgressDialog* progressDialog() const { return m_progress; }

public slots:
    /// `ExportToController`.
    void toController();
    /// `ExportToTextFile`.
    void toTextFile();

signals:
    void exportingChanged(bool exporting);
    /// What a finished export did, for the status line.
    void status(const QString& text);

private:
    void begin();
    void end();

    Session& m_session;
    Host& m_host;
    UserPrompts& m_prompts;
    QPointer<QWidget> m_window;
    QPointer<ExportProgressDialog> m_progress;
    bool m_exporting = false;
    QString m_lastFolder;  ///< of the last text export
};

}  // namespace kv3
