#pragma once

#include <QMainWindow>
#include <QMenu>

#include <memory>

#include "comms/terminal.h"
#include "engine/hex_view.h"
#include "engine/run_control.h"
#include "ui/runlist/run_list_view.h"
#include "ui/window/control_rules.h"
#include "ui/window/main_layout.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

class AppServices;
class CaptureController;
class CommsWiring;
class FunctionsFrame;
class KeyCapture;
class MonitorFrame;
class ParameterPanel;
class ProductFrame;
class RunDriver;
class RunListFrame;
class FileCommands;
class WindowDialogs;

/// The main window (`editor`): assembles the six frames, lays them out with
/// MainLayout at 15 twips a pixel, runs the start-up and closing steps, and
/// tells the frames what they follow: the current run line, the selected
/// range and whether a run is going on.
class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(AppServices& services, QWidget* parent = nullptr);
    ~MainWindow() override;

    /// The start-up steps after construction; `fileArgument` is the command
    /// line's file (empty for none). Shows the window.
    void startUp(const QString& fileArgument);

    /// Places every frame for the window's size and state.
    void Form_Resize();
    MainLayout currentLayout() const { return m_layout; }

    /// The selected run line (the current row), -1 when the list is empty.
    int currentLine() const { return m_currentLine; }
    /// The selected block (Row and RowSel) for the HEX view and checksums.
    LineRange selectedRange() const { return m_range; }
    /// A run, a paused run or a single line is in progress.
    bool running() const;
    /// What the controls depend on now: the run, the document and the
    /// activity holding a line.
    ControlInputs controlInputs() const;
    /// What is enabled, as last applied.
    const ControlStates& controls() const { return m_controls; }

    /// The mode of the Functions frame, stored in "Misc"/"Umode".
    FunctionMode functionMode() const;
    void setFunctionMode(FunctionMode mode);

    AppServices& services() { return m_services; }
    ProductFrame* productFrame() const { return m_frame1; }
    RunListFrame* runListFrame() const { return m_frame2; }
    FileCommands* shell() const { return m_shell; }
    RunDriver* runDriver() const { return m_run; }
    /// The menus of the Help, Config and Export buttons.
    QMenu* helpMenu() const { return m_helpMenu; }
    QMenu* configMenu() const { return m_configMenu; }
    QMenu* exportMenu() const { return m_exportMenu; }
    ParameterPanel* parametersFrame() const { return m_frame4; }
    FunctionsFrame* functionsFrame() const { return m_frame3; }
    MonitorFrame* transmitFrame() const { return m_frame5; }
    MonitorFrame* receiveFrame() const { return m_frame6; }
    /// Port Setup, USB I/O Setup, typing, file sending, snippets and exports.
    CommsWiring* comms() const { return m_comms; }

    /// Works out what is enabled (ControlsFor) and applies it to every
    /// button, menu item and key path, and the activity's status line.
    void applyButtons();

    /// The dialogs the window opens from its logic: those behind the Config
    /// and Export menus (Port Setup also after a failed line or key), the
    /// errors list, a line's label and description. Tests hand in their own;
    /// null puts the real ones back.
    void setDialogs(WindowDialogs* dialogs);
    WindowDialogs& dialogs() const { return *m_dialogs; }

signals:
    void currentLineChanged(int line);
    void selectionChanged();
    void runStateChanged();
    void runButtonsChanged();
    /// The run list wants the HEX view refreshed (a mouse-up, a new current
    /// row, an edit); the Functions frame decides whether it shows it.
    void hexViewRefreshRequested();
    /// "Checksum" > "XOR" or "Sum" of the run list's menu.
    void checksumRequested(kv3::ChecksumKind kind);
    /// A port went away by itself or was opened again; raised inside the
    /// send that found out.
    void portPresenceChanged();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void buildMenus();
    void buildActions();
    void connectFrames();
    void placeWindow();
    void updateIndicators();
    void saveSettings();
    void followSelection();
    void documentShown();
    void listChanged();
    bool documentLocked() const;

    AppServices& m_services;
    QWidget* m_area;
    ProductFrame* m_frame1;
    RunListFrame* m_frame2;
    FunctionsFrame* m_frame3;
    ParameterPanel* m_frame4;
    MonitorFrame* m_frame5;
    MonitorFrame* m_frame6;
    FileCommands* m_shell;
    RunDriver* m_run;
    KeyCapture* m_keys;
    QMenu* m_helpMenu;
    QMenu* m_configMenu;
    QMenu* m_exportMenu;
    QAction* m_openAction = nullptr;
    QAction* m_saveAction = nullptr;
    QAction* m_saveAsAction = nullptr;
    QAction* m_undoAction = nullptr;
    QAction* m_redoAction = nullptr;
    QAction* m_portSetupAction = nullptr;
    QAction* m_usbSetupAction = nullptr;
    QAction* m_exportControllerAction = nullptr;
    QAction* m_exportTextAction = nullptr;
    MainLayout m_layout;
    ControlStates m_controls;
    QString m_activityStatus;
    int m_currentLine = -1;
    LineRange m_range;
    bool m_started = false;
    CommsWiring* m_comms = nullptr;
    CaptureController* m_capture = nullptr;
    bool m_replacing = false;
    std::unique_ptr<WindowDialogs> m_ownDialogs;
    WindowDialogs* m_dialogs = nullptr;
};

}  // namespace kv3
