#include "comms/file_send.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

namespace kv3 {

FileSender::Result FileSender::SendFile(const std::string& path, Section section) {
    Result result;
    if (m_sending) {
        result.outcome = Outcome::Busy;
        return result;
    }
    const QString qpath = QString::fromStdString(path);
    QFile file(qpath);
    if (!QFileInfo(qpath).isFile() || !file.open(QIODevice::ReadOnly)) {
        result.outcome = Outcome::Unreadable;
        result.error = "Cannot read " + path + ": " +
                       (QFileInfo(qpath).isDir() ? std::string("it is a folder") : file.errorString().toStdString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        result.outcome = Outcome::Unreadable;
        result.error = "Cannot read " + path + ": " + file.errorString().toStdString();
        return result;
    }
    file.close();
    result.length = bytes.size();
    if (bytes.isEmpty()) {
        result.outcome = Outcome::Empty;
        return result;
    }

    m_sending = true;
    m_cancelled = false;
    m_session.EchoSuppressed = true;
    m_session.SendFailed = false;
    if (onStarted) onStarted(result.length);
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (onProgress) onProgress(i + 1);
        m_host.sendToSection(std::string(1, bytes[i]), section);
        if (m_session.SendFailed && !m_cancelled) {
            result.outcome = Outcome::Failed;
            break;
        }
        ++result.bytesSent;
        m_host.processEvents();
        if (m_session.SendFailed) {
            result.outcome = m_cancelled ? Outcome::Cancelled : Outcome::Failed;
            break;
        }
    }
    // A cancel that came after the last byte changes nothing: the file is out.
    if (result.bytesSent == result.length) result.outcome = Outcome::Sent;
    m_session.EchoSuppressed = false;
    m_sending = false;
    if (onFinished) onFinished(result);
    return result;
}

void FileSender::cancel() {
    m_host.cancelSends();
    if (!m_sending) return;
    m_cancelled = true;
    m_session.SendFailed = true;
}

}  // namespace kv3
