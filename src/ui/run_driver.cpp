/*
 * Adapts the engine's RunController to the window. Runs, steps and single lines started from idle
 * go through enter(), which counts nesting in m_depth and signals runStateChanged when running
 * begins and again when it ends. The observer callbacks forward selection, scrolling, status text
 * and error lists to the run list view and the errors dialog. Run or Step clicked while a loop is
 * already on the stack is only passed through to the controller.
 */
#include "ui/run_driver.h"

#include "ui/app_services.h"
#include "ui/errors_dialog.h"
#include "ui/run_list_view.h"

namespace kv3 {

RunDriver::RunDriver(AppServices& services, RunListView& view, QObject* parent)
    : QObject(parent), m_services(services), m_view(view), m_controller(services.session, services.host, *this) {
    // By default errors show in a modal dialog over the run list's window, and exec() blocks until
    // it closes.
    showErrors = [this](const ErrorList& list) {
        ErrorsDialog dialog(list, m_view.window());
        dialog.exec();
    };
}

template <typename F>
void RunDriver::enter(F&& body) {
    // Example: from idle with depth 0, was is false, so the start signal fires before the body. If
    // the controller is back to Idle when depth returns to 0, the end signal fires. If it is still
    // paused, no end signal is sent here.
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
    // Refuses a second top-level loop while one is on the stack.
    if (m_depth > 0) return;
    enter([this] { m_controller.run(); });
}

void RunDriver::step() {
    // In any state other than Idle, Step is handed to the loop already running.
    if (m_controller.state() != RunState::Idle) {
        m_controller.step();
        return;
    }
    if (m_depth > 0) return;
    enter([this] { m_controller.step(); });
}

void RunDriver::pause() { m_controller.pause(); }

void RunDriver::stop() { m_controller.stop(); }

void RunDriver::runLine(int row) {
    if (m_depth > 0) return;
    enter([this, row] { m_controller.runLine(row); });
}

void RunDriver::stateChanged() { emit controlsChanged(); }

void RunDriver::refused(const std::string& reason) { emit refusedStart(QString::fromStdString(reason)); }

void RunDriver::selectRow(int row) {
    m_view.selectRow(row);
}

int RunDriver::selectedRow() const { return m_view.range().row; }

int RunDriver::topRow() const { return m_view.topRow(); }

void RunDriver::setTopRow(int row) { m_view.setTopRow(row); }

int RunDriver::visibleRowCount() const { return m_view.visibleRowCount(); }

void RunDriver::showErrorList(const ErrorList& list) {
    if (showErrors) showErrors(list);
}

void RunDriver::clearHistories() {
    // Clears both the transmit and receive histories; clearMonitorWindows does exactly this.
    m_services.monitor.tx.clear();
    m_services.monitor.rx.clear();
}

void RunDriver::clearMonitorWindows() { clearHistories(); }

void RunDriver::statusChanged(const std::string& text) { emit status(QString::fromStdString(text)); }

}  // namespace kv3
