// The transport's side of the capture: starting and ending it, and what
// each sent byte is recorded with.

#include <chrono>

#include "comms/logging.h"
#include "comms/serial_transport.h"

namespace kv3 {

namespace {

std::string PortSettingsText(const PortAssignment& entry) {
    if (entry.settingsChoice == kViaTamrixChoice) return kViaTamrixCaption;
    std::string text = SettingsChoiceString(entry.settingsChoice);
    text += SettingsChoiceHandshake(entry.settingsChoice) ? " RTS/CTS" : " no handshake";
    return text + ", delay " + DelayChoiceCaption(entry.delayChoice);
}

}  // namespace

bool SerialTransport::StartCapture(const std::string& path, const CaptureOptions& options, std::string* error) {
    StopCapture();
    std::vector<CapturePort> ports;
    for (std::size_t i = 0; i < PortTable.size(); ++i) {
        const PortAssignment& entry = PortTable[i];
        if (!entry.present) continue;
        const std::string device = entry.device.toStdString();
        ports.push_back({entry.portNumber, device, PortSettingsText(entry), UsbLatencyTimerMs(device)});
    }
    m_capture = Capture::Start(path, options, std::move(ports), error);
    return m_capture != nullptr;
}

std::optional<Capture::Summary> SerialTransport::StopCapture() {
    if (!m_capture) return std::nullopt;
    // Taken out first: a message sink that runs events must not see it half gone.
    std::unique_ptr<Capture> capture = std::move(m_capture);
    return capture->stop();
}

void SerialTransport::CheckCapture() {
    if (!m_capture || !m_capture->failed()) return;
    const std::optional<Capture::Summary> summary = StopCapture();
    if (m_captureStopped)
        m_captureStopped(summary->message);
    else if (m_message)
        m_message(summary->message);
    else
        qCWarning(lcComms).noquote() << QString::fromStdString(summary->message);
}

std::string SerialTransport::captureActivity(const SendContext& context, SendKind kind, Section section) const {
    if (kind == SendKind::Key) return section == Section::Program ? "program key" : "terminal key";
    const Lease& lease = context.lease;
    const Activity activity = lease ? lease->activity : Activity::Run;
    switch (activity) {
    case Activity::Run:
    case Activity::RunLine:
        if (!lease && !m_session.BusyFlag) break;
        return "run line " + std::to_string(m_session.CurrentLine + 1);
    case Activity::Snippet: return "snippet " + lease->label;
    case Activity::FileSend: return "file " + lease->label;
    case Activity::Transfer: return lease->label.empty() ? "transfer" : "transfer " + lease->label;
    case Activity::UsbSetup: return "USB setup";
    case Activity::PortSetup: return "port setup";
    case Activity::Key: return "terminal key";
    }
    return "send";
}

void SerialTransport::captureSent(int entryIndex, const std::string& device, std::uint8_t byte,
                                  const std::string& activity, std::optional<PaceClock::time_point> due) {
    const std::int64_t now = CaptureNowNs();
    if (m_capture->failed()) {
        CheckCapture();
        return;
    }
    const PortAssignment& entry = PortTable[static_cast<std::size_t>(entryIndex)];
    const std::int64_t dueNs =
        due ? std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count() : -1;
    m_capture->sent(entry.portNumber, device, activity, byte, now, dueNs);
}

}  // namespace kv3
