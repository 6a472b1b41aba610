/*
 * Keeps text inputs to character codes 0 to 255. A line edit gets a validator that refuses any
 * edit bringing in another character. A plain-text box is cleaned after each change, dropping such
 * characters and restoring the caret. Both show a tooltip listing what was refused.
 */
#include "ui/common/latin1_input.h"

#include <algorithm>

#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QToolTip>
#include <QValidator>

namespace kv3 {

namespace {

/// Accepts any text without characters above 255; refuses the others and
/// says why under its box.
class Latin1Validator : public QValidator {
public:
    explicit Latin1Validator(QLineEdit* box) : QValidator(box), m_box(box) {}

    // Invalid makes the line edit reject the whole edit, so the box keeps its previous text.
    State validate(QString& input, int&) const override {
        const QString refused = NonLatin1Characters(input);
        if (refused.isEmpty()) return Acceptable;
        ShowLatin1Hint(m_box, refused);
        return Invalid;
    }

private:
    // QPointer turns null if the box is deleted, and ShowLatin1Hint then does nothing.
    QPointer<QLineEdit> m_box;
};

}  // namespace

QString NonLatin1Characters(const QString& text) {
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // A character beyond the basic plane comes as a surrogate pair: one character.
        const qsizetype n = text[i].isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const QString c = text.mid(i, n);
        i += n - 1;
        // A surrogate pair has size 2 and is always refused; a lone surrogate's code is above
        // 0xFF. "aé€€" gives "€": é is code 233 and is kept.
        if (c.size() == 1 && c[0].unicode() <= 0xFF) continue;
        if (!out.contains(c)) out += c;
    }
    return out;
}

QString Latin1RefusedHint(const QString& refused) {
    return QStringLiteral("Not taken: %1. Only characters of codes 0 to 255 (Latin-1) can be stored and sent.")
        .arg(refused);
}

void ShowLatin1Hint(QWidget* widget, const QString& refused) {
    if (!widget) return;
    // Places the tip at the widget's bottom-left corner in screen coordinates.
    QToolTip::showText(widget->mapToGlobal(QPoint(0, widget->height())), Latin1RefusedHint(refused), widget);
}

// The validator is parented to the box and is deleted with it.
void RefuseNonLatin1(QLineEdit* box) { box->setValidator(new Latin1Validator(box)); }

void RefuseNonLatin1(QPlainTextEdit* box) {
    QObject::connect(box, &QPlainTextEdit::textChanged, box, [box] {
        const QString text = box->toPlainText();
        const QString refused = NonLatin1Characters(text);
        if (refused.isEmpty()) return;
        QString kept;
        int removedBeforeCaret = 0;
        const int caret = box->textCursor().position();
        for (qsizetype i = 0; i < text.size(); ++i) {
            const bool pair = text[i].isHighSurrogate() && i + 1 < text.size();
            // Lone surrogates are dropped too, as single characters.
            const bool drop = pair || text[i].unicode() > 0xFF || text[i].isSurrogate();
            if (drop) {
                const int n = pair ? 2 : 1;
                // Counts removals before the caret to shift it: "ab€cd" with the caret at 5 keeps
                // "abcd" and puts the caret at 4.
                if (i < caret) removedBeforeCaret += n;
                i += n - 1;
                continue;
            }
            kept += text[i];
        }
        {
            // The box's own listeners hear one change: the one with the text kept.
            const QSignalBlocker block(box);
            // The blocker also keeps this lambda from running again on its own setPlainText.
            box->setPlainText(kept);
            QTextCursor cursor = box->textCursor();
            // The position is clamped so it never lies beyond the kept text.
            cursor.setPosition(std::min<int>(static_cast<int>(kept.size()), caret - removedBeforeCaret));
            box->setTextCursor(cursor);
        }
        ShowLatin1Hint(box, refused);
    });
}

}  // namespace kv3
