#pragma once

#include <string>

#include "engine/session.h"
#include "engine/validation.h"

namespace kv3 {

/// Which controls can be used; the window applies them as they change.
///
/// `open` and `recent` are false for as long as a run holds BusyFlag or is
/// paused, whichever button started it (Run, Step or Run Line): opening a
/// file would replace the library under the line being sent. Every other
/// action that replaces the document or the library (a .kv3 file dropped on
/// the window) follows `open`. A snippet send also holds BusyFlag without a
/// run: check CanReplaceDocument as well before replacing the document.
struct RunButtons {
    bool run = false;
    bool pause = false;
    bool step = false;
    bool stop = false;
    bool open = true;
    bool recent = true;
    bool save = true;
    bool saveAs = true;
    bool config = true;
    bool exportButton = true;
    bool productTree = true;
    bool runListView = true;
    bool parameterSurface = true;

    bool operator==(const RunButtons&) const = default;
};

/// What a run shows: the window implements it, the CLI and tests may use the
/// defaults (a view of no rows that shows nothing).
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void buttonsChanged(const RunButtons&) {}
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
    /// Refills the recent-files menu; true when "Recent" may be enabled.
    virtual bool refreshRecentFiles() { return true; }
    /// A short state text for the status line: kStoppingStatus after Stop
    /// while the line in progress has not returned yet, "" once it has.
    virtual void statusChanged(const std::string& /*text*/) {}
};

/// The status while a stopped run waits for its line to return.
inline constexpr const char* kStoppingStatus = "Stopping...";

/// Stopping: Stop was clicked and the line in progress (a long delay, a send)
/// has not returned yet; Run and Step stay disabled until it has.
enum class RunState { Idle, Running, Paused, SingleLine, Stopping };

/// Whether the document or library may be replaced now (Open, Recent, a
/// dropped .kv3 file): not while BusyFlag is set (a run, a single line or a
/// snippet send) nor while a run is paused.
inline bool CanReplaceDocument(const Session& session) { return !session.BusyFlag && !session.Paused; }

/// Run, Pause, Step, Stop and Run Line over the session's run state. Each
/// operation does what a click on its enabled button does and nothing when
/// the button is disabled, so the window, the CLI and tests drive it alike.
/// Run and Step return only when the run is over; Pause, Stop and the other
/// Step and Run clicks arrive while it runs, from Host::processEvents.
class RunController {
public:
    RunController(Session& session, Host& host, RunObserver& observer);

    /// Starts a run after validating the list, or resumes a paused one.
    void run();
    /// Starts a run paused after its first line, or lets one more line run.
    void step();
    void pause();
    /// Ends the run once the line in progress returns. Until then the state
    /// is Stopping: Run, Step, Pause and Stop are disabled and the observer's
    /// status reads kStoppingStatus.
    void stop();
    /// Executes one line alone after validating it; the returned next line is not used.
    void runLine(int row);
    /// The run list changed: while idle, Run and Step follow whether it has lines.
    void listChanged();

    const RunButtons& buttons() const { return m_buttons; }
    RunState state() const;

private:
    void runLoop();
    /// The run's port went away: the run ends as after a failed line.
    void reportLostPort();
    bool gate(const std::vector<ParamRef>& invalid);
    void setRunningButtons();
    void setIdleButtons(bool recentAlwaysOn = false);
    void notify() { m_observer.buttonsChanged(m_buttons); }
    bool busy() const { return m_inLoop || m_inRunLine || m_session.BusyFlag; }
    int lineCount() const { return static_cast<int>(m_session.doc.runList.size()); }

    Session& m_session;
    Host& m_host;
    RunObserver& m_observer;
    RunButtons m_buttons;
    bool m_inLoop = false;
    bool m_inRunLine = false;
    bool m_stopping = false;
};

}  // namespace kv3
