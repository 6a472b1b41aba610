#pragma once

#include <QObject>

#include <chrono>
#include <optional>

#include "engine/run_control.h"
#include "engine/verdict.h"

namespace kv3 {

class AppServices;
class RunListView;
class WindowDialogs;

/// The window's side of run control: owns the engine's RunController, tells
/// the window when the run's state changes, moves the run list's selection
/// with the executed line and restores it afterwards.
class RunDriver : public QObject, public RunObserver {
    Q_OBJECT
public:
    RunDriver(AppServices& services, RunListView& view, QObject* parent = nullptr);

    void run();
    void step();
    void pause();
    void stop();
    void runLine(int row);
    /// A run, a paused run or a single line is in progress (the loop is on the stack).
    bool running() const { return m_depth > 0 || m_controller.state() != RunState::Idle; }
    RunState state() const { return m_controller.state(); }
    bool startedByStep() const { return m_controller.startedByStep(); }
    RunController& controller() { return m_controller; }

    /// Where the errors dialog comes from (the window's).
    void setDialogs(WindowDialogs* dialogs) { m_dialogs = dialogs; }
    // RunObserver
    void stateChanged() override;
    void refused(const std::string& reason) override;
    void selectRow(int row) override;
    int selectedRow() const override;
    int topRow() const override;
    void setTopRow(int row) override;
    int visibleRowCount() const override;
    void showErrorList(const ErrorList& list) override;
    void clearHistories() override;
    void clearMonitorWindows() override;
    void statusChanged(const std::string& text) override;
    void lineExecuted(int line, int next) override;

signals:
    /// Running started or ended.
    void runStateChanged();
    /// The run's state changed in any way (paused, went on, stopping): what
    /// the window enables may change.
    void controlsChanged();
    /// The standing run status ("Stopping..."), "" to clear it.
    void status(const QString& text);
    /// Run, Step or Run Line did not start: another activity holds the line.
    void refusedStart(const QString& reason);
    /// A run ended with a verdict its list stated (a PASS or FAIL line) or
    /// with an error; Ended when it ended without one. Also raised with
    /// Ended as a new run starts, so the last verdict does not linger.
    void verdict(const kv3::RunVerdict& verdict);

private:
    template <typename F>
    void enter(F&& body);
    /// "Run finished at line N" and its kin, once a run's loop has returned.
    void reportEnd();
    void startWatch();
    /// The verdict of the run that just ended, shown and, when the settings
    /// name a results file, appended to it.
    void recordVerdict(const QString& endText);

    AppServices& m_services;
    RunListView& m_view;
    RunController m_controller;
    int m_depth = 0;
    // The last line a run executed (-1: none yet) and where it went on.
    int m_lastLine = -1;
    int m_lastNext = -1;
    bool m_stopClicked = false;
    WindowDialogs* m_dialogs = nullptr;
    std::optional<VerdictWatch> m_watch;
    std::chrono::steady_clock::time_point m_started{};
    QString m_startedFile;
    QString m_startedPort;
};

}  // namespace kv3
