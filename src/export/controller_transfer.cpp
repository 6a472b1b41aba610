#include "export/controller_transfer.h"

#include <string_view>

namespace kv3 {

namespace {

// Waits at least `ms` milliseconds: the tick is whole milliseconds, so one
// more tick than asked makes sure a partly elapsed first tick never shortens
// the pause the controller is promised.
void WaitMs(Host& host, int ms) { host.processEventsUntil(host.tickUs() + (static_cast<std::int64_t>(ms) + 1) * 1000); }

void SendByte(Host& host, char byte) { host.sendToSection(std::string(1, byte), Section::Runlist); }

class EchoSuppression {
public:
    explicit EchoSuppression(Session& session) : m_session(session) { m_session.EchoSuppressed = true; }
    ~EchoSuppression() { m_session.EchoSuppressed = false; }
    EchoSuppression(const EchoSuppression&) = delete;
    EchoSuppression& operator=(const EchoSuppression&) = delete;

private:
    Session& m_session;
};

}  // namespace

void TransferProgram(Session& session, Host& host, const std::string& program, const TransferProgress& progress) {
    const int length = static_cast<int>(program.size());
    if (progress) progress(0, length);
    const EchoSuppression quiet(session);
    for (char c : std::string_view(kControllerAnnouncement)) SendByte(host, c);
    WaitMs(host, kAnnouncementPauseMs);
    SendByte(host, static_cast<char>((length >> 8) & 0xFF));
    SendByte(host, static_cast<char>(length & 0xFF));
    for (int i = 0; i < length; ++i) {
        SendByte(host, program[static_cast<std::size_t>(i)]);
        WaitMs(host, kProgramBytePauseMs);
        if (progress) progress(i + 1, length);
    }
}

CompileResult ExportToController(Session& session, Host& host, const TransferProgress& progress) {
    CompileResult result = CompileProgram(session, kControllerLimit);
    if (!result.ok()) {
        host.showMessage(result.message());
        return result;
    }
    TransferProgram(session, host, result.program, progress);
    return result;
}

}  // namespace kv3
