/*
 * Carries out the UserPrompts calls with Qt's standard boxes and dialogs. Both file dialogs are
 * built on the stack and filled by one shared helper, then given their own accept and file modes.
 * A cancelled or empty choice comes back as an empty string, as does a cancelled text prompt.
 */
#include "ui/common/user_prompts.h"

#include <QDesktopServices>
#include <QFileDialog>
#include <QInputDialog>
#include <QMessageBox>

namespace kv3 {

namespace {

// Fills what the open and save dialogs share. A file name is preselected only when one was given,
// so an empty one leaves the dialog's own choice.
void Prepare(QFileDialog& dialog, const FileDialogRequest& request) {
    dialog.setWindowTitle(request.title);
    dialog.setDirectory(request.folder);
    if (!request.fileName.isEmpty()) dialog.selectFile(request.fileName);
    dialog.setDefaultSuffix(request.defaultSuffix);
    dialog.setNameFilter(request.filter);
    dialog.setOption(QFileDialog::ReadOnly, false);
}

}  // namespace

void QtPrompts::message(QWidget* parent, const QString& title, const QString& text) {
    QMessageBox::information(parent, title, text, QMessageBox::Ok);
}

// Yes is the default button. Any result other than Yes or No counts as Cancel.
UserPrompts::Answer QtPrompts::question(QWidget* parent, const QString& title, const QString& text) {
    switch (QMessageBox::question(parent, title, text, QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel,
                                  QMessageBox::Yes)) {
    case QMessageBox::Yes: return Answer::Yes;
    case QMessageBox::No: return Answer::No;
    default: return Answer::Cancel;
    }
}

QString QtPrompts::openFile(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(parent);
    Prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

QString QtPrompts::saveFile(QWidget* parent, const FileDialogRequest& request) {
    QFileDialog dialog(parent);
    Prepare(dialog, request);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // The dialog asks before overwriting unless the request turned confirmOverwrite off.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !request.confirmOverwrite);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
    return dialog.selectedFiles().constFirst();
}

bool QtPrompts::openUrl(const QUrl& url) { return QDesktopServices::openUrl(url); }

QString QtPrompts::askText(QWidget* parent, const QString& title, const QString& label, const QString& initial) {
    // On Cancel, getText clears ok, so typed text is thrown away and the caller gets an empty
    // string.
    bool ok = false;
    const QString text = QInputDialog::getText(parent, title, label, QLineEdit::Normal, initial, &ok);
    return ok ? text : QString();
}

}  // namespace kv3
