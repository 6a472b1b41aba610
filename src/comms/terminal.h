#pragma once

#include <QString>

#include <cstdint>
#include <optional>
#include <string>

#include "comms/function_mode.h"
#include "comms/key_character.h"
#include "engine/session.h"

namespace kv3 {

class FileSender;
class SendPaths;

/// What was typed in Terminal and Program mode, one character per key.
struct TerminalBuffers {
    std::string TerminalBuffer;
    std::string ProgramBuffer;

    /// The buffer of Terminal or Program mode; nullptr for the other modes.
    std::string* bufferOf(FunctionMode mode);
    /// The notes-box menu "Clear" in Terminal or Program mode.
    void clear(FunctionMode mode);
};

/// Main window key press, seen before any control: while a run (or a snippet
/// send) holds BusyFlag the key goes into the KeyRing and is swallowed
/// (true). Otherwise nothing happens and the key goes on to the controls.
bool CaptureKey(const RunContext& run, ReceiveRings& rings, std::uint8_t code);

enum class KeySendResult {
    NotSent,  ///< the mode does not send keys
    Sent,
    Dropped,  ///< the line is not taking bytes: show kKeyDroppedStatus
    Failed,   ///< no port for the Section or the port failed: offer the port setup
    Refused,  ///< another activity holds the line: neither sent nor shown
};

/// The status text for a key the line did not take.
inline constexpr const char* kKeyDroppedStatus =
    "Key not sent: the port is not taking bytes (flow control or a stalled line)";

/// Notes-box key press (no run in progress): in Terminal and Program mode the
/// character goes out on that Section under a lease of its own (Host::sendKey:
/// it never waits longer than the line needs for a byte) and is added to its
/// buffer. A key whose line another activity holds (a transfer, a file send)
/// is refused, `refusal` saying what holds it; a refused, dropped or failed key
/// is not added (the buffer holds only what went out). A failed key sets
/// SendFailed; one pending from before is kept.
KeySendResult NotesKeyPress(RunContext& run, Host& host, TerminalBuffers& buffers, FunctionMode mode,
                            std::uint8_t character, std::string* refusal = nullptr);

/// Main window key down: F1 sends the mode's last file when no file send is
/// under way (Terminal, Snippet and Program mode only); Esc cancels a file
/// send in progress and nothing else (FileSender::cancel). True when the key
/// was one of them.
bool FileKeyDown(int qtKey, FunctionMode mode, FileSender& sender, const SendPaths& paths);

/// A file chosen in the Send File dialog: remembered (name, path and setting)
/// and sent on the mode's Section. False in modes that send no files.
bool SendChosenFile(FunctionMode mode, const std::string& path, FileSender& sender, SendPaths& paths);

/// A file dropped on "Send File" or the notes box: sent on the mode's
/// Section, then its path becomes the mode's last file (the name and the
/// setting stay). Drops in modes that send no files do nothing (false).
bool SendDroppedFile(FunctionMode mode, const std::string& path, FileSender& sender, SendPaths& paths);

}  // namespace kv3
