#pragma once

#include "engine/hex_view.h"

class QWidget;

namespace kv3 {

class UserPrompts;

/// The run list menu's "Checksum" > "XOR" / "Sum": the checksum of the device
/// lines from `row` to `rowSel` (either order) in a message box titled
/// "Xor Checksum" or "Sum Checksum" ("005Bh"). Nothing is sent and the run
/// list is not changed.
void ShowChecksum(const Document& doc, RunContext& run, Host& host, UserPrompts& prompts, QWidget* parent, int row,
                  int rowSel, ChecksumKind kind);

}  // namespace kv3
