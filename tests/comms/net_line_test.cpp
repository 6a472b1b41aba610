// Lines served over the network by a real ser2net: the program opens
// rfc2217:// or tcp:// URLs, ser2net serves one end of a socat pty pair, and
// the test plays the module on the other end.

#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryFile>
#include <QTimer>
#include <QtTest>

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <thread>

#include "../engine/list_builder.h"
#include "comms/file_send.h"
#include "comms/monitor_history.h"
#include "comms/net_port.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "comms/snippet_sender.h"
#include "engine/run_control.h"
#include "pty_pair.h"
#include "ser2net_server.h"
#include "silent_host.h"

using namespace kv3;
using kv3::test::FarEnd;
using kv3::test::ListBuilder;
using kv3::test::PtyPair;
using kv3::test::Ser2Net;
using kv3::test::SilentHost;
using Clock = std::chrono::steady_clock;

namespace {

long long Millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

/// The program's side: every Section on one port.
struct Line {
    Session session;
    MonitorModel monitor;
    SerialTransport transport{session};
    QtHost host{transport};
    RunObserver observer;
    RunController control{session, host, observer};
    MonitorTimer timer{session, monitor, &transport};
    std::vector<std::string> messages;

    bool open(const QString& device, int settingsChoice, int delayChoice, QString* error = nullptr) {
        transport.setMonitor(&monitor);
        QObject::connect(&host, &QtHost::message, [this](const std::string& m) { messages.push_back(m); });
        QString why;
        if (transport.AddPort(1, device, static_cast<std::int16_t>(settingsChoice),
                              static_cast<std::int16_t>(delayChoice), &why) < 0) {
            if (error)
                *error = why;
            else
                qWarning("%s", qPrintable(why));
            return false;
        }
        transport.SectionPort = {1, 1, 1, 1};
        timer.start();
        return true;
    }
};

termios TermiosOf(const QString& path, bool* ok) {
    termios tio{};
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    *ok = fd >= 0 && ::tcgetattr(fd, &tio) == 0;
    if (fd >= 0) ::close(fd);
    return tio;
}

std::string AllByteValues() {
    std::string all;
    for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
    return all;
}

/// A scripted RFC 2217 server for what a pseudo-terminal behind ser2net
/// cannot show (a CTS that drops, line errors): it agrees to every option,
/// answers every COM-PORT command and records what the client sent. It runs
/// on a thread of its own, as the link's open waits without running events.
class FakeComPortServer {
public:
    FakeComPortServer() {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 1);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        m_thread = std::thread([this] { serve(); });
    }
    ~FakeComPortServer() {
        m_stop = true;
        m_thread.join();
        if (m_client >= 0) ::close(m_client);
        ::close(m_listener);
    }
    QString url() const { return QStringLiteral("rfc2217://127.0.0.1:%1").arg(m_port); }
    QByteArray received() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_received;
    }
    void send(const QByteArray& bytes) {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (m_client >= 0) ::send(m_client, bytes.constData(), static_cast<std::size_t>(bytes.size()), MSG_NOSIGNAL);
    }

private:
    void serve() {
        while (!m_stop) {
            pollfd p{m_client >= 0 ? m_client : m_listener, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            if (m_client < 0) {
                const int fd = ::accept(m_listener, nullptr, nullptr);
                std::lock_guard<std::mutex> lock(m_mutex);
                m_client = fd;
                continue;
            }
            char buf[4096];
            const ssize_t n = ::recv(m_client, buf, sizeof buf, 0);
            if (n <= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            const QByteArray bytes(buf, n);
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                m_received += bytes;
            }
            answer(bytes);
        }
    }
    void answer(const QByteArray& bytes) {
        const auto b = [&](qsizetype k) { return static_cast<unsigned char>(bytes[k]); };
        for (qsizetype i = 0; i + 2 < bytes.size(); ++i) {
            if (b(i) != 255) continue;
            if (b(i + 1) == 251 || b(i + 1) == 253) {  // WILL / DO: agreed
                QByteArray yes("\xff");
                yes += char(b(i + 1) == 251 ? 253 : 251);
                yes += char(b(i + 2));
                send(yes);
            } else if (b(i + 1) == 250 && b(i + 2) == 44 && i + 3 < bytes.size()) {
                // The command back as its answer, value and all.
                const qsizetype end = bytes.indexOf(QByteArray("\xff\xf0"), i);
                if (end < 0) continue;
                QByteArray reply = bytes.mid(i, end + 2 - i);
                reply[3] = char(b(i + 3) + 100);
                send(reply);
            }
        }
    }
    int m_listener = -1;
    int m_client = -1;
    quint16 m_port = 0;
    std::atomic<bool> m_stop{false};
    std::thread m_thread;
    mutable std::mutex m_mutex;
    QByteArray m_received;
};

}  // namespace

class NetLineTest : public QObject {
    Q_OBJECT

private slots:
    // Every byte value, 0xFF and CR among them, arrives as sent, whether the
    // line speaks Telnet (which escapes 0xFF) or is raw; and a run list's
    // bytes arrive as a run sends them.
    void runListArrivesByteForByte_data() {
        QTest::addColumn<bool>("rfc2217");
        QTest::newRow("rfc2217") << true;
        QTest::newRow("tcp") << false;
    }
    void runListArrivesByteForByte() {
        QFETCH(bool, rfc2217);
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Ser2Net server(pair.near(), rfc2217 ? Ser2Net::Mode::Rfc2217 : Ser2Net::Mode::Raw);
        KV3_REQUIRE_SER2NET(server);
        FarEnd far(pair.far());
        Line line;
        QVERIFY(far.ok() && line.open(server.url(), 24, 0));

        ListBuilder list;
        list.text("go");
        std::string expected = "\x02go\x03";
        for (int v : {255, 13, 0, 10, 255, 255, 240, 250, 13, 0}) {
            list.byte(std::to_string(v));
            expected += static_cast<char>(v);
        }
        list.text("end");
        expected +=
            "\x02"
            "end\x03";
        line.session.doc = list.doc;
        line.control.run();
        QVERIFY(!line.session.SendFailed);
        QVERIFY(far.waitFor(expected.size(), 5000));

        const std::string all = AllByteValues();
        line.session.BusyFlag = true;
        line.transport.SendToSection(all + all, Section::Runlist);
        line.session.BusyFlag = false;
        expected += all + all;
        QVERIFY(far.waitFor(expected.size(), 5000));
        QTest::qWait(100);
        QCOMPARE(far.received(), expected);
        QVERIFY(!line.session.SendFailed);

        // And back: what the module sends arrives unchanged in the receive rings.
        QVERIFY(far.write(all));
        QTRY_COMPARE_WITH_TIMEOUT(line.session.ScriptRxRing.unreadCount(), 256, 5000);
        QCOMPARE(line.session.ScriptRxRing.unread(), all);
    }

    // Speed, parity and handshake chosen in the program are the served
    // line's termios while connected, at the open and after a change. (A
    // pseudo-terminal clears PARENB itself, so PARODD tells the parity.)
    void settingsReachTheServedLine_data() {
        QTest::addColumn<int>("choice");
        QTest::addColumn<int>("speed");
        QTest::addColumn<bool>("odd");
        QTest::addColumn<bool>("rtsCts");
        QTest::newRow("4800,O,Handshake") << 3 << int(B4800) << true << true;
        QTest::newRow("19200,N,No handshake") << 12 << int(B19200) << false << false;
        QTest::newRow("38400,O,No handshake") << 20 << int(B38400) << true << false;
        QTest::newRow("115200,E,No handshake") << 28 << int(B115200) << false << false;
    }
    void settingsReachTheServedLine() {
        QFETCH(int, choice);
        QFETCH(int, speed);
        QFETCH(bool, odd);
        QFETCH(bool, rtsCts);
        QCOMPARE(QString::fromStdString(SettingsChoiceCaption(choice)), QString::fromLatin1(QTest::currentDataTag()));
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Ser2Net server(pair.near(), Ser2Net::Mode::Rfc2217);
        KV3_REQUIRE_SER2NET(server);
        Line line;
        QVERIFY(line.open(server.url(), choice, 0));
        bool ok = false;
        termios tio = TermiosOf(pair.near(), &ok);
        QVERIFY(ok);
        QCOMPARE(int(::cfgetospeed(&tio)), speed);
        QCOMPARE((tio.c_cflag & PARODD) != 0, odd);
        QCOMPARE((tio.c_cflag & CRTSCTS) != 0, rtsCts);
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(tio.c_cflag & CSTOPB, tcflag_t(0));

        // Port Setup's change of the connection list reconfigures the port.
        line.transport.PortTable[0].settingsChoice = 9;  // 9600,O,Handshake
        QVERIFY(line.transport.ConfigurePort(0));
        QTRY_VERIFY_WITH_TIMEOUT((tio = TermiosOf(pair.near(), &ok), ok && ::cfgetospeed(&tio) == B9600), 3000);
        QVERIFY((tio.c_cflag & PARODD) != 0);
        QVERIFY((tio.c_cflag & CRTSCTS) != 0);
    }

    // A snippet goes out; the module's answer shows in the receive monitor,
    // and a run's wait for that text takes the branch it names.
    void snippetAnswerReachesMonitorAndWait() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Ser2Net server(pair.near(), Ser2Net::Mode::Rfc2217);
        KV3_REQUIRE_SER2NET(server);
        FarEnd far(pair.far());
        Line line;
        QCOMPARE(SettingsChoiceCaption(6), std::string("9600,N,No handshake"));
        QVERIFY(far.ok() && line.open(server.url(), 6, 0));

        std::thread module([&] {
            if (far.waitFor(4, 5000)) far.write("OK\r");
        });
        SnippetSender snippets(line.session, line.host);
        const auto result = snippets.SendSnippet("RDY?");
        module.join();
        QCOMPARE(int(result.outcome), int(SnippetSender::Outcome::Sent));
        QCOMPARE(far.received(), std::string("RDY?"));
        QTRY_VERIFY_WITH_TIMEOUT(line.monitor.rx.history().find("OK\r") != std::string::npos, 5000);

        ListBuilder list;
        list.text("ask");
        list.wait(true, {{"OK", false, true, "HIT"}});
        list.text("miss");
        list.text("hit").label("HIT");
        line.session.doc = list.doc;
        std::thread module2([&] {
            if (far.waitFor(4 + 5, 5000)) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                far.write("xxOK\r");
            }
        });
        line.control.run();
        module2.join();
        QVERIFY(far.waitFor(4 + 5 + 5, 3000));
        QTest::qWait(50);
        QCOMPARE(far.received(), std::string("RDY?\x02"
                                             "ask\x03\x02hit\x03"));
    }

    // Cancel during a file send: the line stops within a short bound, long
    // before the file's end, and nothing more trickles in afterwards (the
    // link keeps no more than the line's own queue in flight).
    void cancelDuringFileSendStopsTheLine() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Ser2Net server(pair.near(), Ser2Net::Mode::Rfc2217);
        KV3_REQUIRE_SER2NET(server);
        FarEnd far(pair.far());
        Line line;
        QVERIFY(far.ok() && line.open(server.url(), 6, 0));  // 9600,N: about a millisecond a byte
        QTemporaryFile file;
        QVERIFY(file.open());
        const QByteArray content(20000, 'f');  // twenty seconds of the line
        file.write(content);
        file.close();
        FileSender sender(line.session, line.host);
        QTimer::singleShot(500, &line.timer, [&] { sender.cancel(); });
        const auto start = Clock::now();
        const auto result = sender.SendFile(file.fileName().toStdString(), Section::Terminal);
        const auto cancelled = Clock::now();
        QCOMPARE(int(result.outcome), int(FileSender::Outcome::Cancelled));
        QVERIFY(Millis(cancelled - start) < 3000);
        QTest::qWait(300);
        const std::size_t settled = far.received().size();
        QTest::qWait(700);
        const std::size_t later = far.received().size();
        QVERIFY2(later == settled, qPrintable(QStringLiteral("%1 bytes, then %2").arg(settled).arg(later)));
        // The far line's speed holds the file back, as a local line would:
        // about a byte a millisecond at 9600, and little queued beyond that.
        const long long sendMs = Millis(cancelled - start);
        QVERIFY2(later > 0 && static_cast<long long>(later) <= sendMs + 100,
                 qPrintable(QStringLiteral("%1 bytes in %2 ms").arg(later).arg(sendMs)));
        QVERIFY(line.transport.IsPortOpen(0));
    }

    // ser2net killed in the middle of a run: the run ends with the lost-port
    // message; ser2net back, a later send reconnects by itself.
    void killedServerEndsTheRunAndALaterSendReconnects() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Ser2Net server(pair.near(), Ser2Net::Mode::Rfc2217);
        KV3_REQUIRE_SER2NET(server);
        FarEnd far(pair.far());
        Line line;
        QVERIFY(far.ok() && line.open(server.url(), 24, 1));  // 1 ms a byte: 3000 bytes take 3 s
        ListBuilder list;
        list.text(std::string(3000, 'q'));
        list.doc.runList.back().params[0].setProp(1, Prop(4000));
        list.text("more");
        line.session.doc = list.doc;
        QTimer::singleShot(400, &line.timer, [&] { server.kill(); });
        const auto start = Clock::now();
        line.control.run();
        QVERIFY(Millis(Clock::now() - start) < 10000);
        QVERIFY(!line.session.BusyFlag);
        QVERIFY(!line.transport.IsPortOpen(0));
        QVERIFY(!line.transport.PortTable[0].present);
        QCOMPARE(line.messages.size(), std::size_t(1));
        QCOMPARE(line.messages[0], PortLostMessage(server.url().toStdString()));
        QVERIFY(far.received().size() < 3000);

        // Outside a run a send tries the port again now and then.
        QVERIFY(server.start());
        const std::size_t before = far.received().size();
        const auto deadline = Clock::now() + std::chrono::seconds(10);
        while (!line.transport.IsPortOpen(0) && Clock::now() < deadline) {
            line.session.SendFailed = false;
            line.transport.SendToSection("R", Section::Terminal);
            QTest::qWait(100);
        }
        QVERIFY(line.transport.IsPortOpen(0));
        QVERIFY(line.transport.PortTable[0].present);
        line.session.SendFailed = false;
        // A new activity, as a snippet sent now would be.
        const Lease lease = line.transport.AcquireLine(Activity::Snippet, Section::Terminal, "again");
        QVERIFY(lease);
        line.transport.SendToSection("again", Section::Terminal);
        line.transport.arbiter().release(lease);
        QVERIFY(!line.session.SendFailed);
        QVERIFY2(far.waitFor(before + 5, 3000), qPrintable(QString::fromStdString(far.received().substr(before))));
        QVERIFY2(far.received().substr(before).find("again") != std::string::npos,
                 qPrintable(QString::fromStdString(far.received().substr(before))));
    }

    // The server's modem state drives CTS: a handshake port's send waits
    // while CTS is low and goes when the server says it is high; a pause
    // the server asks for holds the line until it resumes; line errors reach
    // the receive window.
    void modemStateAndLineErrorsFromTheServer() {
        FakeComPortServer server;
        Line line;
        QCOMPARE(SettingsChoiceCaption(7), std::string("9600,N,Handshake"));
        QVERIFY(line.open(server.url(), 7, 0));
        std::vector<std::string> lineErrors;
        line.transport.setLineErrorSink([&](const std::string& e) { lineErrors.push_back(e); });
        // Speed, parity and flow control went out before the open returned.
        QVERIFY2(server.received().contains(QByteArray::fromHex("fffa2c0100002580fff0")),
                 server.received().toHex(' ').constData());
        QVERIFY(server.received().contains(QByteArray::fromHex("fffa2c0503fff0")));

        server.send(QByteArray::fromHex("fffa2c6b00fff0"));  // CTS low
        QTest::qWait(100);
        QTimer::singleShot(400, &line.timer, [&] { server.send(QByteArray::fromHex("fffa2c6b10fff0")); });
        const auto start = Clock::now();
        line.session.BusyFlag = true;
        line.transport.SendToSection("C", Section::Terminal);
        line.session.BusyFlag = false;
        const auto waited = Millis(Clock::now() - start);
        QVERIFY2(waited >= 300 && waited < 3000, qPrintable(QString::number(waited)));
        QTRY_VERIFY_WITH_TIMEOUT(server.received().endsWith("C"), 2000);

        // FLOWCONTROL-SUSPEND holds the next byte until FLOWCONTROL-RESUME.
        server.send(QByteArray::fromHex("fffa2c6cfff0"));
        QTest::qWait(100);
        QTimer::singleShot(400, &line.timer, [&] { server.send(QByteArray::fromHex("fffa2c6dfff0")); });
        const auto held = Clock::now();
        line.session.BusyFlag = true;
        line.transport.SendToSection("S", Section::Terminal);
        line.session.BusyFlag = false;
        const auto heldMs = Millis(Clock::now() - held);
        QVERIFY2(heldMs >= 300 && heldMs < 3000, qPrintable(QString::number(heldMs)));
        QTRY_VERIFY_WITH_TIMEOUT(server.received().endsWith("S"), 2000);

        server.send(QByteArray::fromHex("fffa2c6a08fff0") + "ok");  // a framing error, then data
        QTRY_COMPARE_WITH_TIMEOUT(line.session.ScriptRxRing.unread(), std::string("ok"), 2000);
        QCOMPARE(lineErrors, std::vector<std::string>{"Framing Error"});
    }

    // Network lines found at start-up connect on the line thread: the table
    // is there at once, a send waits for its line's connect with the
    // caller's events running, a typed key is dropped meanwhile, a cancel
    // ends such a wait, and a host that never answers ends as an absent
    // port that says why.
    void startUpConnectsWithoutHoldingTheCaller() {
        PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        Ser2Net server(pair.near(), Ser2Net::Mode::Rfc2217);
        KV3_REQUIRE_SER2NET(server);
        FarEnd far(pair.far());
        SilentHost silent;
        QVERIFY(far.ok() && silent.ok());
        Session session;
        SerialTransport transport(session);
        int reports = 0;
        transport.AddPortStateListener([&] { ++reports; });

        const auto start = Clock::now();
        transport.OpenPortsAtStartup({{1, server.url()}, {2, silent.url()}}, {{1, 24, 0}, {2, 24, 0}});
        transport.SectionPort = {1, 2, -1, -1};
        transport.ConfigureSectionPorts();
        QVERIFY2(Millis(Clock::now() - start) < kNetConnectTimeoutMs / 2,
                 qPrintable(QString::number(Millis(Clock::now() - start))));
        QCOMPARE(transport.PortTable.size(), std::size_t(2));
        QVERIFY(transport.PortTable[1].present);
        QVERIFY(transport.IsPortConnecting(1));

        QCOMPARE(transport.SendKey('k', Section::Terminal), SerialTransport::KeyResult::Dropped);

        session.BusyFlag = true;
        transport.SendToSection("hello", Section::Runlist);
        session.BusyFlag = false;
        QVERIFY(!session.SendFailed);
        QVERIFY(far.waitFor(5, 3000));
        QCOMPARE(far.received(), std::string("hello"));

        // A file send on the silent line waits, with events running, until
        // its Cancel; the connect goes on.
        const Lease lease = transport.AcquireLine(Activity::FileSend, Section::Terminal, "waiting");
        QVERIFY(lease);
        bool cancelled = false;
        QTimer::singleShot(100, [&] {
            cancelled = true;
            transport.CancelLease(lease);
        });
        transport.SendToSection("x", Section::Terminal);
        transport.arbiter().release(lease);
        QVERIFY(cancelled);
        QVERIFY(session.SendFailed);
        QVERIFY(transport.IsPortConnecting(1));
        QVERIFY(Millis(Clock::now() - start) < kNetConnectTimeoutMs);

        QTRY_VERIFY_WITH_TIMEOUT(!transport.IsPortConnecting(1), kNetOpenTimeoutMs + 2000);
        QVERIFY(!transport.IsPortOpen(1));
        QVERIFY(!transport.PortTable[1].present);
        const PortDiagnosis* why = transport.OpenFailureOf(silent.url());
        QVERIFY(why);
        QVERIFY2(why->summary.find("did not answer within 3 s") != std::string::npos, why->summary.c_str());
        QVERIFY(transport.IsPortOpen(0));
        QCOMPARE(reports, 2);
    }

    // An address that never answers fails within the bound, with a message
    // that says so; so does a port that answers but speaks no RFC 2217.
    void silentAddressFailsWithinTheBound() {
        auto silent = std::make_unique<SilentHost>();
        QVERIFY(silent->ok());
        const QString url = silent->url();
        Session session;
        SerialTransport transport(session);
        QString error;
        const auto start = Clock::now();
        QCOMPARE(transport.AddPort(1, url, 4, 0, &error), -1);
        const auto took = Millis(Clock::now() - start);
        QVERIFY2(took >= kNetConnectTimeoutMs - 200 && took < kNetConnectTimeoutMs + 2000,
                 qPrintable(QString::number(took)));
        QVERIFY2(error.contains(QStringLiteral("did not answer within 3 s")), qPrintable(error));
        QVERIFY(transport.PortTable.empty());

        // A lost port is tried again on every send: the same link does not
        // wait a second time for a host that just did not answer.
        const auto link = CreateNetSerialLink(url);
        OpenFailure why = OpenFailure::None;
        QVERIFY(!link->open(&why, &error));
        const auto again = Clock::now();
        QVERIFY(!link->open(&why, &error));
        QVERIFY2(Millis(Clock::now() - again) < 500, qPrintable(QString::number(Millis(Clock::now() - again))));
        QCOMPARE(int(why), int(OpenFailure::NotFound));
        QVERIFY2(error.contains(QStringLiteral("did not answer within 3 s; it is tried again 10 s after that")),
                 qPrintable(error));
        silent.reset();

        // Connected, but never a word of Telnet.
        QTcpServer mute;
        QVERIFY(mute.listen(QHostAddress::LocalHost, 0));
        const QString muteUrl = QStringLiteral("rfc2217://127.0.0.1:%1").arg(mute.serverPort());
        const auto start2 = Clock::now();
        QCOMPARE(transport.AddPort(1, muteUrl, 4, 0, &error), -1);
        const auto took2 = Millis(Clock::now() - start2);
        QVERIFY2(took2 < kNetOpenTimeoutMs + 500, qPrintable(QString::number(took2)));
        QVERIFY2(error.contains(QStringLiteral("does not speak RFC 2217")), qPrintable(error));

        // Nothing listens: refused at once.
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        const QString goneUrl = QStringLiteral("tcp://127.0.0.1:%1").arg(gone.serverPort());
        gone.close();
        const auto start3 = Clock::now();
        QCOMPARE(transport.AddPort(1, goneUrl, 4, 0, &error), -1);
        QVERIFY(Millis(Clock::now() - start3) < 1000);
        QVERIFY2(error.contains(QStringLiteral("refused")), qPrintable(error));
    }
};

QTEST_GUILESS_MAIN(NetLineTest)
#include "net_line_test.moc"
