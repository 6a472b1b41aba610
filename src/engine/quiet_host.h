#pragma once

#include <string>
#include <vector>

#include "engine/session.h"

namespace kv3 {

/// A Host that passes sending, events, the clock and line failures on to
/// another one but keeps the messages instead of showing them. A view that is computed on every click and every
/// keystroke reports a failure in its own text; message boxes are for what
/// the user started. A message that repeats is kept once.
class QuietHost : public Host {
public:
    explicit QuietHost(Host& inner) : m_inner(inner) {}

    /// The messages, in the order they first came.
    const std::vector<std::string>& messages() const { return m_messages; }

    // Only what every host must give is passed on; the rest takes the
    // defaults, which are built on these.
    void sendToSection(const std::string& bytes, Section section) override { m_inner.sendToSection(bytes, section); }
    void processEvents() override { m_inner.processEvents(); }
    std::int64_t tickMs() override { return m_inner.tickMs(); }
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
