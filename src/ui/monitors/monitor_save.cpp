/*
 * Implements the monitors' "Save As...". The file's suffix picks the format: ".txt" writes the
 * shown lines converted from Latin-1 to UTF-8, and any other suffix writes the history's raw
 * bytes. Writing goes through WriteFileAtomically, and any error is reported through UserPrompts.
 * AddMonitorSaveMenu gives a view a custom context menu made of its standard items plus "Save
 * As...".
 */
#include "ui/monitors/monitor_save.h"

#include <QFileInfo>
#include <QMenu>

#include "comms/latin1.h"
#include "comms/monitor_history.h"
#include "document/atomic_file.h"
#include "ui/common/user_prompts.h"
#include "ui/monitors/monitor_view.h"

namespace kv3 {

MonitorSaveFormat MonitorSaveFormatFor(const QString& path) {
    // The comparison ignores case, so "LOG.TXT" also saves text; a name with no suffix saves raw
    // bytes.
    return QFileInfo(path).suffix().compare(QLatin1String("txt"), Qt::CaseInsensitive) == 0
               ? MonitorSaveFormat::ShownText
               : MonitorSaveFormat::RawBytes;
}

std::string MonitorSaveBytes(const MonitorHistory& window, MonitorSaveFormat format) {
    if (format == MonitorSaveFormat::RawBytes) return window.history();
    const std::string shown = window.lines(0, window.lineCount());
    return Latin1Text(shown).toUtf8().toStdString();
}

bool SaveMonitorAs(QWidget* parent, const MonitorHistory& window, UserPrompts& prompts, const QString& folder) {
    FileDialogRequest request;
    request.title = QStringLiteral("Save As");
    request.folder = folder;
    request.fileName = window.kind() == MonitorHistory::Kind::Transmit ? QStringLiteral("transmit.bin")
                                                                       : QStringLiteral("receive.bin");
    request.defaultSuffix = QStringLiteral("bin");
    request.filter = QStringLiteral("Raw bytes (*.bin);;Text as shown (*.txt);;All Files (*)");
    const QString path = prompts.saveFile(parent, request);
    // An empty path means the dialog was cancelled; nothing is written.
    if (path.isEmpty()) return false;
    const std::string error =
        WriteFileAtomically(path.toStdString(), MonitorSaveBytes(window, MonitorSaveFormatFor(path)));
    // WriteFileAtomically reports success as an empty error string.
    if (error.empty()) return true;
    prompts.message(parent, QStringLiteral("Save As"),
                    QStringLiteral("Cannot write %1: %2").arg(path, QString::fromStdString(error)));
    return false;
}

void AddMonitorSaveMenu(MonitorView* view, UserPrompts& prompts) {
    // With a custom policy Qt emits customContextMenuRequested instead of calling the view's
    // contextMenuEvent, so this menu replaces that one.
    view->setContextMenuPolicy(Qt::CustomContextMenu);
    QObject::connect(view, &QWidget::customContextMenuRequested, view, [view, &prompts](const QPoint& pos) {
        QMenu* menu = view->createStandardContextMenu(view);
        menu->setObjectName(QStringLiteral("monitorMenu"));
        menu->addSeparator();
        // popup() returns at once, so the menu deletes itself when it closes.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction* save = menu->addAction(QStringLiteral("Save As..."));
        save->setObjectName(QStringLiteral("monitorSaveAs"));
        QObject::connect(save, &QAction::triggered, view,
                         [view, &prompts] { SaveMonitorAs(view->QWidget::window(), view->window(), prompts); });
        // For a scroll area the requested position is in viewport coordinates, so it is mapped
        // from the viewport.
        menu->popup(view->viewport()->mapToGlobal(pos));
    });
}

}  // namespace kv3
