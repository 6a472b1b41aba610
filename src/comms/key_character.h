#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace kv3 {

/// The character a key press types, as one byte: Enter is CR (0D), Backspace
/// BS (08), Tab HT (09); Ctrl with a letter its control code (01 to 1A);
/// other keys their text when it is one printable Latin-1 character. None for
/// keys that type no character: Delete (whose text is 7F under X11), Esc,
/// arrows, function keys, modifiers.
std::optional<std::uint8_t> KeyCharacter(int qtKey, const QString& text);

}  // namespace kv3
