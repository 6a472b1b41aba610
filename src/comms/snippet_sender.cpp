/*
 * Sends a snippet's bytes one at a time on the Snippet Section while holding its line, keeps the
 * lease while sending so cancel() can end a wait, and turns the result into the status text shown
 * afterwards.
 */
#include "comms/snippet_sender.h"

#include "comms/file_send.h"
#include "comms/snippet.h"

namespace kv3 {

SnippetSender::Result SnippetSender::SendSnippet(const std::string& editForm, const std::string& name) {
    Result result;
    // Worked out first, so even a Busy result reports how many bytes the snippet stands for.
    const std::string bytes = SnippetBytes(editForm);
    result.byteCount = static_cast<int>(bytes.size());
    // A send already in progress from this sender refuses a second one.
    if (m_lease) {
        result.outcome = Outcome::Busy;
        result.error = DescribeLease(*m_lease);
        return result;
    }
    HeldLine line(m_host, Activity::Snippet, Section::Snippet, name);
    if (!line) {
        result.outcome = Outcome::Busy;
        result.error = line.refusal();
        return result;
    }
    m_lease = line.lease();
    for (char byte : bytes) {
        if (!SendHeld(m_run, m_host, *line.lease(), std::string(1, byte), Section::Snippet)) break;
        ++result.bytesSent;
    }
    m_lease.reset();
    // Counts are compared first, so a send that delivered every byte is Sent even if cancelled
    // then, and an empty snippet is Sent.
    if (result.bytesSent == result.byteCount) {
        result.outcome = Outcome::Sent;
    } else if (line->cancelled) {
        result.outcome = Outcome::Cancelled;
    } else {
        result.outcome = Outcome::Failed;
        result.error = line->endReason;
    }
    return result;
}

void SnippetSender::cancel() {
    if (m_lease) m_host.cancelLease(m_lease);
}

std::string SnippetEndText(const SnippetSender::Result& result, const std::string& name) {
    const std::string what = name.empty() ? std::string("Snippet") : "Snippet \"" + name + "\"";
    const std::string counts = GroupedNumber(result.bytesSent) + " of " + GroupedNumber(result.byteCount) + " bytes";
    switch (result.outcome) {
    case SnippetSender::Outcome::Cancelled: return what + " cancelled after " + counts;
    case SnippetSender::Outcome::Failed:
        return what + " stopped after " + counts + (result.error.empty() ? std::string() : ": " + result.error);
    case SnippetSender::Outcome::Busy: return what + " not sent: " + result.error;
    case SnippetSender::Outcome::Sent: break;
    }
    return {};
}

}  // namespace kv3
