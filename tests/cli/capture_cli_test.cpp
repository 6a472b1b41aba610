// The CLI's capture: --capture on a send, its formats by extension and
// option, the wrong uses refused, and capture-report's page.

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <regex>
#include "cli_support.h"

namespace {

namespace fs = std::filesystem;
using kv3::test::SlurpFile;
using kv3::test::SocatPair;

// Uses CliTest's scratch folder m_dir, Run for a whole CLI run and Write for input files.
class CaptureCli : public kv3::test::CliTest {};

// Skips the whole test, not just one loop pass, when socat or its pseudo-terminals are
// unavailable.
#define REQUIRE_PAIR(pair) \
    if (!(pair).ok()) GTEST_SKIP() << "needs a socat pty pair: " << (pair).reason()

/// The bytes of every chunk record's "hex" field, in order, and each record's activity.
std::string ChunkBytes(const std::string& jsonl, std::vector<std::string>* activities) {
    std::string bytes;
    // Only lines with a chunk type, then an activity, then a hex field match, so header and end
    // records are skipped. Hex digits are read in pairs, so an odd last digit is dropped.
    const std::regex record(R"re("type":"chunk".*"activity":"([^"]*)".*"hex":"([0-9A-F]*)")re");
    std::istringstream in(jsonl);
    std::string line;
    while (std::getline(in, line)) {
        std::smatch m;
        if (!std::regex_search(line, m, record)) continue;
        activities->push_back(m[1]);
        const std::string hex = m[2];
        for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
            bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    }
    return bytes;
}

// Byte i is i * 11 mod 256, so neighbouring bytes differ: 0, 11, 22 and so on, and byte 39 is 173
// (AD).
std::string Pattern(int length) {
    std::string s;
    for (int i = 0; i < length; ++i) s += static_cast<char>(i * 11 % 256);
    return s;
}

// Ctrl-C, SIGTERM and SIGHUP (what timeout, CI systems and systemd send)
// end a paced file send the same way: the count, the capture and the far
// end agree, the capture file ends whole, and the exit status names the
// signal.
TEST_F(CaptureCli, EverySignalLeavesAWholeCaptureOfWhatWent) {
    // Each signal gets its own subfolder, socat pair and capture file.
    for (const auto& [signal, name] :
         std::vector<std::pair<int, std::string>>{{SIGINT, "Ctrl-C"}, {SIGTERM, "SIGTERM"}, {SIGHUP, "SIGHUP"}}) {
        SCOPED_TRACE(name);
        const fs::path dir = m_dir / name;
        fs::create_directories(dir);
        SocatPair pair(dir);
        REQUIRE_PAIR(pair);
        const std::string data = Pattern(300);  // three seconds at 10 ms a byte
        const std::string capture = (dir / "c.jsonl").string();
        kv3::test::CliProcess p(dir, {"send-file", Write("data.bin", data), "--port", pair.near(), "--delay", "10ms",
                                      "--capture", capture});
        // Waits up to 10 s for the first three bytes with no settle time, so the signal lands
        // while the send is under way.
        ASSERT_GE(pair.receive(3, 10000, 0).size(), 3u);
        ::kill(p.pid(), signal);
        // A signal ends the CLI with 128 plus its number: 130 for SIGINT and 143 for SIGTERM.
        EXPECT_EQ(p.wait(5000), 128 + signal);
        const std::string err = p.err();
        const std::size_t at = err.find("cancelled after ");
        ASSERT_NE(at, std::string::npos) << err;
        EXPECT_NE(err.find("of 300 bytes (" + name + ")"), std::string::npos) << err;
        // Skips the 16 characters of "cancelled after " and reads the count that follows.
        const auto sent = static_cast<std::size_t>(std::stoi(err.substr(at + 16)));
        // receive waits for that many bytes and then 150 ms more, so any byte beyond the reported
        // count makes this fail.
        EXPECT_EQ(pair.receive(sent), data.substr(0, sent));
        const std::string jsonl = SlurpFile(capture);
        std::vector<std::string> activities;
        // The capture's chunks hold the same prefix that the far end got.
        EXPECT_EQ(ChunkBytes(jsonl, &activities), data.substr(0, sent));
        EXPECT_NE(jsonl.rfind("{\"type\":\"end\""), std::string::npos);
        // An end record and a final newline show that the file was closed whole rather than cut
        // mid-write.
        EXPECT_EQ(jsonl.back(), '\n');
    }

    // The page too ends whole on SIGTERM, with its timing pictures.
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string page = (m_dir / "c.html").string();
    kv3::test::CliProcess p(m_dir, {"send-file", Write("data.bin", Pattern(300)), "--port", pair.near(), "--delay",
                                    "10ms", "--capture", page});
    ASSERT_GE(pair.receive(3, 10000, 0).size(), 3u);
    ::kill(p.pid(), SIGTERM);
    EXPECT_EQ(p.wait(5000), 143);
    const std::string html = SlurpFile(page);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    // The last 15 characters are the closing tags and the newline.
    EXPECT_EQ(html.substr(html.size() - 15), "</body></html>\n");
}

TEST_F(CaptureCli, ASentFileIsInTheCaptureAndItsPage) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string data = Pattern(3000);
    const std::string capture = (m_dir / "c.jsonl").string();
    const Outcome o = Run({"send-file", Write("data.bin", data), "--port", pair.near(), "--capture", capture});
    ASSERT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("Captured 3000 bytes to " + capture), std::string::npos) << o.err;
    const std::string jsonl = SlurpFile(capture);
    std::vector<std::string> activities;
    EXPECT_EQ(ChunkBytes(jsonl, &activities), data);
    ASSERT_FALSE(activities.empty());
    // Each chunk's activity names the sent file by its full path.
    for (const std::string& a : activities) EXPECT_EQ(a, "file " + (m_dir / "data.bin").string());
    // The header lists the port as number 1 with the near device's path.
    EXPECT_NE(jsonl.find("\"ports\":[{\"number\":1,\"device\":\"" + pair.near() + "\""), std::string::npos);

    const std::string page = (m_dir / "c.html").string();
    const Outcome report = Run({"capture-report", capture, page});
    ASSERT_EQ(report.status, 0) << report.err;
    const std::string html = SlurpFile(page);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    // capture-report turns the JSONL capture into an HTML page with an SVG picture that names the
    // device.
    EXPECT_NE(html.find(pair.near()), std::string::npos);
}

// capture-report on what is no capture says so and fails; a capture whose
// writer was killed mid-record is reported up to its last whole record,
// with a warning on the page and on stderr.
TEST_F(CaptureCli, CaptureReportRefusesNothingAndWarnsOfACutOffCapture) {
    struct Case {
        const char* name;
        std::string content;  // empty name of a folder: a directory
        const char* says;
    };
    fs::create_directories(m_dir / "folder.jsonl");
    const std::vector<Case> cases{
        {"empty.jsonl", "", "is empty"},
        {"folder.jsonl", "-", "is a directory"},
        {"headless.jsonl", "{\"type\":\"chunk\",\"dir\":\"TX\",\"hex\":\"41\",\"count\":1}\n", "has no header record"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The folder case already exists as a real directory; its content "-" keeps the loop from
        // writing a file in its place.
        if (c.content != "-") Write(c.name, c.content);
        const Outcome o = Run({"capture-report", (m_dir / c.name).string(), (m_dir / "o.html").string()});
        // Empty, unreadable or headerless input fails with status 1 and a message naming the
        // cause.
        EXPECT_EQ(o.status, 1) << o.err;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }

    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string capture = (m_dir / "whole.jsonl").string();
    ASSERT_EQ(Run({"send-file", Write("d.bin", Pattern(40)), "--port", pair.near(), "--capture", capture}).status, 0);
    const std::string whole = SlurpFile(capture);
    // Cut in the middle of the end record: every chunk before it is whole.
    const std::string cut = whole.substr(0, whole.rfind("{\"type\":\"end\"") + 12);
    const std::string page = (m_dir / "cut.html").string();
    const Outcome o = Run({"capture-report", Write("cut.jsonl", cut), page});
    // A cut-off capture is still reported, with status 0.
    EXPECT_EQ(o.status, 0) << o.err;
    EXPECT_NE(o.err.find("warning: " + (m_dir / "cut.jsonl").string() + " ends in the middle of a record"),
              std::string::npos)
        << o.err;
    const std::string html = SlurpFile(page);
    EXPECT_NE(html.find("<b>Warning:</b>"), std::string::npos);
    EXPECT_NE(html.find("<svg"), std::string::npos);
    // Pattern(40) ends with bytes 37 to 39: 407, 418 and 429 mod 256 give 0x97, 0xA2 and 0xAD.
    EXPECT_NE(html.find("97 A2 AD"), std::string::npos);  // the last bytes sent are there
}

TEST_F(CaptureCli, TheFormatOptionOverridesTheExtension) {
    SocatPair pair(m_dir);
    REQUIRE_PAIR(pair);
    const std::string capture = (m_dir / "c.log").string();
    // The option picks text with ASCII escapes despite the .log name, so the sent CR LF shows as
    // \r\n in the text line.
    const Outcome o = Run({"send-file", Write("d.bin", "AB\r\n"), "--port", pair.near(), "--capture", capture,
                           "--capture-format", "text,ascii,relative"});
    ASSERT_EQ(o.status, 0) << o.err;
    const std::string text = SlurpFile(capture);
    EXPECT_NE(text.find("] near AB\\r\\n"), std::string::npos) << text;
}

TEST_F(CaptureCli, WrongUsesAreRefused) {
    struct Case {
        std::vector<std::string> args;
        std::string says;
    };
    const std::vector<Case> cases{
        {{"send-file", "x", "--port", "/dev/null", "--capture-format", "csv"}, "needs --capture FILE"},
        {{"send-file", "x", "--port", "/dev/null", "--capture", "c", "--capture-format", "xml"},
         "text, html, csv or jsonl"},
        {{"send-file", "x", "--port", "/dev/null", "--capture", "c", "--capture-format", "csv,ascii"}, "are for text"},
        {{"send-file", "x", "--port", "/dev/null", "--capture", "c", "--capture-gap", "5ms"}, "whole number"},
        {{"capture-report", "only-one"}, "are needed"},
    };
    for (const Case& c : cases) {
        const Outcome o = Run(c.args);
        // Wrong option use exits with status 2, unlike the status 1 for bad capture input below.
        EXPECT_EQ(o.status, 2) << c.says;
        EXPECT_NE(o.err.find(c.says), std::string::npos) << o.err;
    }
    Write("bad.jsonl", "{\"type\":\"chunk\",\"hex\":\"4G\"}\n");
    const Outcome bad = Run({"capture-report", (m_dir / "bad.jsonl").string(), (m_dir / "o.html").string()});
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("line 1: the hex field is not HEX"), std::string::npos) << bad.err;
}

}  // namespace
