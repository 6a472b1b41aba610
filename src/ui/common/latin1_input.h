#pragma once

#include <QString>

class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace kv3 {

/// The characters of `text` that a byte string cannot carry (codes above
/// 255), each once, in the order they come.
QString NonLatin1Characters(const QString& text);

/// What the user is told when such characters are refused.
QString Latin1RefusedHint(const QString& refused);

/// Shows the hint as a tooltip under `widget`.
void ShowLatin1Hint(QWidget* widget, const QString& refused);

/// Refuses, at input, what the box could not store or send as bytes: a
/// keystroke, a paste or a drop holding a character above code 255 does not
/// go in, and the hint shows under the box. Text set by the program is not
/// checked.
void RefuseNonLatin1(QLineEdit* box);
void RefuseNonLatin1(QPlainTextEdit* box);

}  // namespace kv3
