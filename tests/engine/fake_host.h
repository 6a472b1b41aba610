#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/session.h"

namespace kv3::test {

/// A scripted host: the tick moves only when events are processed (by
/// `stepMs` each time), and what the test scheduled for a tick (received
/// bytes, typed keys, clicks) happens in the first processEvents that reaches it.
class FakeHost : public Host {
public:
    struct Sent {
        std::string bytes;
        Section section;
        bool busy;
        std::int64_t tick;
    };

    explicit FakeHost(Session& session) : m_session(session) {}

    void at(std::int64_t tick, std::function<void()> action) { m_schedule.emplace(tick, std::move(action)); }
    /// Bytes from the module: both receive rings, as the serial receive event stores them.
    void receiveAt(std::int64_t tick, std::string bytes) {
        at(tick, [this, bytes] {
            m_session.MonitorRxRing.put(bytes);
            m_session.ScriptRxRing.put(bytes);
        });
    }
    void typeAt(std::int64_t tick, std::string keys) {
        at(tick, [this, keys] { m_session.KeyRing.put(keys); });
    }

    void sendToSection(const std::string& bytes, Section section) override {
        sent.push_back({bytes, section, m_session.BusyFlag, tick});
    }
    void processEvents() override {
        ++eventRounds;
        tick += stepMs;
        for (auto it = m_schedule.begin(); it != m_schedule.end() && it->first <= tick; it = m_schedule.begin()) {
            auto action = std::move(it->second);
            m_schedule.erase(it);
            action();
        }
    }
    void waitForEvents(std::int64_t maxWaitUs) override {
        ++waits;
        Host::waitForEvents(maxWaitUs);
    }
    void processEventsUntil(std::int64_t deadlineUs) override {
        untilDeadlines.push_back(deadlineUs - tickUs());
        Host::processEventsUntil(deadlineUs);
    }
    void cancelLease(const Lease& lease) override {
        ++cancels;
        Host::cancelLease(lease);
    }
    /// Grants a lease unless `refusal` is set; counts what is held.
    Lease acquireLine(Activity activity, Section section, const std::string& label, std::string* why) override {
        if (!refusal.empty()) {
            if (why) *why = refusal;
            return nullptr;
        }
        ++held;
        return Host::acquireLine(activity, section, label, why);
    }
    void releaseLine(const Lease&) override { --held; }
    std::int64_t tickMs() override { return tick; }
    void showMessage(const std::string& text) override { messages.push_back(text); }
    void lineFailed() override {
        ++failures;
        failedWhileBusy = failedWhileBusy || m_session.BusyFlag;
    }

    /// Set: every lease is refused with this reason (another activity holds the line).
    std::string refusal;
    /// Leases granted and not given back.
    int held = 0;

    /// Every byte sent, in order.
    std::string sentBytes() const {
        std::string all;
        for (const Sent& s : sent) all += s.bytes;
        return all;
    }
    bool idle() const { return m_schedule.empty(); }

    std::int64_t tick = 1000;
    std::int64_t stepMs = 1;
    int eventRounds = 0;
    /// Waits that may sleep: waitForEvents calls, and the length of each
    /// processEventsUntil in microseconds.
    int waits = 0;
    std::vector<std::int64_t> untilDeadlines;
    int cancels = 0;
    int failures = 0;
    bool failedWhileBusy = false;
    std::vector<Sent> sent;
    std::vector<std::string> messages;

private:
    Session& m_session;
    std::multimap<std::int64_t, std::function<void()>> m_schedule;
};

}  // namespace kv3::test
