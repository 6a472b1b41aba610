/*
 * Builds and connects the main window's device-side controllers: the port dialogs, the terminal
 * controller over the Functions frame, the snippet controller, the export controller, the
 * monitors' save menus and a status-bar label for absent ports. One SnippetSender is shared by the
 * snippet controller and the terminal controller, so the terminal can see when a snippet is being
 * sent. Sending and run-state changes from all of them lead to followActivity, which has the
 * window work out its buttons again. Failed keys and failed run lines both end in
 * portSetupAfterFailure.
 */
#include "ui/window/comms_wiring.h"

#include <QLabel>
#include <QStatusBar>

#include "ui/common/links.h"
#include "ui/common/user_prompts.h"
#include "ui/export/export_controller.h"
#include "ui/functions/functions_frame.h"
#include "ui/functions/terminal_controller.h"
#include "ui/monitors/monitor_frame.h"
#include "ui/monitors/monitor_save.h"
#include "ui/ports/port_dialogs.h"
#include "ui/snippets/snippet_controller.h"
#include "ui/window/app_services.h"
#include "ui/window/file_rules.h"
#include "ui/window/main_window.h"

namespace kv3 {

CommsWiring::CommsWiring(MainWindow& window)
    : QObject(&window), m_window(window), m_snippetSender(window.services().session, window.services().host) {
    AppServices& s = window.services();
    m_ports = std::make_unique<PortDialogs>(s.transport, s.catalogue, s.prompts, &window);
    m_ports->setHelpUrl(ReadLinks(s.settings).usbInfoUrl());

    FunctionsFrame* functions = window.functionsFrame();
    // Parented to this object, so the controller and its application event filter go away with the
    // wiring.
    m_terminal = new TerminalController(s.session, s.host, s.buffers, s.sendPaths, s.prompts, &window, this);
    m_terminal->attach(functions->notebox(), functions->sendFileButton(), functions->progressBar());
    m_terminal->setSnippetSender(&m_snippetSender);
    // The controller asks the Functions frame for the mode, and the window's control rules for
    // whether a file send may start, each time it needs them.
    m_terminal->mode = [functions] { return functions->mode(); };
    m_terminal->mayStartFileSend = [&window] { return window.controls().sendFile; };
    connect(m_terminal, &TerminalController::portSetupNeeded, this, &CommsWiring::portSetupAfterFailure);
    connect(m_terminal, &TerminalController::status, &window,
            [&window](const QString& text) { window.statusBar()->showMessage(text, 10000); });

    m_snippets = new SnippetController(s.snippets, m_snippetSender, s.prompts, &window, this);
    m_snippets->programFolder = s.programFolder;
    m_snippets->documentFolder = [&s] {
        // Empty when no document is open; otherwise the folder of the open document's path, read
        // as local 8-bit text.
        return s.session.doc.documentOpen ? FolderOfPath(QString::fromLocal8Bit(s.session.doc.currentFilePath))
                                          : QString();
    };
    connect(m_snippets, &SnippetController::status, &window,
            [&window](const QString& text) { window.statusBar()->showMessage(text, 10000); });
    m_snippets->attach(functions->snippetArea(), functions->snippetOpenButton(), functions->snippetSaveButton(),
                       functions->snippetClearButton(), functions->snippetLabel());
    // Label19 shows only with a caption: the frame lays itself out again.
    connect(m_snippets, &SnippetController::labelChanged, functions, [functions] { functions->showbox(); });

    m_exports = new ExportController(s.session.doc, s.session, s.host, s.prompts, &window, this);
    // Esc in the terminal also cancels an export transfer.
    connect(m_terminal, &TerminalController::escapePressed, m_exports, &ExportController::cancelTransfer);
    connect(m_exports, &ExportController::status, &window,
            [&window](const QString& text) { window.statusBar()->showMessage(text, 10000); });

    AddMonitorSaveMenu(window.transmitFrame()->view(), s.prompts);
    AddMonitorSaveMenu(window.receiveFrame()->view(), s.prompts);

    m_presence = new QLabel(&window);
    m_presence->setObjectName(QStringLiteral("lblPortPresence"));
    m_presence->setAccessibleName(QStringLiteral("Ports not present"));
    // Hidden until showPortPresence gives it text.
    m_presence->hide();
    window.statusBar()->addPermanentWidget(m_presence);
    // A port that goes or comes back changes the note and the indicators:
    // after the send that found out, not inside it.
    connect(&window, &MainWindow::portPresenceChanged, &window, &MainWindow::Form_Resize, Qt::QueuedConnection);

    // A failed run line waits in the engine until the port setup has closed.
    connect(&s.host, &QtHost::lineFailure, this, &CommsWiring::portSetupAfterFailure);

    connect(m_terminal, &TerminalController::sendingChanged, this, &CommsWiring::followActivity);
    connect(m_snippets, &SnippetController::sendingChanged, this, &CommsWiring::followActivity);
    connect(m_exports, &ExportController::exportingChanged, this, &CommsWiring::followActivity);
    connect(&window, &MainWindow::runStateChanged, this, &CommsWiring::followActivity);
}

CommsWiring::~CommsWiring() = default;

void CommsWiring::showPortSetup(bool afterFailure) {
    // Through the window's dialogs, so that one replacement covers every way
    // Port Setup opens.
    std::string refusal;
    m_window.dialogs().portSetup(afterFailure, &refusal);
    // A refusal is shown in the status bar only when Port Setup was opened from the menu, not
    // after a failure.
    if (!refusal.empty() && !afterFailure)
        m_window.statusBar()->showMessage(QStringLiteral("Port Setup not opened: ") + QString::fromStdString(refusal),
                                          10000);
}

void CommsWiring::showUsbSetup() {
    std::string refusal;
    m_window.dialogs().usbSetup(&refusal);
    if (!refusal.empty())
        m_window.statusBar()->showMessage(
            QStringLiteral("USB I/O Setup not opened: ") + QString::fromStdString(refusal), 10000);
}

void CommsWiring::portSetupAfterFailure() {
    showPortSetup(true);
    m_window.Form_Resize();
}

void CommsWiring::showPortPresence() {
    const QString text = AbsentSectionPortsText(m_window.services().transport);
    m_presence->setText(text);
    // An empty text hides the label.
    m_presence->setVisible(!text.isEmpty());
}

void CommsWiring::followActivity() { m_window.applyButtons(); }

void CommsWiring::controlsChanged(const ControlStates& controls) {
    // Only the snippet controller follows the window's rules here, through the sendSnippet state.
    m_snippets->setSendingAllowed(controls.sendSnippet);
}

}  // namespace kv3
