#pragma once

#include <QObject>

#include <functional>

#include "engine/run_control.h"

namespace kv3 {

class AppServices;
class RunListView;

/// The window's side of run control: owns the engine's RunController, shows
/// its button states, moves the run list's selection with the executed line
/// and restores it afterwards.
class RunDriver : public QObject, public RunObserver {
    Q_OBJECT
public:
    RunDriver(AppServices& services, RunListView& view, QObject* parent = nullptr);

    void run();
    void step();
    void pause();
    void stop();
    void runLine(int row);
    /// The run list changed while idle: Run and Step follow whether it has lines.
    void listChanged();

    /// A run, a paused run or a single line is in progress (the loop is on the stack).
    bool running() const { return m_depth > 0 || m_controller.state() != RunState::Idle; }
    /// The buttons as the window shows them.
    const RunButtons& buttons() const { return m_shown; }
    RunController& controller() { return m_controller; }

    /// Shows the errors dialog; tests replace it.
    std::function<void(const ErrorList&)> showErrors;
    /// Refills the recent-files menu; true when "Recent" may be enabled.
    std::function<bool()> recentFiles;

    // RunObserver
    void buttonsChanged(const RunButtons& buttons) override;
    void selectRow(int row) override;
    int selectedRow() const override;
    int topRow() const override;
    void setTopRow(int row) override;
    int visibleRowCount() const override;
    void showErrorList(const ErrorList& list) override;
    void clearHistories() override;
    void clearMonitorWindows() override;
    bool refreshRecentFiles() override;
    void statusChanged(const std::string& text) override;
    void lineExecuted(int line, int next) override;

signals:
    void buttonsApplied(const kv3::RunButtons& buttons);
    /// Running started or ended.
    void runStateChanged();
    void status(const QString& text);

private:
    template <typename F>
    void enter(F&& body);
    void apply();
    /// "Run finished at line N" and its kin, once a run's loop has returned.
    void reportEnd();

    AppServices& m_services;
    RunListView& m_view;
    RunController m_controller;
    RunButtons m_shown;
    int m_depth = 0;
    // The last line a run executed (-1: none yet) and where it went on.
    int m_lastLine = -1;
    int m_lastNext = -1;
    bool m_stopClicked = false;
};

}  // namespace kv3
