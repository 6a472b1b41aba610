#include "comms/snippet_sender.h"

#include "comms/snippet.h"

namespace kv3 {

SnippetSender::Result SnippetSender::SendSnippet(const std::string& editForm) {
    Result result;
    const std::string bytes = SnippetBytes(editForm);
    result.byteCount = static_cast<int>(bytes.size());
    // A snippet clicked while a run holds BusyFlag would clear it at its end
    // and stop the run; its bytes would also land in the middle of the run's.
    if (m_session.BusyFlag || m_sending) {
        result.outcome = Outcome::Busy;
        return result;
    }
    m_sending = true;
    m_cancelled = false;
    const bool failedBefore = m_session.SendFailed;
    m_session.SendFailed = false;
    m_session.BusyFlag = true;
    for (char byte : bytes) {
        if (m_cancelled) break;
        m_host.sendToSection(std::string(1, byte), Section::Snippet);
        ++result.bytesSent;
    }
    m_session.BusyFlag = false;
    const bool failed = m_session.SendFailed;
    m_session.SendFailed = failedBefore || failed;
    m_sending = false;
    if (m_cancelled)
        result.outcome = Outcome::Cancelled;
    else if (failed)
        result.outcome = Outcome::Failed;
    return result;
}

void SnippetSender::cancel() {
    if (!m_sending) return;
    m_cancelled = true;
    m_session.BusyFlag = false;
    m_host.cancelSends();
}

}  // namespace kv3
