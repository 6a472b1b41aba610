/*
 * Checks HasCommandFileStructure, which judges from the bytes alone whether a file is shaped like
 * a command file. Hand-written samples cover records, blank-led records and run lists with and
 * without content. Near misses such as letter codes, missing commas, End out of place and records
 * after "?" must be refused. Prose, a PNG header, a megabyte of random bytes and the real example
 * and fixtures are tried as well.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>
#include <string>

#include "document/file_shape.h"

namespace kv3 {
namespace {

// A missing file yields an empty string rather than an error, which the fixture test catches with
// its emptiness check.
std::string Slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

struct ShapeCase {
    const char* name;
    std::string bytes;
    bool structured;
};

TEST(FileShape, TellsCommandFilesFromOtherFiles) {
    // A fixed seed makes the megabyte of noise the same on every run.
    std::mt19937 random(22);
    std::string noise(1 << 20, '\0');
    for (char& c : noise) c = static_cast<char>(random() & 0xFF);
    // By these samples, a record needs "*", a numeric code and a comma at the start of a line, and
    // blanks may come before it. A run list needs a "?" line and then a line that is exactly End.
    const ShapeCase cases[] = {
        {"a command record", "/ comment\r\n*10,Clear display,0,2000,!0C\r\n", true},
        {"a record after blanks", "  * 12 ,Brightness,0,0,!1F\n", true},
        {"an empty run list", "/ nothing yet\r\n?\r\nEnd\r\n", true},
        {"a run list ending the file", "?\n10,Clear,1\nEnd", true},
        {"an empty file", "", false},
        {"a letter code only", "*A,Letter\r\n", false},
        {"a star without a comma", "*10 Clear\r\n", false},
        {"a star inside a line", "see *10,Clear\r\n", false},
        {"End without a run list", "End\r\n", false},
        {"End before the question mark", "End\r\n?\r\n", false},
        {"End inside a longer line", "?\r\nEnding\r\n", false},
        {"a record after the question mark", "?\r\n*10,Clear,0,0,\r\n", false},
        {"prose", "Dear reader, is this a command file?\nNo; it is a letter.\n", false},
        {"a PNG header", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), false},
        {"a megabyte of random bytes", noise, false},
    };
    for (const ShapeCase& c : cases) EXPECT_EQ(HasCommandFileStructure(c.bytes), c.structured) << c.name;
}

TEST(FileShape, TheExamplesAndFixturesAreCommandFiles) {
    EXPECT_TRUE(HasCommandFileStructure(Slurp(KV3_EXAMPLES_DIR "/demo.kv3")));
    for (const char* name : {"/document/basic.kv3", "/document/lf_lowercase.kv3", "/document/protected_texts.kv3"}) {
        const std::string bytes = Slurp(std::string(KV3_FIXTURES_DIR) + name);
        ASSERT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(HasCommandFileStructure(bytes)) << name;
    }
}

}  // namespace
}  // namespace kv3
