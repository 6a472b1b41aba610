/*
 * Tests reading files under a size cap. ReadCommandFile must refuse FIFOs, links to them, devices
 * and folders before it opens them for reading, and leave the document untouched. The cap itself
 * is read, one byte over is refused, and a file that grows after opening still stops at the cap. A
 * missing file reports the system's reason, and the between-blocks callback runs once per full
 * block. Each test gets a fresh temporary folder holding a subfolder and a FIFO.
 */
#include "document/input_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "../special_files.h"
#include "document/command_file.h"

namespace kv3 {
namespace {

class InputFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder is named after the test so that tests never share files. remove_all first
        // clears what an aborted earlier run left behind.
        m_dir = std::filesystem::temp_directory_path() /
                ("kv3_input_file_" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir / "folder");
        ASSERT_TRUE(test::MakeFifo(path("pipe")));
    }
    void TearDown() override { std::filesystem::remove_all(m_dir); }
    std::string path(const std::string& name) const { return (m_dir / name).string(); }
    std::string write(const std::string& name, const std::string& bytes) const {
        std::ofstream(m_dir / name, std::ios::binary) << bytes;
        return path(name);
    }
    std::filesystem::path m_dir;
};

// A FIFO used to hold the open forever, and /dev/zero read until memory ran out.
TEST_F(InputFileTest, CommandFileReaderRefusesWhatIsNotARegularFileBeforeReading) {
    // The link checks that the file's kind is judged after following symlinks.
    std::filesystem::create_symlink(path("pipe"), path("link-to-pipe"));
    const struct {
        std::string path;
        const char* says;
    } cases[] = {
        {path("pipe"), "not a regular file but a FIFO (named pipe)"},
        {path("link-to-pipe"), "not a regular file but a FIFO (named pipe)"},
        {"/dev/zero", "not a regular file but a character device"},
        {path("folder"), "a folder, not a file"},
    };
    for (const auto& c : cases) {
        Document doc;
        // A marker value that must survive a refused read, showing the document was left alone.
        doc.fileNotes = "mine";
        // The result is empty when the read blocked waiting for a writer on the pipe, and holds
        // the ReadResult otherwise.
        const auto result = test::FinishesWithoutAWriter(path("pipe"), [&] { return ReadCommandFile(c.path, doc); });
        ASSERT_TRUE(result) << c.path << ": the read waited for a writer";
        EXPECT_FALSE(result->ok) << c.path;
        // rfind at 0 returns 0 only when the error starts with the expected text.
        EXPECT_EQ(result->error.rfind(c.says, 0), 0u) << c.path << ": " << result->error;
        EXPECT_EQ(doc.fileNotes, "mine") << c.path;
        EXPECT_FALSE(doc.documentOpen) << c.path;
    }
}

TEST_F(InputFileTest, CommandFileOverTheCapIsRefusedNamingItsSize) {
    // A sparse file reaches the size without taking the disk space.
    ASSERT_TRUE(test::MakeSparseFile(path("huge.kv3"), kMaxCommandFileBytes + 1));
    Document doc;
    const ReadResult result = ReadCommandFile(path("huge.kv3"), doc);
    EXPECT_FALSE(result.ok);
    // 67108865 is 64 * 1024 * 1024 + 1, one byte over a 64 MiB cap.
    EXPECT_EQ(result.error, "too large: 67108865 bytes (64.0 MiB), over the limit of 64 MiB");
}

TEST_F(InputFileTest, TheCapItselfIsReadAndOneByteMoreIsNot) {
    const FileBytes at = ReadWholeFile(write("at.bin", std::string(10, 'a')), 10);
    EXPECT_TRUE(at.ok) << at.error;
    EXPECT_EQ(at.bytes, std::string(10, 'a'));
    const FileBytes over = ReadWholeFile(write("over.bin", std::string(11, 'a')), 10);
    EXPECT_FALSE(over.ok);
    // With a cap of 10 the limit is written in bytes, and 11 bytes shows as 0.0 MiB.
    EXPECT_EQ(over.error, "too large: 11 bytes (0.0 MiB), over the limit of 10 bytes");
    EXPECT_TRUE(over.bytes.empty());
}

// The size is checked when the file is opened; a file that grows afterwards
// (a log, a file of /proc) must still stop at the cap.
TEST_F(InputFileTest, AFileGrowingPastTheCapWhileReadStopsThere) {
    InputFile file(write("growing.log", "12345"), 8);
    ASSERT_TRUE(file.isOpen()) << file.error();
    // Appending 20 bytes after the open makes the file 25 bytes against a cap of 8.
    std::ofstream(m_dir / "growing.log", std::ios::binary | std::ios::app) << std::string(20, 'x');
    char buffer[64];
    long long total = 0;
    long long got = 0;
    while ((got = file.read(buffer, sizeof buffer)) > 0) total += got;
    // read returns -1 once the cap is passed, and the loop ends on that.
    EXPECT_EQ(got, -1);
    // At most one byte beyond the cap of 8 is counted before the read stops.
    EXPECT_LE(total, 9);
    EXPECT_EQ(file.error().rfind("too large: more than 8 bytes", 0), 0u) << file.error();
}

TEST_F(InputFileTest, MissingFileGivesTheSystemsReason) {
    const FileBytes r = ReadWholeFile(path("none"), 10);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, std::strerror(ENOENT));
}

TEST_F(InputFileTest, BetweenBlocksRunsOncePerFullBlock) {
    int calls = 0;
    // 131073 bytes make two full 65536-byte blocks and one byte left over, so the callback runs
    // twice and the short last block does not trigger it.
    const FileBytes r = ReadWholeFile(write("blocks.bin", std::string(65536 * 2 + 1, 'b')), 1 << 20, [&] { ++calls; });
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.bytes.size(), 65536u * 2 + 1);
    EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace kv3
