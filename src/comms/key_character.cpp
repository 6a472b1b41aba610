/*
 * Turns a key press into the single byte it types, or into none.
 */
#include "comms/key_character.h"

#include <Qt>

namespace kv3 {

std::optional<std::uint8_t> KeyCharacter(int qtKey, const QString& text) {
    if (qtKey == Qt::Key_Return || qtKey == Qt::Key_Enter) return 0x0D;
    if (qtKey == Qt::Key_Backspace) return 0x08;
    if (qtKey == Qt::Key_Tab) return 0x09;
    // Delete and Esc are refused before their text is looked at, since that text can be a control
    // byte.
    if (qtKey == Qt::Key_Delete || qtKey == Qt::Key_Escape || text.size() != 1) return std::nullopt;
    const char16_t c = text[0].unicode();
    // Accepted bytes are 20–7E, A0–FF, or 01–1A (Ctrl with a letter); 00, 1B–1F, 7F and 80–9F are
    // refused.
    const bool printable = (c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF);
    const bool ctrlLetter = c >= 0x01 && c <= 0x1A;
    if (!printable && !ctrlLetter) return std::nullopt;
    return static_cast<std::uint8_t>(c);
}

}  // namespace kv3
