/*
 * Routes SIGINT, SIGTERM and SIGHUP into the Qt event loop through a non-blocking pipe. The signal
 * handler writes the signal number as one byte, and a QSocketNotifier on the read end wakes the
 * loop, which drains the pipe, records the first signal and calls the current handler once. The
 * pipe and the saved actions sit at file scope, shared by every watcher, and the destructor puts
 * the saved actions back before it closes the pipe.
 */
#include "cli/cli_interrupt.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <csignal>

namespace kv3::cli {

namespace {

constexpr std::array<int, 3> kSignals{SIGINT, SIGTERM, SIGHUP};

int g_pipe[2] = {-1, -1};
std::array<struct sigaction, kSignals.size()> g_previous{};

void OnSignal(int signo) {
    // The signal itself is the byte: the watcher reads which one came.
    const auto byte = static_cast<char>(signo);
    // write is among the few calls a signal handler may make; if the non-blocking pipe is full the
    // byte is dropped, which does no harm since only the first signal is kept.
    [[maybe_unused]] const auto n = ::write(g_pipe[1], &byte, 1);
}

}  // namespace

InterruptWatcher::InterruptWatcher(std::function<void()> onInterrupt) : m_onInterrupt(std::move(onInterrupt)) {
    // With no pipe, nothing is installed, and the destructor sees g_pipe[0] still negative and
    // does nothing.
    if (::pipe(g_pipe) != 0) return;
    ::fcntl(g_pipe[0], F_SETFL, O_NONBLOCK);
    ::fcntl(g_pipe[1], F_SETFL, O_NONBLOCK);
    m_notifier = std::make_unique<QSocketNotifier>(g_pipe[0], QSocketNotifier::Read);
    QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] {
        char buf[16];
        int first = 0;
        // Reads until the pipe is empty, so one wakeup clears every queued byte; only the first
        // byte read is kept.
        for (ssize_t n = 0; (n = ::read(g_pipe[0], buf, sizeof buf)) > 0;)
            if (first == 0) first = buf[0];
        // Once a signal is recorded, later ones are ignored; a zero first means no byte was read.
        if (m_signal != 0 || first == 0) return;
        m_signal = first;
        if (m_onInterrupt) m_onInterrupt();
    });
    for (std::size_t i = 0; i < kSignals.size(); ++i) {
        struct sigaction sa {};
        sa.sa_handler = OnSignal;
        sigemptyset(&sa.sa_mask);
        // The same signal again gets the default action: a stuck program can
        // still be ended.
        sa.sa_flags = SA_RESETHAND;
        ::sigaction(kSignals[i], &sa, &g_previous[i]);
    }
}

InterruptWatcher::~InterruptWatcher() {
    if (g_pipe[0] < 0) return;
    // The saved actions come back before the pipe closes, so no handler of this file writes to a
    // closed descriptor.
    for (std::size_t i = 0; i < kSignals.size(); ++i) ::sigaction(kSignals[i], &g_previous[i], nullptr);
    m_notifier.reset();
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

std::string InterruptWatcher::signalName() const {
    switch (m_signal) {
    case SIGINT: return "Ctrl-C";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    default: return "signal " + std::to_string(m_signal);
    }
}

}  // namespace kv3::cli
