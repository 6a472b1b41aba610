#include "cli_support.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace kv3::test {
namespace {

/// The lines of `ports` that name a device.
std::vector<std::vector<std::string>> Rows(const std::string& out) {
    std::vector<std::vector<std::string>> rows;
    std::istringstream lines(out);
    for (std::string line; std::getline(lines, line);) {
        std::vector<std::string> fields;
        std::istringstream in(line);
        for (std::string f; std::getline(in, f, '\t');) fields.push_back(f);
        rows.push_back(fields);
    }
    return rows;
}

class PortsCli : public CliTest {};

// An extra device gets a number, keeps it on the next run, and the columns
// are number, device, system device and kind.
TEST_F(PortsCli, ListsTheCatalogueWithLastingNumbers) {
    SocatPair pair(m_dir);
    if (!pair.ok()) GTEST_SKIP() << "needs a socat pty pair: " << pair.reason();
    ::setenv("KELVORA3_EXTRA_PORTS", pair.near().c_str(), 1);
    const Outcome first = Run({"ports"});
    const Outcome second = Run({"ports"});
    ::unsetenv("KELVORA3_EXTRA_PORTS");
    ASSERT_EQ(first.status, 0) << first.err;
    std::string number;
    for (const auto& row : Rows(first.out)) {
        ASSERT_EQ(row.size(), 4u) << first.out;
        EXPECT_TRUE(row[3] == "RS232" || row[3] == "USB");
        EXPECT_GT(std::stoi(row[0]), 0);
        if (row[1] == pair.near()) {
            number = row[0];
            EXPECT_EQ(row[3], "RS232");  // a pseudo-terminal is on no USB bus
        }
    }
    ASSERT_FALSE(number.empty()) << first.out;
    EXPECT_EQ(second.out, first.out);
}

// A port URL is listed with the kind NET, whether or not anything answers.
TEST_F(PortsCli, ListsPortUrlsAsNet) {
    ::setenv("KELVORA3_EXTRA_PORTS", "rfc2217://127.0.0.1:9:tcp://127.0.0.1:9", 1);
    const Outcome out = Run({"ports"});
    ::unsetenv("KELVORA3_EXTRA_PORTS");
    ASSERT_EQ(out.status, 0) << out.err;
    int net = 0;
    for (const auto& row : Rows(out.out)) {
        ASSERT_EQ(row.size(), 4u) << out.out;
        const bool url = row[1].find("://") != std::string::npos;
        EXPECT_EQ(row[3] == "NET", url) << out.out;
        if (url) {
            EXPECT_EQ(row[2], row[1]);
            EXPECT_TRUE(row[1] == "rfc2217://127.0.0.1:9" || row[1] == "tcp://127.0.0.1:9") << row[1];
            ++net;
        }
    }
    EXPECT_EQ(net, 2) << out.out;
}

// Commands that only report never rewrite the user's settings file: its
// comments, the spelling of its sections and a path with a comma stay.
TEST_F(PortsCli, OnlyReadingLeavesTheSettingsFileAsItIs) {
    const fs::path ini = m_dir / "Kelvora3" / "Kelvora3.ini";
    fs::create_directories(ini.parent_path());
    const std::string text =
        "; the bench's own notes\n"
        "[Recent Files]\n"
        "RecentFile1=/home/u/bench/a, b.txt\n"
        "a line without an equals sign\n"
        "[ports]\n"
        "listserialport=65537\n"
        "extraports=/dev/kv3-not-here\n";
    std::ofstream(ini, std::ios::binary) << text;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"ports"}, {"doctor"}, {"doctor", "/dev/null"}, {"usb-setup", "--ports"}}) {
        Run(args);
        EXPECT_EQ(SlurpFile(ini), text) << args[0];
    }
}

TEST_F(PortsCli, TakesNoArguments) { EXPECT_EQ(Run({"ports", "extra"}).status, 2); }

}  // namespace
}  // namespace kv3::test
