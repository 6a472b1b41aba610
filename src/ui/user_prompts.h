#pragma once

#include <QString>
#include <QUrl>

class QWidget;

namespace kv3 {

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
