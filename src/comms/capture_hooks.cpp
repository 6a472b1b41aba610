// The transport's side of the capture: starting and ending it, and what
// each sent byte is recorded with.

#include <chrono>

#include "comms/logging.h"
#include "comms/send_job.h"
#include "comms/serial_transport.h"

namespace kv3 {

namespace {

// The Tamrix choice is returned as its caption alone. Every other choice gives the settings
// string, then " RTS/CTS" or " no handshake", then ", delay " and the delay caption.
std::string PortSettingsText(const PortAssignment& entry) {
    if (entry.settingsChoice == kViaTamrixChoice) return kViaTamrixCaption;
    std::string text = SettingsChoiceString(entry.settingsChoice);
    text += SettingsChoiceHandshake(entry.settingsChoice) ? " RTS/CTS" : " no handshake";
    return text + ", delay " + DelayChoiceCaption(entry.delayChoice);
}

}  // namespace

// Any running capture is stopped first. Every present port is then listed with its settings text
// and USB latency timer, and the capture is built outside the mutex. On failure m_capture is left
// null and false is returned.
bool SerialTransport::StartCapture(const std::string& path, const CaptureOptions& options, std::string* error) {
    StopCapture();
    std::vector<CapturePort> ports;
    for (std::size_t i = 0; i < PortTable.size(); ++i) {
        const PortAssignment& entry = PortTable[i];
        if (!entry.present) continue;
        const std::string device = entry.device.toStdString();
        ports.push_back({entry.portNumber, device, PortSettingsText(entry), UsbLatencyTimerMs(device)});
    }
    std::shared_ptr<Capture> capture = Capture::Start(path, options, std::move(ports), error);
    const std::lock_guard lock(m_captureMutex);
    m_capture = std::move(capture);
    return m_capture != nullptr;
}

// Returns a shared copy under the mutex, so the caller keeps the capture alive even if StopCapture
// clears the member meanwhile.
std::shared_ptr<Capture> SerialTransport::captureRef() const {
    const std::lock_guard lock(m_captureMutex);
    return m_capture;
}

std::optional<Capture::Summary> SerialTransport::StopCapture() {
    // Taken out first: a message sink that runs events must not see it half
    // gone. The line thread may still hold it for a moment; once stopped it
    // records nothing more.
    std::shared_ptr<Capture> capture;
    {
        const std::lock_guard lock(m_captureMutex);
        capture = std::move(m_capture);
    }
    if (!capture) return std::nullopt;
    return capture->stop();
}

// For a failed capture, stops it and passes the summary message to the capture-stopped callback if
// set, else to the message callback, else to the log.
void SerialTransport::CheckCapture() {
    if (const std::shared_ptr<Capture> capture = captureRef(); !capture || !capture->failed()) return;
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
        // With no lease and no busy session this falls to the final "send".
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

// The due time point becomes nanoseconds since the pace clock's epoch; with no deadline it is -1,
// the value the chunker treats as unpaced.
void SerialTransport::captureSent(const SendJob& job, std::uint8_t byte, std::int64_t handedNs,
                                  std::optional<PaceClock::time_point> due) {
    const std::shared_ptr<Capture> capture = captureRef();
    // A failed capture is ended by the window's thread, which tells the user.
    if (!capture || capture->failed()) return;
    const std::int64_t dueNs =
        due ? std::chrono::duration_cast<std::chrono::nanoseconds>(due->time_since_epoch()).count() : -1;
    capture->sent(job.portNumber, job.device, job.activity, byte, handedNs, dueNs);
}

}  // namespace kv3
