#pragma once

#include <QObject>
#include <QString>

class QAction;
class QLabel;
class QMenu;
class QStatusBar;
class QTimer;
class QWidget;

namespace kv3 {

class SerialTransport;
class SettingsStore;
class UserPrompts;

/// "Capture to file..." and "Stop capture" in the Config menu, and the
/// status bar's field with the file and the bytes captured. A capture goes
/// on across runs, sends and typing until stopped or the window goes.
class CaptureController : public QObject {
    Q_OBJECT
public:
    /// `settings` (may be null) gives the idle gap and remembers the last file.
    CaptureController(SerialTransport& transport, UserPrompts& prompts, QWidget* window,
                      SettingsStore* settings = nullptr);
    /// Ends a capture still on: its file is closed cleanly.
    ~CaptureController() override;

    /// Adds the two items to `menu` and the field to `bar`.
    void addTo(QMenu* menu, QStatusBar* bar);
    /// Starts a capture into `path` (the format by its extension); false
    /// with the reason shown when the file cannot be opened.
    bool startTo(const QString& path);
    void stop();
    QAction* startAction() const { return m_start; }
    QAction* stopAction() const { return m_stop; }
    /// "Capture: c.txt, 1,204 bytes", or the last capture's end.
    QString fieldText() const;

signals:
    void status(const QString& text);

private:
    void chooseFile();
    void refresh();

    SerialTransport& m_transport;
    UserPrompts& m_prompts;
    SettingsStore* m_settings = nullptr;
    QWidget* m_window;
    QAction* m_start = nullptr;
    QAction* m_stop = nullptr;
    QLabel* m_field = nullptr;
    QTimer* m_timer = nullptr;
    QString m_ended;
};

/// The status field's text for a capture into `path` with `bytes` so far.
QString CaptureFieldText(const QString& path, unsigned long long bytes);

}  // namespace kv3
