#include "comms/qt_host.h"

#include <QCoreApplication>

#include <chrono>
#include <iostream>

#include "comms/monitor_history.h"
#include "comms/serial_transport.h"

namespace kv3 {

QtHost::QtHost(Session& session, SerialTransport& transport) : m_session(session), m_transport(transport) {}

void QtHost::sendToSection(const std::string& bytes, Section section) { m_transport.SendToSection(bytes, section); }

void QtHost::processEvents() { QCoreApplication::processEvents(); }

std::int64_t QtHost::tickMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void QtHost::showMessage(const std::string& text) {
    if (messageHandler)
        messageHandler(text);
    else
        std::cerr << text << '\n';
}

void QtHost::lineFailed() {
    if (lineFailedHandler) lineFailedHandler();
}

MonitorTimer::MonitorTimer(Session& session, MonitorModel& monitor, SerialTransport* transport, QObject* parent)
    : QObject(parent), m_session(session), m_monitor(monitor), m_transport(transport) {
    m_timer.setInterval(20);
    connect(&m_timer, &QTimer::timeout, this, &MonitorTimer::tick);
}

void MonitorTimer::tick() {
    if (m_transport) m_transport->PollLineErrors();
    m_monitor.DrainReceiveRing(m_session);
}

}  // namespace kv3
