// Who holds the line, in the real window with pseudo-terminals at the far
// end: each row starts an activity as a user would (a run, a paused
// Step-run, a file send, a snippet waiting for CTS, a transfer to the
// controller), each column is what the user then does. A cell says whether
// the action took effect and whether the activity was cut short; the far
// ends' bytes show that nothing was mixed into it, cut from it or lost.

#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <functional>
#include <memory>

#include "../comms/fake_link.h"
#include "../comms/pty_pair.h"
#include "comms/serial_transport.h"
#include "port_lines.h"
#include "ui/export/export_controller.h"
#include "ui/functions/functions_frame.h"
#include "ui/functions/terminal_controller.h"
#include "ui/snippets/snippet_controller.h"
#include "ui/snippets/snippet_table_view.h"
#include "ui/window/comms_wiring.h"
#include "window_fixture.h"

using namespace kv3;
using test::FarEnd;
using test::Later;
using test::PtyPair;
using test::WindowFixture;

namespace {

const QByteArray kFile =
    "*100,Pseudo,0,0,\r\n"
    "*2,Delay,0,0,#1\r\n"
    "#1,NB,Milliseconds,0,60000,100\r\n"
    "*101,Display,0,0,\r\n"
    "*14,Write text,0,0,!02#1!03\r\n"
    "#1,TB,Text,8,,,\r\n"
    "?\r\n"
    "14,Write text,1,AAAA\r\n"
    "2,Delay,1,600\r\n"
    "14,Write text,1,BBBB\r\n"
    "End\r\n";
const std::string kFirst =
    "\x02"
    "AAAA"
    "\x03";
const std::string kRunBytes = kFirst +
                              "\x02"
                              "BBBB"
                              "\x03";
const std::string kFileBytes(40, 'f');
const QString kCtsDevice = QStringLiteral("/kv3-fake/cts");

void Trigger(QMenu* menu, const char* name) {
    if (QAction* action = menu->findChild<QAction*>(QString::fromLatin1(name))) action->trigger();
}

void ChooseMode(WindowFixture& f, const char* option) {
    if (auto* button = f.window->functionsFrame()->findChild<QRadioButton*>(QString::fromLatin1(option)))
        QTest::mouseClick(button, Qt::LeftButton);
}

struct Bench {
    PtyPair a, b;
    WindowFixture f;
    std::shared_ptr<test::FakeDevice> cts = std::make_shared<test::FakeDevice>();
    std::unique_ptr<FarEnd> farA, farB;
    bool modalSeen = false;

    bool start() {
        if (!a.ok() || !b.ok()) return false;
        f.window.reset();
        f.services.reset();
        auto device = cts;
        f.linkFactory = [device](const QString& path) -> std::unique_ptr<SerialLink> {
            if (path == kCtsDevice) return std::make_unique<test::FakeLink>(path, device);
            return CreateQtSerialLink(path);
        };
        // The test lowers the fake's CTS between rounds of events.
        f.lineMode = LineMode::Caller;
        SettingsStore& s = *f.settings;
        test::WritePortLines(s, {a.near(), b.near()}, {1, 1, 1, 1});
        s.writeInt(QStringLiteral("ports"), QStringLiteral("portdelay1"), 2);  // 10 ms a byte on the line
        s.writeInt(QStringLiteral("ports"), QStringLiteral("portbaud1"), 6);
        s.writeString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"),
                      f.writeFile(QStringLiteral("s.txt"), "*Ping,'\"PING\"'\r\n"));
        f.restart(f.writeFile(QStringLiteral("run.kv3"), kFile));
        farA = std::make_unique<FarEnd>(a.far());
        farB = std::make_unique<FarEnd>(b.far());
        // The snippet's own port: RTS/CTS with CTS low, which no pseudo-terminal can show.
        cts->cts = false;
        if (f.services->transport.AddPort(3, kCtsDevice, 7, 0) < 0) return false;
        f.services->transport.SectionPort[static_cast<std::size_t>(Section::Snippet)] = 3;
        f.window->applyButtons();
        return f.window->runListFrame()->runButton()->isEnabled();
    }
    MainWindow& w() { return *f.window; }
    QPushButton* sendFile() { return w().functionsFrame()->sendFileButton(); }
    const Lease holder() { return f.services->transport.arbiter().longActivity(); }
};

}  // namespace

class LineOwnershipWindowTest : public QObject {
    Q_OBJECT

private slots:
    void cell_data() {
        QTest::addColumn<QString>("activity");
        QTest::addColumn<QString>("action");
        QTest::addColumn<bool>("takesEffect");
        QTest::addColumn<bool>("cutsIt");
        // takesEffect: the action did what it is for (a Run Line ran, a key
        // went out, a dialog opened, the window closed). cutsIt: the activity
        // ended early because of it.
        struct Row {
            const char* activity;
            // esc stop cancel runline key export portsetup usbsetup open close unplugother unplugthis
            const char* effects;
            const char* cuts;
        };
        const char* const actions[] = {"esc",       "stop",     "cancel", "runline", "key",         "export",
                                       "portsetup", "usbsetup", "open",   "close",   "unplugother", "unplugthis"};
        const Row rows[] = {
            {"run", "010000000001", "010000000001"},      {"step", "010000000001", "010000000001"},
            {"file", "101000001001", "101000000001"},     {"snippet", "100010001001", "100000000001"},
            {"transfer", "101000000001", "101000000001"},
        };
        for (const Row& r : rows)
            for (int i = 0; i < 12; ++i)
                QTest::addRow("%s, %s", r.activity, actions[i])
                    << QString::fromLatin1(r.activity) << QString::fromLatin1(actions[i]) << (r.effects[i] == '1')
                    << (r.cuts[i] == '1');
    }

    void cell() {
        QFETCH(QString, activity);
        QFETCH(QString, action);
        QFETCH(bool, takesEffect);
        QFETCH(bool, cutsIt);
        Bench bench;
        KV3_REQUIRE_PTY_PAIR(bench.a);
        KV3_REQUIRE_PTY_PAIR(bench.b);
        QVERIFY(bench.start());
        MainWindow& w = bench.w();
        WindowFixture& f = bench.f;
        FarEnd& farA = *bench.farA;

        if (activity == QLatin1String("snippet"))
            ChooseMode(f, "Option9");
        else
            ChooseMode(f, "Option6");  // Terminal: its box sends keys on the line
        const QString file = f.writeFile(QStringLiteral("f.bin"), QByteArray(40, 'f'));
        f.prompts.files = {QString()};  // an Open that gets its dialog cancels it

        std::function<bool()> going;
        std::function<void()> begin;
        std::string full;
        if (activity == QLatin1String("run")) {
            going = [&] { return farA.received().size() >= kFirst.size() && w.running(); };
            begin = [&] { QTest::mouseClick(f.list()->runButton(), Qt::LeftButton); };
            full = kRunBytes;
        } else if (activity == QLatin1String("step")) {
            going = [&] {
                return farA.received().size() >= kFirst.size() && w.controlInputs().run == RunState::Paused;
            };
            begin = [&] { QTest::mouseClick(f.list()->stepButton(), Qt::LeftButton); };
            full = kFirst;
        } else if (activity == QLatin1String("file")) {
            going = [&] { return farA.received().size() >= 4; };
            begin = [&] { w.comms()->terminal().fileDropped(file); };
            full = kFileBytes;
        } else if (activity == QLatin1String("snippet")) {
            going = [&] { return bench.holder() && bench.holder()->waitingForCts; };
            begin = [&] { QTest::mouseClick(w.comms()->snippets().table()->sendButton(0), Qt::LeftButton); };
        } else {
            going = [&] { return farA.received().size() >= 12 && w.comms()->exports().progressDialog(); };
            begin = [&] { Trigger(w.exportMenu(), "exportsalone"); };
        }

        bool effect = false;
        const qsizetype asked = f.prompts.asked.size();
        // Any dialog that opens is seen and closed (Port Setup after a lost run port too).
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* modal = QApplication::activeModalWidget()) {
                bench.modalSeen = true;
                modal->close();
            }
        });
        closer.start(20);
        auto act = [&] {
            const Lease lease = bench.holder();
            QVERIFY(lease);
            // Whether the activity was ended by the action: its lease ends at once,
            // though its loop, below this event, returns only afterwards.
            auto ended = [&] {
                for (int i = 0; i < 100 && !lease->ended(); ++i) QTest::qWait(10);
                return lease->ended();
            };
            if (action == QLatin1String("esc")) {
                QWidget* focus = QApplication::focusWidget();
                QTest::keyClick(focus ? focus : &w, Qt::Key_Escape);
                effect = ended();
            } else if (action == QLatin1String("stop")) {
                effect = f.list()->stopButton()->isEnabled();
                QTest::mouseClick(f.list()->stopButton(), Qt::LeftButton);
            } else if (action == QLatin1String("cancel")) {
                if (auto* progress = w.comms()->exports().progressDialog())
                    QTest::mouseClick(progress->cancelButton(), Qt::LeftButton);
                else if (bench.sendFile()->isVisible())
                    QTest::mouseClick(bench.sendFile(), Qt::LeftButton);
                effect = ended();
            } else if (action == QLatin1String("runline")) {
                emit f.list()->runLineRequested(0);
            } else if (action == QLatin1String("key")) {
                ChooseMode(f, "Option6");
                QTest::keyClick(w.functionsFrame()->notebox(), 'k');
                QTest::qWait(100);
                effect = farA.received().find('k') != std::string::npos;
            } else if (action == QLatin1String("export")) {
                Trigger(w.exportMenu(), "exportsalone");
            } else if (action == QLatin1String("portsetup") || action == QLatin1String("usbsetup")) {
                Trigger(w.configMenu(), action == QLatin1String("portsetup") ? "configports" : "configusb");
                QTest::qWait(80);
                effect = bench.modalSeen;
            } else if (action == QLatin1String("open")) {
                QTest::mouseClick(w.productFrame()->openButton(), Qt::LeftButton);
                effect = f.prompts.asked.size() > asked;
            } else if (action == QLatin1String("close")) {
                w.close();
                effect = !w.isVisible();
            } else if (action == QLatin1String("unplugother")) {
                bench.b.stop();
                QTest::qWait(200);
                effect = lease->ended();
            } else if (action == QLatin1String("unplugthis")) {
                if (activity == QLatin1String("snippet")) {
                    if (bench.cts->link) bench.cts->link->onLost(QStringLiteral("gone"));
                } else {
                    bench.a.stop();
                }
                effect = ended();
            }
            // What would go on for ever below this event is ended as its user would end it.
            QTimer::singleShot(200, &w, [&] {
                if (activity == QLatin1String("step") && f.list()->stopButton()->isEnabled())
                    QTest::mouseClick(f.list()->stopButton(), Qt::LeftButton);
                if (activity == QLatin1String("snippet")) bench.cts->cts = true;  // the device is ready
            });
        };
        Later during(going, act);
        begin();
        QTRY_VERIFY_WITH_TIMEOUT(during.done(), 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!w.running() && !bench.holder(), 15000);
        QTest::qWait(150);

        const std::string got = farA.received();
        // What a Run Line or an export would have sent shows at the far end.
        if (action == QLatin1String("runline")) {
            const std::size_t own = activity == QLatin1String("run") || activity == QLatin1String("step") ? 1 : 0;
            std::size_t count = 0;
            for (std::size_t at = got.find(kFirst); at != std::string::npos; at = got.find(kFirst, at + 1)) ++count;
            effect = count > own;
        }
        if (action == QLatin1String("export"))
            effect = got.find("StartDemoB", activity == QLatin1String("transfer") ? 10 : 0) != std::string::npos;
        QCOMPARE(effect, takesEffect);

        if (activity == QLatin1String("snippet")) {
            // Esc lets the byte it waited for go (the line's rule); an unplug does not.
            const std::string expected = !cutsIt ? "PING" : action == QLatin1String("esc") ? "P" : "";
            QCOMPARE(QString::fromStdString(bench.cts->written), QString::fromStdString(expected));
            QCOMPARE(QString::fromStdString(got),
                     QString::fromLatin1(takesEffect && action == QLatin1String("key") ? "k" : ""));
            return;
        }
        if (activity == QLatin1String("transfer")) {
            QVERIFY(got.starts_with("StartDemoB"));
            QVERIFY(got.size() >= 12 || cutsIt);
            if (got.size() >= 12) {
                const std::size_t length =
                    (static_cast<unsigned char>(got[10]) << 8) | static_cast<unsigned char>(got[11]);
                if (cutsIt)
                    QVERIFY2(got.size() < 12 + length, got.c_str());
                else
                    QCOMPARE(got.size(), 12 + length);
            }
            QVERIFY(got.find("StartDemoB", 10) == std::string::npos);
            return;
        }
        // A run or a file: its own bytes whole, or a prefix of them when cut, and nothing else.
        if (cutsIt && activity != QLatin1String("step")) {
            QVERIFY2(got.size() < full.size(), got.c_str());
            QCOMPARE(QByteArray::fromStdString(got), QByteArray::fromStdString(full.substr(0, got.size())));
        } else {
            QCOMPARE(QByteArray::fromStdString(got), QByteArray::fromStdString(full));
        }
    }
};

QTEST_MAIN(LineOwnershipWindowTest)
#include "line_ownership_window_test.moc"
