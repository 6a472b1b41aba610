#pragma once

#include <string>

class QObject;
class QTextDocument;
class QTextEdit;

namespace kv3 {

/// The bullet indent of rendered notes: 150 twips.
inline constexpr int kNotesBulletIndentPx = 10;

/// Formats notes written in the "~" markup: ~U/~u underline, ~I/~i italic,
/// ~B/~b bold, ~1..~9 sizes 8, 10, 12, 20, 32, 48, 56, 64, 72 points,
/// ~l ~r ~g ~e ~m ~w black, red, green, blue, magenta, white, ~t a tab, ~z a
/// bulleted paragraph; any other "~x" pair is dropped. CR ends a paragraph
/// (the bullet stops there) and swallows the LF after it; an LF on its own
/// breaks the line inside the paragraph. Text bytes are Latin-1.
/// Returns a new document owned by `parent`; the formatting starts at 8
/// points, regular, black.
QTextDocument* NotesDocument(const std::string& text, QObject* parent);

/// Replaces the box's content with the rendered notes in one step (the box
/// never shows a half-built text) and puts the caret at the start.
void RenderNotesMarkup(QTextEdit& box, const std::string& text);

}  // namespace kv3
