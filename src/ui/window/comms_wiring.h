#pragma once

#include <QObject>

#include <memory>

class QLabel;

#include "comms/snippet_sender.h"

namespace kv3 {

struct ControlStates;

class ExportController;
class MainWindow;
class PortDialogs;
class SnippetController;
class TerminalController;

/// Puts the device work outside a run into the main window: Port Setup and
/// USB I/O Setup behind the configuration menu, a failed key and a failed
/// run line; typing, file sending and the snippet table in the Functions
/// frame; the export menu; the monitors' "Save As...". What may start
/// follows the window's control rules; who holds a line, the arbiter.
class CommsWiring : public QObject {
    Q_OBJECT
public:
    explicit CommsWiring(MainWindow& window);
    ~CommsWiring() override;

    PortDialogs& portDialogs() { return *m_ports; }
    TerminalController& terminal() { return *m_terminal; }
    SnippetController& snippets() { return *m_snippets; }
    ExportController& exports() { return *m_exports; }

    /// Port Setup through the window's dialogs, from the Config menu or
    /// (`afterFailure`) a failed key or run line. From the menu, a refusal
    /// goes to the status bar.
    void showPortSetup(bool afterFailure);
    /// USB I/O Setup from the Config menu; a refusal goes to the status bar.
    void showUsbSetup();
    /// Port Setup after a failed key or run line: modal, then the window is
    /// laid out again.
    void portSetupAfterFailure();
    /// The status bar's note of Section ports that are not present, kept up
    /// to date as ports go and come back.
    void showPortPresence();
    QLabel* portPresenceLabel() const { return m_presence; }
    /// The window worked out what is enabled: the parts of the comms follow.
    void controlsChanged(const ControlStates& controls);

private:
    void followActivity();

    MainWindow& m_window;
    SnippetSender m_snippetSender;
    std::unique_ptr<PortDialogs> m_ports;
    TerminalController* m_terminal = nullptr;
    SnippetController* m_snippets = nullptr;
    ExportController* m_exports = nullptr;
    QLabel* m_presence = nullptr;
};

}  // namespace kv3
