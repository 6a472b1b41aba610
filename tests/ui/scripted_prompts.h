#pragma once

#include <QStringList>

#include <deque>
#include <functional>
#include <optional>
#include <stdexcept>

#include "ui/common/user_prompts.h"

namespace kv3::test {

/// UserPrompts that answer from a script and record what was asked. A prompt
/// the test did not script fails loudly instead of blocking.
class ScriptedPrompts : public UserPrompts {
public:
    struct Asked {
        QString kind;  // "message", "question", "open", "save", "url", "text"
        QString title;
        QString text;  // message text, or the dialog's folder and file
        FileDialogRequest request;
    };

    std::deque<Answer> answers;
    std::deque<QString> files;  // paths for openFile/saveFile; "" cancels
    std::deque<QString> texts;  // answers for askText; "" cancels
    QList<Asked> asked;
    QList<QUrl> urls;
    bool urlResult = true;

    void message(QWidget*, const QString& title, const QString& text) override {
        asked.append({QStringLiteral("message"), title, text, {}});
    }
    Answer question(QWidget*, const QString& title, const QString& text) override {
        asked.append({QStringLiteral("question"), title, text, {}});
        if (answers.empty()) throw std::logic_error("unscripted question: " + text.toStdString());
        const Answer a = answers.front();
        answers.pop_front();
        return a;
    }
    QString openFile(QWidget*, const FileDialogRequest& request) override {
        return file(QStringLiteral("open"), request);
    }
    QString saveFile(QWidget*, const FileDialogRequest& request) override {
        return file(QStringLiteral("save"), request);
    }
    bool openUrl(const QUrl& url) override {
        urls.append(url);
        asked.append({QStringLiteral("url"), {}, url.toString(), {}});
        return urlResult;
    }
    QString askText(QWidget*, const QString& title, const QString& label, const QString&) override {
        asked.append({QStringLiteral("text"), title, label, {}});
        if (texts.empty()) throw std::logic_error("unscripted text question: " + label.toStdString());
        const QString t = texts.front();
        texts.pop_front();
        return t;
    }

    /// The texts of the message boxes shown, in order.
    QStringList messages() const {
        QStringList out;
        for (const Asked& a : asked)
            if (a.kind == QStringLiteral("message")) out << a.text;
        return out;
    }

private:
    QString file(const QString& kind, const FileDialogRequest& request) {
        asked.append({kind, request.title, request.folder + QLatin1Char('|') + request.fileName, request});
        if (files.empty()) throw std::logic_error("unscripted file dialog: " + request.title.toStdString());
        const QString f = files.front();
        files.pop_front();
        return f;
    }
};

/// WindowDialogs that open nothing: they record which dialog the window
/// asked for and answer the label and description from a script.
class RecordedDialogs : public WindowDialogs {
public:
    /// "ports", "ports after failure", "usb", "controller", "text", "errors",
    /// "label", "description", "about", in order.
    QStringList opened;
    /// Runs where Port Setup would be showing.
    std::function<void()> duringPortSetup;
    /// Answers for askLabel and askDescription; nullopt cancels.
    std::deque<std::optional<QString>> texts;

    void portSetup(bool afterFailure, std::string*) override {
        opened << (afterFailure ? QStringLiteral("ports after failure") : QStringLiteral("ports"));
        if (duringPortSetup) duringPortSetup();
    }
    void usbSetup(std::string*) override { opened << QStringLiteral("usb"); }
    void exportToController() override { opened << QStringLiteral("controller"); }
    void exportToTextFile() override { opened << QStringLiteral("text"); }
    void showErrors(QWidget*, const ErrorList&) override { opened << QStringLiteral("errors"); }
    std::optional<QString> askLabel(QWidget*, const QString&) override { return text(QStringLiteral("label")); }
    std::optional<QString> askDescription(QWidget*, const QString&) override {
        return text(QStringLiteral("description"));
    }
    void about(QWidget*) override { opened << QStringLiteral("about"); }

private:
    std::optional<QString> text(const QString& kind) {
        opened << kind;
        if (texts.empty()) throw std::logic_error("unscripted " + kind.toStdString() + " dialog");
        const std::optional<QString> t = texts.front();
        texts.pop_front();
        return t;
    }
};

}  // namespace kv3::test
