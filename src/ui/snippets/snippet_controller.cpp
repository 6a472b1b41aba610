/*
 * Drives snippet mode. It builds a table view into a given area, connects the Open, Save and Clear
 * buttons, keeps a label in step with the snippet set's label text, and passes a row's Send to the
 * sender. Open, Save and Clear all work on the shared SnippetSet and then reload the table or
 * refresh the label. Open and Clear first go through confirmSaveChanges. m_partial records that
 * the last load failed, so Save asks before overwriting an existing file. Sending is gated by
 * m_sendingAllowed and by the sender's own busy state.
 */
#include "ui/snippets/snippet_controller.h"

#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "comms/snippet_file.h"
#include "comms/snippet_sender.h"
#include "comms/snippet_set.h"
#include "ui/common/dialog_folders.h"
#include "ui/common/user_prompts.h"
#include "ui/snippets/snippet_table_view.h"

namespace kv3 {

namespace {

const QString kFilter = QStringLiteral("Snippet Files (*.txt)");

QString Q(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

SnippetController::SnippetController(SnippetSet& snippets, SnippetSender& sender, UserPrompts& prompts,
                                     QWidget* dialogParent, QObject* parent)
    : QObject(parent), m_snippets(snippets), m_sender(sender), m_prompts(prompts), m_dialogParent(dialogParent) {}

void SnippetController::attach(QWidget* area, QPushButton* open, QPushButton* save, QPushButton* clear, QLabel* label) {
    if (area) {
        // The table is parented to `area`. m_table is a QPointer, so it reads null once Qt deletes
        // the table with its area.
        m_table = new SnippetTableView(m_snippets, area);
        auto* layout = new QVBoxLayout(area);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(m_table);
        connect(m_table, &SnippetTableView::sendRequested, this,
                [this](const std::string& data, const std::string& name) { send(data, name); });
        // Applies a sending state that was set before attach was called.
        m_table->setSendingAllowed(m_sendingAllowed);
    }
    if (open) connect(open, &QPushButton::clicked, this, &SnippetController::open);
    if (save) connect(save, &QPushButton::clicked, this, &SnippetController::save);
    if (clear) connect(clear, &QPushButton::clicked, this, &SnippetController::clear);
    m_label = label;
    // Runs even without a label, so labelChanged still carries the current text.
    showLabel();
}

bool SnippetController::sending() const { return m_sender.sending(); }

void SnippetController::setSendingAllowed(bool allowed) {
    m_sendingAllowed = allowed;
    // Even when allowed, the table's buttons stay off while the sender is busy.
    if (m_table) m_table->setSendingAllowed(allowed && !m_sender.sending());
}

void SnippetController::send(const std::string& data, const std::string& name) {
    // A send that is not allowed, or that comes while another is going on, is dropped with no
    // status text.
    if (!m_sendingAllowed || m_sender.sending()) return;
    // SendSnippet returns only when the send ends. The buttons stay off and sendingChanged
    // brackets that span, so Run and Step can follow it.
    if (m_table) m_table->setSendingAllowed(false);
    emit sendingChanged(true);
    const SnippetSender::Result result = m_sender.SendSnippet(data, name);
    emit sendingChanged(false);
    // Restores the controller's own setting rather than simply enabling the buttons.
    if (m_table) m_table->setSendingAllowed(m_sendingAllowed);
    // Only a non-empty end text reaches the status bar.
    if (const std::string text = SnippetEndText(result, name); !text.empty()) emit status(Q(text));
}

void SnippetController::showLabel() {
    const QString text = Q(m_snippets.label());
    if (m_label) m_label->setText(text);
    emit labelChanged(text);
}

void SnippetController::openRemembered() {
    const QFileInfo info(Q(m_snippets.SnippetPath));
    // A missing path, or one that is not an existing file, is skipped quietly, so start-up shows
    // no error for a moved file.
    if (m_snippets.SnippetPath.empty() || !info.isFile()) return;
    load(m_snippets.SnippetPath);
}

void SnippetController::load(const std::string& path) {
    const SnippetParseResult result = m_snippets.open(path);
    // On failure the table still holds what was read, and m_partial marks it as incomplete.
    m_partial = !result.ok;
    if (m_table) m_table->reload();
    showLabel();
    if (!result.ok) {
        // The fixed load error, followed by the parser's detail after a blank line when there is
        // one.
        QString text = Q(std::string(kSnippetLoadError));
        if (!result.detail.empty()) text += QStringLiteral("\n\n") + Q(result.detail);
        m_prompts.message(m_dialogParent, QStringLiteral("Kelvora3"), text);
    }
}

QString SnippetController::startFolder() const {
    // The candidate folders are the set's last dialog folder, then the document folder when that
    // callback is set. programFolder goes to DialogStartFolder separately.
    return DialogStartFolder({Q(m_snippets.dialogFolder()), documentFolder ? documentFolder() : QString()},
                             programFolder);
}

bool SnippetController::confirmSaveChanges() {
    if (!m_snippets.unsaved()) return true;
    switch (m_prompts.question(m_dialogParent, QStringLiteral("SAVE ?"),
                               QStringLiteral("Do you want to save your snippets ?"))) {
    case UserPrompts::Answer::Yes: return save();
    case UserPrompts::Answer::No: return true;
    case UserPrompts::Answer::Cancel: return false;
    }
    // Reached only if question returns a value outside the three answers.
    return false;
}

void SnippetController::open() {
    if (!confirmSaveChanges()) return;
    FileDialogRequest request;
    request.title = QStringLiteral("Open");
    request.folder = startFolder();
    request.fileName = Q(m_snippets.SnippetFileName);
    request.defaultSuffix = QStringLiteral("txt");
    request.filter = kFilter;
    const QString path = m_prompts.openFile(m_dialogParent, request);
    if (path.isEmpty()) return;
    load(path.toStdString());
}

bool SnippetController::save() {
    FileDialogRequest request;
    request.title = QStringLiteral("Save Snippet List file");
    request.folder = startFolder();
    request.fileName = Q(m_snippets.SnippetFileName);
    request.defaultSuffix = QStringLiteral("txt");
    request.filter = kFilter;
    // After a failed load the question below is the one that matters.
    request.confirmOverwrite = !m_partial;
    const QString path = m_prompts.saveFile(m_dialogParent, request);
    if (path.isEmpty()) return false;
    // The extra question comes only for a partial table and a file that already exists. Any answer
    // other than Yes cancels the save.
    if (m_partial && QFileInfo::exists(path)) {
        const auto answer = m_prompts.question(
            m_dialogParent, QStringLiteral("Save Snippet List file"),
            QStringLiteral("The last snippet file could not be read to its end, so the table holds only part of it.\n"
                           "Replace %1 with this table?")
                .arg(QDir::toNativeSeparators(path)));
        if (answer != UserPrompts::Answer::Yes) return false;
    }
    const SnippetSaveResult result = m_snippets.save(path.toStdString());
    if (!result.ok) {
        m_prompts.message(m_dialogParent, QStringLiteral("Kelvora3"), Q(result.error));
        return false;
    }
    // After a successful write the table matches a whole file, so the partial warning no longer
    // applies.
    m_partial = false;
    showLabel();
    return true;
}

void SnippetController::clear() {
    if (!confirmSaveChanges()) return;
    m_snippets.clear();
    // Nothing of a failed load remains after clearing, so the partial mark goes too.
    m_partial = false;
    if (m_table) m_table->reload();
    showLabel();
}

}  // namespace kv3
