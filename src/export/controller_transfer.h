#pragma once

#include <functional>
#include <string>

#include "engine/session.h"
#include "export/program_compiler.h"

namespace kv3 {

/// The announcement that puts the controller into its loading state.
inline constexpr const char* kControllerAnnouncement = "StartDemoB";
/// Silence after the announcement, and after every program byte.
inline constexpr int kAnnouncementPauseMs = 150;
inline constexpr int kProgramBytePauseMs = 10;

/// Progress of a transfer: `value` program bytes of `maximum` sent.
using TransferProgress = std::function<void(int value, int maximum)>;

/// Sends a compiled program on the Runlist Section: the announcement, a
/// pause, the length high byte first, then every program byte followed by a
/// pause. One byte per call, as an idle SendToSection sends only one; every
/// pause processes events. EchoSuppressed is set for the whole transfer so
/// the transmit monitor shows none of it. Progress goes from 0 to the
/// program's length. Failures of the port only set SendFailed.
void TransferProgram(Session& session, Host& host, const std::string& program, const TransferProgress& progress = {});

/// "To Zeldor": compiles with the controller's limit and, when that works,
/// transfers the program. Too much data or a refusal is shown through the
/// host and nothing is sent.
CompileResult ExportToController(Session& session, Host& host, const TransferProgress& progress = {});

}  // namespace kv3
