// The built kelvora3 started as a user starts it: under Xvfb, with a scratch
// settings folder, on a command file given on the command line. The Runlist
// Section's port is a pseudo-terminal; Run is pressed with the keyboard and
// the bytes must arrive at the far end exactly.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "../comms/pty_pair.h"

namespace {

constexpr char kCommandFile[] =
    "/ end-to-end test file\r\n"
    "*101,Display,0,0,\r\n"
    "*11,Initialize,0,0,!1B!40\r\n"
    "*14,Write text,0,0,!02#1!03\r\n"
    "#1,TB,Text,40,!,#,\r\n"
    "?\r\n"
    "11,Initialize,1\r\n"
    "14,Write text,1,E2E works\r\n"
    "End\r\n";

QString Tool(const char* name) { return QStandardPaths::findExecutable(QString::fromLatin1(name)); }

/// Runs a short helper program to its end; its standard output.
QString RunTool(const QString& program, const QStringList& args, const QProcessEnvironment& env,
                int timeoutMs = 20000) {
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(timeoutMs)) {
        p.kill();
        p.waitForFinished();
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput());
}

}  // namespace

class WindowRunTest : public QObject {
    Q_OBJECT
private slots:
    void helpAndVersionNeedNoDisplay() {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        QCOMPARE(RunTool(QStringLiteral(KV3_APP_PATH), {QStringLiteral("--version")}, env).trimmed(),
                 QStringLiteral("Kelvora3 " KV3_VERSION));
        const QString help = RunTool(QStringLiteral(KV3_APP_PATH), {QStringLiteral("--help")}, env);
        QVERIFY2(help.contains(QStringLiteral("[file]")) && help.contains(QStringLiteral("--version")),
                 qPrintable(help));
    }

    void runsACommandFileAgainstAPseudoTerminal() {
        const QString xvfb = Tool("Xvfb");
        const QString xdotool = Tool("xdotool");
        if (xvfb.isEmpty() || xdotool.isEmpty()) QSKIP("needs Xvfb and xdotool (scripts/deps.sh installs them)");
        kv3::test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        kv3::test::FarEnd far(pair.far());
        QVERIFY(far.ok());

        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("e2e.kv3"));
        {
            QFile f(file);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(kCommandFile);
        }
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("KELVORA3_EXTRA_PORTS"), pair.near());

        // The port's number as the program will give it, then the Runlist Section on it.
        const QStringList ports = RunTool(QStringLiteral(KV3_CLI_PATH), {QStringLiteral("ports")}, env)
                                      .split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        QString number;
        for (const QString& line : ports)
            if (line.section(QLatin1Char('\t'), 1, 1) == pair.near()) number = line.section(QLatin1Char('\t'), 0, 0);
        QVERIFY2(!number.isEmpty(), qPrintable(ports.join(QLatin1Char('\n'))));
        {
            // `ports` only reads: the settings file is the test's to make.
            QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("config/Kelvora3")));
            QFile ini(dir.filePath(QStringLiteral("config/Kelvora3/Kelvora3.ini")));
            QVERIFY(ini.open(QIODevice::Append));
            ini.write(QStringLiteral("\n[ports]\nlistserialport=%1\n").arg(number).toLatin1());
        }

        QProcess display;
        display.start(
            xvfb, {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"),
                   QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QVERIFY(display.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(display.canReadLine() || display.waitForReadyRead(100), 10000);
        const QString displayName = QLatin1Char(':') + QString::fromLatin1(display.readLine()).trimmed();
        env.insert(QStringLiteral("DISPLAY"), displayName);
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));

        QProcess app;
        app.setProcessEnvironment(env);
        app.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        app.start(QStringLiteral(KV3_APP_PATH), {file});
        QVERIFY(app.waitForStarted());

        // The window shows the file's name; after the open, Run has the focus.
        // Polled: xdotool gives up on an X error when a window goes away while
        // it looks (the loading dialog), which a loaded machine makes likely.
        QString window;
        QElapsedTimer looking;
        looking.start();
        while (window.isEmpty() && looking.elapsed() < 30000) {
            window =
                RunTool(xdotool, {QStringLiteral("search"), QStringLiteral("--name"), QStringLiteral("^e2e - Ostrana")},
                        env)
                    .section(QLatin1Char('\n'), 0, 0)
                    .trimmed();
            if (window.isEmpty()) QTest::qWait(100);
        }
        QVERIFY2(!window.isEmpty(), "the window with the file's caption did not appear");
        RunTool(xdotool, {QStringLiteral("windowfocus"), QStringLiteral("--sync"), window}, env);
        RunTool(xdotool, {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("space")}, env);

        const std::string expected = std::string("\x1B\x40\x02", 3) + "E2E works" + "\x03";
        far.waitFor(expected.size(), 20000);
        QTest::qWait(200);  // nothing more may follow
        QCOMPARE(QByteArray::fromStdString(far.received()).toHex(' '), QByteArray::fromStdString(expected).toHex(' '));

        // Ctrl+Q ends the program, which writes its settings.
        RunTool(xdotool, {QStringLiteral("key"), QStringLiteral("--window"), window, QStringLiteral("ctrl+q")}, env);
        if (!app.waitForFinished(10000)) {
            app.kill();
            app.waitForFinished();
            QFAIL("Ctrl+Q did not end the program");
        }
        QCOMPARE(app.exitCode(), 0);
        QFile ini(dir.filePath(QStringLiteral("config/Kelvora3/Kelvora3.ini")));
        QVERIFY(ini.open(QIODevice::ReadOnly));
        const QByteArray settings = ini.readAll();
        QVERIFY(settings.contains("[MainMetrics]"));
        QVERIFY(settings.contains(QStringLiteral("RecentFile1=%1").arg(file).toLocal8Bit()));
        display.terminate();
        display.waitForFinished(5000);
    }
};

QTEST_GUILESS_MAIN(WindowRunTest)
#include "window_run_test.moc"
