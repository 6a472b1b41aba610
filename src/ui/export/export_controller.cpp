/*
 * Drives the two exports and the progress dialog shown while a program goes to the controller.
 * toController and toTextFile both wrap their work in begin and end, which set the exporting flag
 * and the wait cursor and emit exportingChanged, and a call made while the flag is set returns at
 * once. During a controller transfer, the progress callback creates the dialog when the first
 * report arrives and wires its cancelRequested to cancelTransfer. cancelTransfer cancels the lease
 * that ExportToController fills in. After that call returns, the lease is reset and the dialog
 * deleted before end runs.
 */
#include "ui/export/export_controller.h"

#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "export/controller_transfer.h"
#include "export/text_export.h"
#include "ui/common/dialog_folders.h"
#include "ui/common/dialog_font.h"
#include "ui/common/user_prompts.h"
#include "ui/window/file_rules.h"

namespace kv3 {

// The layout's fixed size constraint sizes the dialog to just what its label, bar and button need,
// with the bar at least 260 pixels wide.
ExportProgressDialog::ExportProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_bar(new QProgressBar(this)) {
    setObjectName(QStringLiteral("saloneprog"));
    setWindowTitle(QStringLiteral("Export"));
    setAccessibleName(QStringLiteral("Export"));
    setFont(DialogFont());
    auto* layout = new QVBoxLayout(this);
    auto* label = new QLabel(QStringLiteral("Sending data..."), this);
    layout->addWidget(label);
    m_bar->setObjectName(QStringLiteral("ProgressBar1"));
    m_bar->setAccessibleName(QStringLiteral("Sending data..."));
    m_bar->setMinimumWidth(260);
    m_bar->setTextVisible(false);
    layout->addWidget(m_bar);
    m_cancel = new QPushButton(QStringLiteral("Cancel"), this);
    m_cancel->setObjectName(QStringLiteral("cancelTransfer"));
    m_cancel->setAccessibleName(QStringLiteral("Cancel the transfer"));
    layout->addWidget(m_cancel, 0, Qt::AlignRight);
    connect(m_cancel, &QPushButton::clicked, this, &ExportProgressDialog::cancelRequested);
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

// The dialog goes when the transfer has ended; closing it asks for that.
void ExportProgressDialog::closeEvent(QCloseEvent* event) {
    event->ignore();
    emit cancelRequested();
}

void ExportProgressDialog::keyPressEvent(QKeyEvent* event) {
    // Esc is caught here so that QDialog's own handling, which would reject and hide the dialog,
    // never runs. Every other key goes on to QDialog.
    if (event->key() == Qt::Key_Escape) {
        emit cancelRequested();
        return;
    }
    QDialog::keyPressEvent(event);
}

ExportController::ExportController(const Document& doc, RunContext& run, Host& host, UserPrompts& prompts,
                                   QWidget* window, QObject* parent)
    : QObject(parent), m_doc(doc), m_run(run), m_host(host), m_prompts(prompts), m_window(window) {}

// begin and end must come in pairs, because the override cursor pushed here is popped only in end.
void ExportController::begin() {
    m_exporting = true;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    emit exportingChanged(true);
}

void ExportController::end() {
    QApplication::restoreOverrideCursor();
    m_exporting = false;
    emit exportingChanged(false);
}

void ExportController::cancelTransfer() {
    // With no lease held, either before a transfer or after the reset, Cancel does nothing.
    if (m_lease) m_host.cancelLease(m_lease);
}

void ExportController::toController() {
    // Stops a second export from starting while one is under way.
    if (m_exporting) return;
    begin();
    const ControllerExport done = ExportToController(
        m_doc, m_run, m_host,
        [this](int value, int maximum) {
            // The dialog appears only with the first progress report, and its range is fixed from
            // that report's maximum; later maximums are not applied.
            if (!m_progress) {
                m_progress = new ExportProgressDialog(m_window);
                m_progress->progressBar()->setRange(0, maximum);
                connect(m_progress, &ExportProgressDialog::cancelRequested, this, &ExportController::cancelTransfer);
                m_progress->show();
            }
            m_progress->progressBar()->setValue(value);
        },
        &m_lease);
    // The lease is dropped first, so cancelTransfer has nothing left to cancel. Deleting through
    // the QPointer does nothing when no report came and no dialog was made.
    m_lease.reset();
    delete m_progress;
    end();
    // When compilation failed, nothing was sent and no status is emitted.
    if (!done.compiled.ok()) return;
    const QString text = QString::fromStdString(TransferEndText(done.transfer));
    // Only a failed transfer gets a message box, but every ending goes to the status signal.
    if (done.transfer.outcome == TransferResult::Outcome::Failed)
        m_prompts.message(m_window, QStringLiteral("Export"), text);
    emit status(text);
}

void ExportController::toTextFile() {
    if (m_exporting) return;
    FileDialogRequest request;
    request.title = QStringLiteral("Save");
    request.filter = QStringLiteral("All Files (*)");
    // Beside the command file (or where the last export went), named after it.
    const QString document = QString::fromLocal8Bit(m_doc.currentFilePath);
    request.folder = DialogStartFolder({m_lastFolder, FolderOfPath(document)});
    request.fileName = SuggestedExportName(m_doc.documentOpen ? document : QString());
    request.defaultSuffix = QStringLiteral("txt");
    const QString path = m_prompts.saveFile(m_window, request);
    // An empty path returns before begin, so no end is owed.
    if (path.isEmpty()) return;
    begin();
    const TextExportResult result = ExportToTextFile(m_doc, m_run, path.toStdString());
    end();
    if (!result.ok()) {
        m_prompts.message(m_window, QStringLiteral("Kelvora3"), QString::fromStdString(result.message()));
        return;
    }
    // Only a successful export records its folder, which DialogStartFolder tries first on the next
    // save.
    m_lastFolder = FolderOfPath(path);
    emit status(
        QStringLiteral("Exported %1 bytes to %2").arg(GroupedNumber(result.compiled.length()), FileNameOfPath(path)));
}

}  // namespace kv3
