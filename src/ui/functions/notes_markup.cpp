/*
 * Renders text written in the "~" markup as a QTextDocument. NotesDocument scans the bytes and
 * hands each to NotesWriter: a CR starts a paragraph, a "~x" pair is a code, and any other byte is
 * a character. NotesWriter gathers characters into m_run and inserts them as one run in the
 * current format. It inserts this run whenever the format changes, a paragraph or bullet begins,
 * or finish is called, so finish must come last. RenderNotesMarkup builds the whole document first
 * and only then puts it into the box.
 */
#include "ui/functions/notes_markup.h"

#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextEdit>
#include <QTextList>

namespace kv3 {

namespace {

/// Inserts text in runs of one format instead of a character at a time.
class NotesWriter {
public:
    // The cursor starts at the document's beginning. The starting format matches the 8-point
    // default font.
    explicit NotesWriter(QTextDocument& doc) : m_cursor(&doc) {
        m_format.setFontPointSize(8);
        m_format.setFontWeight(QFont::Normal);
        m_format.setFontItalic(false);
        m_format.setFontUnderline(false);
        m_format.setForeground(QColor(0, 0, 0));
    }

    void character(QChar c) { m_run += c; }

    // A letter with no case here, '0' among them, changes nothing, yet the caller still drops both
    // characters.
    void code(char letter) {
        switch (letter) {
        case 'U': setFormat([](QTextCharFormat& f) { f.setFontUnderline(true); }); break;
        case 'u': setFormat([](QTextCharFormat& f) { f.setFontUnderline(false); }); break;
        case 'I': setFormat([](QTextCharFormat& f) { f.setFontItalic(true); }); break;
        case 'i': setFormat([](QTextCharFormat& f) { f.setFontItalic(false); }); break;
        case 'B': setFormat([](QTextCharFormat& f) { f.setFontWeight(QFont::Bold); }); break;
        case 'b': setFormat([](QTextCharFormat& f) { f.setFontWeight(QFont::Normal); }); break;
        case 'l': colour(0, 0, 0); break;
        case 'r': colour(255, 0, 0); break;
        case 'g': colour(0, 255, 0); break;
        case 'e': colour(0, 0, 255); break;
        case 'm': colour(255, 0, 255); break;
        case 'w': colour(255, 255, 255); break;
        case 't': m_run += QLatin1Char('\t'); break;
        case 'z': bullet(); break;
        default:
            if (letter >= '1' && letter <= '9') {
                static constexpr int kSizes[] = {8, 10, 12, 20, 32, 48, 56, 64, 72};
                // The digit indexes the table from '1': '1' is 8 points and '4' is 20.
                const int size = kSizes[letter - '1'];
                setFormat([size](QTextCharFormat& f) { f.setFontPointSize(size); });
            }
            break;
        }
    }

    void paragraph() {
        flush();
        m_cursor.insertBlock(QTextBlockFormat(), m_format);
    }

    void finish() { flush(); }

private:
    template <typename Change>
    void setFormat(Change change) {
        flush();
        change(m_format);
    }
    void colour(int r, int g, int b) {
        setFormat([r, g, b](QTextCharFormat& f) { f.setForeground(QColor(r, g, b)); });
    }
    // A block already in a list stays as it is. A block that follows a listed block joins that
    // list, and any other block starts a new disc list at indent 1.
    void bullet() {
        flush();
        if (m_cursor.currentList()) return;
        // Consecutive bulleted paragraphs share one list.
        const QTextBlock previous = m_cursor.block().previous();
        if (previous.isValid() && previous.textList()) {
            previous.textList()->add(m_cursor.block());
            return;
        }
        QTextListFormat list;
        list.setStyle(QTextListFormat::ListDisc);
        list.setIndent(1);
        m_cursor.createList(list);
    }
    void flush() {
        if (m_run.isEmpty()) return;
        m_cursor.insertText(m_run, m_format);
        m_run.clear();
    }

    QTextCursor m_cursor;
    QTextCharFormat m_format;
    QString m_run;
};

}  // namespace

QTextDocument* NotesDocument(const std::string& text, QObject* parent) {
    auto* doc = new QTextDocument(parent);
    // No undo steps are recorded while the document is built.
    doc->setUndoRedoEnabled(false);
    QFont font(QStringLiteral("Arial"));
    font.setStyleHint(QFont::SansSerif);
    font.setPointSize(8);
    doc->setDefaultFont(font);
    // A list at indent 1 is indented by this width.
    doc->setIndentWidth(kNotesBulletIndentPx);

    NotesWriter out(*doc);
    const std::size_t n = text.size();
    std::size_t i = 0;
    while (i < n) {
        const char c = text[i];
        if (c == '\r') {
            out.paragraph();
            // Only the LF of a CR LF line end is swallowed; a lone CR keeps the character after it.
            i += (i + 1 < n && text[i + 1] == '\n') ? 2 : 1;
        } else if (c == '~') {
            if (i + 1 < n) out.code(text[i + 1]);
            i += 2;
        } else {
            // An LF of its own is an ordinary character: a line break inside the paragraph.
            out.character(c == '\n' ? QChar(QChar::LineSeparator) : QChar(QLatin1Char(c)));
            ++i;
        }
    }
    out.finish();
    return doc;
}

// The document's parent is the box. The caret is then set to the start of the new document.
void RenderNotesMarkup(QTextEdit& box, const std::string& text) {
    QTextDocument* doc = NotesDocument(text, &box);
    box.setDocument(doc);
    box.setTextCursor(QTextCursor(doc));
}

}  // namespace kv3
