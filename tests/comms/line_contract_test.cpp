// One table of cases run against the fake line the other tests use and the
// real one (QtSerialLink on a socat pseudo-terminal pair): what the transport
// relies on of a line must hold for both, so a fake that drifts from the
// driver fails here instead of hiding a fault elsewhere.

#include <QCoreApplication>
#include <QtTest>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "comms/serial_link.h"
#include "fake_link.h"
#include "pty_pair.h"

using namespace kv3;

namespace {

/// A line as the cases see it: links onto one device, and the device's end.
class LineRig {
public:
    virtual ~LineRig() = default;
    /// Why this line cannot be had here (the case is skipped); empty when it can.
    virtual QString unavailable() const { return {}; }
    /// A new link on the device, closed.
    virtual std::unique_ptr<SerialLink> link() = 0;
    /// What reached the device's end so far, after waiting up to `timeoutMs`
    /// for at least `count` bytes.
    virtual std::string arrived(std::size_t count, int timeoutMs) = 0;
    /// The device's end stops taking bytes, or takes them again.
    virtual void hold() = 0;
    virtual void release() = 0;
    /// Bytes that, written into a held line, cannot all be taken in.
    virtual std::size_t backlog() const = 0;
    /// Holds CTS low; false when this line has no CTS to show.
    virtual bool lowerCts() = 0;
    /// The device goes away (unplugged) while `open` holds it.
    virtual void vanish(SerialLink& open) = 0;
};

class FakeRig final : public LineRig {
public:
    FakeRig() : m_device(m_bus.device(QStringLiteral("/dev/fake-contract"))) { release(); }
    std::unique_ptr<SerialLink> link() override { return m_bus.factory()(QStringLiteral("/dev/fake-contract")); }
    std::string arrived(std::size_t, int) override { return m_device->line; }
    void hold() override {
        m_device->queueWrites = true;
        m_device->drainTakes = 0;
    }
    void release() override { m_device->drainTakes = std::numeric_limits<std::int64_t>::max(); }
    std::size_t backlog() const override { return 4096; }
    bool lowerCts() override {
        m_device->cts = false;
        return true;
    }
    void vanish(SerialLink& open) override { static_cast<test::FakeLink&>(open).vanish(); }

private:
    test::FakeBus m_bus;
    std::shared_ptr<test::FakeDevice> m_device;
};

/// The far end of the pair, read by a thread that can be paused (a module
/// that stops reading: the pseudo-terminals and socat fill up, then the link).
class PtyRig final : public LineRig {
public:
    PtyRig() {
        if (!m_pair.ok()) return;
        m_fd = ::open(m_pair.far().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        if (m_fd < 0) return;
        termios tio{};
        if (::tcgetattr(m_fd, &tio) == 0) {
            ::cfmakeraw(&tio);
            ::tcsetattr(m_fd, TCSANOW, &tio);
        }
        release();
    }
    ~PtyRig() override {
        hold();
        if (m_fd >= 0) ::close(m_fd);
    }
    QString unavailable() const override {
        if (!m_pair.ok()) return QStringLiteral("needs a socat pty pair: ") + m_pair.reason();
        return m_fd < 0 ? QStringLiteral("the far end did not open") : QString();
    }
    std::unique_ptr<SerialLink> link() override {
        auto l = CreateQtSerialLink(m_pair.near());
        l->setLineSettings(LineSettings{115200, Parity::None, false});
        return l;
    }
    std::string arrived(std::size_t count, int timeoutMs) override {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        for (;;) {
            {
                std::lock_guard<std::mutex> lock(m_mutex);
                if (m_bytes.size() >= count || std::chrono::steady_clock::now() >= deadline) return m_bytes;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    }
    void hold() override {
        m_stop = true;
        if (m_reader.joinable()) m_reader.join();
    }
    void release() override {
        if (m_reader.joinable() || m_fd < 0) return;
        m_stop = false;
        m_reader = std::thread([this] { readLoop(); });
    }
    // Two pseudo-terminals and socat between them buffer some hundred
    // kilobytes at most.
    std::size_t backlog() const override { return 2u << 20; }
    bool lowerCts() override { return false; }  // a pseudo-terminal has no modem lines
    void vanish(SerialLink&) override { m_pair.stop(); }

private:
    void readLoop() {
        char buf[65536];
        while (!m_stop) {
            pollfd p{m_fd, POLLIN, 0};
            if (::poll(&p, 1, 10) <= 0 || !(p.revents & POLLIN)) continue;
            const ssize_t n = ::read(m_fd, buf, sizeof buf);
            if (n <= 0) continue;
            std::lock_guard<std::mutex> lock(m_mutex);
            m_bytes.append(buf, static_cast<std::size_t>(n));
        }
    }

    test::PtyPair m_pair;
    int m_fd = -1;
    std::thread m_reader;
    std::atomic<bool> m_stop{true};
    std::mutex m_mutex;
    std::string m_bytes;
};

std::string Pattern(std::size_t n) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    return s;
}

bool WriteAll(SerialLink& l, const std::string& bytes) {
    for (char c : bytes)
        if (!l.writeByte(static_cast<std::uint8_t>(c))) return false;
    return true;
}

bool Opens(SerialLink& l, OpenFailure* why = nullptr) {
    OpenFailure w = OpenFailure::None;
    QString message;
    const bool ok = l.open(&w, &message);
    if (why) *why = w;
    return ok;
}

/// Runs events until `done` holds or the time is up (a lost device is seen
/// through the event loop).
bool EventsUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!done()) {
        if (std::chrono::steady_clock::now() >= deadline) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

using Case = std::function<void(LineRig&)>;

void FreshLine(LineRig& rig) {
    auto l = rig.link();
    QVERIFY(!l->isOpen());
    QVERIFY(!l->writeByte('x'));
    QCOMPARE(l->drainStatus(), DrainState::Failed);
    QVERIFY(Opens(*l));
    QVERIFY(l->isOpen());
    QCOMPARE(l->pendingOutput(), std::int64_t(0));
    QCOMPARE(l->drainStatus(), DrainState::Drained);
    QVERIFY(l->ctsHolding());
    const LineSettings s{19200, Parity::Even, false};
    l->setLineSettings(s);
    QCOMPARE(l->lineSettings(), s);
    QVERIFY(l->isOpen());
}

void BytesArriveInOrderAndNothingStaysPending(LineRig& rig) {
    auto l = rig.link();
    QVERIFY(Opens(*l));
    const std::string bytes = Pattern(1000);
    QVERIFY(WriteAll(*l, bytes));
    QVERIFY(l->drain());
    QCOMPARE(l->pendingOutput(), std::int64_t(0));
    QCOMPARE(l->drainStatus(), DrainState::Drained);
    QCOMPARE(rig.arrived(bytes.size(), 5000), bytes);
}

void AHeldLineKeepsWhatItCannotTake(LineRig& rig) {
    rig.hold();
    auto l = rig.link();
    QVERIFY(Opens(*l));
    const std::string bytes = Pattern(rig.backlog());
    QVERIFY(WriteAll(*l, bytes));
    l->flush();
    const std::int64_t held = l->pendingOutput();
    QVERIFY(held > 0);
    QCOMPARE(l->drainStatus(), DrainState::Pending);
    // A drain gives up on a line that takes nothing, without failing, and
    // leaves the bytes queued for when it moves again.
    QVERIFY(l->drain());
    QVERIFY(l->pendingOutput() > 0);
    rig.release();
    while (l->pendingOutput() > 0) {
        const std::int64_t before = l->pendingOutput();
        QVERIFY(l->drain());
        QVERIFY2(l->pendingOutput() < before, "a moving line took nothing in a drain");
    }
    QCOMPARE(l->drainStatus(), DrainState::Drained);
    QCOMPARE(rig.arrived(bytes.size(), 10000), bytes);
}

void DiscardThrowsAwayWhatIsQueued(LineRig& rig) {
    rig.hold();
    auto l = rig.link();
    QVERIFY(Opens(*l));
    const std::string bytes = Pattern(rig.backlog());
    QVERIFY(WriteAll(*l, bytes));
    l->flush();
    QVERIFY(l->pendingOutput() > 0);
    l->discardOutput();
    QCOMPARE(l->pendingOutput(), std::int64_t(0));
    QVERIFY(l->isOpen());
    rig.release();
    QVERIFY(WriteAll(*l, "END"));
    QVERIFY(l->drain());
    QCOMPARE(l->pendingOutput(), std::int64_t(0));
    // What was already past the port arrives, in order; the rest never does,
    // and the line goes on with what is written next.
    const std::string got = rig.arrived(bytes.size() + 3, 1000);
    QVERIFY(got.ends_with("END"));
    const std::string before = got.substr(0, got.size() - 3);
    QVERIFY2(before.size() < bytes.size(), "discarded bytes were sent");
    QVERIFY(bytes.starts_with(before));
}

void ClosingKeepsNothingForTheNextOpening(LineRig& rig) {
    rig.hold();
    auto l = rig.link();
    QVERIFY(Opens(*l));
    const std::string bytes = Pattern(rig.backlog());
    QVERIFY(WriteAll(*l, bytes));
    l->flush();
    QVERIFY(l->pendingOutput() > 0);
    l->close();
    QCOMPARE(l->pendingOutput(), std::int64_t(0));
    rig.release();
    // Opened again (new settings, the device back): what the last opening
    // left queued is not sent now.
    QVERIFY(Opens(*l));
    QCOMPARE(l->pendingOutput(), std::int64_t(0));
    QVERIFY(WriteAll(*l, "N"));
    QVERIFY(l->drain());
    const std::string got = rig.arrived(bytes.size() + 1, 1000);
    QVERIFY(got.ends_with("N"));
    const std::string before = got.substr(0, got.size() - 1);
    QVERIFY2(before.size() < bytes.size(), "bytes queued before the close were sent after it");
    QVERIFY(bytes.starts_with(before));
}

void AVanishedDeviceClosesTheLink(LineRig& rig) {
    rig.hold();
    auto l = rig.link();
    QString lostReason;
    bool lost = false;
    l->onLost = [&](const QString& reason) {
        lost = true;
        lostReason = reason;
    };
    QVERIFY(Opens(*l));
    QVERIFY(WriteAll(*l, Pattern(rig.backlog())));
    l->flush();
    QVERIFY(l->pendingOutput() > 0);
    rig.vanish(*l);
    // Seen when the link next looks at the device (a write, the event loop).
    l->writeByte('x');
    QVERIFY(EventsUntil([&] { return lost; }, 5000));
    QVERIFY(!lostReason.isEmpty());
    QVERIFY(!l->isOpen());
    QCOMPARE(l->pendingOutput(), std::int64_t(0));  // what was queued is gone with it
    QVERIFY(!l->writeByte('y'));
    QCOMPARE(l->drainStatus(), DrainState::Failed);
    QVERIFY(!l->drain());
    QVERIFY(l->ctsHolding());  // nothing to report: never a wait that hangs
    OpenFailure why = OpenFailure::None;
    QVERIFY(!Opens(*l, &why));
    QCOMPARE(why, OpenFailure::NotFound);
    auto another = rig.link();
    QVERIFY(!Opens(*another, &why));
    QCOMPARE(why, OpenFailure::NotFound);
}

void OneHolderAtATime(LineRig& rig) {
    auto first = rig.link();
    auto second = rig.link();
    QVERIFY(Opens(*first));
    QVERIFY(!Opens(*second));
    QVERIFY(!second->isOpen());
    QVERIFY(!second->writeByte('x'));
    QVERIFY(first->isOpen());
    first->close();
    QVERIFY(!first->isOpen());
    QVERIFY(Opens(*second));
    QVERIFY(WriteAll(*second, "ok"));
    QVERIFY(second->drain());
    QCOMPARE(rig.arrived(2, 5000), std::string("ok"));
}

void CtsAsTheLineShowsIt(LineRig& rig) {
    auto l = rig.link();
    QVERIFY(Opens(*l));
    const bool shown = rig.lowerCts();
    QCOMPARE(l->ctsHolding(), !shown);  // a line without modem lines says true
    // Flow control held by CTS is the line's: a byte still goes to the port.
    QVERIFY(l->writeByte('c'));
    l->close();
    QVERIFY(l->ctsHolding());  // a closed port has nothing to report
}

const std::vector<std::pair<const char*, Case>>& Cases() {
    static const std::vector<std::pair<const char*, Case>> cases{
        {"fresh line", FreshLine},
        {"bytes arrive in order", BytesArriveInOrderAndNothingStaysPending},
        {"held line keeps its bytes", AHeldLineKeepsWhatItCannotTake},
        {"discard", DiscardThrowsAwayWhatIsQueued},
        {"closing keeps nothing queued", ClosingKeepsNothingForTheNextOpening},
        {"vanished device", AVanishedDeviceClosesTheLink},
        {"one holder at a time", OneHolderAtATime},
        {"CTS", CtsAsTheLineShowsIt},
    };
    return cases;
}

}  // namespace

class LineContractTest : public QObject {
    Q_OBJECT

private slots:
    void contract_data() {
        QTest::addColumn<int>("caseIndex");
        QTest::addColumn<bool>("real");
        for (int i = 0; i < static_cast<int>(Cases().size()); ++i) {
            const char* name = Cases()[static_cast<std::size_t>(i)].first;
            QTest::addRow("fake: %s", name) << i << false;
            QTest::addRow("pty: %s", name) << i << true;
        }
    }
    void contract() {
        QFETCH(int, caseIndex);
        QFETCH(bool, real);
        std::unique_ptr<LineRig> rig;
        if (real)
            rig = std::make_unique<PtyRig>();
        else
            rig = std::make_unique<FakeRig>();
        if (!rig->unavailable().isEmpty()) QSKIP(qPrintable(rig->unavailable()));
        Cases()[static_cast<std::size_t>(caseIndex)].second(*rig);
    }
};

QTEST_GUILESS_MAIN(LineContractTest)
#include "line_contract_test.moc"
