#include "engine/run_control.h"

#include <algorithm>

#include "engine/interpreter.h"

namespace kv3 {

RunController::RunController(Session& session, Host& host, RunObserver& observer)
    : m_session(session), m_host(host), m_observer(observer) {
    m_buttons.run = m_buttons.step = lineCount() > 0;
}

RunState RunController::state() const {
    if (m_stopping) return RunState::Stopping;
    if (m_inRunLine) return RunState::SingleLine;
    if (!m_inLoop) return RunState::Idle;
    return m_session.Paused ? RunState::Paused : RunState::Running;
}

void RunController::listChanged() {
    if (busy()) return;
    m_buttons.run = m_buttons.step = lineCount() > 0;
    notify();
}

void RunController::setRunningButtons() {
    m_buttons.open = m_buttons.recent = m_buttons.save = m_buttons.saveAs = false;
    m_buttons.config = m_buttons.exportButton = m_buttons.step = m_buttons.run = false;
    m_buttons.stop = m_buttons.pause = true;
    m_buttons.productTree = m_buttons.parameterSurface = false;
    notify();
}

void RunController::setIdleButtons(bool recentAlwaysOn) {
    if (m_stopping) {
        m_stopping = false;
        m_observer.statusChanged("");
    }
    m_buttons.run = m_buttons.step = true;
    m_buttons.pause = m_buttons.stop = false;
    m_buttons.config = m_buttons.open = true;
    m_buttons.recent = recentAlwaysOn || m_observer.refreshRecentFiles();
    m_buttons.save = m_buttons.saveAs = m_buttons.exportButton = true;
    m_buttons.productTree = m_buttons.runListView = m_buttons.parameterSurface = true;
    notify();
}

bool RunController::gate(const std::vector<ParamRef>& invalid) {
    if (invalid.empty()) return true;
    m_observer.showErrorList(MakeErrorList(m_session.doc.runList, invalid));
    return false;
}

void RunController::run() {
    if (!m_buttons.run) return;
    if (m_session.Paused) {
        m_buttons.pause = m_buttons.stop = true;
        m_buttons.run = m_buttons.step = false;
        m_session.Paused = false;
        notify();
        return;
    }
    if (busy() || lineCount() == 0) return;
    // The flags are recomputed first, so a label renamed or a file removed
    // since the last edit is caught before anything is sent.
    ValidateAll(m_session);
    if (!gate(InvalidParams(m_session.doc.runList))) return;
    setRunningButtons();
    m_observer.clearHistories();
    runLoop();
}

void RunController::step() {
    if (!m_buttons.step) return;
    if (m_buttons.stop) {
        m_buttons.pause = false;
        m_buttons.run = true;
        m_session.StepGate = static_cast<std::int16_t>(std::min(m_session.CurrentLine + 1, 32767));
        notify();
        return;
    }
    if (busy() || lineCount() == 0) return;
    m_buttons.stop = true;
    // Save, Save As, Config and Export stay as they are; nothing that would
    // replace the document under the run does.
    m_buttons.open = m_buttons.recent = false;
    m_session.Paused = true;
    m_observer.clearHistories();
    m_buttons.runListView = m_buttons.productTree = false;
    m_observer.clearMonitorWindows();
    notify();
    runLoop();
    m_buttons.productTree = m_buttons.runListView = m_buttons.parameterSurface = true;
    notify();
}

void RunController::pause() {
    if (!m_buttons.pause) return;
    m_buttons.pause = false;
    m_session.Paused = true;
    m_buttons.run = m_buttons.step = true;
    notify();
}

void RunController::stop() {
    if (!m_buttons.stop) return;
    m_session.BusyFlag = false;
    m_session.Paused = false;
    // The byte being sent completes; what is still queued does not follow it.
    m_host.cancelSends();
    m_buttons.pause = false;
    m_buttons.runListView = m_buttons.productTree = m_buttons.parameterSurface = true;
    m_buttons.stop = false;
    // Run and Step would be ignored until the line in progress returns (a
    // delay of up to a minute): they come back when the run has ended.
    m_buttons.run = m_buttons.step = false;
    m_stopping = true;
    notify();
    m_observer.statusChanged(kStoppingStatus);
}

void RunController::runLine(int row) {
    if (busy() || row < 0 || row >= lineCount()) return;
    ValidateLine(m_session, row);
    if (!gate(InvalidParams(m_session.doc.runList, row))) return;
    setRunningButtons();
    m_inRunLine = true;
    m_session.BusyFlag = true;
    m_session.LostRunPort.clear();
    const int next = ExecuteLine(m_session, m_host, row);
    reportLostPort();
    m_session.BusyFlag = false;
    m_session.Paused = false;
    m_inRunLine = false;
    m_observer.lineExecuted(row, next);
    setIdleButtons(true);
}

void RunController::reportLostPort() {
    if (m_session.LostRunPort.empty()) return;
    const std::string device = std::move(m_session.LostRunPort);
    m_session.LostRunPort.clear();
    m_session.BusyFlag = false;
    m_host.portLost(device);
}

void RunController::runLoop() {
    Session& s = m_session;
    const int savedTop = m_observer.topRow();
    const int savedRow = m_observer.selectedRow();
    s.KeyRing.clear();
    s.MonitorRxRing.clear();
    s.ScriptRxRing.clear();
    s.LostRunPort.clear();
    s.returnDepth = 0;
    s.ReturnStack.clear();
    s.BusyFlag = true;
    s.CurrentLine = 0;
    s.StepGate = 1;
    m_inLoop = true;
    do {
        const int line = s.CurrentLine;
        const bool inList = line >= 0 && line < lineCount();
        if (inList) m_observer.selectRow(line);
        s.CurrentLine = ExecuteLine(s, m_host, line);
        reportLostPort();
        // Stop, a failed line or a lost port: the run ends now, paused or not.
        const bool ended = !s.BusyFlag;
        if (inList) m_observer.lineExecuted(line, s.CurrentLine);
        if (s.CurrentLine >= 0 && s.CurrentLine < lineCount()) {
            const int top = m_observer.topRow();
            const int rows = m_observer.visibleRowCount();
            if (s.CurrentLine < top || s.CurrentLine >= top + rows)
                m_observer.setTopRow(std::max(0, s.CurrentLine - rows + 1));
        } else {
            s.BusyFlag = false;
        }
        s.StepGate = s.CurrentLine;
        m_host.processEvents();
        while (!ended && s.Paused && s.CurrentLine >= s.StepGate) m_host.waitForEvents(kEventSliceUs);
        reportLostPort();
    } while (s.BusyFlag);
    m_inLoop = false;
    s.Paused = false;
    setIdleButtons();
    m_observer.selectRow(savedRow);
    m_observer.setTopRow(savedTop);
}

}  // namespace kv3
