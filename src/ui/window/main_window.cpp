/*
 * Builds the main window from the shared services: it creates the six frames over one central
 * area, the file commands, the run driver and the key capture, then wires menus, shortcut actions
 * and signals between them. Every enable decision goes through applyButtons, which stores
 * ControlsFor(controlInputs()) in m_controls and pushes it to buttons, actions, the comms wiring
 * and the status bar. Menu and action handlers check m_controls again before acting. Layout runs
 * from area resizes, window state changes, list changes and tree height changes into Form_Resize.
 * Selection reaches the frames only through followSelection, which holds back while a run is going
 * or a document is being replaced. startUp must follow construction; closeEvent refuses while an
 * activity's loop is on the stack.
 */
#include "ui/window/main_window.h"

#include "comms/serial_transport.h"
#include "ui/monitors/capture_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QStatusBar>
#include <QUndoStack>

#include "comms/port_settings.h"
#include "comms/settings_store.h"
#include "ui/common/indicator_light.h"
#include "ui/common/links.h"
#include "ui/common/user_prompts.h"
#include "ui/export/export_controller.h"
#include "ui/functions/functions_frame.h"
#include "ui/functions/key_capture.h"
#include "ui/monitors/monitor_frame.h"
#include "ui/parameters/parameter_panel.h"
#include "ui/ports/port_dialogs.h"
#include "ui/product/product_frame.h"
#include "ui/product/product_tree_view.h"
#include "ui/runlist/line_dialogs.h"
#include "ui/runlist/run_driver.h"
#include "ui/runlist/run_list_frame.h"
#include "ui/snippets/snippet_controller.h"
#include "ui/window/about_dialog.h"
#include "ui/window/app_services.h"
#include "ui/window/comms_wiring.h"
#include "ui/window/errors_dialog.h"
#include "ui/window/file_commands.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

namespace {

/// A local .kv3 file among the dropped URLs; empty when there is none.
QString DroppedCommandFile(const QMimeData* mime) {
    // Null mime data or a drop without URLs gives an empty string, which both drag handlers read
    // as nothing to open.
    if (!mime || !mime->hasUrls()) return {};
    // The first matching URL wins and later .kv3 files in the same drop are ignored; the extension
    // test ignores case, so "RUN.KV3" counts, but only local files qualify.
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile() && url.toLocalFile().endsWith(QStringLiteral(".kv3"), Qt::CaseInsensitive))
            return url.toLocalFile();
    return {};
}

/// The real dialogs: Port Setup, USB I/O Setup and the exports through the
/// comms wiring, the errors, label and description dialogs modal over the window.
class OwnDialogs : public WindowDialogs {
public:
    // The window owns this object through m_ownDialogs, so the reference never outlives the
    // window.
    explicit OwnDialogs(MainWindow& window) : m_window(window) {}

    // Goes through comms(), which is null until the end of the window's constructor; afterFailure
    // and refusal are passed on unchanged.
    void portSetup(bool afterFailure, std::string* refusal) override {
        m_window.comms()->portDialogs().showPortSetup(afterFailure, refusal);
    }
    // USB setup is opened with a null first argument; only the refusal pointer is forwarded.
    void usbSetup(std::string* refusal) override { m_window.comms()->portDialogs().showUsbSetup(nullptr, refusal); }
    void exportToController() override { m_window.comms()->exports().toController(); }
    void exportToTextFile() override { m_window.comms()->exports().toTextFile(); }
    // exec() blocks until the list is closed, with the dialog parented to the widget passed in
    // rather than to the window.
    void showErrors(QWidget* parent, const ErrorList& list) override {
        ErrorsDialog dialog(list, parent);
        dialog.exec();
    }
    std::optional<QString> askLabel(QWidget* parent, const QString& current) override {
        LabelDialog dialog(current, parent);
        // The label dialog stands in the middle of the screen, the description one over the window.
        dialog.adjustSize();
        // adjustSize() above gives rect() its final size, so the centring subtracts the real
        // half-size: a 1920x1040 available area and a 400x120 dialog put its corner at (760, 460).
        // Without a parent or screen the dialog keeps the position Qt gives it.
        if (const QScreen* screen = parent ? parent->screen() : nullptr)
            dialog.move(screen->availableGeometry().center() - dialog.rect().center());
        // Cancel gives nullopt, so callers can tell "leave as is" from an accepted empty label.
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.text();
    }
    std::optional<QString> askDescription(QWidget* parent, const QString& current) override {
        DescriptionDialog dialog(current, parent);
        if (dialog.exec() != QDialog::Accepted) return std::nullopt;
        return dialog.text();
    }
    // The links are read from the settings each time the dialog opens, so a change since start-up
    // is shown.
    void about(QWidget* parent) override {
        AppServices& s = m_window.services();
        AboutDialog dialog(ReadLinks(s.settings), s.prompts, parent);
        dialog.exec();
    }

private:
    MainWindow& m_window;
};

}  // namespace

// Members initialise in declaration order, which matches this list. m_run takes m_frame2's view,
// so m_frame2 must stay declared before m_run. The frames are children of m_area, the controllers
// and menus children of the window.
MainWindow::MainWindow(AppServices& services, QWidget* parent)
    : QMainWindow(parent),
      m_services(services),
      m_area(new QWidget(this)),
      m_frame1(new ProductFrame(services.editor, m_area)),
      m_frame2(new RunListFrame(services.editor, m_area)),
      m_frame3(new FunctionsFrame(services.session.doc, services.session, services.host, services.prompts,
                                  &services.buffers, m_area)),
      m_frame4(new ParameterPanel(services, m_area)),
      m_frame5(new MonitorFrame(services.monitor.tx, m_area)),
      m_frame6(new MonitorFrame(services.monitor.rx, m_area)),
      m_shell(new FileCommands(services, this)),
      m_run(new RunDriver(services, *m_frame2->view(), this)),
      m_keys(new KeyCapture(services.session, services.session, this)),
      m_helpMenu(new QMenu(this)),
      m_configMenu(new QMenu(this)),
      m_exportMenu(new QMenu(this)) {
    setObjectName(QStringLiteral("editor"));
    setWindowTitle(QString::fromLatin1(kAppCaption));
    setAcceptDrops(true);
    setFont(WindowFont());
    m_area->setObjectName(QStringLiteral("editorArea"));
    m_area->setAutoFillBackground(true);
    QPalette pal = m_area->palette();
    pal.setColor(QPalette::Window, QColor::fromRgb(colours::kWindow));
    m_area->setPalette(pal);
    // The area cannot shrink below the layout's minimum width and height, turned from twips into
    // pixels.
    m_area->setMinimumSize(TwipsToPixels(layout::kMinWidth), TwipsToPixels(layout::kMinHeight));
    // The window filters the area's own events, so every resize of the central area reaches
    // Form_Resize through eventFilter.
    m_area->installEventFilter(this);
    setCentralWidget(m_area);
    statusBar()->setObjectName(QStringLiteral("status"));
    statusBar()->setSizeGripEnabled(true);

    services.host.setDialogParent(this);
    // The own dialogs must exist before setDialogs(nullptr), which falls back to them and hands
    // them to m_run and m_frame2, both already built.
    m_ownDialogs = std::make_unique<OwnDialogs>(*this);
    setDialogs(nullptr);

    // The lock is asked at the moment of each file command, not fixed once here.
    m_shell->documentLocked = [this] { return documentLocked(); };
    // The key filter is application-wide; the destructor removes it again.
    qApp->installEventFilter(m_keys);

    // applyButtons uses every action pointer, so it can only run after buildMenus and
    // buildActions. It runs last, once m_comms exists, so the first control state also reaches the
    // comms wiring.
    buildMenus();
    buildActions();
    connectFrames();
    // Its key filter goes in after the run's capture, so F1 and Esc reach it first.
    m_comms = new CommsWiring(*this);
    applyButtons();
}

// The monitor hooks capture `this` and the monitor lives on in the services, so they are cleared
// here before the window goes.
MainWindow::~MainWindow() {
    qApp->removeEventFilter(m_keys);
    m_services.monitor.onPortLost = nullptr;
    m_services.monitor.onPortFound = nullptr;
}

void MainWindow::buildMenus() {
    // Each item is named and connected with the window as context, so the connection ends with the
    // window.
    auto add = [this](QMenu* menu, const QString& text, const QString& name, auto slot) {
        QAction* a = menu->addAction(text);
        a->setObjectName(name);
        connect(a, &QAction::triggered, this, slot);
        return a;
    };
    m_helpMenu->setObjectName(QStringLiteral("popuphelp"));
    add(m_helpMenu, QStringLiteral("Help"), QStringLiteral("helphelp"), [this] {
        // An empty guide path or a failed openUrl both lead to the failure message, which is given
        // the path.
        const QString guide = UserGuidePath(m_services.programFolder);
        const bool opened = !guide.isEmpty() && m_services.prompts.openUrl(QUrl::fromLocalFile(guide));
        if (!opened) m_services.prompts.message(this, QStringLiteral("Help"), HelpFailureText(guide));
    });
    add(m_helpMenu, QStringLiteral("Ostrana Website"), QStringLiteral("helpweb"),
        [this] { m_services.prompts.openUrl(ReadLinks(m_services.settings).websiteUrl()); });
    add(m_helpMenu, QStringLiteral("Contact Us"), QStringLiteral("helpcontact"),
        [this] { m_services.prompts.openUrl(ReadLinks(m_services.settings).contactUrl()); });
    m_helpMenu->addSeparator();
    // About goes through m_dialogs, so a replacement set from setDialogs is used too.
    add(m_helpMenu, QStringLiteral("About Kelvora"), QStringLiteral("helpabout"), [this] { m_dialogs->about(this); });

    m_configMenu->setObjectName(QStringLiteral("popupconfig"));
    // Each item checks the rules again: a menu opened before an activity
    // started may still be showing when it is clicked.
    m_portSetupAction = add(m_configMenu, QStringLiteral("Setup PC Ports"), QStringLiteral("configports"), [this] {
        // A refused item does nothing, silently; after the dialog returns, the layout is computed
        // again.
        if (!m_controls.portSetup) return;
        m_comms->showPortSetup(false);
        Form_Resize();
    });
    m_usbSetupAction = add(m_configMenu, QStringLiteral("Configure USB Device"), QStringLiteral("configusb"), [this] {
        if (!m_controls.usbSetup) return;
        m_comms->showUsbSetup();
        Form_Resize();
    });
    // The capture controller puts its own items in the Config menu and on the status bar; its
    // messages stay 10 seconds.
    m_capture = new CaptureController(m_services.transport, m_services.prompts, this, &m_services.settings);
    m_capture->addTo(m_configMenu, statusBar());
    connect(m_capture, &CaptureController::status, this,
            [this](const QString& t) { statusBar()->showMessage(t, 10000); });
    m_exportMenu->setObjectName(QStringLiteral("popupexport"));
    m_exportControllerAction = add(m_exportMenu, QStringLiteral("To Zeldor"), QStringLiteral("exportsalone"), [this] {
        if (m_controls.exportToController) m_dialogs->exportToController();
    });
    m_exportTextAction = add(m_exportMenu, QStringLiteral("To text file..."), QStringLiteral("exporttext"), [this] {
        if (m_controls.exportToText) m_dialogs->exportToTextFile();
    });

    // QPoint(0, height) is the button's bottom-left corner, so the menu opens just under the
    // button.
    auto popupUnder = [](QPushButton* button, QMenu* menu) {
        menu->popup(button->mapToGlobal(QPoint(0, button->height())));
    };
    connect(m_frame1->configButton(), &QPushButton::clicked, this,
            [this, popupUnder] { popupUnder(m_frame1->configButton(), m_configMenu); });
    connect(m_frame2->exportButton(), &QPushButton::clicked, this,
            [this, popupUnder] { popupUnder(m_frame2->exportButton(), m_exportMenu); });
    // The recent menu is fetched from m_shell at each click, not kept here.
    connect(m_frame1->recentButton(), &QPushButton::clicked, this,
            [this, popupUnder] { popupUnder(m_frame1->recentButton(), m_shell->recentMenu()); });
}

void MainWindow::buildActions() {
    // Qt::WindowShortcut makes the key work anywhere in this window; addAction attaches the action
    // to the window because it is in no visible menu.
    auto action = [this](const QString& name, QKeySequence::StandardKey key, auto slot) {
        auto* a = new QAction(name, this);
        a->setObjectName(name);
        a->setShortcut(key);
        a->setShortcutContext(Qt::WindowShortcut);
        connect(a, &QAction::triggered, this, slot);
        addAction(a);
        return a;
    };
    m_openAction = action(QStringLiteral("actionOpen"), QKeySequence::Open, [this] { m_shell->open(); });
    m_saveAction = action(QStringLiteral("actionSave"), QKeySequence::Save, [this] { m_shell->saveDocument(); });
    m_saveAsAction =
        action(QStringLiteral("actionSaveAs"), QKeySequence::SaveAs, [this] { m_shell->saveDocumentAs(); });
    // Quit goes through close(), so closeEvent's refusal and save questions apply to it as well.
    action(QStringLiteral("actionQuit"), QKeySequence::Quit, [this] { close(); });
    // The line an undo or redo changed is selected and scrolled to, so the user sees what changed.
    m_undoAction = action(QStringLiteral("actionUndo"), QKeySequence::Undo, [this] {
        if (!m_controls.undo) return;
        // A negative line from undo means nothing to show, and the selection stays where it is.
        if (const int line = m_services.editor.undo(); line >= 0) m_frame2->showLine(line);
    });
    m_redoAction = action(QStringLiteral("actionRedo"), QKeySequence::Redo, [this] {
        if (!m_controls.undo) return;
        if (const int line = m_services.editor.redo(); line >= 0) m_frame2->showLine(line);
    });
    // Ctrl+Shift+Z is the desktop's redo everywhere, whatever the platform's list says.
    m_redoAction->setShortcuts({QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z), QKeySequence(Qt::CTRL | Qt::Key_Y)});
}

void MainWindow::connectFrames() {
    DocumentEditor& editor = m_services.editor;
    RunListView* view = m_frame2->view();
    // The busy callbacks ask running() each time, so the view and tree see the run state of that
    // moment.
    view->busy = [this] { return running(); };
    m_frame1->tree()->busy = [this] { return running(); };

    connect(m_frame1->openButton(), &QPushButton::clicked, m_shell, &FileCommands::open);
    connect(m_frame2->saveButton(), &QPushButton::clicked, m_shell, &FileCommands::saveDocument);
    connect(m_frame2->saveAsButton(), &QPushButton::clicked, m_shell, &FileCommands::saveDocumentAs);
    connect(m_frame2->runButton(), &QPushButton::clicked, m_run, &RunDriver::run);
    connect(m_frame2->pauseButton(), &QPushButton::clicked, m_run, &RunDriver::pause);
    connect(m_frame2->stepButton(), &QPushButton::clicked, m_run, &RunDriver::step);
    connect(m_frame2->stopButton(), &QPushButton::clicked, m_run, &RunDriver::stop);
    // Without a holder there is nothing to say, so a refused click during the window's own run
    // leaves the status bar alone.
    connect(m_frame2, &RunListFrame::runLineRequested, this, [this](int row) {
        if (!m_controls.runLine) {
            // Said when another activity holds a line; a click during a run is just ignored.
            if (const ControlInputs state = controlInputs(); state.holder)
                statusBar()->showMessage(
                    QStringLiteral("Run Line not started: ") + QString::fromStdString(DescribeLease(*state.holder)),
                    10000);
            return;
        }
        m_run->runLine(row);
    });
    connect(m_frame2, &RunListFrame::checksumRequested, this, &MainWindow::checksumRequested);
    // The Functions frame gets the window's accepted range, not the view's live one, so during a
    // run it keeps the range from before the run.
    m_frame3->setSelectedRange([this] { return std::pair<int, int>(m_range.row, m_range.rowSel); });
    m_frame3->setRunGoing([this] { return running(); });
    // A HEX view chosen during the run is computed once the run is over.
    connect(this, &MainWindow::runStateChanged, m_frame3, &FunctionsFrame::refreshHexView);
    m_frame3->setHelpMenu(m_helpMenu);
    connect(m_frame5, &MonitorFrame::used, m_frame3, &FunctionsFrame::focusTerminal);
    connect(m_frame6, &MonitorFrame::used, m_frame3, &FunctionsFrame::focusTerminal);
    connect(this, &MainWindow::hexViewRefreshRequested, m_frame3, &FunctionsFrame::refreshHexView);
    connect(this, &MainWindow::checksumRequested, m_frame3,
            [this](ChecksumKind kind) { m_frame3->ShowChecksum(m_range.row, m_range.rowSel, kind); });
    // The Tx and Rx lights follow the monitor's indicator state; updateIndicators only switches
    // their availability.
    m_frame2->txIndicator()->follow(&m_services.monitor.TxIndicator);
    m_frame2->rxIndicator()->follow(&m_services.monitor.RxIndicator);
    // The monitor's two hooks are the window's while it lives: one signal for both.
    m_services.monitor.onPortLost = [this](int) { emit portPresenceChanged(); };
    m_services.monitor.onPortFound = [this](int) { emit portPresenceChanged(); };
    connect(this, &MainWindow::portPresenceChanged, this, &MainWindow::updateIndicators);
    connect(m_frame2, &RunListFrame::status, statusBar(),
            [this](const QString& t) { statusBar()->showMessage(t, 10000); });
    connect(m_frame1, &ProductFrame::insertRequested, m_frame2, &RunListFrame::insertCommand);
    // The tree's full height is a layout input, so a change relays out the whole window.
    connect(m_frame1, &ProductFrame::treeHeightChanged, this, &MainWindow::Form_Resize);
    connect(this, &MainWindow::currentLineChanged, m_frame4, &ParameterPanel::showLine);
    // runButtonsChanged is emitted at the end of applyButtons, so m_controls already holds the new
    // state here.
    connect(this, &MainWindow::runButtonsChanged, m_frame4,
            [this] { m_frame4->setSurfaceEnabled(m_controls.parameterSurface); });
    // A line activity starting or ending elsewhere, or the run driver's own changes, both
    // re-derive every control.
    connect(&m_services.transport.arbiter(), &LineArbiter::activityChanged, this, &MainWindow::applyButtons);
    connect(m_run, &RunDriver::controlsChanged, this, &MainWindow::applyButtons);
    connect(m_run, &RunDriver::refusedStart, this, [this](const QString& reason) {
        statusBar()->showMessage(QStringLiteral("Run not started: ") + reason, 10000);
    });
    // An empty text clears the bar; a run's status has no timeout, unlike the 10-second messages
    // elsewhere.
    connect(m_run, &RunDriver::status, this, [this](const QString& t) {
        if (t.isEmpty())
            statusBar()->clearMessage();
        else
            statusBar()->showMessage(t);
    });
    connect(m_run, &RunDriver::verdict, m_frame2, &RunListFrame::showVerdict);
    // Order matters: controls first, then followSelection, which does its work now that running()
    // is false, and only then the signal, so the HEX view refresh sees the final selection.
    connect(m_run, &RunDriver::runStateChanged, this, [this] {
        // The recent-files menu may have changed in another window meanwhile.
        if (!running()) m_shell->getRecentFiles();
        applyButtons();
        if (!running()) followSelection();
        emit runStateChanged();
    });

    connect(m_shell, &FileCommands::captionChanged, this, &QWidget::setWindowTitle);
    connect(m_shell, &FileCommands::recentEnabledChanged, this, &MainWindow::applyButtons);
    connect(m_shell, &FileCommands::status, this, [this](const QString& t) { statusBar()->showMessage(t, 10000); });
    connect(m_shell, &FileCommands::documentOpened, this, &MainWindow::documentShown);

    connect(&editor, &DocumentEditor::documentReplaced, m_frame1, &ProductFrame::documentReplaced);
    connect(&editor, &DocumentEditor::linesInserted, this, &MainWindow::listChanged);
    connect(&editor, &DocumentEditor::linesRemoved, this, &MainWindow::listChanged);
    // m_replacing stays true from this point until documentReplaced, so followSelection ignores
    // the view's selection while the old and new document are mixed.
    connect(&editor, &DocumentEditor::aboutToReplaceDocument, this, [this] { m_replacing = true; });
    connect(&editor, &DocumentEditor::documentReplaced, this, [this] {
        // Line 0 of the new file, announced once even when line 0 was selected before.
        m_replacing = false;
        // m_currentLine becomes -2, a value matching neither a row nor the empty list's -1, so
        // followSelection always treats the row as new and emits currentLineChanged.
        m_range = {};
        m_currentLine = -2;
        m_frame2->view()->selectRow(0);
        m_frame2->view()->setTopRow(0);
        followSelection();
        listChanged();
    });
    // Edits of lines or of a parameter only ask for a refresh; the Functions frame decides whether
    // the HEX view shows.
    connect(&editor, &DocumentEditor::linesChanged, this, [this] { emit hexViewRefreshRequested(); });
    connect(&editor, &DocumentEditor::paramChanged, this, [this] { emit hexViewRefreshRequested(); });

    connect(view, &RunListView::rangeChanged, this, &MainWindow::followSelection);
    // Mouse-ups during a run ask for no refresh.
    connect(view, &RunListView::mouseReleased, this, [this] {
        if (!running()) emit hexViewRefreshRequested();
    });
}

void MainWindow::setDialogs(WindowDialogs* dialogs) {
    // Null restores the window's own set; the same pointer goes to the run driver and the run list
    // frame. A set handed in stays the caller's and must live while it is in use.
    m_dialogs = dialogs ? dialogs : m_ownDialogs.get();
    m_run->setDialogs(m_dialogs);
    m_frame2->setDialogs(m_dialogs);
}

bool MainWindow::running() const { return m_run->running(); }

ControlInputs MainWindow::controlInputs() const {
    ControlInputs state;
    state.run = m_run->state();
    state.stepRun = m_run->startedByStep();
    state.hasLines = m_services.editor.lineCount() > 0;
    state.recentStored = m_shell->recentState().enabled;
    // Run and RunLine leases are the window's own run, described by state.run; only other
    // activities become the holder.
    if (const Lease holder = m_services.transport.arbiter().longActivity();
        holder && holder->activity != Activity::Run && holder->activity != Activity::RunLine)
        state.holder = *holder;
    // A run's loop below a nested event counts from its start to its end.
    if (state.run == RunState::Idle && running()) state.run = RunState::SingleLine;
    return state;
}

// The document counts as locked exactly when Open would be disabled.
bool MainWindow::documentLocked() const { return !ControlsFor(controlInputs()).open; }

FunctionMode MainWindow::functionMode() const { return m_frame3->mode(); }

void MainWindow::setFunctionMode(FunctionMode mode) { m_frame3->SelectFunctionMode(mode); }

// Emits nothing during a run or a document replacement; m_range and m_currentLine keep their old
// values until the next call that passes.
void MainWindow::followSelection() {
    // The run moves the selection line by line; the frames see only where it
    // rests when the run is over.
    if (running() || m_replacing) return;
    const LineRange range = m_frame2->view()->range();
    // An unchanged range sends no signals. If only rowSel changes (row 3 staying row 3, rowSel 3
    // to 5), newLine is false: selectionChanged and the HEX refresh fire, currentLineChanged does
    // not.
    if (range == m_range) return;
    const bool newLine = range.row != m_currentLine;
    m_range = range;
    m_currentLine = range.row;
    emit selectionChanged();
    if (newLine) emit currentLineChanged(m_currentLine);
    emit hexViewRefreshRequested();
}

void MainWindow::listChanged() {
    RunListView* view = m_frame2->view();
    const int n = m_services.editor.lineCount();
    // A list with lines always has a selected line.
    if (n > 0 && view->range().row < 0) view->selectRow(std::clamp(m_currentLine, 0, n - 1));
    // When the list has just become empty, followSelection takes the view's row as current line;
    // once it is -1, later calls skip this.
    if (n == 0 && m_currentLine != -1) followSelection();
    // Row presence of the run list is a layout input, so controls are applied before the layout is
    // redone.
    applyButtons();
    Form_Resize();
}

void MainWindow::documentShown() {
    Form_Resize();
    show();
    // Focus goes to Run only when it is enabled, so a locked run list leaves focus alone.
    if (m_frame2->runButton()->isEnabled()) m_frame2->runButton()->setFocus();
}

void MainWindow::applyButtons() {
    // m_controls is stored before anything is applied, so menu handlers and runButtonsChanged
    // receivers read the new state.
    m_controls = ControlsFor(controlInputs());
    const ControlStates& c = m_controls;
    m_frame1->openButton()->setEnabled(c.open);
    m_frame1->recentButton()->setEnabled(c.recent);
    m_frame1->configButton()->setEnabled(c.config);
    m_frame2->saveButton()->setEnabled(c.save);
    m_frame2->saveAsButton()->setEnabled(c.saveAs);
    m_frame2->exportButton()->setEnabled(c.exportButton);
    m_openAction->setEnabled(c.open);
    m_saveAction->setEnabled(c.save);
    m_saveAsAction->setEnabled(c.saveAs);
    m_undoAction->setEnabled(c.undo);
    m_redoAction->setEnabled(c.undo);
    m_portSetupAction->setEnabled(c.portSetup);
    m_usbSetupAction->setEnabled(c.usbSetup);
    m_exportControllerAction->setEnabled(c.exportToController);
    m_exportTextAction->setEnabled(c.exportToText);
    m_frame2->runButton()->setEnabled(c.run);
    m_frame2->pauseButton()->setEnabled(c.pause);
    m_frame2->stepButton()->setEnabled(c.step);
    m_frame2->stopButton()->setEnabled(c.stop);
    m_frame1->tree()->setEnabled(c.productTree);
    m_frame2->view()->setEnabled(c.runListView);
    // m_comms is null until the end of the constructor, and signals may call this earlier.
    if (m_comms) m_comms->controlsChanged(c);
    // The standing line of an activity (a snippet waiting for CTS) stays until it changes.
    const QString status = QString::fromStdString(c.activityStatus);
    // The bar is touched only when the activity text changes; on clearing, a message that replaced
    // the activity text is left standing.
    if (status != m_activityStatus) {
        if (!status.isEmpty())
            statusBar()->showMessage(status);
        else if (statusBar()->currentMessage() == m_activityStatus)
            statusBar()->clearMessage();
        m_activityStatus = status;
    }
    emit runButtonsChanged();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // The event is still passed to the base class, so the area handles its resize as usual.
    if (watched == m_area && event->type() == QEvent::Resize) Form_Resize();
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    // A screen reader announces the window by what its title shows (the file's name).
    if (event->type() == QEvent::WindowTitleChange) setAccessibleName(windowTitle());
    // Form_Resize skips everything while minimised, so a restore must lay the window out again.
    if (event->type() == QEvent::WindowStateChange && !isMinimized()) Form_Resize();
}

void MainWindow::Form_Resize() {
    LayoutInput in;
    // The area's pixel size is turned into twips with kTwipsPerPixel; chrome stays 0 because the
    // area is already the client space.
    in.width = m_area->width() * kTwipsPerPixel;
    in.height = m_area->height() * kTwipsPerPixel;
    in.minimised = isMinimized();
    in.treeFullHeight = m_frame1->treeFullHeight();
    in.treeHasRows = m_frame1->hasRows();
    in.runListHasRows = m_services.editor.lineCount() > 0;
    const MainLayout l = ComputeMainLayout(in);
    // For a minimised window the last layout and frame geometry are kept unchanged.
    if (!l.valid) return;
    m_layout = l;
    m_frame1->setGeometry(ToPixels(l.frame1));
    m_frame2->setGeometry(ToPixels(l.frame2));
    m_frame3->setGeometry(ToPixels(l.frame3));
    m_frame4->setGeometry(ToPixels(l.frame4));
    m_frame5->setGeometry(ToPixels(l.frame5));
    m_frame6->setGeometry(ToPixels(l.frame6));
    // Frame 6 goes to the bottom of the stacking order, so a sibling overlapping it draws above
    // it.
    m_frame6->lower();
    // showbox lays out the Functions frame's mode area once its geometry is set; frames 1 and 2
    // then place their controls from the same layout.
    m_frame3->showbox();
    m_frame1->applyLayout(l);
    m_frame2->applyLayout(l);
    updateIndicators();
}

void MainWindow::updateIndicators() {
    // The disabled pictures while the Runlist Section has no port, or its port went away.
    const auto& t = m_services.transport;
    // Entries from FindPortEntry count from 1 and zero means none, as the entry - 1 index shows:
    // entry 3 reads PortTable[2].
    const int entry = t.FindPortEntry(t.SectionPort[static_cast<std::size_t>(Section::Runlist)]);
    const bool runlistPort = entry > 0 && t.PortTable[static_cast<std::size_t>(entry - 1)].present;
    m_frame2->txIndicator()->setAvailable(runlistPort);
    m_frame2->rxIndicator()->setAvailable(runlistPort);
    if (m_comms) m_comms->showPortPresence();
}

void MainWindow::placeWindow() {
    // Without a screen, a 1280 by 1024 rectangle at the origin is used.
    const QRect screen = this->screen() ? this->screen()->availableGeometry() : QRect(0, 0, 1280, 1024);
    // The screen is passed in twips, the unit the stored placement uses.
    const WindowPlacement p =
        ReadWindowPlacement(m_services.settings, screen.width() * kTwipsPerPixel, screen.height() * kTwipsPerPixel,
                            screen.left() * kTwipsPerPixel, screen.top() * kTwipsPerPixel);
    // The size is the inner area's and the position the outer frame's, as
    // saveSettings stores them: a start puts the window back where it was.
    resize(std::max(TwipsToPixels(p.width), minimumSizeHint().width()),
           std::max(TwipsToPixels(p.height), minimumSizeHint().height()));
    move(TwipsToPixels(p.left), TwipsToPixels(p.top));
    // Maximising comes after resize and move, so leaving the maximised state returns to the size
    // and position just set.
    if (p.maximised) setWindowState(windowState() | Qt::WindowMaximized);
}

void MainWindow::startUp(const QString& fileArgument) {
    SettingsStore& settings = m_services.settings;
    Session& session = m_services.session;
    const std::string folder = m_services.programFolder.toLocal8Bit().toStdString() + "/";

    setWindowTitle(QString::fromLatin1(kAppCaption));
    m_services.monitor.rx.presetHexMode(settings.rxHex());
    m_services.monitor.tx.presetHexMode(settings.txHex());
    const int storedMode = settings.functionModeNumber();
    // A stored number outside 0 to 4, such as -1 or 7, gives the Notes mode.
    const FunctionMode mode =
        storedMode >= 0 && storedMode <= 4 ? static_cast<FunctionMode>(storedMode) : FunctionMode::Notes;
    m_frame5->syncOptions();
    m_frame6->syncOptions();

    // The document, variables and monitors are reset before any setting or file is read.
    session.doc.documentOpen = false;
    session.doc.typeColours.fill(kDefaultTypeColour);
    session.Variables.fill(0);
    m_services.monitor.tx.clear();
    m_services.monitor.rx.clear();

    session.doc.currentFilePath =
        settings.commandFilePath(m_services.programFolder + QLatin1Char('/')).toLocal8Bit().toStdString();
    m_services.sendPaths.readSettings(folder);
    m_services.snippets.readSettings(folder);

    // The window is placed before it is shown, so it first appears at its stored size and
    // position.
    placeWindow();
    session.doc.currentFileName.clear();
    m_shell->getRecentFiles();
    // Marked saved, so an untouched start asks no save question on close.
    m_services.editor.markSaved();

    session.MonitorRxRing.clear();
    session.ScriptRxRing.clear();
    session.KeyRing.clear();
    session.BusyFlag = false;
    session.Paused = false;

    // The window is shown before a command-line file opens; processEvents then lets pending events
    // run before snippets and ports are opened.
    show();
    if (!fileArgument.isEmpty()) m_shell->openCommandFile(CommandLineFile(fileArgument));
    QCoreApplication::processEvents();

    m_comms->snippets().openRemembered();
    OpenPortsFromSettings(settings, m_services.catalogue, m_services.transport);
    // Form_Resize runs after the ports open because updateIndicators, called inside it, reads port
    // presence.
    Form_Resize();
    // Selecting the stored mode sets its title and lines, as a click would.
    m_frame3->SelectFunctionMode(mode);
    m_services.monitor.SetMonitorHelp();
    m_services.monitorTimer.start();
    applyButtons();
    // m_started is set last; saveSettings writes port settings only once it is true.
    m_started = true;
}

void MainWindow::saveSettings() {
    SettingsStore& settings = m_services.settings;
    WindowPlacement p;
    p.maximised = isMaximized();
    // pos() is the outer frame's corner, which move() puts back; the inner
    // area's corner (geometry()) lies a title bar lower.
    p.left = pos().x() * kTwipsPerPixel;
    p.top = pos().y() * kTwipsPerPixel;
    p.width = width() * kTwipsPerPixel;
    p.height = height() * kTwipsPerPixel;
    WriteWindowPlacement(settings, p);
    if (m_started) SavePortSettings(settings, m_services.transport);
    settings.setRxHex(m_services.monitor.rx.hexMode());
    settings.setTxHex(m_services.monitor.tx.hexMode());
    // The mode is stored as its number, which startUp accepts only from 0 to 4.
    settings.setFunctionModeNumber(static_cast<int>(functionMode()));
    settings.sync();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    // A run's, a file send's, a snippet's or a transfer's loop is on the
    // stack below this event: closing now would pull the window out from
    // under it. The refusal names it and says how to end it.
    if (const ControlStates c = ControlsFor(controlInputs()); !c.closeRefusal.empty()) {
        event->ignore();
        statusBar()->showMessage(QString::fromStdString(c.closeRefusal), 10000);
        return;
    }
    // && means the snippet question comes only when the file question allowed closing. Settings
    // are saved even when the close is cancelled.
    const bool mayClose = m_shell->confirmSaveChanges() && m_comms->snippets().confirmSaveChanges();
    saveSettings();
    if (!mayClose) {
        event->ignore();
        return;
    }
    event->accept();
}

void MainWindow::dragEnterEvent(QDragEnterEvent* event) {
    // Without acceptance the drag shows as refused: a locked document or a drop without a .kv3
    // file is not taken.
    if (!documentLocked() && !DroppedCommandFile(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event) {
    const QString path = DroppedCommandFile(event->mimeData());
    // Both checks are repeated at the drop, because the lock can change while the drag is going
    // on.
    if (path.isEmpty() || documentLocked()) return;
    event->acceptProposedAction();
    m_shell->openWithQuestion(path);
}

}  // namespace kv3
