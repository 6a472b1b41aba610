/*
 * Implements the client side of a telnet connection carrying the com port option: start() opens
 * negotiation, receive() separates serial data from telnet commands byte by byte and collects the
 * replies the server's commands require, and encode(), command() and setBaudRate() build outgoing
 * bytes. The per-option states in m_local and m_remote are shared by all of them: receive() drops
 * the padding after a CR unless the server sends binary, and encode() adds it unless we do. Server
 * answers update the baud rate, the answered-commands mask, line and modem state and flow control
 * for callers to read back.
 */
#include "comms/telnet_codec.h"

namespace kv3::telnet {

namespace {

constexpr std::uint8_t kCr = 13;

}  // namespace

bool Rfc2217Client::weOffer(std::uint8_t option) {
    return option == kBinary || option == kComPort || option == kSuppressGoAhead;
}

// The server's echo would hand every sent byte back as if the module had
// answered it: refused like any option not listed.
bool Rfc2217Client::weAccept(std::uint8_t option) { return option == kBinary || option == kSuppressGoAhead; }

void Rfc2217Client::verb(std::uint8_t verb, std::uint8_t option, std::string& out) {
    out += static_cast<char>(kIac);
    out += static_cast<char>(verb);
    out += static_cast<char>(option);
}

std::string Rfc2217Client::start() {
    std::string out;
    // Each request moves the option to WantYes, so the server's agreeing reply is taken as an
    // answer and not replied to; options already requested or agreed are skipped.
    for (std::uint8_t option : {kComPort, kBinary, kSuppressGoAhead}) {
        if (m_local[option] == Q::No) {
            m_local[option] = Q::WantYes;
            verb(kWill, option, out);
        }
    }
    for (std::uint8_t option : {kBinary, kSuppressGoAhead}) {
        if (m_remote[option] == Q::No) {
            m_remote[option] = Q::WantYes;
            verb(kDo, option, out);
        }
    }
    return out;
}

void Rfc2217Client::negotiate(std::uint8_t v, std::uint8_t option, std::string& reply) {
    switch (v) {
    case kWill: {
        Q& q = m_remote[option];
        // An unrequested WILL is answered once, DO to accept or DONT to refuse; a WILL answering
        // our DO only completes the request with no reply, so the two sides never keep echoing.
        if (q == Q::No) {
            if (weAccept(option)) {
                q = Q::Yes;
                verb(kDo, option, reply);
            } else {
                verb(kDont, option, reply);
            }
        } else if (q == Q::WantYes) {
            q = Q::Yes;
        } else if (q == Q::WantNo) {
            q = Q::No;
        }
        break;
    }
    case kWont: {
        Q& q = m_remote[option];
        // A refusal is acknowledged only when the option was on; refusing our pending request
        // needs no reply. DONT below works the same way.
        if (q == Q::Yes) verb(kDont, option, reply);
        q = Q::No;
        break;
    }
    case kDo: {
        Q& q = m_local[option];
        if (q == Q::No) {
            if (weOffer(option)) {
                q = Q::Yes;
                verb(kWill, option, reply);
            } else {
                verb(kWont, option, reply);
            }
        } else if (q == Q::WantYes) {
            q = Q::Yes;
        } else if (q == Q::WantNo) {
            q = Q::No;
        }
        break;
    }
    case kDont: {
        Q& q = m_local[option];
        if (q == Q::Yes) verb(kWont, option, reply);
        if (option == kComPort) m_comPortRefused = true;
        q = Q::No;
        break;
    }
    default: break;
    }
}

void Rfc2217Client::subnegotiation() {
    // A subnegotiation that overflowed the buffer, or lacks the option and command bytes, is
    // dropped whole.
    if (m_sbOverflow || m_sb.size() < 2) return;
    if (static_cast<std::uint8_t>(m_sb[0]) != kComPort) return;
    const auto code = static_cast<std::uint8_t>(m_sb[1]);
    // Server answers carry the command code plus kServerOffset; lower codes are ignored.
    if (code < kServerOffset) return;
    const int command = code - kServerOffset;
    const std::string_view value(m_sb.data() + 2, m_sb.size() - 2);
    const auto byte0 = [&]() -> std::optional<std::uint8_t> {
        if (value.empty()) return std::nullopt;
        return static_cast<std::uint8_t>(value[0]);
    };
    switch (command) {
    case kSetBaudRate:
        if (value.size() == 4) {
            std::uint32_t baud = 0;
            // Four bytes, most significant first: 00 01 C2 00 gives 115200.
            for (char c : value) baud = (baud << 8) | static_cast<std::uint8_t>(c);
            m_serverBaud = baud;
            // Each answered command sets the bit of its own number.
            m_answered |= 1u << kSetBaudRate;
        }
        break;
    case kSetDataSize:
    case kSetParity:
    case kSetStopSize:
    case kSetControl:
    case kSetLineStateMask:
    case kSetModemStateMask:
    case kPurgeData:
        if (byte0()) m_answered |= 1u << command;
        break;
    case kNotifyLineState:
        // Line states queue up to kMaxLineStates until takeLineStates(); the modem state keeps
        // only the latest.
        if (const auto v = byte0(); v && m_lineStates.size() < kMaxLineStates) m_lineStates.push_back(*v);
        break;
    case kNotifyModemState:
        if (const auto v = byte0()) m_modemState = *v;
        break;
    case kFlowControlSuspend: m_suspended = true; break;
    case kFlowControlResume: m_suspended = false; break;
    default: break;
    }
}

void Rfc2217Client::receive(std::string_view bytes, std::string& data, std::string& reply) {
    // The parser state lives in members, so a command or CR split across two calls continues where
    // it stopped.
    for (char c : bytes) {
        const auto b = static_cast<std::uint8_t>(c);
        switch (m_state) {
        case State::Cr:
            m_state = State::Data;
            // A CR outside binary comes as CR NUL: the NUL is padding.
            if (b == 0) break;
            // Any byte other than NUL after a CR is handled as ordinary input.
            [[fallthrough]];
        case State::Data:
            if (b == kIac) {
                m_state = State::Iac;
            } else {
                data += c;
                // Only while the server has not agreed to send binary does a CR switch to looking
                // for a NUL after it.
                if (b == kCr && m_remote[kBinary] != Q::Yes) m_state = State::Cr;
            }
            break;
        case State::Iac:
            if (b == kIac) {
                data += c;
                m_state = State::Data;
            } else if (b >= kWill && b <= kDont) {
                m_verb = b;
                m_state = State::Option;
            } else if (b == kSb) {
                m_sb.clear();
                m_sbOverflow = false;
                m_state = State::Sb;
            } else {
                // NOP, GA, DM, a stray SE and the rest carry nothing for a
                // serial line.
                m_state = State::Data;
            }
            break;
        case State::Option:
            negotiate(m_verb, b, reply);
            m_state = State::Data;
            break;
        case State::Sb:
            if (b == kIac) {
                m_state = State::SbIac;
            } else if (m_sb.size() < kMaxSubnegotiation) {
                m_sb += c;
            } else {
                m_sbOverflow = true;
            }
            break;
        case State::SbIac:
            // A doubled IAC inside a subnegotiation is one 255 byte of its value, under the same
            // size limit.
            if (b == kIac) {
                if (m_sb.size() < kMaxSubnegotiation)
                    m_sb += c;
                else
                    m_sbOverflow = true;
                m_state = State::Sb;
            } else if (b == kSe) {
                subnegotiation();
                m_state = State::Data;
            } else {
                // A command inside a subnegotiation ends it unfinished; the
                // command itself is taken as if the SB had never begun.
                m_sb.clear();
                m_state = State::Iac;
                if (b >= kWill && b <= kDont) {
                    m_verb = b;
                    m_state = State::Option;
                } else if (b == kSb) {
                    m_sbOverflow = false;
                    m_state = State::Sb;
                } else {
                    m_state = State::Data;
                }
            }
            break;
        }
    }
}

void Rfc2217Client::encode(std::uint8_t byte, std::string& out) const {
    out += static_cast<char>(byte);
    // Byte 255 goes out as 255 255, and byte 13 as 13 0 while we have not agreed to send binary.
    if (byte == kIac)
        out += static_cast<char>(kIac);
    else if (byte == kCr && m_local[kBinary] != Q::Yes)
        out += '\0';
}

std::string Rfc2217Client::command(ComPortCommand command, std::uint8_t value) {
    std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                    static_cast<char>(command)};
    out += static_cast<char>(value);
    // A value equal to IAC is doubled so the server does not read it as a command.
    if (value == kIac) out += static_cast<char>(kIac);
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSe);
    return out;
}

std::string Rfc2217Client::setBaudRate(std::uint32_t baud) {
    std::string out{static_cast<char>(kIac), static_cast<char>(kSb), static_cast<char>(kComPort),
                    static_cast<char>(kSetBaudRate)};
    // 9600 is sent as 00 00 25 80, each byte doubled if it is 255.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const auto b = static_cast<std::uint8_t>(baud >> shift);
        out += static_cast<char>(b);
        if (b == kIac) out += static_cast<char>(kIac);
    }
    out += static_cast<char>(kIac);
    out += static_cast<char>(kSe);
    return out;
}

std::vector<std::uint8_t> Rfc2217Client::takeLineStates() {
    std::vector<std::uint8_t> out;
    // Swapping hands over the queue and leaves it empty, so each notification is returned only
    // once.
    out.swap(m_lineStates);
    return out;
}

}  // namespace kv3::telnet
