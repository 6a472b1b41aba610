/*
 * Sends a file's bytes one at a time on a Section under a lease, and turns a result into the text
 * shown when a send ends early. SendFile reads the whole file first. It then takes a HeldLine and
 * stores its lease in m_lease, so sending() and cancel() see it. Each byte goes through SendHeld,
 * with host events run between bytes. The count is then reduced by what a cancel discarded before
 * the outcome is chosen, and m_lease is cleared before finished is emitted.
 */
#include "comms/file_send.h"

#include <QFile>
#include <QFileInfo>
#include <QString>

#include <algorithm>

namespace kv3 {

FileSender::Result FileSender::SendFile(const std::string& path, Section section) {
    Result result;
    // A second call while a send is going, which the events run between bytes allow, gets Busy
    // with a description of the lease already held.
    if (m_lease) {
        result.outcome = Outcome::Busy;
        result.error = DescribeLease(*m_lease);
        return result;
    }
    const QString qpath = QString::fromStdString(path);
    QFile file(qpath);
    // A folder fails isFile before the error text is built, so the message calls it a folder
    // instead of giving the open error.
    if (!QFileInfo(qpath).isFile() || !file.open(QIODevice::ReadOnly)) {
        result.outcome = Outcome::Unreadable;
        result.error = "Cannot read " + path + ": " +
                       (QFileInfo(qpath).isDir() ? std::string("it is a folder") : file.errorString().toStdString());
        return result;
    }
    const QByteArray bytes = file.readAll();
    // readAll can stop short on a read error; catching it here keeps a partial file from going
    // out.
    if (file.error() != QFileDevice::NoError) {
        result.outcome = Outcome::Unreadable;
        result.error = "Cannot read " + path + ": " + file.errorString().toStdString();
        return result;
    }
    file.close();
    result.length = bytes.size();
    // An empty file returns before any line is taken, so no lease is held and neither started nor
    // finished is emitted.
    if (bytes.isEmpty()) {
        result.outcome = Outcome::Empty;
        return result;
    }

    // When another activity holds the line, HeldLine tests false and its refusal says what holds
    // it.
    HeldLine line(m_host, Activity::FileSend, section, path);
    if (!line) {
        result.outcome = Outcome::Busy;
        result.error = line.refusal();
        return result;
    }
    line->echo = false;
    // Kept for the length of the loop so cancel() can reach the lease from an event handler run
    // between bytes.
    m_lease = line.lease();
    emit started(result.length);
    for (qsizetype i = 0; i < bytes.size() && !line->ended(); ++i) {
        // Progress is emitted before the byte is handed over, so it counts the byte about to go.
        emit progress(i + 1);
        if (!SendHeld(m_run, m_host, *line.lease(), std::string(1, bytes[i]), section)) break;
        ++result.bytesSent;
        m_host.processEvents();
    }
    // What a cancel threw away before it left was not sent. A cancel that
    // came after the last byte had left changes nothing: the file is out.
    result.bytesSent = std::max<std::int64_t>(0, result.bytesSent - line->discarded);
    // The full count wins over a cancel. Example: a 4,096-byte file whose cancel came after 1,210
    // bytes were handed over, 6 of them discarded, counts 1,204 and ends Cancelled.
    if (result.bytesSent == result.length)
        result.outcome = Outcome::Sent;
    else if (line->cancelled)
        result.outcome = Outcome::Cancelled;
    else
        result.outcome = Outcome::Failed;
    if (result.outcome == Outcome::Failed) result.error = line->endReason;
    m_lease.reset();
    emit finished(result);
    return result;
}

void FileSender::cancel() {
    if (m_lease) m_host.cancelLease(m_lease);
}

// Inserts commas every three digits from the right. Example: "1234567" gets one at index 4
// ("1234,567"), then one at index 1 ("1,234,567").
std::string GroupedNumber(std::int64_t value) {
    std::string digits = std::to_string(value < 0 ? -value : value);
    for (int i = static_cast<int>(digits.size()) - 3; i > 0; i -= 3) digits.insert(static_cast<std::size_t>(i), 1, ',');
    return value < 0 ? "-" + digits : digits;
}

std::string FileSendEndText(const FileSender::Result& result) {
    const std::string counts = GroupedNumber(result.bytesSent) + " of " + GroupedNumber(result.length) + " bytes";
    // Sent, Empty, Unreadable and Busy all fall to the default and give an empty text.
    switch (result.outcome) {
    case FileSender::Outcome::Cancelled: return "File send cancelled after " + counts;
    case FileSender::Outcome::Failed:
        return "File send stopped after " + counts + (result.error.empty() ? std::string() : ": " + result.error);
    default: return {};
    }
}

}  // namespace kv3
