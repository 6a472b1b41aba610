#pragma once

#include <QObject>
#include <QPointer>

#include <functional>
#include <string>

#include "comms/file_send.h"
#include "comms/terminal.h"

class QKeyEvent;
class QMimeData;
class QProgressBar;
class QPushButton;
class QTextEdit;
class QWidget;

namespace kv3 {

class SendPaths;
class SnippetSender;
class UserPrompts;

/// Terminal and Program typing and file sending in the Functions frame:
/// each key typed into the mode text box goes out on its Section and into
/// its buffer; "Send File" (`Command5`), files dropped on it or on the box,
/// and F1 send a file with the progress bar (`ProgressBar1`) and the
/// "Cancel" caption; Esc cancels. A key that cannot be sent opens the port
/// setup.
///
/// While the box has the focus in those modes, every key that types a
/// character goes to the port, window shortcuts such as Ctrl+Q and Ctrl+S
/// included (they type XON and XOFF); F1 and Esc keep their file-send
/// meaning. The box shows only what went out: the controller writes each
/// sent character into it itself, and keys that type nothing do not edit
/// it. Text from an input method is sent as typed keys; pasted and dropped
/// text, and characters above code 255, are refused with a status line.
class TerminalController : public QObject {
    Q_OBJECT
public:
    TerminalController(RunContext& run, Host& host, TerminalBuffers& buffers, SendPaths& paths, UserPrompts& prompts,
                       QWidget* window, QObject* parent = nullptr);
    ~TerminalController() override;

    /// The Functions frame's controls; any may be null.
    void attach(QTextEdit* notebox, QPushButton* sendFile, QProgressBar* progress);

    /// The current function mode (required).
    std::function<FunctionMode()> mode;
    /// Whether a file send may start now (nothing else holds a line); a
    /// send is always allowed when this is not set.
    std::function<bool()> mayStartFileSend;
    /// Cancelled by Esc too (a snippet waiting for CTS).
    void setSnippetSender(SnippetSender* sender) { m_snippetSender = sender; }

    FileSender& fileSender() { return m_sender; }
    bool fileSending() const { return m_sender.sending(); }

    /// The "Send File" click: "Cancel" while a file goes out, else the dialog.
    void sendFileClicked();
    /// A file dropped on the button or the box (Terminal, Snippet, Program).
    /// False when refused.
    bool fileDropped(const QString& path);
    /// Main window key down: F1 resends the mode's last file; Esc ends the
    /// file send or the snippet in progress, and nothing else (a run's
    /// command goes on). True when the key was used up.
    bool keyDown(int qtKey);
    /// The text box's "Clear": the box and the mode's buffer.
    void clearBox();

signals:
    /// A file send started or ended (Run and Step follow it).
    void sendingChanged(bool sending);
    /// A line for the status bar (a key the port did not take, a refused
    /// paste, a file send that ended early).
    void status(const QString& text);
    /// A key's send failed: the port setup should open, modally. Raised
    /// after the key has been handled, once until the handlers return.
    void portSetupNeeded();
    /// Esc in the window, besides ending a file send or a snippet (the
    /// export's transfer listens here).
    void escapePressed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    FunctionMode currentMode() const { return mode ? mode() : FunctionMode::Notes; }
    bool mayStart() const;
    bool noteboxKey(QKeyEvent* event);
    bool typesIntoBox() const;
    /// Sends one typed character; true when it went out (and now shows).
    bool typeCharacter(std::uint8_t character);
    void echo(std::uint8_t character);
    void refuse(const QString& text);
    FileSender::Result send(const std::string& path, Section section);
    static QString firstLocalFile(const QMimeData* mime);

    RunContext& m_run;
    Host& m_host;
    TerminalBuffers& m_buffers;
    SendPaths& m_paths;
    UserPrompts& m_prompts;
    QPointer<QWidget> m_window;
    FileSender m_sender;
    SnippetSender* m_snippetSender = nullptr;
    QPointer<QTextEdit> m_notebox;
    QPointer<QPushButton> m_sendFile;
    QPointer<QProgressBar> m_progress;
    bool m_openingPortSetup = false;
};

}  // namespace kv3
