#pragma once
// A serial link that records what the transport does with it, for the cases a
// pseudo-terminal cannot show (modem lines, line errors, open failures).

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "comms/serial_link.h"

namespace kv3::test {

struct FakeDevice {
    using Clock = std::chrono::steady_clock;
    bool openOk = true;
    OpenFailure failure = OpenFailure::NotFound;
    /// What the link tells about a failed open, as the real link reads it
    /// from the system.
    std::optional<PortDiagnosis> diagnosis;
    /// Held open by one link at a time, as the real ports are.
    bool exclusive = true;
    bool cts = true;
    bool isOpen = false;
    int opens = 0;
    int drains = 0;
    LineSettings settings;
    std::vector<LineSettings> settingsAtOpen;
    /// Every byte a link took, and of those the ones that have left the port
    /// (at the module's end): not the ones still queued or thrown away.
    std::string written;
    std::string line;
    std::string queued;
    std::vector<Clock::time_point> writeTimes;
    std::vector<Clock::time_point> drainTimes;
    /// Bytes queued in front of the line, and how many of them each drain
    /// gets out (a drain that gives up on a slow line leaves the rest).
    std::int64_t pending = 0;
    std::int64_t drainTakes = 0;
    /// Bytes queued in front of the line leave it, at most drainTakes a look.
    void take() {
        const std::int64_t n = std::min(pending, drainTakes);
        pending -= n;
        const auto moved = std::min(queued.size(), static_cast<std::size_t>(n));
        line += queued.substr(0, moved);
        queued.erase(0, moved);
    }
    /// What a closed port holds is gone (the driver throws it away).
    void dropQueue() {
        pending = 0;
        queued.clear();
        heldDrainLooks = 0;
    }
    /// Written bytes stay queued (pending grows) until the test takes them.
    bool queueWrites = false;
    std::int64_t mostPending = 0;
    /// The next drain looks see the byte still held back (RTS/CTS).
    int heldDrainLooks = 0;
    int drainLooks = 0;
    int discards = 0;
    /// Microseconds a byte takes on the line; -1: from the line settings.
    std::int64_t byteTimeUs = -1;
    class FakeLink* link = nullptr;
};

class FakeLink final : public SerialLink {
public:
    FakeLink(QString device, std::shared_ptr<FakeDevice> state)
        : m_device(std::move(device)), m_state(std::move(state)) {
        m_state->link = this;
    }
    ~FakeLink() override {
        if (m_state->link == this) m_state->link = nullptr;
    }
    QString device() const override { return m_device; }
    bool open(OpenFailure* why, QString* message) override {
        if (!m_state->openOk) {
            if (why) *why = m_state->failure;
            if (message) *message = QStringLiteral("refused by the fake");
            return false;
        }
        if (m_state->exclusive && m_state->isOpen && !m_holder) {
            if (why) *why = OpenFailure::Other;
            if (message) *message = QStringLiteral("busy");
            return false;
        }
        m_holder = true;
        m_state->isOpen = true;
        ++m_state->opens;
        m_state->settingsAtOpen.push_back(m_state->settings);
        return true;
    }
    void close() override {
        if (m_state->exclusive && !m_holder) return;
        m_holder = false;
        if (m_state->isOpen) m_state->dropQueue();
        m_state->isOpen = false;
    }
    bool isOpen() const override { return m_state->isOpen && (!m_state->exclusive || m_holder); }
    std::optional<PortDiagnosis> openDiagnosis() const override {
        return m_state->openOk ? std::nullopt : m_state->diagnosis;
    }
    void setLineSettings(const LineSettings& s) override { m_state->settings = s; }
    LineSettings lineSettings() const override { return m_state->settings; }
    bool writeByte(std::uint8_t byte) override {
        if (!isOpen()) return false;
        m_state->written += static_cast<char>(byte);
        m_state->writeTimes.push_back(FakeDevice::Clock::now());
        if (m_state->queueWrites) {
            m_state->queued += static_cast<char>(byte);
            m_state->mostPending = std::max(m_state->mostPending, ++m_state->pending);
        } else {
            m_state->line += static_cast<char>(byte);
        }
        return true;
    }
    void flush() override {
        if (isOpen()) m_state->take();
    }
    DrainState drainStatus() override {
        ++m_state->drainLooks;
        if (!isOpen()) return DrainState::Failed;
        if (m_state->heldDrainLooks > 0) {
            --m_state->heldDrainLooks;
            return DrainState::Pending;
        }
        if (!drain()) return DrainState::Failed;
        return m_state->pending > 0 ? DrainState::Pending : DrainState::Drained;
    }
    std::int64_t byteTimeUs() const override {
        return m_state->byteTimeUs >= 0 ? m_state->byteTimeUs : SerialLink::byteTimeUs();
    }
    std::int64_t discardOutput() override {
        ++m_state->discards;
        const auto thrown = static_cast<std::int64_t>(m_state->queued.size());
        m_state->dropQueue();
        return thrown;
    }
    bool drain() override {
        ++m_state->drains;
        m_state->drainTimes.push_back(FakeDevice::Clock::now());
        if (!isOpen()) return false;
        m_state->take();
        return true;
    }
    std::int64_t pendingOutput() const override { return isOpen() ? m_state->pending : 0; }
    // A closed port cannot report CTS and says true, as the Qt link does.
    bool ctsHolding() override { return !isOpen() || m_state->cts; }

    /// The device goes away, as the Qt link reports it: the link closes
    /// itself, what was queued is lost, and the device cannot be opened until
    /// the test sets openOk again (plugged back in).
    void vanish() {
        m_state->dropQueue();
        m_state->isOpen = false;
        m_holder = false;
        m_state->openOk = false;
        m_state->failure = OpenFailure::NotFound;
        if (onLost) onLost(QStringLiteral("gone"));
    }

private:
    QString m_device;
    std::shared_ptr<FakeDevice> m_state;
    bool m_holder = false;
};

/// Devices by path; a path never configured behaves as a present device.
class FakeBus {
public:
    std::shared_ptr<FakeDevice> device(const QString& path) {
        auto& d = m_devices[path];
        if (!d) d = std::make_shared<FakeDevice>();
        return d;
    }
    SerialLinkFactory factory() {
        return [this](const QString& path) { return std::make_unique<FakeLink>(path, device(path)); };
    }

private:
    std::map<QString, std::shared_ptr<FakeDevice>> m_devices;
};

}  // namespace kv3::test
