/*
 * Drives run control for the run list. Calls go through enter() to track nesting, and a verdict
 * watch plus an end report are added. run() and step() from idle reset the last-line markers,
 * start the watch, run the loop, then call reportEnd(). reportEnd() turns the last executed line
 * and the Stop flag into a status message, adds port errors, emits the verdict, and appends a
 * result row when a results file is set. While the watch exists, lineExecuted and selectRow feed
 * it.
 */
#include "ui/runlist/run_driver.h"

#include <QDateTime>

#include "comms/settings_store.h"
#include "ui/common/user_prompts.h"
#include "ui/runlist/run_list_view.h"
#include "ui/window/app_services.h"

namespace kv3 {

RunDriver::RunDriver(AppServices& services, RunListView& view, QObject* parent)
    : QObject(parent), m_services(services), m_view(view), m_controller(services.session, services.host, *this) {}

template <typename F>
void RunDriver::enter(F&& body) {
    const bool was = running();
    ++m_depth;
    if (!was) emit runStateChanged();
    body();
    --m_depth;
    if (m_depth == 0 && !running()) emit runStateChanged();
}

void RunDriver::run() {
    // A click on Run while paused only resumes; the loop already on the stack goes on.
    if (m_controller.state() == RunState::Paused) {
        m_controller.run();
        return;
    }
    if (m_depth > 0) return;
    // Cleared so reportEnd can tell whether any line ran this time.
    m_lastLine = m_lastNext = -1;
    m_stopClicked = false;
    // The watch starts before the loop so it sees every line from the first one.
    startWatch();
    enter([this] { m_controller.run(); });
    // Runs after the loop returns; if the loop left the controller paused, running() is still true
    // and nothing is reported.
    reportEnd();
}

void RunDriver::step() {
    if (m_controller.state() != RunState::Idle) {
        m_controller.step();
        return;
    }
    if (m_depth > 0) return;
    m_lastLine = m_lastNext = -1;
    m_stopClicked = false;
    startWatch();
    enter([this] { m_controller.step(); });
    reportEnd();
}

void RunDriver::pause() { m_controller.pause(); }

void RunDriver::stop() {
    const RunState now = m_controller.state();
    // Only a stop during an active run marks the end as stopped; a stop while idle leaves the flag
    // unchanged.
    if (now == RunState::Running || now == RunState::Paused || now == RunState::SingleLine) m_stopClicked = true;
    m_controller.stop();
}

void RunDriver::lineExecuted(int line, int next) {
    m_lastLine = line;
    m_lastNext = next;
    // In the window a verdict line does not end the run: Stop and the list
    // itself do, as they always have.
    if (m_watch) m_watch->lineExecuted(line);
}

void RunDriver::startWatch() {
    const SettingsStore& settings = m_services.settings;
    m_watch.emplace(m_services.session.doc.runList,
                    VerdictRules{settings.passLabel().toStdString(), settings.failLabel().toStdString(), 0, {}});
    m_started = std::chrono::steady_clock::now();
    m_startedFile = QString::fromStdString(m_services.session.doc.currentFilePath);
    // A positive entry picks PortTable[entry - 1], so entry 1 is the first table row; any other
    // result records "Off".
    const int entry = m_services.transport.FindPortEntry(m_services.transport.SectionPort[0]);
    m_startedPort =
        entry > 0 ? m_services.transport.PortTable[static_cast<std::size_t>(entry - 1)].device : QStringLiteral("Off");
    // Each run starts by emitting a default-constructed verdict.
    emit verdict(RunVerdict{});
}

void RunDriver::reportEnd() {
    // Nothing ran: the errors dialog or a refused start said why.
    if (m_lastLine < 0 || running()) return;
    const QString line = QString::number(m_lastLine + 1);
    QString text;
    if (m_stopClicked)
        text = QStringLiteral("Run stopped at line ") + line;
    else if (m_lastNext < 0 || m_lastNext >= static_cast<int>(m_services.session.doc.runList.size()))
        text = QStringLiteral("Run finished at line ") + line;
    else
        text = QStringLiteral("Run ended at line ") + line;
    recordVerdict(text);
}

void RunDriver::recordVerdict(const QString& endText) {
    if (!m_watch) {
        emit status(endText);
        return;
    }
    const Session& session = m_services.session;
    // A lost port is checked before a failed send, so at most one error is recorded.
    if (!session.LostRunPort.empty())
        m_watch->errored(m_lastLine, "the serial port " + session.LostRunPort + " went away");
    else if (session.SendFailed)
        m_watch->errored(m_lastLine, "a send on the Runlist's port failed");
    const RunVerdict v = m_watch->verdict();
    // Reset after reading, so later lineExecuted and selectRow calls feed nothing until the next
    // startWatch.
    m_watch.reset();
    // An Ended verdict adds nothing to the text; any other verdict appends its description after a
    // colon.
    emit status(v.kind == RunVerdict::Kind::Ended
                    ? endText
                    : endText + QStringLiteral(": ") + QString::fromStdString(DescribeVerdict(v)));
    emit verdict(v);
    const QString path = m_services.settings.resultsFile();
    // With no results file set, the status and verdict are still emitted but nothing is written.
    if (path.isEmpty()) return;
    RunResult row;
    row.time = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    row.commandFile = m_startedFile.toStdString();
    row.port = m_startedPort.toStdString();
    row.verdict = v;
    // The duration comes from the steady clock started in startWatch, so wall-clock changes do not
    // affect it; the timestamp above uses the wall clock.
    row.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
    std::string error;
    if (!AppendRunResult(path.toStdString(), row, &error))
        emit status(endText + QStringLiteral(": ") + QString::fromStdString(error));
}

void RunDriver::runLine(int row) {
    if (m_depth > 0) return;
    // A single line gets no watch and no end report; only nesting is tracked.
    enter([this, row] { m_controller.runLine(row); });
}

void RunDriver::stateChanged() { emit controlsChanged(); }

void RunDriver::refused(const std::string& reason) { emit refusedStart(QString::fromStdString(reason)); }

void RunDriver::selectRow(int row) {
    // A selection counts as a line starting only while BusyFlag is set and a watch exists.
    if (m_watch && m_services.session.BusyFlag) m_watch->lineStarting(row, 0);
    m_view.selectRow(row);
}

int RunDriver::selectedRow() const { return m_view.range().row; }

int RunDriver::topRow() const { return m_view.topRow(); }

void RunDriver::setTopRow(int row) { m_view.setTopRow(row); }

int RunDriver::visibleRowCount() const { return m_view.visibleRowCount(); }

void RunDriver::showErrorList(const ErrorList& list) {
    // Without a dialogs object the error list is not shown.
    if (m_dialogs) m_dialogs->showErrors(m_view.window(), list);
}

void RunDriver::clearHistories() {
    m_services.monitor.tx.clear();
    m_services.monitor.rx.clear();
}

void RunDriver::clearMonitorWindows() { clearHistories(); }

void RunDriver::statusChanged(const std::string& text) { emit status(QString::fromStdString(text)); }

}  // namespace kv3
