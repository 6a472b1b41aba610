/*
 * Computes the checksum of the chosen run list lines and shows it in a message box, through the
 * prompts object, with a title that matches the checksum kind.
 */
#include "ui/runlist/checksum_box.h"

#include <QString>

#include "ui/common/user_prompts.h"

namespace kv3 {

void ShowChecksum(const Document& doc, RunContext& run, Host& host, UserPrompts& prompts, QWidget* parent, int row,
                  int rowSel, ChecksumKind kind) {
    const std::uint16_t value = Checksum(doc, run, host, row, rowSel, kind);
    prompts.message(parent, QString::fromLatin1(ChecksumTitle(kind)), QString::fromStdString(FormatChecksum(value)));
}

}  // namespace kv3
