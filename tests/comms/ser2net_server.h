#pragma once
// A real ser2net for network-line tests: it serves one end of a socat
// pseudo-terminal pair on a free port of 127.0.0.1, with its own
// configuration file, either speaking RFC 2217 or raw TCP. The test plays
// the module on the pair's other end. When ser2net is not installed, ok() is
// false and reason() says so, for QSKIP.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>

#include <chrono>

namespace kv3::test {

/// A port of 127.0.0.1 free a moment ago.
inline quint16 FreeLocalPort() {
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0)) return 0;
    return probe.serverPort();
}

/// True while something listens on TCP port `port` of 127.0.0.1 (read from
/// /proc, so looking does not connect).
inline bool Listening(quint16 port) {
    QFile f(QStringLiteral("/proc/net/tcp"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QString local = QStringLiteral("0100007F:%1").arg(port, 4, 16, QLatin1Char('0')).toUpper();
    for (const QByteArray& line : f.readAll().split('\n')) {
        const QList<QByteArray> cols = line.simplified().split(' ');
        if (cols.size() > 3 && QString::fromLatin1(cols[1]) == local && cols[3] == "0A") return true;
    }
    return false;
}

class Ser2Net {
public:
    enum class Mode { Rfc2217, Raw };

    Ser2Net(const QString& device, Mode mode) : m_mode(mode) {
        m_program = QStandardPaths::findExecutable(QStringLiteral("ser2net"),
                                                   {QStringLiteral("/usr/sbin"), QStringLiteral("/usr/bin")});
        if (m_program.isEmpty()) {
            m_reason = QStringLiteral("ser2net is not installed (scripts/deps.sh installs it)");
            return;
        }
        m_port = FreeLocalPort();
        QFile config(m_dir.filePath(QStringLiteral("ser2net.yaml")));
        if (m_port == 0 || !config.open(QIODevice::WriteOnly)) {
            m_reason = QStringLiteral("no free local port or no temporary directory");
            return;
        }
        // No lock files: a killed ser2net would leave its lock behind.
        QTextStream(&config) << "%YAML 1.1\n---\n"
                             << "default:\n    name: nouucplock\n    value: true\n    class: serialdev\n"
                             << "connection: &kv3test\n"
                             << "    accepter: " << (mode == Mode::Rfc2217 ? "telnet(rfc2217),tcp," : "tcp,")
                             << "127.0.0.1," << m_port << "\n"
                             << "    connector: serialdev," << device << ",9600n81,local\n"
                             << "    options:\n"
                             << "      kickolduser: true\n";
        config.close();
        m_ok = start();
    }
    ~Ser2Net() { kill(); }
    Ser2Net(const Ser2Net&) = delete;
    Ser2Net& operator=(const Ser2Net&) = delete;

    bool ok() const { return m_ok; }
    /// ser2net is not installed: the test cannot run here (anything else
    /// that keeps it from serving is a failure).
    bool missing() const { return m_program.isEmpty(); }
    QString reason() const { return m_reason; }
    quint16 port() const { return m_port; }
    QString url() const {
        return QStringLiteral("%1://127.0.0.1:%2")
            .arg(m_mode == Mode::Rfc2217 ? QStringLiteral("rfc2217") : QStringLiteral("tcp"))
            .arg(m_port);
    }

    /// Starts ser2net and waits until it listens.
    bool start() {
        m_process.setProgram(m_program);
        m_process.setArguments({QStringLiteral("-n"), QStringLiteral("-c"),
                                m_dir.filePath(QStringLiteral("ser2net.yaml")), QStringLiteral("-P"),
                                m_dir.filePath(QStringLiteral("ser2net.pid"))});
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start();
        if (!m_process.waitForStarted(5000)) {
            m_reason = QStringLiteral("ser2net did not start: ") + m_process.errorString();
            return false;
        }
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!Listening(m_port)) {
            if (std::chrono::steady_clock::now() > deadline || m_process.state() != QProcess::Running) {
                m_reason = QStringLiteral("ser2net did not listen on port %1").arg(m_port);
                kill();
                return false;
            }
            QThread::msleep(5);
        }
        return true;
    }

    /// Kills ser2net outright, as a crashed or switched-off server.
    void kill() {
        if (m_process.state() == QProcess::NotRunning) return;
        m_process.kill();
        m_process.waitForFinished(5000);
    }

private:
    Mode m_mode;
    QTemporaryDir m_dir;
    QProcess m_process;
    QString m_program;
    quint16 m_port = 0;
    QString m_reason;
    bool m_ok = false;
};

}  // namespace kv3::test

/// Skips the test, with the reason, when ser2net cannot serve the line.
#define KV3_REQUIRE_SER2NET(server)                                   \
    do {                                                              \
        if ((server).missing()) QSKIP(qPrintable((server).reason())); \
        QVERIFY2((server).ok(), qPrintable((server).reason()));       \
    } while (0)
