#pragma once

#include <QString>
#include <QUrl>

#include <optional>
#include <string>

class QWidget;

namespace kv3 {

struct ErrorList;

/// What a file dialog asks for. `filter` is in Qt's form ("Kelvora Files (*.kv3)").
struct FileDialogRequest {
    QString title;
    QString folder;
    QString fileName;
    QString defaultSuffix;  ///< without the dot ("kv3"); empty for none
    QString filter;
    bool confirmOverwrite = true;  ///< save dialogs only
};

/// Every question the window puts to the user goes through here: message
/// boxes, the save question, file dialogs and the desktop's "open". The
/// window uses QtPrompts; tests hand in a scripted one, so no test ever waits
/// on a modal box.
class UserPrompts {
public:
    enum class Answer { Yes, No, Cancel };

    virtual ~UserPrompts() = default;
    /// A box with an OK button.
    virtual void message(QWidget* parent, const QString& title, const QString& text) = 0;
    /// A box with Yes, No and Cancel.
    virtual Answer question(QWidget* parent, const QString& title, const QString& text) = 0;
    /// The chosen existing file's full path, or empty when cancelled.
    virtual QString openFile(QWidget* parent, const FileDialogRequest& request) = 0;
    /// The chosen path to write, or empty when cancelled.
    virtual QString saveFile(QWidget* parent, const FileDialogRequest& request) = 0;
    /// Asks the desktop to open a file, web page or mail link; false when it could not.
    virtual bool openUrl(const QUrl& url) = 0;
    /// A line of text typed by the user (OK and Cancel), starting as `initial`;
    /// empty when cancelled.
    virtual QString askText(QWidget* parent, const QString& title, const QString& label, const QString& initial) = 0;
};

/// The window's own modal dialogs: Port Setup (also after a failed line or
/// key), USB I/O Setup, the two exports, the errors of a run list that did
/// not validate, a run line's label and description, and About. The window
/// has the real ones; tests hand in their own (MainWindow::setDialogs), as
/// with UserPrompts.
class WindowDialogs {
public:
    virtual ~WindowDialogs() = default;
    /// Port Setup; returns when it closes. `afterFailure`: a failed run line
    /// or key opened it, so it opens although the line was held. When it did
    /// not open, `refusal` says why.
    virtual void portSetup(bool afterFailure, std::string* refusal) = 0;
    /// USB I/O Setup; `refusal` as for portSetup.
    virtual void usbSetup(std::string* refusal) = 0;
    /// "To Zeldor": the export with its file dialogs and its transfer.
    virtual void exportToController() = 0;
    /// "To text file...".
    virtual void exportToTextFile() = 0;
    /// The errors dialog over `parent`.
    virtual void showErrors(QWidget* parent, const ErrorList& list) = 0;
    /// A run line's label or description, starting as `current`; nothing when cancelled.
    virtual std::optional<QString> askLabel(QWidget* parent, const QString& current) = 0;
    virtual std::optional<QString> askDescription(QWidget* parent, const QString& current) = 0;
    /// "About Kelvora" over `parent`.
    virtual void about(QWidget* parent) = 0;
};

/// The real thing: QMessageBox, QFileDialog and QDesktopServices.
class QtPrompts : public UserPrompts {
public:
    void message(QWidget* parent, const QString& title, const QString& text) override;
    Answer question(QWidget* parent, const QString& title, const QString& text) override;
    QString openFile(QWidget* parent, const FileDialogRequest& request) override;
    QString saveFile(QWidget* parent, const FileDialogRequest& request) override;
    bool openUrl(const QUrl& url) override;
    QString askText(QWidget* parent, const QString& title, const QString& label, const QString& initial) override;
};

}  // namespace kv3
