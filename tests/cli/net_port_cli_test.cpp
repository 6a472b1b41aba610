// kelvora3-cli on lines served by a real ser2net: --port takes
// rfc2217:// and tcp:// URLs.

#include <netinet/in.h>
#include <sys/socket.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "cli_support.h"

namespace kv3::test {
namespace {

/// ser2net serving `device` on a free port of 127.0.0.1, with its own
/// configuration in `dir`.
class Ser2NetProcess {
public:
    Ser2NetProcess(const fs::path& dir, const std::string& device, bool rfc2217) {
        const char* program = "/usr/sbin/ser2net";
        // Without the ser2net binary the object only records that fact, and the test skips instead
        // of failing.
        if (::access(program, X_OK) != 0) {
            m_missing = true;
            return;
        }
        // Binding to port 0 on loopback makes the kernel choose a free port. It is read back and
        // the socket closed, so that ser2net can bind the same number.
        const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        ::close(probe);
        const fs::path config = dir / "ser2net.yaml";
        // The accepter is telnet with RFC 2217 or plain TCP on the chosen port. The connector
        // opens the given device at 9600n81.
        std::ofstream(config) << "%YAML 1.1\n---\n"
                              << "default:\n    name: nouucplock\n    value: true\n    class: serialdev\n"
                              << "connection: &kv3cli\n"
                              << "    accepter: " << (rfc2217 ? "telnet(rfc2217),tcp," : "tcp,") << "127.0.0.1,"
                              << m_port << "\n"
                              << "    connector: serialdev," << device << ",9600n81,local\n";
        m_url = std::string(rfc2217 ? "rfc2217" : "tcp") + "://127.0.0.1:" + std::to_string(m_port);
        const std::string pidFile = (dir / "ser2net.pid").string();
        m_pid = ::fork();
        if (m_pid == 0) {
            // The child's output goes to /dev/null so that ser2net's messages do not mix with the
            // test's. Status 127 marks an exec that failed.
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 1);
            ::dup2(null, 2);
            ::execl(program, "ser2net", "-n", "-c", config.c_str(), "-P", pidFile.c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
        // The constructor polls for the listening socket for up to 10 seconds. On timeout it
        // returns with m_ok still false, and the running child is still killed by the destructor.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!listening()) {
            if (std::chrono::steady_clock::now() > deadline) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        m_ok = true;
    }
    // SIGKILL and then waitpid, so that no zombie ser2net outlives the test.
    ~Ser2NetProcess() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }
    // Copying is deleted because two copies would kill and reap the same child.
    Ser2NetProcess(const Ser2NetProcess&) = delete;
    Ser2NetProcess& operator=(const Ser2NetProcess&) = delete;

    bool missing() const { return m_missing; }
    bool ok() const { return m_ok; }
    const std::string& url() const { return m_url; }

private:
    bool listening() const {
        std::ifstream tcp("/proc/net/tcp");
        char local[32];
        std::snprintf(local, sizeof local, "0100007F:%04X", m_port);
        for (std::string line; std::getline(tcp, line);) {
            std::istringstream in(line);
            std::string slot, address, remote, state;
            in >> slot >> address >> remote >> state;
            if (address == local && state == "0A") return true;
        }
        return false;
    }
    bool m_missing = false;
    bool m_ok = false;
    unsigned m_port = 0;
    pid_t m_pid = -1;
    std::string m_url;
};

class NetPortCli : public CliTest {};

TEST_F(NetPortCli, SendFileThroughRfc2217AndRawTcp) {
    // The same transfer runs once through each URL scheme, with a fresh pty pair and server each
    // time.
    for (const bool rfc2217 : {true, false}) {
        SocatPair pair(m_dir);
        if (!pair.ok()) GTEST_SKIP() << "needs a socat pty pair: " << pair.reason();
        Ser2NetProcess server(m_dir, pair.near(), rfc2217);
        if (server.missing()) GTEST_SKIP() << "ser2net is not installed (scripts/deps.sh installs it)";
        ASSERT_TRUE(server.ok()) << "ser2net did not listen";
        std::string data;
        // 512 bytes cover each byte value twice, so any byte the network path alters or swallows
        // shows up in the comparison.
        for (int i = 0; i < 512; ++i) data += static_cast<char>(i % 256);
        const Outcome o =
            Run({"send-file", Write("data.bin", data), "--port", server.url(), "--settings", "115200,N,8,1"});
        EXPECT_EQ(o.status, 0) << server.url() << ": " << o.err;
        EXPECT_EQ(pair.receive(data.size()), data) << server.url();
    }
}

TEST_F(NetPortCli, AnAddressWithNothingBehindItFailsWithItsReason) {
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
    // The port is free when chosen and closed before the run, so the connection is expected to be
    // refused. The error must name both the URL and that reason.
    const std::string url = "rfc2217://127.0.0.1:" + std::to_string(ntohs(addr.sin_port));
    ::close(probe);
    const Outcome o = Run({"send-file", Write("data.bin", "x"), "--port", url});
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.err.find(url), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("refused"), std::string::npos) << o.err;
}

}  // namespace
}  // namespace kv3::test
