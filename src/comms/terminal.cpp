/*
 * Keys and file sends for the Terminal and Program notes boxes. The TerminalBuffers record only
 * the characters that actually went out, and NotesKeyPress sends each key under its own HeldLine
 * lease. Main-window keys are first offered to CaptureKey, which swallows them while a run is
 * busy, and then to FileKeyDown. The file-send helpers map the mode to its Section and record
 * paths in SendPaths.
 */
#include "comms/terminal.h"

#include "comms/file_send.h"
#include "comms/file_send_paths.h"

namespace kv3 {

// The returned pointer refers to a member of this struct; nullptr tells clear and NotesKeyPress
// that there is nothing to do.
std::string* TerminalBuffers::bufferOf(FunctionMode mode) {
    if (mode == FunctionMode::Terminal) return &TerminalBuffer;
    if (mode == FunctionMode::Program) return &ProgramBuffer;
    return nullptr;
}

void TerminalBuffers::clear(FunctionMode mode) {
    if (std::string* buffer = bufferOf(mode)) buffer->clear();
}

// Returns false without touching the ring when no run is busy, so the caller passes the key on.
bool CaptureKey(const RunContext& run, ReceiveRings& rings, std::uint8_t code) {
    if (!run.BusyFlag) return false;
    rings.KeyRing.put(code);
    return true;
}

KeySendResult NotesKeyPress(RunContext& run, Host& host, TerminalBuffers& buffers, FunctionMode mode,
                            std::uint8_t character, std::string* refusal) {
    std::string* buffer = buffers.bufferOf(mode);
    if (!buffer) return KeySendResult::NotSent;
    const Section section = mode == FunctionMode::Terminal ? Section::Terminal : Section::Program;
    // The lease evaluates false when another activity holds the line; its refusal text names that
    // holder.
    HeldLine line(host, Activity::Key, section, {});
    if (!line) {
        if (refusal) *refusal = line.refusal();
        return KeySendResult::Refused;
    }
    // SendFailed is cleared before the send so that only a failure reported during it counts. The
    // earlier value is OR-ed back in afterwards: with failedBefore true and a good key, the flag
    // stays true and the result is Sent.
    const bool failedBefore = run.SendFailed;
    run.SendFailed = false;
    const KeyOutcome outcome = host.sendKey(character, section);
    const bool failed = outcome == KeyOutcome::Failed || run.SendFailed;
    run.SendFailed = failedBefore || failed;
    // Dropped is returned before failure is checked, but a failure seen during the call is still
    // recorded in SendFailed.
    if (outcome == KeyOutcome::Dropped) return KeySendResult::Dropped;
    // The buffer, like the box, holds only what went out.
    if (failed) return KeySendResult::Failed;
    buffer->push_back(static_cast<char>(character));
    return KeySendResult::Sent;
}

// Esc reports true even with no send under way. F1 reports true even in a mode with no Section or
// while a send runs.
bool FileKeyDown(int qtKey, FunctionMode mode, FileSender& sender, const SendPaths& paths) {
    if (qtKey == Qt::Key_Escape) {
        sender.cancel();
        return true;
    }
    if (qtKey != Qt::Key_F1) return false;
    const std::optional<Section> section = SectionOfMode(mode);
    if (section && !sender.sending()) sender.SendFile(paths.LastSendPath(mode), *section);
    return true;
}

bool SendChosenFile(FunctionMode mode, const std::string& path, FileSender& sender, SendPaths& paths) {
    const std::optional<Section> section = SectionOfMode(mode);
    if (!section) return false;
    // The path is recorded before sending here, whereas a dropped file is recorded only after
    // SendFile returns.
    paths.chosen(mode, path);
    sender.SendFile(path, *section);
    return true;
}

bool SendDroppedFile(FunctionMode mode, const std::string& path, FileSender& sender, SendPaths& paths) {
    const std::optional<Section> section = SectionOfMode(mode);
    if (!section) return false;
    sender.SendFile(path, *section);
    paths.dropped(mode, path);
    return true;
}

}  // namespace kv3
