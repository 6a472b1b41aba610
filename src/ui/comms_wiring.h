#pragma once

#include <QObject>

#include <memory>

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


    /// Port Setup after a failed key or run line: modal, then the window is
    /// laid out again.
    void portSetupAfterFailure();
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
    bool m_afterFailure = false;
};

}  // namespace kv3
