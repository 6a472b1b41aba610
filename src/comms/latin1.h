#pragma once

#include <QString>

#include <string>
#include <string_view>

namespace kv3 {

// Document texts, snippets and the wire are bytes of an 8-bit code page; Qt
// shows them one character per byte. These two are the only crossing.

/// Each byte as the character of the same code.
inline QString Latin1Text(std::string_view bytes) {
    return QString::fromLatin1(bytes.data(), static_cast<qsizetype>(bytes.size()));
}

/// Each character as one byte; a character beyond Latin-1 becomes "?".
inline std::string Latin1Bytes(const QString& text) { return text.toLatin1().toStdString(); }

}  // namespace kv3
