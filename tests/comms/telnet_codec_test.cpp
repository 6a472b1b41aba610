// The Telnet / RFC 2217 client alone: negotiation, COM-PORT commands and
// answers, escaping both ways, and hostile input.

#include <QtTest>

#include <string>

#include "comms/net_port.h"
#include "comms/telnet_codec.h"

using namespace kv3;
using namespace kv3::telnet;

namespace {

// Builds a byte string from integer codes so test vectors can hold 0xFF and NUL bytes, which are
// awkward or cut short in a plain string literal.
std::string B(std::initializer_list<int> bytes) {
    std::string s;
    for (int b : bytes) s += static_cast<char>(b);
    return s;
}

// Holds what one receive call produced: the application data left after Telnet processing, and the
// bytes the client wants sent back to the server.
struct Fed {
    std::string data;
    std::string reply;
};

// Each call gets a fresh Fed, so data and reply show only what this chunk of bytes caused, never
// leftovers from earlier calls.
Fed Feed(Rfc2217Client& c, const std::string& bytes) {
    Fed f;
    c.receive(bytes, f.data, f.reply);
    return f;
}

// Space-separated hex, so a failed QCOMPARE prints a readable byte dump instead of raw binary.
QByteArray Hex(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())).toHex(' '); }

}  // namespace

class TelnetCodecTest : public QObject {
    Q_OBJECT

private slots:
    void startOffersComPortAndBinary() {
        Rfc2217Client c;
        // The opening is five three-byte requests, each starting with 255, compared byte for byte,
        // so any change to the set or order of options offered fails here.
        QCOMPARE(Hex(c.start()), Hex(B({255, 251, 44, 255, 251, 0, 255, 251, 3, 255, 253, 0, 255, 253, 3})));
        // Asked once: a second start asks nothing again.
        QCOMPARE(Hex(c.start()), QByteArray());
    }

    // What the server says, after the client's start, and what it is answered.
    void negotiation_data() {
        // Each row is the server's bytes, the exact reply expected from the client, and whether
        // COM-PORT counts as agreed afterwards.
        QTest::addColumn<QByteArray>("server");
        QTest::addColumn<QByteArray>("reply");
        QTest::addColumn<bool>("agreed");
        // Turns the integer lists into QByteArray through B, with explicit sizes so zero and 0xFF
        // bytes are kept.
        const auto row = [](const char* name, std::initializer_list<int> in, std::initializer_list<int> out,
                            bool agreed) {
            const std::string i = B(in), o = B(out);
            QTest::newRow(name) << QByteArray(i.data(), qsizetype(i.size()))
                                << QByteArray(o.data(), qsizetype(o.size())) << agreed;
        };
        // ser2net's own opening, taken whole: only the echo is refused.
        row("ser2net opening",
            {255, 251, 3, 255, 253, 3, 255, 251, 1, 255, 254, 1, 255, 253, 0, 255, 251, 0, 255, 253, 44, 255, 253, 3},
            {255, 254, 1}, true);
        // An agreement that only answers the client's own request from start() must get no reply,
        // otherwise the two sides would confirm each other endlessly.
        row("agreement to a request is not answered", {255, 253, 44}, {}, true);
        // The client tracks the option's state, so repeats of an agreement it already holds
        // produce nothing.
        row("repeated agreement is not answered", {255, 253, 44, 255, 253, 44, 255, 253, 44}, {}, true);
        // An option the client does not support is refused, and COM-PORT stays unagreed because
        // nothing agreed to it.
        row("unknown option refused", {255, 253, 24}, {255, 252, 24}, false);
        row("server echo refused", {255, 251, 1}, {255, 254, 1}, false);
        // The first withdrawal is acknowledged and makes agreed false; later identical withdrawals
        // match the state already held and get no answer.
        row("withdrawn agreement is acknowledged once", {255, 253, 44, 255, 254, 44, 255, 254, 44}, {255, 252, 44},
            false);
        // Binary offered and then withdrawn by the server: the withdrawal is acknowledged once.
        row("server stops binary", {255, 251, 0, 255, 252, 0}, {255, 254, 0}, false);
    }
    // Every row starts from a fresh client that has already sent its opening; negotiation bytes
    // must never appear in the data.
    void negotiation() {
        QFETCH(QByteArray, server);
        QFETCH(QByteArray, reply);
        QFETCH(bool, agreed);
        Rfc2217Client c;
        c.start();
        // toStdString keeps the byte count, so zero bytes inside the row reach the client.
        const Fed f = Feed(c, server.toStdString());
        QCOMPARE(Hex(f.reply), Hex(reply.toStdString()));
        QCOMPARE(f.data, std::string());
        QCOMPARE(c.comPortAgreed(), agreed);
    }

    // Refusal is a separate state from not agreed, since comPortAgreed is also false before the
    // server has answered at all.
    void refusalOfComPortIsReported() {
        Rfc2217Client c;
        c.start();
        Feed(c, B({255, 254, 44}));
        QVERIFY(c.comPortRefused());
        QVERIFY(!c.comPortAgreed());
    }

    // Two clients talking to each other settle: every answer is finite.
    void twoClientsNeverAnswerForever() {
        // Each client's opening goes to the other, and every round carries both replies across;
        // the round limit keeps the test finite if they never settle.
        Rfc2217Client a, b;
        std::string toB = a.start(), toA = b.start();
        int rounds = 0;
        // Ends once neither direction has anything left to send.
        while ((!toA.empty() || !toB.empty()) && rounds < 10) {
            Fed fb = Feed(b, toB), fa = Feed(a, toA);
            toB = fa.reply;
            toA = fb.reply;
            ++rounds;
        }
        QVERIFY2(rounds < 10, "the negotiation went on");
    }

    // Rows of wire bytes, the data expected out, and whether the client is put into binary
    // receiving first.
    void receivedDataUnescaped_data() {
        QTest::addColumn<QByteArray>("wire");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<bool>("binary");
        const auto row = [](const char* name, const std::string& w, const std::string& d, bool binary) {
            QTest::newRow(name) << QByteArray(w.data(), qsizetype(w.size()))
                                << QByteArray(d.data(), qsizetype(d.size())) << binary;
        };
        // A,FF FF,B,FF FF,FF FF comes out as A,FF,B,FF,FF: each doubled pair yields one 0xFF.
        row("doubled IAC is one 0xFF", B({'A', 255, 255, 'B', 255, 255, 255, 255}), B({'A', 255, 'B', 255, 255}), true);
        // A 255 followed by a command code is consumed whole and yields no data.
        row("commands inside data vanish", B({'A', 255, 241, 'B', 255, 249, 'C', 255, 240}), "ABC", true);
        // Outside binary the NUL after CR is dropped, while CR LF passes unchanged.
        row("CR NUL outside binary is CR", B({'x', 13, 0, 'y', 13, 10}), B({'x', 13, 'y', 13, 10}), false);
        // With binary agreed the NUL after CR is ordinary data.
        row("CR NUL in binary is kept", B({'x', 13, 0, 'y'}), B({'x', 13, 0, 'y'}), true);
        // A COM-PORT subnegotiation between data bytes is removed whole, and the bytes on either
        // side join up.
        row("status inside data", B({'a', 255, 250, 44, 107, 16, 255, 240, 'b'}), "ab", true);
    }
    void receivedDataUnescaped() {
        QFETCH(QByteArray, wire);
        QFETCH(QByteArray, data);
        QFETCH(bool, binary);
        Rfc2217Client whole;
        whole.start();
        // For binary rows the server's binary offer is fed first, which switches how CR NUL is
        // read.
        if (binary) Feed(whole, B({255, 251, 0}));
        QCOMPARE(Hex(Feed(whole, wire.toStdString()).data), Hex(data.toStdString()));
        // The same bytes one at a time: a sequence cut between reads goes on.
        Rfc2217Client split;
        split.start();
        if (binary) Feed(split, B({255, 251, 0}));
        std::string got;
        // One byte per call splits every escape, command and subnegotiation across calls, so the
        // client must keep its parser state between receive calls.
        for (char ch : wire.toStdString()) got += Feed(split, std::string(1, ch)).data;
        QCOMPARE(Hex(got), Hex(data.toStdString()));
    }

    void sentDataEscaped() {
        Rfc2217Client c;
        c.start();
        std::string out;
        // encode appends each byte's wire form to out; before binary, 0xFF is doubled and CR gains
        // a NUL.
        for (int b : {int('a'), 255, 13, int('b')}) c.encode(static_cast<std::uint8_t>(b), out);
        // Before the server agrees to binary, CR goes as CR NUL.
        QCOMPARE(Hex(out), Hex(B({'a', 255, 255, 13, 0, 'b'})));
        // The server agreeing to the client's binary offer changes how encode treats CR.
        Feed(c, B({255, 253, 0}));
        out.clear();
        for (int b : {255, 13, 0, 255}) c.encode(static_cast<std::uint8_t>(b), out);
        // Input FF,CR,NUL,FF becomes FF FF,CR,NUL,FF FF: CR no longer gains a NUL of its own (the
        // NUL here is the input's), while 0xFF is still doubled.
        QCOMPARE(Hex(out), Hex(B({255, 255, 13, 0, 255, 255})));
    }

    void comPortCommands_data() {
        QTest::addColumn<QByteArray>("built");
        QTest::addColumn<QByteArray>("wire");
        const auto row = [](const char* name, const std::string& b, const std::string& w) {
            QTest::newRow(name) << QByteArray(b.data(), qsizetype(b.size()))
                                << QByteArray(w.data(), qsizetype(w.size()));
        };
        // The baud goes as four big-endian bytes after command 1: 19200 is 0x00004B00, giving
        // 0,0,0x4B,0.
        row("baud 19200", Rfc2217Client::setBaudRate(19200), B({255, 250, 44, 1, 0, 0, 0x4b, 0, 255, 240}));
        // 0x0000FF00 puts 0xFF in the third byte, which is doubled inside the subnegotiation so it
        // cannot be read as a command.
        row("baud with an 0xFF byte", Rfc2217Client::setBaudRate(0x0000FF00),
            B({255, 250, 44, 1, 0, 0, 255, 255, 0, 255, 240}));
        // command() frames one value byte after the command code; odd parity is code 3 with value
        // 2.
        row("parity odd", Rfc2217Client::command(kSetParity, kParityOdd), B({255, 250, 44, 3, 2, 255, 240}));
        row("hardware flow", Rfc2217Client::command(kSetControl, kHardwareFlowControl),
            B({255, 250, 44, 5, 3, 255, 240}));
        row("purge the server's output", Rfc2217Client::command(kPurgeData, kPurgeTransmit),
            B({255, 250, 44, 12, 2, 255, 240}));
        // A one-byte value of 0xFF is doubled just like a data byte.
        row("value 0xFF", Rfc2217Client::command(kSetModemStateMask, 255), B({255, 250, 44, 11, 255, 255, 255, 240}));
    }
    void comPortCommands() {
        QFETCH(QByteArray, built);
        QFETCH(QByteArray, wire);
        // Compared as hex so a mismatch prints readable bytes.
        QCOMPARE(built.toHex(' '), wire.toHex(' '));
    }

    void serverAnswersAndNotifications() {
        Rfc2217Client c;
        c.start();
        QVERIFY(!c.modemState());
        // One read holds four server messages and a data byte: the answers to baud (101) and
        // parity (103), the command code plus 100, then a modem-state report (107) and a
        // line-state report (106).
        Fed f = Feed(c, B({255, 250, 44,  101, 0,   0,    0x4b, 0,   255, 240, 255, 250, 44,   103, 2,   255,
                           240, 255, 250, 44,  107, 0x10, 255,  240, 255, 250, 44,  106, 0x0c, 255, 240, 'z'}));
        QCOMPARE(f.data, std::string("z"));
        // The answer's bytes 0,0,0x4B,0 decode to 19200.
        QCOMPARE(c.serverBaud().value_or(0), 19200u);
        // answered() is a bitmask with a bit at each command code that the server has answered.
        QCOMPARE(c.answered(), (1u << kSetBaudRate) | (1u << kSetParity));
        QCOMPARE(int(c.modemState().value_or(0)), 0x10);
        // takeLineStates hands over the queued line-state reports and empties the queue, so the
        // second call finds nothing.
        QCOMPARE(c.takeLineStates(), std::vector<std::uint8_t>{0x0c});
        QVERIFY(c.takeLineStates().empty());
        Feed(c, B({255, 250, 44, 107, 255, 255, 255, 240}));  // an escaped 0xFF value
        QCOMPARE(int(c.modemState().value_or(0)), 0xff);
        // 108 sets suspended and 109 clears it again.
        Feed(c, B({255, 250, 44, 108, 255, 240}));
        QVERIFY(c.suspended());
        Feed(c, B({255, 250, 44, 109, 255, 240}));
        QVERIFY(!c.suspended());
    }

    // Hostile sequences: nothing leaks into the data, nothing is kept
    // without bound, and the stream recovers.
    void hostileSubnegotiations() {
        Rfc2217Client c;
        c.start();
        // 100000 value bytes with no end: the client stops buffering past its limit, discards the
        // whole subnegotiation, still finds the end marker and passes on the data after it.
        std::string huge = B({255, 250, 44, 107});
        huge += std::string(100000, '\x10');
        huge += B({255, 240, 'o', 'k'});
        QCOMPARE(Feed(c, huge).data, std::string("ok"));
        QVERIFY(!c.modemState());  // an overlong one is dropped whole

        // A command inside an unfinished subnegotiation ends it and is taken.
        Fed f = Feed(c, B({255, 250, 44, 107, 0x10, 255, 253, 24, 'x'}));
        // The option request inside the open subnegotiation is handled as negotiation and refused,
        // the partial modem state is discarded, and 'x' after it is data.
        QCOMPARE(Hex(f.reply), Hex(B({255, 252, 24})));
        QCOMPARE(f.data, std::string("x"));
        QVERIFY(!c.modemState());

        // Short, empty, foreign and truncated ones change nothing.
        Feed(c, B({255, 250, 255, 240, 255, 250, 44, 255, 240, 255, 250,
                   24,  0,   255, 240, 255, 250, 44, 101, 1,   255, 240}));
        // Four malformed ones: no option, an option with no command, option 24, and a baud answer
        // with one byte instead of four; none sets the baud or any answered bit.
        QVERIFY(!c.serverBaud());
        QCOMPARE(c.answered(), 0u);

        // Endless line states are kept up to a bound.
        std::string many;
        // 1000 line-state reports never taken: only kMaxLineStates are kept, so memory stays
        // bounded when the caller never takes them.
        for (int i = 0; i < 1000; ++i) many += B({255, 250, 44, 106, 0x10, 255, 240});
        Feed(c, many);
        QCOMPARE(c.takeLineStates().size(), Rfc2217Client::kMaxLineStates);
    }

    // Port URLs, and lists of paths and URLs joined by colons.
    void portUrls_data() {
        // Rows: the text, whether it parses, whether it is raw TCP rather than rfc2217, and the
        // host and port when it is valid.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<bool>("raw");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::newRow("rfc2217") << QStringLiteral("rfc2217://localhost:7000") << true << false
                                 << QStringLiteral("localhost") << 7000;
        QTest::newRow("tcp") << QStringLiteral("tcp://10.1.2.3:2001") << true << true << QStringLiteral("10.1.2.3")
                             << 2001;
        // The scheme matches in any case and a trailing slash is accepted.
        QTest::newRow("upper case, slash")
            << QStringLiteral("RFC2217://bench-pc:4001/") << true << false << QStringLiteral("bench-pc") << 4001;
        // The brackets around an IPv6 host are stripped.
        QTest::newRow("ipv6") << QStringLiteral("rfc2217://[::1]:7000") << true << false << QStringLiteral("::1")
                              << 7000;
        // A port is required, and both 0 and 70000 are rejected as out of range.
        QTest::newRow("no port") << QStringLiteral("rfc2217://localhost") << false << false << QStringLiteral("") << 0;
        QTest::newRow("port 0") << QStringLiteral("tcp://localhost:0") << false << true << QStringLiteral("") << 0;
        QTest::newRow("port too big") << QStringLiteral("tcp://localhost:70000") << false << true << QStringLiteral("")
                                      << 0;
        QTest::newRow("no host") << QStringLiteral("tcp://:7000") << false << true << QStringLiteral("") << 0;
        // Anything after the port other than a lone slash is refused, as are plain device paths
        // and other schemes.
        QTest::newRow("a path") << QStringLiteral("rfc2217://h:1/dev/ttyS0") << false << false << QStringLiteral("")
                                << 0;
        QTest::newRow("a device") << QStringLiteral("/dev/ttyUSB0") << false << false << QStringLiteral("") << 0;
        QTest::newRow("other scheme") << QStringLiteral("http://h:80") << false << false << QStringLiteral("") << 0;
    }
    void portUrls() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(bool, raw);
        QFETCH(QString, host);
        QFETCH(int, port);
        const auto a = ParseNetPortUrl(text);
        QCOMPARE(a.has_value(), valid);
        // Host, port and kind are only meaningful when the text parses.
        if (valid) {
            QCOMPARE(a->host, host);
            QCOMPARE(int(a->port), port);
            QCOMPARE(a->kind == NetPortAddress::Kind::Raw, raw);
            QCOMPARE(IsRawNetPort(text), raw);
        }
        // LooksLikeNetPortUrl is expected true for any text with "://" not starting with "http",
        // whether or not it parses, so "no port" still looks like a URL.
        QCOMPARE(LooksLikeNetPortUrl(text),
                 text.contains(QStringLiteral("://")) && !text.startsWith(QStringLiteral("http")));
    }

    void portLists_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("items");
        // Splits on colons, but a URL keeps its own colons (after the scheme, before the port,
        // inside IPv6 brackets) within one item.
        QTest::newRow("paths") << QStringLiteral("/tmp/a:/tmp/b")
                               << QStringList{QStringLiteral("/tmp/a"), QStringLiteral("/tmp/b")};
        QTest::newRow("url between paths")
            << QStringLiteral("/tmp/a:rfc2217://host:7000:/tmp/b")
            << QStringList{QStringLiteral("/tmp/a"), QStringLiteral("rfc2217://host:7000"), QStringLiteral("/tmp/b")};
        QTest::newRow("urls only") << QStringLiteral("tcp://h:1:rfc2217://[::1]:2")
                                   << QStringList{QStringLiteral("tcp://h:1"), QStringLiteral("rfc2217://[::1]:2")};
        // Empty parts are dropped and items are trimmed of spaces.
        QTest::newRow("empty parts and spaces") << QStringLiteral(": /tmp/a ::tcp://h:9 :")
                                                << QStringList{QStringLiteral("/tmp/a"), QStringLiteral("tcp://h:9")};
    }
    void portLists() {
        QFETCH(QString, text);
        QFETCH(QStringList, items);
        QCOMPARE(SplitPortList(text), items);
    }
};

QTEST_GUILESS_MAIN(TelnetCodecTest)
#include "telnet_codec_test.moc"
