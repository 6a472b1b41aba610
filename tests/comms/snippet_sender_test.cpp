// Sending a snippet: one call per byte under BusyFlag, refusal during a run,
// failures, and a cancel that ends a CTS wait that would never end.

#include <QtTest>

#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "comms/snippet_sender.h"
#include "fake_link.h"
#include "send_recorder.h"

using namespace kv3;
using kv3::test::SendRecorder;

// Each slot builds its own Session, host and SnippetSender, so BusyFlag, SendFailed and the
// recorder's hooks never carry over from one test to the next.
class SnippetSenderTest : public QObject {
    Q_OBJECT
private slots:
    void sendsEveryByteUnderBusyFlag();
    void refusedWhileARunHoldsBusyFlag();
    void cancelInsideASendStopsAfterThatByte();
    void failureIsReportedAndPendingFailureKept();
    void ctsWaitEndsOnCancel();
    void ctsHeldSendsEverything();
};

// The edit form "Hi!0D!0A" is four bytes: 'H', 'i', then the escapes !0D and !0A as CR and LF, so
// bytesSent and byteCount are both 4.
void SnippetSenderTest::sendsEveryByteUnderBusyFlag() {
    Session session;
    SendRecorder host(session);
    SnippetSender sender(session, host);
    const SnippetSender::Result r = sender.SendSnippet("Hi!0D!0A");
    QCOMPARE(r.outcome, SnippetSender::Outcome::Sent);
    QCOMPARE(r.bytesSent, 4);
    QCOMPARE(r.byteCount, 4);
    QCOMPARE(host.sent(), std::string("Hi\r\n"));
    // Every recorded call must hold exactly one byte for the Snippet section, with BusyFlag set
    // while it runs.
    for (const SendRecorder::Call& c : host.calls) {
        QCOMPARE(c.bytes.size(), std::size_t{1});
        QCOMPARE(c.section, Section::Snippet);
        QVERIFY(c.busy);
    }
    // Once the send returns, the sender has let go of BusyFlag and no longer reports a send in
    // progress.
    QVERIFY(!session.BusyFlag);
    QVERIFY(!sender.sending());
}

void SnippetSenderTest::refusedWhileARunHoldsBusyFlag() {
    Session session;
    SendRecorder host(session);
    SnippetSender sender(session, host);
    // BusyFlag set before the call stands for a run; the recorder's refusal text comes back
    // unchanged as the error, and SnippetEndText puts the snippet's name in front of it.
    session.BusyFlag = true;
    host.refusal = "Busy: a run is going on /dev/ttyUSB0. Press Stop to end it.";
    const SnippetSender::Result refused = sender.SendSnippet("abc", "Reset");
    QCOMPARE(refused.outcome, SnippetSender::Outcome::Busy);
    QCOMPARE(refused.error, host.refusal);
    QCOMPARE(SnippetEndText(refused, "Reset"), "Snippet \"Reset\" not sent: " + host.refusal);
    // Nothing reaches the host, and the flag the sender never took is left as it was.
    QVERIFY(host.calls.empty());
    QVERIFY(session.BusyFlag);  // the run keeps going

    // A second Send clicked while the first one waits is refused as well.
    host.refusal.clear();
    session.BusyFlag = false;
    SnippetSender::Outcome inner = SnippetSender::Outcome::Sent;
    // The hook runs inside the outer send's first byte call, so the nested SendSnippet finds a
    // send going on and is refused, while the outer one still sends all of "abc" and none of "zz".
    host.duringSend = [&](int calls) {
        if (calls == 1) inner = sender.SendSnippet("zz").outcome;
    };
    QCOMPARE(sender.SendSnippet("abc").outcome, SnippetSender::Outcome::Sent);
    QCOMPARE(inner, SnippetSender::Outcome::Busy);
    QCOMPARE(host.sent(), std::string("abc"));
}

void SnippetSenderTest::cancelInsideASendStopsAfterThatByte() {
    Session session;
    SendRecorder host(session);
    SnippetSender sender(session, host);
    // The cancel comes during the second byte call; that byte still counts, so the result is 2
    // bytes, "ab".
    host.duringSend = [&](int calls) {
        if (calls == 2) sender.cancel();
    };
    const SnippetSender::Result r = sender.SendSnippet("abcdef");
    QCOMPARE(r.outcome, SnippetSender::Outcome::Cancelled);
    QCOMPARE(r.bytesSent, 2);
    QCOMPARE(host.sent(), std::string("ab"));
    QVERIFY(!session.BusyFlag);
    sender.cancel();  // nothing in progress: no effect
    QVERIFY(!session.BusyFlag);
}

void SnippetSenderTest::failureIsReportedAndPendingFailureKept() {
    Session session;
    SendRecorder host(session);
    SnippetSender sender(session, host);
    // With failFromCall at 2, the first byte goes and the second call fails, giving 1 of 3 bytes,
    // setting session.SendFailed, and SnippetEndText reports the count and the failed port.
    host.failFromCall = 2;
    const SnippetSender::Result failed = sender.SendSnippet("abc", "Ping");
    QCOMPARE(failed.outcome, SnippetSender::Outcome::Failed);
    QCOMPARE(failed.bytesSent, 1);
    QVERIFY(session.SendFailed);
    QCOMPARE(SnippetEndText(failed, "Ping"), std::string("Snippet \"Ping\" stopped after 1 of 3 bytes: the Snippet "
                                                         "Section's port failed"));

    // An earlier failure is not taken for this send's.
    host.failFromCall = 0;
    // SendFailed is not cleared here, yet this send of "x" ends as Sent, and SnippetEndText gives
    // an empty string for it.
    const SnippetSender::Result ok = sender.SendSnippet("x");
    QCOMPARE(ok.outcome, SnippetSender::Outcome::Sent);
    QVERIFY(SnippetEndText(ok, "x").empty());
}

void SnippetSenderTest::ctsWaitEndsOnCancel() {
    Session session;
    test::FakeBus bus;
    SerialTransport transport(session, bus.factory(), LineMode::Caller);
    auto device = bus.device(QStringLiteral("/dev/fake-hs"));
    // A real SerialTransport on the fake bus; all four SectionPort entries name port 1, so the
    // Snippet section writes to this device.
    device->cts = false;                                                       // the module never raises CTS
    QVERIFY(transport.AddPort(1, QStringLiteral("/dev/fake-hs"), 7, 0) >= 0);  // 9600,N,Handshake
    transport.SectionPort = {1, 1, 1, 1};
    QtHost host(transport);
    SnippetSender sender(session, host);
    int pumps = 0;
    // The transport calls the pump while it waits; the 50th call cancels, and pumps >= 50 shows
    // the wait really ran.
    transport.setEventPump([&] {
        if (++pumps == 50) sender.cancel();
    });

    const SnippetSender::Result r = sender.SendSnippet("XYZ");
    QCOMPARE(r.outcome, SnippetSender::Outcome::Cancelled);
    QVERIFY(pumps >= 50);
    // The byte that was waited for still goes; nothing after it.
    QCOMPARE(device->written, std::string("X"));
    QVERIFY(!session.BusyFlag);
}

// CTS is left as the fake device has it, and "!01!2Cok" goes out in full as 0x01, 0x2C (a comma),
// 'o' and 'k'.
void SnippetSenderTest::ctsHeldSendsEverything() {
    Session session;
    test::FakeBus bus;
    SerialTransport transport(session, bus.factory(), LineMode::Caller);
    auto device = bus.device(QStringLiteral("/dev/fake-hs"));
    QVERIFY(transport.AddPort(1, QStringLiteral("/dev/fake-hs"), 7, 0) >= 0);
    transport.SectionPort = {1, 1, 1, 1};
    QtHost host(transport);
    SnippetSender sender(session, host);
    const SnippetSender::Result r = sender.SendSnippet("!01!2Cok");
    QCOMPARE(r.outcome, SnippetSender::Outcome::Sent);
    QCOMPARE(device->written, std::string("\x01,ok"));
}

QTEST_GUILESS_MAIN(SnippetSenderTest)
#include "snippet_sender_test.moc"
