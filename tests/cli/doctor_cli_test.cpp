// Ports that will not open, on real pseudo-terminals: one held by another
// program, one this user may not open (the CLI run as nobody through setpriv).
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include "cli_support.h"

using namespace kv3::test;

namespace {

class DoctorCliTest : public CliTest {
protected:
    /// The CLI run as nobody, without supplementary groups; empty when the
    /// test cannot switch users here.
    std::string RunAsNobody(const std::vector<std::string>& args, int* status) {
        std::string command = "setpriv --reuid=nobody --regid=nogroup --clear-groups " KV3_CLI_PATH;
        for (const std::string& a : args) command += " '" + a + "'";
        const fs::path out = m_dir / "nobody.txt";
        command += " >" + out.string() + " 2>&1";
        const int raw = std::system(command.c_str());
        *status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return SlurpFile(out);
    }

    std::string WhyNobodyCannot() {
        if (::geteuid() != 0) return "needs root to switch to nobody";
        if (std::system("command -v setpriv >/dev/null 2>&1") != 0) return "setpriv is not installed";
        if (!::getpwnam("nobody") || !::getgrnam("nogroup")) return "no user nobody or group nogroup";
        int status = 0;
        RunAsNobody({"--version"}, &status);
        if (status != 0) return "nobody cannot run the CLI from the build tree";
        return {};
    }
};

TEST_F(DoctorCliTest, APortHeldByAnotherProgramNamesItAndItsProcess) {
    SocatPair pair(m_dir);
    if (!pair.ok()) GTEST_SKIP() << pair.reason();
    EXPECT_EQ(Run({"doctor", pair.near()}).status, 0);

    // A simulator holds the line, as another program on the bench would.
    fs::create_directories(m_dir / "holder");
    CliProcess holder(m_dir / "holder", {"simulate", "module", "--port", pair.near(), "--timeout", "60"});
    const std::string who = "kelvora3-cli (process " + std::to_string(holder.pid()) + ")";
    Outcome doctor;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        doctor = Run({"doctor", pair.near()});
    } while (doctor.status == 0 && std::chrono::steady_clock::now() < deadline);
    EXPECT_EQ(doctor.status, 1) << doctor.out;
    EXPECT_NE(doctor.out.find(pair.near() + ": does not open: "), std::string::npos) << doctor.out;
    EXPECT_NE(doctor.out.find(who), std::string::npos) << doctor.out;

    // A second program that wants the line is refused and told who has it.
    const Outcome run = Run({"send-file", Write("two.bin", "AB"), "--port", pair.near()});
    EXPECT_EQ(run.status, 1) << run.err;
    EXPECT_NE(run.err.find(who), std::string::npos) << run.err;
    EXPECT_TRUE(pair.received().empty());

    holder.interrupt();
    EXPECT_NE(holder.wait(), -1);
    EXPECT_EQ(Run({"doctor", pair.near()}).status, 0);
}

TEST_F(DoctorCliTest, ADeviceThisUserMayNotOpenGetsThePermissionDiagnosis) {
    SocatPair pair(m_dir);
    if (!pair.ok()) GTEST_SKIP() << pair.reason();
    if (const std::string why = WhyNobodyCannot(); !why.empty()) GTEST_SKIP() << why;
    const fs::path device = fs::canonical(pair.near());

    struct Case {
        mode_t mode;
        const char* group;
        std::vector<std::string> says;
    };
    const Case cases[] = {
        {0000, nullptr, {"Permission denied", "c---------", "may not read and write"}},
        // The usual set-up: the dialout group may, and nobody is not in it.
        {0660, "dialout", {"not in the group dialout", "sudo usermod -aG dialout nobody", "crw-rw----"}},
    };
    struct stat before {};
    ASSERT_EQ(::stat(device.c_str(), &before), 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.group ? c.group : "mode 000");
        if (c.group) {
            const group* g = ::getgrnam(c.group);
            if (!g) continue;
            ASSERT_EQ(::chown(device.c_str(), before.st_uid, g->gr_gid), 0);
        }
        ASSERT_EQ(::chmod(device.c_str(), c.mode), 0);
        int status = 0;
        const std::string out = RunAsNobody({"doctor", pair.near()}, &status);
        EXPECT_EQ(status, 1) << out;
        for (const std::string& s : c.says) EXPECT_NE(out.find(s), std::string::npos) << s << " missing from:\n" << out;
        EXPECT_EQ(out.find("in use by"), std::string::npos) << out;
    }
    ::chown(device.c_str(), before.st_uid, before.st_gid);
    ::chmod(device.c_str(), before.st_mode & 07777);
}

}  // namespace
