#pragma once
// The client side of Telnet with the COM Port Control option (RFC 2217), as
// a serial line served over the network speaks it. Plain C++: it turns the
// server's bytes into data and events and builds what the client sends, and
// never touches a socket, so it can be tested and fuzzed on its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv3::telnet {

inline constexpr std::uint8_t kIac = 255;
inline constexpr std::uint8_t kDont = 254;
inline constexpr std::uint8_t kDo = 253;
inline constexpr std::uint8_t kWont = 252;
inline constexpr std::uint8_t kWill = 251;
inline constexpr std::uint8_t kSb = 250;
inline constexpr std::uint8_t kSe = 240;

inline constexpr std::uint8_t kBinary = 0;
inline constexpr std::uint8_t kEcho = 1;
inline constexpr std::uint8_t kSuppressGoAhead = 3;
inline constexpr std::uint8_t kComPort = 44;

/// COM-PORT-OPTION commands as the client sends them; the server answers
/// with the same number plus 100.
enum ComPortCommand : std::uint8_t {
    kSignature = 0,
    kSetBaudRate = 1,
    kSetDataSize = 2,
    kSetParity = 3,
    kSetStopSize = 4,
    kSetControl = 5,
    kNotifyLineState = 6,
    kNotifyModemState = 7,
    kFlowControlSuspend = 8,
    kFlowControlResume = 9,
    kSetLineStateMask = 10,
    kSetModemStateMask = 11,
    kPurgeData = 12,
};
inline constexpr std::uint8_t kServerOffset = 100;

/// SET-PARITY values.
inline constexpr std::uint8_t kParityNone = 1, kParityOdd = 2, kParityEven = 3;
/// SET-CONTROL values used here.
inline constexpr std::uint8_t kNoFlowControl = 1, kHardwareFlowControl = 3, kRtsOff = 12;
/// PURGE-DATA: the server's buffer of bytes still to go out on its line.
inline constexpr std::uint8_t kPurgeTransmit = 2;
/// NOTIFY-MODEMSTATE: CTS.
inline constexpr std::uint8_t kModemCts = 0x10;
/// NOTIFY-LINESTATE error bits.
inline constexpr std::uint8_t kLineBreak = 0x10, kLineFraming = 0x08, kLineParity = 0x04, kLineOverrun = 0x02;

/// One connection's Telnet state. The client offers and asks for BINARY (so
/// data goes through untouched), asks for SUPPRESS-GO-AHEAD, offers
/// COM-PORT-OPTION, and refuses every other option. Negotiation follows the
/// queue-less form of RFC 1143, so two parties can never answer each other
/// forever.
class Rfc2217Client {
public:
    /// The client's opening requests.
    std::string start();

    /// Takes bytes from the server: data bytes are appended to `data`, and
    /// what the server must be answered to `reply`. Any byte sequence is
    /// taken; a sequence cut between two calls goes on in the next.
    void receive(std::string_view bytes, std::string& data, std::string& reply);

    /// Appends one data byte as it goes on the wire: IAC doubled, and CR
    /// followed by NUL while the server has not agreed to binary.
    void encode(std::uint8_t byte, std::string& out) const;

    /// A COM-PORT-OPTION command with a one-byte value, or SET-BAUDRATE.
    static std::string command(ComPortCommand command, std::uint8_t value);
    static std::string setBaudRate(std::uint32_t baud);

    /// The server agreed to COM-PORT-OPTION (DO) or refused it (DONT).
    bool comPortAgreed() const { return m_local[kComPort] == Q::Yes; }
    bool comPortRefused() const { return m_comPortRefused; }
    /// Commands the server has answered since the last clear, one bit per
    /// command number (1 << SET-BAUDRATE ...).
    std::uint32_t answered() const { return m_answered; }
    void clearAnswered() { m_answered = 0; }
    /// The baud rate the server last said its line runs at.
    std::optional<std::uint32_t> serverBaud() const { return m_serverBaud; }
    /// The last NOTIFY-MODEMSTATE value, if any came.
    std::optional<std::uint8_t> modemState() const { return m_modemState; }
    /// NOTIFY-LINESTATE values since the last call.
    std::vector<std::uint8_t> takeLineStates();
    /// The server asked to stop sending (FLOWCONTROL-SUSPEND) and not yet
    /// to resume.
    bool suspended() const { return m_suspended; }

    /// The longest subnegotiation kept; a longer one is dropped whole.
    static constexpr std::size_t kMaxSubnegotiation = 64;
    /// Line states kept between two takes; more are dropped.
    static constexpr std::size_t kMaxLineStates = 64;

private:
    enum class Q : std::uint8_t { No, Yes, WantYes, WantNo };
    enum class State : std::uint8_t { Data, Cr, Iac, Option, Sb, SbIac };

    static bool weOffer(std::uint8_t option);
    static bool weAccept(std::uint8_t option);
    static void verb(std::uint8_t verb, std::uint8_t option, std::string& out);
    void negotiate(std::uint8_t verb, std::uint8_t option, std::string& reply);
    void subnegotiation();

    Q m_local[256] = {};
    Q m_remote[256] = {};
    State m_state = State::Data;
    std::uint8_t m_verb = 0;
    std::string m_sb;
    bool m_sbOverflow = false;
    bool m_comPortRefused = false;
    std::uint32_t m_answered = 0;
    std::optional<std::uint32_t> m_serverBaud;
    std::optional<std::uint8_t> m_modemState;
    std::vector<std::uint8_t> m_lineStates;
    bool m_suspended = false;
};

}  // namespace kv3::telnet
