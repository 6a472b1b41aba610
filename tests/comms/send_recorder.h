#pragma once
// A Host that records every SendToSection call with the flags it saw, for
// the senders' tests that need no port.

#include <QFile>
#include <QTemporaryDir>

#include <functional>
#include <string>
#include <vector>

#include "engine/session.h"

namespace kv3::test {

/// Writes a file of these bytes into the test's folder; its path, or "" when it cannot be written.
inline std::string WriteTestFile(const QTemporaryDir& dir, const char* name, const std::string& bytes) {
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly)) return {};
    f.write(bytes.data(), static_cast<qint64>(bytes.size()));
    return path.toStdString();
}

class SendRecorder : public Host {
public:
    struct Call {
        std::string bytes;
        Section section;
        bool busy;  ///< under a lease (or a run's BusyFlag): the whole string goes
        bool echoSuppressed;
    };

    explicit SendRecorder(Session& session) : m_session(session) {}

    void sendToSection(const std::string& bytes, Section section) override {
        const bool leased = !held.empty();
        calls.push_back(
            {bytes, section, leased || m_session.BusyFlag, leased ? !held.back()->echo : m_session.EchoSuppressed});
        if (failFromCall > 0 && static_cast<int>(calls.size()) >= failFromCall) m_session.SendFailed = true;
        if (duringSend) duringSend(static_cast<int>(calls.size()));
    }
    void processEvents() override {
        ++eventRounds;
        if (onEvents) onEvents(static_cast<int>(calls.size()));
    }
    std::int64_t tickMs() override { return 0; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void lineFailed() override {}
    /// Grants every lease unless `refusal` is set; the newest one held is the
    /// one a send goes under, as the arbiter has it.
    Lease acquireLine(Activity activity, Section section, const std::string& label, std::string* why) override {
        if (!refusal.empty()) {
            if (why) *why = refusal;
            return nullptr;
        }
        held.push_back(Host::acquireLine(activity, section, label, why));
        return held.back();
    }
    void releaseLine(const Lease& lease) override { std::erase(held, lease); }
    void cancelLease(const Lease& lease) override {
        ++cancels;
        Host::cancelLease(lease);
    }

    /// The bytes of all calls, in order.
    std::string sent() const {
        std::string out;
        for (const Call& c : calls) out += c.bytes;
        return out;
    }

    std::vector<Call> calls;
    std::vector<Lease> held;
    std::string refusal;
    std::vector<std::string> messages;
    int eventRounds = 0;
    int cancels = 0;
    /// From this call on (1-based) every send fails; 0 = never.
    int failFromCall = 0;
    /// Runs inside a send (a CTS wait processes events there), with the call count.
    std::function<void(int)> duringSend;
    /// Runs when the sender lets events run, with the call count so far.
    std::function<void(int)> onEvents;

private:
    Session& m_session;
};

}  // namespace kv3::test
