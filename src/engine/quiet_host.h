#pragma once

#include <string>
#include <vector>

#include "engine/session.h"

namespace kv3 {

/// A Host that passes everything on to another one but keeps the messages
/// instead of showing them. A view that is computed on every click and every
/// keystroke reports a failure in its own text; message boxes are for what
/// the user started. A message that repeats is kept once.
class QuietHost : public Host {
public:
    explicit QuietHost(Host& inner) : m_inner(inner) {}

    /// The messages, in the order they first came.
    const std::vector<std::string>& messages() const { return m_messages; }

    void sendToSection(const std::string& bytes, Section section) override { m_inner.sendToSection(bytes, section); }
    KeyOutcome sendKey(std::uint8_t byte, Section section) override { return m_inner.sendKey(byte, section); }
    void processEvents() override { m_inner.processEvents(); }
    void waitForEvents(std::int64_t maxWaitUs) override { m_inner.waitForEvents(maxWaitUs); }
    void processEventsUntil(std::int64_t deadlineUs) override { m_inner.processEventsUntil(deadlineUs); }
    std::int64_t tickMs() override { return m_inner.tickMs(); }
    std::int64_t tickUs() override { return m_inner.tickUs(); }
    void cancelSends() override { m_inner.cancelSends(); }
    void portLost(const std::string& device) override { m_inner.portLost(device); }
    void showMessage(const std::string& text) override {
        for (const std::string& m : m_messages)
            if (m == text) return;
        m_messages.push_back(text);
    }
    void lineFailed() override { m_inner.lineFailed(); }

private:
    Host& m_inner;
    std::vector<std::string> m_messages;
};

}  // namespace kv3
