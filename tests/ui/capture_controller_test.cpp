// The window's capture items: the file chosen starts a capture whose field
// counts the bytes, Stop closes the file, a file that cannot be opened is
// told, a capture that fails is told in the status bar, and the controller's
// end closes a capture still on; the settings give the idle gap and
// remember the last file for the next dialog.

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <fstream>

#include "comms/serial_transport.h"
#include "comms/settings_store.h"
#include "scripted_prompts.h"
#include "ui/monitors/capture_controller.h"

using namespace kv3;

class CaptureControllerTest : public QObject {
    Q_OBJECT

private slots:
    void startCountStopAndClose() {
        QTemporaryDir dir;
        Session session;
        SerialTransport transport(session);
        test::ScriptedPrompts prompts;
        QMainWindow window;
        QMenu menu;
        const QString path = dir.filePath(QStringLiteral("c.jsonl"));
        {
            CaptureController capture(transport, prompts, &window);
            capture.addTo(&menu, window.statusBar());
            QVERIFY(menu.actions().contains(capture.startAction()));
            QCOMPARE(capture.startAction()->text(), QStringLiteral("Capture to file..."));
            QCOMPARE(capture.stopAction()->text(), QStringLiteral("Stop capture"));
            QVERIFY(!capture.stopAction()->isEnabled());
            auto* field = window.statusBar()->findChild<QLabel*>(QStringLiteral("capturefield"));
            QVERIFY(field && !field->accessibleName().isEmpty());

            prompts.files.push_back(path);
            capture.startAction()->trigger();
            QVERIFY(transport.capture());
            QVERIFY(capture.stopAction()->isEnabled());
            QCOMPARE(field->text(), QStringLiteral("Capture: c.jsonl, 0 bytes"));

            capture.stopAction()->trigger();
            QVERIFY(!transport.capture());
            QVERIFY(!capture.stopAction()->isEnabled());

            // A second capture is left on: the controller's end closes it.
            QVERIFY(capture.startTo(path));
        }
        QVERIFY(!transport.capture());
        std::ifstream in(path.toStdString());
        std::string last, line;
        while (std::getline(in, line)) last = line;
        QVERIFY2(last.starts_with("{\"type\":\"end\""), last.c_str());
    }

    void aFileThatCannotBeOpenedIsTold() {
        Session session;
        SerialTransport transport(session);
        test::ScriptedPrompts prompts;
        QMainWindow window;
        CaptureController capture(transport, prompts, &window);
        QVERIFY(!capture.startTo(QStringLiteral("/nonexistent-folder/c.txt")));
        QVERIFY(!transport.capture());
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(prompts.messages().front().contains(QStringLiteral("/nonexistent-folder/c.txt")));
    }

    void aFailedCaptureIsToldInTheStatusBar() {
        Session session;
        SerialTransport transport(session);
        test::ScriptedPrompts prompts;
        QMainWindow window;
        CaptureController capture(transport, prompts, &window);
        QSignalSpy told(&capture, &CaptureController::status);
        QVERIFY(capture.startTo(QStringLiteral("/dev/full")));
        QTRY_VERIFY_WITH_TIMEOUT(!transport.capture(), 5000);
        QCOMPARE(told.size(), 1);
        QVERIFY(told.front().front().toString().contains(QStringLiteral("stopped")));
        QVERIFY(prompts.messages().isEmpty());  // never a box that would hold up a run
    }

    void theSettingsGiveTheGapAndRememberTheFile() {
        QTemporaryDir dir;
        SettingsStore settings(dir.filePath(QStringLiteral("k.ini")));
        settings.setCaptureIdleGapMs(20);
        Session session;
        SerialTransport transport(session);
        test::ScriptedPrompts prompts;
        QMainWindow window;
        QMenu menu;
        const QString path = dir.filePath(QStringLiteral("bench.jsonl"));
        {
            CaptureController capture(transport, prompts, &window, &settings);
            capture.addTo(&menu, window.statusBar());
            prompts.files.push_back(path);
            capture.startAction()->trigger();
            QVERIFY(transport.capture());
            capture.stop();
            // The next dialog opens where the last capture went, with its name.
            prompts.files.push_back(QString());
            capture.startAction()->trigger();
            QCOMPARE(prompts.asked.back().request.fileName, QStringLiteral("bench.jsonl"));
            QCOMPARE(prompts.asked.back().request.folder, dir.path());
        }
        QCOMPARE(settings.captureFile(), path);
        std::ifstream in(path.toStdString());
        std::string header;
        std::getline(in, header);
        QVERIFY2(header.find("\"idle_gap_ns\":20000000,") != std::string::npos, header.c_str());
    }
};

QTEST_MAIN(CaptureControllerTest)
#include "capture_controller_test.moc"
