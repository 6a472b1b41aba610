// The built kelvora3 on a desktop with a window manager (openbox under Xvfb),
// for what only a desktop shows: the titles the window manager reads, where
// the window opens after it was closed and started again, and where keys go
// after an edit of the run list.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include "../comms/pty_pair.h"

namespace {

// Three lines, so that the list leaves room below it.
constexpr char kCommandFile[] =
    "/ window manager test file\r\n"
    "*101,Display,0,0,\r\n"
    "*11,Initialize,0,0,!1B!40\r\n"
    "*12,Clear,0,0,!0C\r\n"
    "?\r\n"
    "11,First,1\r\n"
    "12,Second,1\r\n"
    "11,Third,1\r\n"
    "End\r\n";

constexpr char kCaption[] = "e2e - Ostrana VFD Kelvora v3.1.8";

// Where things stand in the window's inner area, in pixels, from the layout
// in twips (15 to a pixel): the run list's first row and the text box of
// Terminal mode.
constexpr int kRowX = 410;
constexpr int kFirstRowY = 40;
constexpr int kTerminalBoxX = 600;
constexpr int kTerminalBoxY = 140;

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

/// A display with openbox managing it, and the scratch settings the program
/// uses on it.
class Desktop {
public:
    Desktop() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xprop", "xwininfo"})
            if (Tool(tool).isEmpty()) {
                m_reason = QStringLiteral("needs %1 (scripts/deps.sh installs it)").arg(QString::fromLatin1(tool));
                return;
            }
        env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), dir.path());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), dir.filePath(QStringLiteral("config")));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));

        m_display.start(Tool("Xvfb"), {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                                       QStringLiteral("0"), QStringLiteral("1280x1024x24"), QStringLiteral("-nolisten"),
                                       QStringLiteral("tcp")});
        if (!m_display.waitForStarted(10000)) return;
        for (int i = 0; i < 300 && !m_display.canReadLine(); ++i) m_display.waitForReadyRead(100);
        const QString number = QString::fromLatin1(m_display.readLine()).trimmed();
        if (number.isEmpty()) {
            m_reason = QStringLiteral("Xvfb gave no display");
            return;
        }
        env.insert(QStringLiteral("DISPLAY"), QLatin1Char(':') + number);

        m_wm.setProcessEnvironment(env);
        m_wm.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_wm.start(Tool("openbox"), {QStringLiteral("--sm-disable")});
        if (!m_wm.waitForStarted(10000)) {
            m_reason = QStringLiteral("openbox did not start");
            return;
        }
        // The window manager is up once it has announced itself on the root
        // window; a loaded machine may take a while.
        for (int i = 0; i < 600; ++i) {
            if (xprop({QStringLiteral("-root"), QStringLiteral("_NET_SUPPORTING_WM_CHECK")})
                    .contains(QStringLiteral("window id"))) {
                m_ok = true;
                return;
            }
            QTest::qWait(50);
        }
        m_reason = QStringLiteral("openbox did not take the display");
    }
    ~Desktop() {
        for (QProcess* p : {&m_wm, &m_display}) {
            p->terminate();
            if (!p->waitForFinished(5000)) {
                p->kill();
                p->waitForFinished();
            }
        }
    }

    bool ok() const { return m_ok; }
    QString reason() const { return m_reason; }

    QString xprop(const QStringList& args) const { return RunTool(Tool("xprop"), args, env); }
    QString xdotool(const QStringList& args) const { return RunTool(Tool("xdotool"), args, env); }

    /// Appends lines to the program's settings file.
    void addSettings(const QString& text) const {
        QDir().mkpath(dir.filePath(QStringLiteral("config/Kelvora3")));
        QFile ini(dir.filePath(QStringLiteral("config/Kelvora3/Kelvora3.ini")));
        if (ini.open(QIODevice::Append)) ini.write(text.toLatin1());
    }

    /// The window whose title matches, waiting up to 30 s for it (a loaded
    /// machine starts slowly); empty when none came.
    QString waitForWindow(const QString& titlePattern) const {
        for (int i = 0; i < 300; ++i) {
            const QString found = xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                           QStringLiteral("--name"), titlePattern})
                                      .section(QLatin1Char('\n'), 0, 0)
                                      .trimmed();
            if (!found.isEmpty()) return found;
            QTest::qWait(100);
        }
        return {};
    }

    /// The title the window manager shows (_NET_WM_NAME).
    QString title(const QString& window) const {
        const QString line = xprop({QStringLiteral("-id"), window, QStringLiteral("_NET_WM_NAME")});
        const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("= \"(.*)\"\\s*$")).match(line);
        return m.hasMatch() ? m.captured(1) : line;
    }

    /// The inner area of a window on the screen: x, y, width, height.
    QRect geometry(const QString& window) const {
        const QString info = RunTool(Tool("xwininfo"), {QStringLiteral("-id"), window}, env);
        auto value = [&info](const char* key) {
            const QRegularExpression re(QString::fromLatin1(key) + QStringLiteral(":\\s*(-?\\d+)"));
            return re.match(info).captured(1).toInt();
        };
        return {value("Absolute upper-left X"), value("Absolute upper-left Y"), value("Width"), value("Height")};
    }

    /// Keys as xdotool names them, separated by spaces ("b ctrl+q"), typed
    /// on the keyboard into the window, which is made the active one first.
    void key(const QString& window, const QString& keys) const {
        activate(window);
        xdotool(QStringList{QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("50")} +
                keys.split(QLatin1Char(' '), Qt::SkipEmptyParts));
    }
    void click(const QString& window, int x, int y) const {
        xdotool({QStringLiteral("mousemove"), QStringLiteral("--window"), window, QString::number(x),
                 QString::number(y), QStringLiteral("click"), QStringLiteral("1")});
    }
    void activate(const QString& window) const {
        xdotool({QStringLiteral("windowactivate"), QStringLiteral("--sync"), window});
    }

    QTemporaryDir dir;
    QProcessEnvironment env;

private:
    QProcess m_display;
    QProcess m_wm;
    QString m_reason = QStringLiteral("Xvfb did not start");
    bool m_ok = false;
};

/// The program started on a file, ended with the test.
class Program {
public:
    Program(const Desktop& desktop, const QString& file) {
        m_process.setProcessEnvironment(desktop.env);
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral(KV3_APP_PATH), {file});
    }
    ~Program() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }
    bool running() const { return m_process.state() == QProcess::Running; }
    bool waitForEnd(int ms = 10000) {
        return m_process.waitForFinished(ms) || m_process.state() == QProcess::NotRunning;
    }

private:
    QProcess m_process;
};

QString WriteCommandFile(const Desktop& desktop) {
    const QString file = desktop.dir.filePath(QStringLiteral("e2e.kv3"));
    QFile f(file);
    if (f.open(QIODevice::WriteOnly)) f.write(kCommandFile);
    return file;
}

}  // namespace

class WindowManagerTest : public QObject {
    Q_OBJECT
private slots:
    // The titles the window manager shows are the program's own, with
    // nothing appended: the main window's and the save question's.
    void titlesAreThePrograms() {
        Desktop desktop;
        if (!desktop.ok()) QSKIP(qPrintable(desktop.reason()));
        Program app(desktop, WriteCommandFile(desktop));
        const QString window = desktop.waitForWindow(QStringLiteral("^e2e - Ostrana"));
        QVERIFY2(!window.isEmpty(), "the window with the file's caption did not appear");
        QCOMPARE(desktop.title(window), QString::fromLatin1(kCaption));

        // An edit, then Ctrl+Q: the save question.
        desktop.activate(window);
        QTest::qWait(300);
        desktop.click(window, kRowX, kFirstRowY);
        desktop.key(window, QStringLiteral("Delete"));
        desktop.key(window, QStringLiteral("ctrl+q"));
        const QString question = desktop.waitForWindow(QStringLiteral("^SAVE"));
        QVERIFY2(!question.isEmpty(), "no save question");
        QCOMPARE(desktop.title(question), QStringLiteral("SAVE ?"));
        desktop.activate(question);
        desktop.key(question, QStringLiteral("n"));
        QVERIFY2(app.waitForEnd(), "No to the save question did not end the program");
    }

    // Started, closed and started again three times, the window opens where
    // it was, to within 2 pixels.
    void theWindowOpensWhereItWasClosed() {
        Desktop desktop;
        if (!desktop.ok()) QSKIP(qPrintable(desktop.reason()));
        const QString file = WriteCommandFile(desktop);
        QList<QRect> seen;
        for (int start = 0; start < 4; ++start) {
            Program app(desktop, file);
            const QString window = desktop.waitForWindow(QStringLiteral("^e2e - Ostrana"));
            QVERIFY2(!window.isEmpty(), "the window did not appear");
            // Give the window manager time to frame and place it.
            QTest::qWait(700);
            seen << desktop.geometry(window);
            desktop.activate(window);
            desktop.key(window, QStringLiteral("ctrl+q"));
            if (!app.waitForEnd()) {
                const QString windows = desktop.xdotool({QStringLiteral("search"), QStringLiteral("--onlyvisible"),
                                                         QStringLiteral("--name"), QStringLiteral("."),
                                                         QStringLiteral("getwindowname"), QStringLiteral("%@")});
                QFAIL(
                    qPrintable(QStringLiteral("Ctrl+Q did not end start %1; windows: %2").arg(start + 1).arg(windows)));
            }
        }
        const QRect first = seen.front();
        QVERIFY2(first.width() > 0 && first.height() > 0, "no geometry read");
        for (int i = 1; i < seen.size(); ++i) {
            const QRect r = seen[i];
            const QString where = QStringLiteral("start %1: %2,%3 %4x%5, first %6,%7 %8x%9")
                                      .arg(i + 1)
                                      .arg(r.x())
                                      .arg(r.y())
                                      .arg(r.width())
                                      .arg(r.height())
                                      .arg(first.x())
                                      .arg(first.y())
                                      .arg(first.width())
                                      .arg(first.height());
            QVERIFY2(std::abs(r.x() - first.x()) <= 2 && std::abs(r.y() - first.y()) <= 2, qPrintable(where));
            QVERIFY2(std::abs(r.width() - first.width()) <= 2 && std::abs(r.height() - first.height()) <= 2,
                     qPrintable(where));
        }
    }

    // In Terminal mode an edit of the run list leaves the focus in the list:
    // keys typed next reach the list, not the device. Once the user puts the
    // focus into the terminal box, keys go to the port, Ctrl+Q (XON) too.
    void keysGoWhereTheUserPutTheFocus() {
        Desktop desktop;
        if (!desktop.ok()) QSKIP(qPrintable(desktop.reason()));
        kv3::test::PtyPair pair;
        KV3_REQUIRE_PTY_PAIR(pair);
        kv3::test::FarEnd far(pair.far());
        QVERIFY(far.ok());
        QProcessEnvironment env = desktop.env;
        env.insert(QStringLiteral("KELVORA3_EXTRA_PORTS"), pair.near());
        desktop.env = env;
        QString number;
        for (const QString& line : RunTool(QStringLiteral(KV3_CLI_PATH), {QStringLiteral("ports")}, env)
                                       .split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            if (line.section(QLatin1Char('\t'), 1, 1) == pair.near()) number = line.section(QLatin1Char('\t'), 0, 0);
        QVERIFY(!number.isEmpty());
        desktop.addSettings(QStringLiteral("\n[Misc]\nUmode=2\n\n[ports]\ntermserialport=%1\n").arg(number));

        Program app(desktop, WriteCommandFile(desktop));
        const QString window = desktop.waitForWindow(QStringLiteral("^e2e - Ostrana"));
        QVERIFY2(!window.isEmpty(), "the window did not appear");
        desktop.activate(window);
        QTest::qWait(500);
        desktop.click(window, kRowX, kFirstRowY);
        // Two edits, each laying the window out again: a Delete and its undo.
        desktop.key(window, QStringLiteral("Delete ctrl+z"));
        desktop.key(window, QStringLiteral("x y Return"));
        QTest::qWait(500);
        QCOMPARE(QByteArray::fromStdString(far.received()).toHex(' '), QByteArray());

        desktop.click(window, kTerminalBoxX, kTerminalBoxY);
        desktop.key(window, QStringLiteral("b ctrl+q"));
        far.waitFor(2, 10000);
        QTest::qWait(200);
        QCOMPARE(QByteArray::fromStdString(far.received()).toHex(' '), QByteArray("62 11"));
        QVERIFY2(app.running(), "Ctrl+Q in the terminal box ended the program");
    }
};

QTEST_GUILESS_MAIN(WindowManagerTest)
#include "window_manager_test.moc"
