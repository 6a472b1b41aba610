#pragma once

#include <string>

#include "engine/session.h"
#include "engine/validation.h"

namespace kv3 {

/// What a run shows: the window implements it, the CLI and tests may use the
/// defaults (a view of no rows that shows nothing).
class RunObserver {
public:
    virtual ~RunObserver() = default;
    /// The run's state (RunController::state) changed: the window works out
    /// again what is enabled.
    virtual void stateChanged() {}
    /// Run, Step or Run Line could not start because another activity holds
    /// the Runlist's line: `reason` says which and how to end it.
    virtual void refused(const std::string& /*reason*/) {}
    /// Highlights a row of the run list view (the line about to execute, and at
    /// the end of a run the row that was selected before it).
    virtual void selectRow(int /*row*/) {}
    virtual int selectedRow() const { return 0; }
    /// The first visible row and how many whole rows the view shows.
    virtual int topRow() const { return 0; }
    virtual void setTopRow(int /*row*/) {}
    virtual int visibleRowCount() const { return 0; }
    /// A line has executed; `next` is the line the run goes on with.
    virtual void lineExecuted(int /*line*/, int /*next*/) {}
    /// Invalid parameters stopped a Run or Run Line: show the errors dialog.
    virtual void showErrorList(const ErrorList&) {}
    /// Empties the transmit and receive histories and shows the empty transmit history.
    virtual void clearHistories() {}
    /// Empties the transmit and receive windows (a run started by Step).
    virtual void clearMonitorWindows() {}
    /// A short state text for the status line: kStoppingStatus after Stop
    /// while the line in progress has not returned yet, "" once it has.
    virtual void statusChanged(const std::string& /*text*/) {}
};

/// The status while a stopped run waits for its line to return.
inline constexpr const char* kStoppingStatus = "Stopping...";

/// Stopping: Stop was clicked and the line in progress (a long delay, a send)
/// has not returned yet; Run and Step stay disabled until it has.
enum class RunState { Idle, Running, Paused, SingleLine, Stopping };

/// Run, Pause, Step, Stop and Run Line over the session's run state. Each
/// operation does what a click on its button does when the run's state
/// allows it, and nothing otherwise, so the window, the CLI and tests drive
/// it alike (which buttons the window enables is the window's business).
/// Run and Step return only when the run is over; Pause, Stop and the other
/// Step and Run clicks arrive while it runs, from Host::processEvents. A run
/// holds a lease on the Runlist's line from its start to its end.
class RunController {
public:
    RunController(Session& session, Host& host, RunObserver& observer);

    /// Starts a run after validating the list, or resumes a paused one.
    void run();
    /// Starts a run paused after its first line, or lets one more line run.
    void step();
    void pause();
    /// Ends the run once the line in progress returns. Until then the state
    /// is Stopping, where Run, Step, Pause and Stop do nothing, and the
    /// observer's status reads kStoppingStatus.
    void stop();
    /// Executes one line alone after validating it; the returned next line is not used.
    void runLine(int row);

    RunState state() const;
    /// The run going (or paused) was started by Step.
    bool startedByStep() const { return m_inLoop && m_startedByStep; }
    /// The run's lease on the Runlist's line; null while idle.
    const Lease& lease() const { return m_lease; }

private:
    void runLoop();
    /// The run's port went away: the run ends as after a failed line.
    void reportLostPort();
    bool gate(const std::vector<ParamRef>& invalid);
    /// Takes the Runlist's line; false (and the observer told why) when
    /// another activity holds it.
    bool takeLine(Activity activity);
    void giveLineBack();
    void ended();
    void notify() { m_observer.stateChanged(); }
    bool busy() const { return m_inLoop || m_inRunLine || m_session.BusyFlag; }
    int lineCount() const { return static_cast<int>(m_session.doc.runList.size()); }

    Session& m_session;
    Host& m_host;
    RunObserver& m_observer;
    Lease m_lease;
    bool m_inLoop = false;
    bool m_inRunLine = false;
    bool m_stopping = false;
    bool m_startedByStep = false;
};

}  // namespace kv3
