#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace kv3 {

/// A receive or key ring of 4024 bytes. The writer owns writeIndex, the reader
/// readIndex; both wrap from 4023 to 0. A writer more than a ring ahead
/// overwrites unread bytes, as the hardware path always has.
class ByteRing {
public:
    static constexpr int kSize = 4024;

    void put(std::uint8_t byte) {
        m_data[static_cast<std::size_t>(writeIndex)] = byte;
        writeIndex = static_cast<std::int16_t>(writeIndex + 1 == kSize ? 0 : writeIndex + 1);
    }
    void put(const std::string& bytes) {
        for (char c : bytes) put(static_cast<std::uint8_t>(c));
    }
    /// Both indexes to 0: the ring is empty.
    void clear() { readIndex = writeIndex = 0; }
    bool hasUnread() const { return readIndex != writeIndex; }
    int unreadCount() const { return (writeIndex - readIndex + kSize) % kSize; }
    std::uint8_t at(int index) const { return m_data[static_cast<std::size_t>(((index % kSize) + kSize) % kSize)]; }
    void set(int index, std::uint8_t byte) {
        m_data[static_cast<std::size_t>(((index % kSize) + kSize) % kSize)] = byte;
    }
    /// Takes the next unread byte; the ring must have one.
    std::uint8_t take() {
        const std::uint8_t b = m_data[static_cast<std::size_t>(readIndex)];
        readIndex = static_cast<std::int16_t>(readIndex + 1 == kSize ? 0 : readIndex + 1);
        return b;
    }
    /// The unread bytes in ring order, without consuming them.
    std::string unread() const {
        std::string out;
        for (int i = readIndex; i != writeIndex; i = (i + 1) % kSize)
            out += static_cast<char>(m_data[static_cast<std::size_t>(i)]);
        return out;
    }

    std::int16_t readIndex = 0;
    std::int16_t writeIndex = 0;

private:
    std::array<std::uint8_t, kSize> m_data{};
};

/// The receive path's rings: the transport writes what the Runlist's port
/// receives into the monitor's and the script's ring, a key typed during a
/// run goes into the key ring; the monitor and the interpreter's waits read
/// them.
struct ReceiveRings {
    ByteRing MonitorRxRing;
    ByteRing ScriptRxRing;
    ByteRing KeyRing;
};

}  // namespace kv3
