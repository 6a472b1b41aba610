#include "ui/functions/terminal_controller.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QProgressBar>
#include <QPushButton>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <climits>

#include "comms/file_send_paths.h"
#include "comms/snippet_sender.h"
#include "ui/common/latin1_input.h"
#include "ui/common/user_prompts.h"

namespace kv3 {

namespace {

const QString kSendFileCaption = QStringLiteral("Send File");
const QString kCancelCaption = QStringLiteral("Cancel");

bool SendsFiles(FunctionMode mode) { return SectionOfMode(mode).has_value(); }
bool SendsKeys(FunctionMode mode) { return mode == FunctionMode::Terminal || mode == FunctionMode::Program; }

const QString kPasteRefused =
    QStringLiteral("Pasted or dropped text is not sent: type it, or put it in a file and use Send File.");

/// The character a key types: Ctrl with a letter is its control code
/// whatever text the platform gives it (Ctrl+Q is XON, 11).
std::optional<std::uint8_t> TypedCharacter(const QKeyEvent* key) {
    const Qt::KeyboardModifiers mods = key->modifiers();
    if ((mods & Qt::ControlModifier) && !(mods & (Qt::AltModifier | Qt::MetaModifier)) && key->key() >= Qt::Key_A &&
        key->key() <= Qt::Key_Z)
        return static_cast<std::uint8_t>(key->key() - Qt::Key_A + 1);
    return KeyCharacter(key->key(), key->text());
}

/// Keys that move the caret or the view of the box and change nothing in it.
bool MovesOnly(const QKeyEvent* key) {
    switch (key->key()) {
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Home:
    case Qt::Key_End:
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
    case Qt::Key_Shift:
    case Qt::Key_Control:
    case Qt::Key_Alt:
    case Qt::Key_AltGr:
    case Qt::Key_Meta:
    case Qt::Key_Super_L:
    case Qt::Key_Super_R:
    case Qt::Key_CapsLock:
    case Qt::Key_NumLock:
    case Qt::Key_Backtab: return true;
    default: return key->matches(QKeySequence::Copy);
    }
}

}  // namespace

TerminalController::TerminalController(RunContext& run, Host& host, TerminalBuffers& buffers, SendPaths& paths,
                                       UserPrompts& prompts, QWidget* window, QObject* parent)
    : QObject(parent),
      m_run(run),
      m_host(host),
      m_buffers(buffers),
      m_paths(paths),
      m_prompts(prompts),
      m_window(window),
      m_sender(run, host) {
    connect(&m_sender, &FileSender::started, this, [this](std::int64_t length) {
        // A screen reader reads the name, not the caption: both must say Cancel.
        if (m_sendFile) {
            m_sendFile->setText(kCancelCaption);
            m_sendFile->setAccessibleName(kCancelCaption);
        }
        if (m_progress) {
            // A progress bar counts in int; a file beyond that moves it in steps.
            m_progress->setRange(1, static_cast<int>(std::min<std::int64_t>(length, INT_MAX)));
            m_progress->setValue(1);
            m_progress->show();
        }
        emit sendingChanged(true);
    });
    connect(&m_sender, &FileSender::progress, this, [this](std::int64_t position) {
        if (m_progress) m_progress->setValue(static_cast<int>(std::min<std::int64_t>(position, INT_MAX)));
    });
    connect(&m_sender, &FileSender::finished, this, [this](const FileSender::Result& result) {
        if (m_progress) m_progress->hide();
        if (m_sendFile) {
            m_sendFile->setText(kSendFileCaption);
            m_sendFile->setAccessibleName(kSendFileCaption);
        }
        emit sendingChanged(false);
        if (const std::string text = FileSendEndText(result); !text.empty()) emit status(QString::fromStdString(text));
    });
    qApp->installEventFilter(this);
}

TerminalController::~TerminalController() { qApp->removeEventFilter(this); }

void TerminalController::attach(QTextEdit* notebox, QPushButton* sendFile, QProgressBar* progress) {
    m_notebox = notebox;
    m_sendFile = sendFile;
    m_progress = progress;
    if (m_notebox) {
        m_notebox->setAcceptDrops(true);
        m_notebox->viewport()->setAcceptDrops(true);
    }
    if (m_sendFile) {
        m_sendFile->setAcceptDrops(true);
        connect(m_sendFile, &QPushButton::clicked, this, &TerminalController::sendFileClicked);
    }
    if (m_progress) m_progress->hide();
}

bool TerminalController::mayStart() const {
    if (m_sender.sending() || (m_snippetSender && m_snippetSender->sending())) return false;
    return !mayStartFileSend || mayStartFileSend();
}

FileSender::Result TerminalController::send(const std::string& path, Section section) {
    const FileSender::Result result = m_sender.SendFile(path, section);
    if (result.outcome == FileSender::Outcome::Unreadable)
        m_prompts.message(m_window, kSendFileCaption, QString::fromStdString(result.error));
    else if (result.outcome == FileSender::Outcome::Busy)
        emit status(QStringLiteral("File not sent: ") + QString::fromStdString(result.error));
    return result;
}

void TerminalController::sendFileClicked() {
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
    request.folder = last.isDir() ? last.filePath() : last.path();
    request.fileName = QString::fromStdString(m_paths.LastSendTitle(mode));
    request.filter = QStringLiteral("All Files (*)");
    const QString path = m_prompts.openFile(m_window, request);
    if (path.isEmpty()) return;
    m_paths.chosen(mode, path.toStdString());
    send(path.toStdString(), *section);
}

bool TerminalController::fileDropped(const QString& path) {
    const FunctionMode mode = currentMode();
    const std::optional<Section> section = SectionOfMode(mode);
    if (!section || path.isEmpty() || !mayStart()) return false;
    send(path.toStdString(), *section);
    m_paths.dropped(mode, path.toStdString());
    return true;
}

bool TerminalController::keyDown(int qtKey) {
    if (qtKey == Qt::Key_Escape) {
        // Each cancel ends only its own send; with neither going, Esc does nothing.
        m_sender.cancel();
        if (m_snippetSender) m_snippetSender->cancel();
        emit escapePressed();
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

bool TerminalController::typesIntoBox() const {
    // During a run the window's key capture takes every key for the run.
    return m_notebox && SendsKeys(currentMode()) && !m_notebox->isReadOnly() && !m_run.BusyFlag;
}

bool TerminalController::typeCharacter(std::uint8_t character) {
    std::string refusal;
    const KeySendResult result = NotesKeyPress(m_run, m_host, m_buffers, currentMode(), character, &refusal);
    switch (result) {
    case KeySendResult::Sent: echo(character); return true;
    case KeySendResult::Dropped:
        // Not sent, so not shown: the box keeps only what went out.
        emit status(QString::fromLatin1(kKeyDroppedStatus));
        return false;
    case KeySendResult::Refused:
        emit status(QStringLiteral("Key not sent: ") + QString::fromStdString(refusal));
        return false;
    case KeySendResult::Failed:
        if (!m_openingPortSetup) {
            m_openingPortSetup = true;
            QTimer::singleShot(0, this, [this] {
                emit portSetupNeeded();
                m_openingPortSetup = false;
            });
        }
        return false;
    case KeySendResult::NotSent: return false;
    }
    return false;
}

void TerminalController::echo(std::uint8_t character) {
    QTextCursor cursor(m_notebox->document());
    cursor.movePosition(QTextCursor::End);
    if (character == 0x08)
        cursor.deletePreviousChar();
    else if (character == 0x0D)
        cursor.insertBlock();
    else if (character == 0x09 || (character >= 0x20 && character != 0x7F))
        cursor.insertText(QString(QChar(static_cast<char16_t>(character))));
    m_notebox->setTextCursor(cursor);
    m_notebox->ensureCursorVisible();
}

void TerminalController::refuse(const QString& text) {
    emit status(text);
    if (m_notebox) QToolTip::showText(m_notebox->mapToGlobal(QPoint(0, m_notebox->height())), text, m_notebox);
}

bool TerminalController::noteboxKey(QKeyEvent* event) {
    if (!typesIntoBox()) return false;
    if (const std::optional<std::uint8_t> character = TypedCharacter(event)) {
        typeCharacter(*character);
        return true;
    }
    if (const QString refused = NonLatin1Characters(event->text()); !refused.isEmpty()) {
        refuse(Latin1RefusedHint(refused));
        return true;
    }
    if (event->matches(QKeySequence::Paste)) {
        refuse(kPasteRefused);
        return true;
    }
    // Other keys type nothing: they may move the caret, never edit the box.
    return !MovesOnly(event);
}

QString TerminalController::firstLocalFile(const QMimeData* mime) {
    if (!mime || !mime->hasUrls()) return {};
    for (const QUrl& url : mime->urls())
        if (url.isLocalFile()) return url.toLocalFile();
    return {};
}

bool TerminalController::eventFilter(QObject* watched, QEvent* event) {
    // Only the cases that act on the box or the button look at them: this
    // filter also sees their own destruction, when they are no longer a
    // QTextEdit or a QPushButton.
    const auto onBox = [&] { return m_notebox && (watched == m_notebox || watched == m_notebox->viewport()); };
    const auto onButton = [&] { return m_sendFile && watched == m_sendFile; };
    switch (event->type()) {
    case QEvent::ShortcutOverride: {
        // A key that types a character in the box goes to the port, not to a
        // window shortcut (Ctrl+Q is XON, Ctrl+S XOFF); Alt keeps its meaning.
        auto* key = static_cast<QKeyEvent*>(event);
        if (!(m_notebox && watched == m_notebox) || !typesIntoBox() || (key->modifiers() & Qt::AltModifier))
            return false;
        if (!TypedCharacter(key) && NonLatin1Characters(key->text()).isEmpty()) return false;
        event->accept();
        return true;
    }
    case QEvent::InputMethod: {
        if (!(m_notebox && watched == m_notebox) || !typesIntoBox()) return false;
        // Composed text goes out as typed keys; nothing is shown until it has.
        const QString commit = static_cast<QInputMethodEvent*>(event)->commitString();
        if (const QString refused = NonLatin1Characters(commit); !refused.isEmpty()) {
            refuse(Latin1RefusedHint(refused));
        } else {
            for (QChar c : commit) {
                const std::optional<std::uint8_t> character =
                    c == QLatin1Char('\n') ? std::optional<std::uint8_t>(0x0D) : KeyCharacter(0, QString(c));
                if (character && !typeCharacter(*character)) break;
            }
        }
        event->accept();
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        // The middle button pastes the selection: refused, as every paste.
        if (onBox() && typesIntoBox() && static_cast<QMouseEvent*>(event)->button() == Qt::MiddleButton) {
            if (event->type() == QEvent::MouseButtonRelease) refuse(kPasteRefused);
            return true;
        }
        return false;
    case QEvent::KeyPress: {
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() == Qt::Key_F1 || key->key() == Qt::Key_Escape) {
            // F1 and Esc reach the window before its controls, but not while
            // a dialog is up; a key passed on to the parents counts once.
            auto* widget = qobject_cast<QWidget*>(watched);
            if (!widget || !m_window || widget->window() != m_window || QApplication::activeModalWidget()) return false;
            QWidget* focus = QApplication::focusWidget();
            if (widget != focus && !(focus == nullptr && widget == m_window)) return false;
            return keyDown(key->key());
        }
        if (m_notebox && watched == m_notebox) return noteboxKey(key);
        return false;
    }
    case QEvent::ContextMenu:
        // The text box's menu in the sending modes is "Clear" alone.
        if (onBox() && SendsFiles(currentMode())) {
            auto* menu = new QMenu(m_notebox);
            menu->setObjectName(QStringLiteral("noteboxMenu"));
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
        if (onBox() && !SendsFiles(currentMode())) {
            // Notes and the HEX view take no drops.
            event->ignore();
            return true;
        }
        if ((onBox() || onButton()) && SendsFiles(currentMode())) {
            auto* drag = static_cast<QDragMoveEvent*>(event);
            if (firstLocalFile(drag->mimeData()).isEmpty()) {
                // Dropped text would show in the box without going out.
                if (!onBox()) return false;
                if (event->type() == QEvent::DragEnter) refuse(kPasteRefused);
                event->ignore();
                return true;
            }
            drag->acceptProposedAction();
            return true;
        }
        return false;
    case QEvent::Drop:
        if (onBox() && !SendsFiles(currentMode())) {
            event->ignore();
            return true;
        }
        if ((onBox() || onButton()) && SendsFiles(currentMode())) {
            auto* drop = static_cast<QDropEvent*>(event);
            const QString path = firstLocalFile(drop->mimeData());
            if (path.isEmpty()) {
                if (!onBox()) return false;
                event->ignore();
                return true;
            }
            drop->acceptProposedAction();
            // The send runs for a while; the drag must end first.
            QTimer::singleShot(0, this, [this, path] { fileDropped(path); });
            return true;
        }
        return false;
    default: return false;
    }
}

}  // namespace kv3
