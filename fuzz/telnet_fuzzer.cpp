// The Telnet / RFC 2217 client on any bytes a server may send. Input: one
// byte choosing where the stream is cut in two, then the stream.
//
// Holds for any input: the stream cut anywhere or fed a byte at a time gives
// what it gives whole; the client's answers are only complete negotiation
// triples; data never grows; kept line states stay bounded; and data the
// client encodes comes back unchanged through a client that decodes it, in
// binary mode and out of it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "comms/telnet_codec.h"
#include "fuzz_check.h"

using kv3::fuzz::Require;
using kv3::telnet::Rfc2217Client;

namespace {

struct Outcome {
    std::string data;
    std::string reply;
    bool agreed = false;
    bool refused = false;
    std::uint32_t answered = 0;
    std::optional<std::uint32_t> baud;
    std::optional<std::uint8_t> modem;
    std::vector<std::uint8_t> lineStates;
    bool suspended = false;
    bool operator==(const Outcome&) const = default;
};

Outcome Finish(Rfc2217Client& c, std::string data, std::string reply) {
    Outcome o;
    o.data = std::move(data);
    o.reply = std::move(reply);
    o.agreed = c.comPortAgreed();
    o.refused = c.comPortRefused();
    o.answered = c.answered();
    o.baud = c.serverBaud();
    o.modem = c.modemState();
    o.lineStates = c.takeLineStates();
    o.suspended = c.suspended();
    return o;
}

void RequireTriples(const std::string& reply) {
    Require(reply.size() % 3 == 0, "an answer is not whole triples");
    for (std::size_t i = 0; i < reply.size(); i += 3) {
        Require(static_cast<std::uint8_t>(reply[i]) == kv3::telnet::kIac, "an answer does not start with IAC");
        const auto verb = static_cast<std::uint8_t>(reply[i + 1]);
        Require(verb >= kv3::telnet::kWill && verb <= kv3::telnet::kDont, "an answer is no WILL/WONT/DO/DONT");
    }
}

void RoundTrip(const std::string& data, bool binary) {
    Rfc2217Client sender;
    Rfc2217Client receiver;
    sender.start();
    receiver.start();
    std::string ignored;
    std::string replies;
    if (binary) {
        // The sender is told DO BINARY, the receiver WILL BINARY.
        sender.receive(std::string{'\xff', '\xfd', '\x00'}, ignored, replies);
        receiver.receive(std::string{'\xff', '\xfb', '\x00'}, ignored, replies);
    }
    std::string wire;
    for (char c : data) sender.encode(static_cast<std::uint8_t>(c), wire);
    std::string back;
    receiver.receive(wire, back, replies);
    Require(back == data, binary ? "binary data changed on the way" : "text-mode data changed on the way");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    if (size == 0) return 0;
    const std::string stream(reinterpret_cast<const char*>(bytes) + 1, size - 1);
    const std::size_t cut = stream.empty() ? 0 : bytes[0] % (stream.size() + 1);

    Rfc2217Client whole;
    std::string opening = whole.start();
    std::string data;
    std::string reply;
    whole.receive(stream, data, reply);
    Require(data.size() <= stream.size(), "more data than bytes");
    Require(whole.takeLineStates().size() <= Rfc2217Client::kMaxLineStates, "line states without bound");
    RequireTriples(reply);
    Rfc2217Client again;
    again.start();
    std::string d0, r0;
    again.receive(stream, d0, r0);
    const Outcome wholeOutcome = Finish(again, d0, r0);

    Rfc2217Client halves;
    halves.start();
    std::string d1, r1;
    halves.receive(stream.substr(0, cut), d1, r1);
    halves.receive(stream.substr(cut), d1, r1);
    Require(Finish(halves, d1, r1) == wholeOutcome, "cut in two, the stream gives something else");

    if (stream.size() <= 4096) {
        Rfc2217Client single;
        single.start();
        std::string d2, r2;
        for (char c : stream) single.receive(std::string(1, c), d2, r2);
        Require(Finish(single, d2, r2) == wholeOutcome, "a byte at a time, the stream gives something else");
    }

    RoundTrip(stream, true);
    RoundTrip(stream, false);
    return 0;
}
