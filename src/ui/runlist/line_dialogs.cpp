/*
 * Builds the run list's two text-entry dialogs with one shared builder, which lays out a label, a
 * validated line edit, and OK and Cancel buttons wired to accept and reject. The validator refuses
 * every character below 0x20 and from 0xFF upward, and shows a hint when characters outside
 * Latin-1 appear. LabelDialog adds a length cap applied as the user types, while DescriptionDialog
 * uses the builder unchanged.
 */
#include "ui/runlist/line_dialogs.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>
#include <QValidator>

#include "ui/common/latin1_input.h"
#include "ui/window/strip_frame.h"

namespace kv3 {

namespace {

/// Refuses what a run list line cannot carry: characters outside Latin-1,
/// control characters, and code 255, which the file uses for a comma.
class FieldValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // The hint appears on each validation that finds such characters, and the loop below then
        // refuses the input.
        if (const QString refused = NonLatin1Characters(input); !refused.isEmpty())
            ShowLatin1Hint(qobject_cast<QWidget*>(parent()), refused);
        for (QChar c : input)
            if (c.unicode() < 0x20 || c.unicode() >= 0xFF) return Invalid;
        return Acceptable;
    }
};

/// Caption, one text box with its label, OK and Cancel; the text starts
/// wholly selected with the focus.
QLineEdit* BuildTextDialog(QDialog* dialog, const QString& objectName, const QString& caption, const QString& label,
                           const QString& text) {
    dialog->setObjectName(objectName);
    dialog->setWindowTitle(caption);
    dialog->setModal(true);
    dialog->setFont(WindowFont());
    auto* edit = new QLineEdit(text, dialog);
    edit->setObjectName(QStringLiteral("Text1"));
    // chopped(1) drops the label's trailing colon, so "Label:" becomes "Label".
    edit->setAccessibleName(label.chopped(1));
    edit->setMinimumWidth(220);
    edit->setValidator(new FieldValidator(edit));
    auto* labelWidget = new QLabel(label, dialog);
    labelWidget->setBuddy(edit);
    auto* row = new QHBoxLayout;
    row->addWidget(labelWidget);
    row->addWidget(edit, 1);
    auto* buttons = new QDialogButtonBox(dialog);
    QPushButton* ok = buttons->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    QPushButton* cancel = buttons->addButton(QStringLiteral("Cancel"), QDialogButtonBox::RejectRole);
    ok->setObjectName(QStringLiteral("OK"));
    ok->setAccessibleName(QStringLiteral("OK"));
    // As the default button, OK accepts the dialog when Enter is pressed in the edit.
    ok->setDefault(true);
    cancel->setObjectName(QStringLiteral("Cancel"));
    cancel->setAccessibleName(QStringLiteral("Cancel"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(dialog);
    layout->addLayout(row);
    layout->addWidget(buttons);
    // Selection and focus come last, so the first keystroke replaces the starting text.
    edit->selectAll();
    edit->setFocus();
    return edit;
}

}  // namespace

LabelDialog::LabelDialog(const QString& label, QWidget* parent)
    : QDialog(parent),
      m_edit(BuildTextDialog(this, QStringLiteral("lab"), QStringLiteral("Add/edit label"), QStringLiteral("Label:"),
                             label)) {
    // textEdited fires only for user edits, not for setText, so the cut below does not retrigger
    // itself. Pasting 12 characters keeps the first 8 and puts the cursor at the end.
    connect(m_edit, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (text.size() > kMaxLength) {
            m_edit->setText(text.left(kMaxLength));
            m_edit->setCursorPosition(kMaxLength);
        }
    });
}

// The same builder without a length cap.
DescriptionDialog::DescriptionDialog(const QString& description, QWidget* parent)
    : QDialog(parent),
      m_edit(BuildTextDialog(this, QStringLiteral("alias"), QStringLiteral("Edit Description"), QStringLiteral("Name:"),
                             description)) {}

}  // namespace kv3
