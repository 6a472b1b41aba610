#pragma once

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <utility>

#include "engine/session.h"

namespace kv3 {

/// A host without a window: the steady clock for ticks, and every outside
/// effect handed to a callback. Without a send callback there is no port, so a
/// send sets SendFailed and goes nowhere, as a Section without a port does.
class HeadlessHost : public Host {
public:
    using SendFn = std::function<void(const std::string& bytes, Section section)>;
    using MessageFn = std::function<void(const std::string& text)>;
    using EventsFn = std::function<void()>;

    explicit HeadlessHost(RunContext& run, MessageFn onMessage = {}) : m_run(run), m_onMessage(std::move(onMessage)) {}

    void setSend(SendFn send) { m_send = std::move(send); }
    void setEvents(EventsFn events) { m_events = std::move(events); }
    void setLineFailed(EventsFn failed) { m_failed = std::move(failed); }

    void sendToSection(const std::string& bytes, Section section) override {
        if (m_send)
            m_send(bytes, section);
        else
            m_run.SendFailed = true;
    }
    void processEvents() override {
        if (m_events) m_events();
    }
    /// The events callback, then a sleep of at most one slice: a wait costs
    /// no CPU here.
    void waitForEvents(std::int64_t maxWaitUs) override {
        processEvents();
        if (maxWaitUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(std::min(maxWaitUs, kEventSliceUs)));
    }
    void processEventsUntil(std::int64_t deadlineUs) override {
        for (std::int64_t left = deadlineUs - tickUs(); left > 0; left = deadlineUs - tickUs()) waitForEvents(left);
    }
    std::int64_t tickMs() override { return tickUs() / 1000; }
    std::int64_t tickUs() override {
        return std::chrono::duration_cast<std::chrono::microseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void showMessage(const std::string& text) override {
        ++m_messages;
        if (m_onMessage) m_onMessage(text);
    }
    void lineFailed() override {
        ++m_failures;
        if (m_failed) m_failed();
    }

    /// How many messages and failed lines there were: a command-line tool turns them into its exit status.
    int messageCount() const { return m_messages; }
    int failureCount() const { return m_failures; }

private:
    RunContext& m_run;
    MessageFn m_onMessage;
    SendFn m_send;
    EventsFn m_events;
    EventsFn m_failed;
    int m_messages = 0;
    int m_failures = 0;
};

}  // namespace kv3
