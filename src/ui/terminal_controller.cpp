/*
 * Connects the Functions frame's text box, "Send File" button and progress bar to a file sender
 * and to key sending. The constructor installs an application-wide event filter, so F1, Esc, key
 * presses in the text box, its context menu and drags onto the box or button all pass through
 * eventFilter before the widgets see them. attach() supplies the widgets, and every widget use
 * checks for null first. File sends start from the button, from F1 or from a drop, and each is
 * gated by mayStart(). The sender's three callbacks drive the button caption, the progress bar and
 * the sendingChanged and status signals.
 */
#include "ui/terminal_controller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QTextEdit>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <climits>

#include "comms/file_send_paths.h"
#include "comms/snippet_sender.h"
#include "ui/user_prompts.h"

namespace kv3 {

namespace {

const QString kSendFileCaption = QStringLiteral("Send File");
const QString kCancelCaption = QStringLiteral("Cancel");

// A mode sends files exactly when it maps to a Section, and that Section is the one the send paths
// below use.
bool SendsFiles(FunctionMode mode) { return SectionOfMode(mode).has_value(); }
bool SendsKeys(FunctionMode mode) { return mode == FunctionMode::Terminal || mode == FunctionMode::Program; }

}  // namespace

TerminalController::TerminalController(Session& session, Host& host, TerminalBuffers& buffers, SendPaths& paths,
                                       UserPrompts& prompts, QWidget* window, QObject* parent)
    : QObject(parent), m_session(session), m_host(host), m_buffers(buffers), m_paths(paths), m_prompts(prompts),
      m_window(window), m_sender(session, host) {
    // The sender reports through these callbacks, and each one checks its widget for null because
    // attach() may not have supplied it.
    m_sender.onStarted = [this](std::int64_t length) {
        if (m_sendFile) m_sendFile->setText(kCancelCaption);
        if (m_progress) {
            // A progress bar counts in int; a file beyond that moves it in steps.
            m_progress->setRange(1, static_cast<int>(std::min<std::int64_t>(length, INT_MAX)));
            m_progress->setValue(1);
            m_progress->show();
        }
        emit sendingChanged(true);
    };
    m_sender.onProgress = [this](std::int64_t position) {
        // Positions past INT_MAX are held at INT_MAX, which is the top of the range set on start.
        if (m_progress) m_progress->setValue(static_cast<int>(std::min<std::int64_t>(position, INT_MAX)));
    };
    // This runs at every ending, but the status line is shown only when FileSendEndText returns
    // some text.
    m_sender.onFinished = [this](const FileSender::Result& result) {
        if (m_progress) m_progress->hide();
        if (m_sendFile) m_sendFile->setText(kSendFileCaption);
        emit sendingChanged(false);
        if (const std::string text = FileSendEndText(result); !text.empty()) emit status(QString::fromStdString(text));
    };
    // Filtering the whole application lets F1 and Esc be caught on whichever control has focus.
    // The destructor removes the filter so that a deleted controller is never called.
    qApp->installEventFilter(this);
}

TerminalController::~TerminalController() { qApp->removeEventFilter(this); }

void TerminalController::attach(QTextEdit* notebox, QPushButton* sendFile, QProgressBar* progress) {
    m_notebox = notebox;
    m_sendFile = sendFile;
    m_progress = progress;
    // A QTextEdit receives drops on its viewport, so both the viewport and the box itself must
    // accept them for the filter to see DragEnter and Drop.
    if (m_notebox) {
        m_notebox->setAcceptDrops(true);
        m_notebox->viewport()->setAcceptDrops(true);
    }
    if (m_sendFile) {
        m_sendFile->setAcceptDrops(true);
        connect(m_sendFile, &QPushButton::clicked, this, &TerminalController::sendFileClicked);
    }
    // Hidden until onStarted shows it.
    if (m_progress) m_progress->hide();
}

// False while either the file sender or the shared snippet sender is busy. An unset
// mayStartFileSend hook means the window adds no rule of its own.
bool TerminalController::mayStart() const {
    if (m_sender.sending() || (m_snippetSender && m_snippetSender->sending())) return false;
    return !mayStartFileSend || mayStartFileSend();
}

FileSender::Result TerminalController::send(const std::string& path, Section section) {
    const FileSender::Result result = m_sender.SendFile(path, section);
    // Only two outcomes are reported here: an unreadable file as a modal message, and a busy line
    // on the status bar. Other outcomes add nothing at this point.
    if (result.outcome == FileSender::Outcome::Unreadable)
        m_prompts.message(m_window, kSendFileCaption, QString::fromStdString(result.error));
    else if (result.outcome == FileSender::Outcome::Busy)
        emit status(QStringLiteral("File not sent: ") + QString::fromStdString(result.error));
    return result;
}

void TerminalController::sendFileClicked() {
    // The same button cancels while a file is going out, which onStarted shows by captioning it
    // Cancel.
    if (m_sender.sending()) {
        m_sender.cancel();
        return;
    }
    const FunctionMode mode = currentMode();
    const std::optional<Section> section = SectionOfMode(mode);
    if (!section || !mayStart()) return;
    FileDialogRequest request;
    request.title = QStringLiteral("Send file");
    const QFileInfo last(QString::fromStdString(m_paths.LastSendPath(mode)));
    // A remembered folder is used as it stands, while a remembered file gives its parent, so
    // /data/a.bin opens the dialog in /data.
    request.folder = last.isDir() ? last.filePath() : last.path();
    request.fileName = QString::fromStdString(m_paths.LastSendTitle(mode));
    request.filter = QStringLiteral("All Files (*)");
    const QString path = m_prompts.openFile(m_window, request);
    if (path.isEmpty()) return;
    // The choice is recorded before the send starts, so it is kept even when the send fails.
    m_paths.chosen(mode, path.toStdString());
    send(path.toStdString(), *section);
}

bool TerminalController::fileDropped(const QString& path) {
    const FunctionMode mode = currentMode();
    const std::optional<Section> section = SectionOfMode(mode);
    // Returns false without sending when the mode sends no files, the path is empty or another
    // send is running.
    if (!section || path.isEmpty() || !mayStart()) return false;
    send(path.toStdString(), *section);
    m_paths.dropped(mode, path.toStdString());
    return true;
}

// Esc always returns false, so the key goes on to its widget. F1 returns true, consuming the key,
// in every file-sending mode, even when a send is already running.
bool TerminalController::keyDown(int qtKey) {
    if (qtKey == Qt::Key_Escape) {
        // Each cancel ends only its own send; with neither going, Esc does nothing.
        m_sender.cancel();
        if (m_snippetSender) m_snippetSender->cancel();
        if (escapePressed) escapePressed();
        return false;
    }
    if (qtKey != Qt::Key_F1) return false;
    const FunctionMode mode = currentMode();
    const std::optional<Section> section = SectionOfMode(mode);
    if (!section) return false;
    if (!mayStart()) return true;
    // A remembered path that names no readable file sends nothing, quietly.
    if (const auto result = m_sender.SendFile(m_paths.LastSendPath(mode), *section);
        result.outcome == FileSender::Outcome::Busy)
        emit status(QStringLiteral("File not sent: ") + QString::fromStdString(result.error));
    return true;
}

void TerminalController::clearBox() {
    if (m_notebox) m_notebox->clear();
    m_buffers.clear(currentMode());
}

// Returning true swallows the key so the box does not show it. Returning false lets the text edit
// show it.
bool TerminalController::noteboxKey(QKeyEvent* event) {
    const FunctionMode mode = currentMode();
    if (!SendsKeys(mode)) return false;
    const std::optional<std::uint8_t> character = KeyCharacter(event->key(), event->text());
    if (!character) return false;
    std::string refusal;
    const KeySendResult result = NotesKeyPress(m_session, m_host, m_buffers, mode, *character, &refusal);
    if (result == KeySendResult::Dropped) {
        // Not sent, so not shown: the box keeps only what went out.
        emit status(QString::fromLatin1(kKeyDroppedStatus));
        return true;
    }
    if (result == KeySendResult::Refused) {
        emit status(QStringLiteral("Key not sent: ") + QString::fromStdString(refusal));
        return true;
    }
    // The flag stops a second failed key from queuing another Port Setup while one is still
    // pending. The zero-delay timer lets this key event finish first.
    if (result == KeySendResult::Failed && portSetup && !m_openingPortSetup) {
        // After the box has shown the key, as it does for one that went out.
        m_openingPortSetup = true;
        QTimer::singleShot(0, this, [this] {
            portSetup();
            m_openingPortSetup = false;
        });
    }
    return false;
}

// Non-local URLs are skipped and the first local file wins. With none, the result is an empty
// string.
QString TerminalController::firstLocalFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

bool TerminalController::eventFilter(QObject* watched, QEvent* event) {
    // The application filter sees events for every object, so each case first checks that the
    // event concerns the text box, its viewport or the button.
    const bool onBox = m_notebox && (watched == m_notebox || watched == m_notebox->viewport());
    const bool onButton = m_sendFile && watched == m_sendFile;
    switch (event->type()) {
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_Escape) {
            // F1 and Esc reach the window before its controls, but not while
            // a dialog is up; a key passed on to the parents counts once.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || !m_window || widget->window() != m_window || QApplication::activeModalWidget()) return false;
            QWidget* focus = QApplication::focusWidget();
            // An application filter is called at each widget a key propagates through, so only the
            // focus widget acts on it, or the window itself when nothing has focus.
            if (widget != focus && !(focus == nullptr && widget == m_window)) return false;
            return keyDown(key->key());
        }
        // Ordinary keys are taken only from the box itself, not from its viewport.
        if (m_notebox && watched == m_notebox) return noteboxKey(key);
        return false;
    }
    case QEvent::ContextMenu:
        // The text box's menu in the sending modes is "Clear" alone.
        if (onBox && SendsFiles(currentMode())) {
            auto* menu = new QMenu(m_notebox);
            menu->setObjectName(QStringLiteral("noteboxMenu"));
            // The menu deletes itself once closed, and as a child of the box it also goes when the
            // box does.
            menu->setAttribute(Qt::WA_DeleteOnClose);
            QAction* clear = menu->addAction(QStringLiteral("Clear"));
            clear->setObjectName(QStringLiteral("noteboxClear"));
            connect(clear, &QAction::triggered, this, &TerminalController::clearBox);
            menu->popup(static_cast<QContextMenuEvent*>(event)->globalPos());
            return true;
        }
        return false;
    case QEvent::DragEnter:
    case QEvent::DragMove:
        if (onBox && !SendsFiles(currentMode())) {
            // Notes and the HEX view take no drops.
            event->ignore();
            return true;
        }
        if ((onBox || onButton) && SendsFiles(currentMode())) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            // Drags that carry no local file are passed on untouched, so the widget decides what
            // to do with them.
            if (firstLocalFile(drag->mimeData()).isEmpty()) return false;
            drag->acceptProposedAction();
            return true;
        }
        return false;
    case QEvent::Drop:
        if (onBox && !SendsFiles(currentMode())) {
            event->ignore();
            return true;
        }
        if ((onBox || onButton) && SendsFiles(currentMode())) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = firstLocalFile(drop->mimeData());
            if (path.isEmpty()) return false;
            drop->acceptProposedAction();
            // The send runs for a while; the drag must end first.
            QTimer::singleShot(0, this, [this, path] { fileDropped(path); });
            return true;
        }
        return false;
    default:
        return false;
    }
}

}  // namespace kv3
