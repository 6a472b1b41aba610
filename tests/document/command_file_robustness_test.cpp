/*
 * Stress-tests the command-file reader and writer with damaged input built from the demo file:
 * every prefix of it, thousands of seeded random edits, and a fixed list of extreme inputs. Each
 * input goes through CheckInput, which reads it, checks that the document's parts point at each
 * other correctly, saves it and reads the save back. Where the definitions ended, it also demands
 * that a second save gives identical bytes. Each loop stops at the first fatal failure so one bad
 * input does not flood the log.
 */
#include <gtest/gtest.h>

#include <random>

#include "command_file_test_util.h"
#include "document/command_file.h"

namespace kv3 {
namespace {

using testing_util::ReadBytes;

// Read once and kept for the life of the test program; both the truncation and the mutation tests
// start from these bytes.
const std::string& DemoBytes() {
    static const std::string bytes = ReadBytes(std::string(KV3_EXAMPLES_DIR) + "/demo.kv3");
    return bytes;
}

// Definitions that ran out without their "?" are reported only through a warning, so every warning
// is searched for that phrase; no such warning counts as terminated.
bool Terminated(const ReadResult& result) {
    for (const std::string& w : result.warnings)
        if (w.find("no \"?\"") != std::string::npos) return false;
    return true;
}

/// Reads one input and checks what must hold for any file: the document is
/// consistent, and saving it twice gives the same bytes.
void CheckInput(const std::string& input, const std::string& what) {
    Document doc;
    const ReadResult result = ReadCommandBytes(input, "mutant.kv3", doc);
    // A refused read must name where it failed with a line number above zero and leave the library
    // it was reading into empty.
    if (!result.ok) {
        ASSERT_GT(result.errorLine, 0) << what;
        ASSERT_TRUE(doc.library.empty()) << what << ": a failed read touches nothing";
        return;
    }
    // The definition bytes kept by the reader must be an exact prefix of the input, so a save that
    // copies them reproduces the original definitions.
    ASSERT_EQ(input.compare(0, doc.DefinitionBytes.size(), doc.DefinitionBytes), 0) << what;
    for (const CommandDef& c : doc.library) ASSERT_EQ(c.params.size(), static_cast<std::size_t>(c.paramCount)) << what;
    // Every run line must point at an existing command, carry that command's code and have one
    // parameter slot per parameter of that command, and no run line may carry code 5.
    for (const RunLine& line : doc.runList) {
        ASSERT_GE(line.commandIndex, 0) << what;
        ASSERT_LT(static_cast<std::size_t>(line.commandIndex), doc.library.size()) << what;
        const CommandDef& c = doc.library[static_cast<std::size_t>(line.commandIndex)];
        ASSERT_EQ(line.code, c.code) << what;
        ASSERT_NE(line.code, 5) << what;
        ASSERT_EQ(line.params.size(), c.params.size()) << what;
    }

    // Whatever the input was, the bytes saved from it must read again without an error.
    const std::string first = CommandFileBytes(doc);
    Document again;
    const ReadResult second = ReadCommandBytes(first, "again.kv3", again);
    ASSERT_TRUE(second.ok) << what;
    // definitionsEnded must agree with whether the missing-"?" warning was absent.
    ASSERT_EQ(Terminated(result), doc.definitionsEnded) << what;
    // Unended definitions get an ending that must hold; the few that no ending
    // can close (the file ran out inside a parameter line) are refused on save.
    if (Terminated(result) || again.definitionsEnded) {
        ASSERT_TRUE(again.definitionsEnded) << what;
        ASSERT_EQ(again.runList.size(), doc.runList.size()) << what;
        ASSERT_EQ(CommandFileBytes(again), first) << what << ": a second save changes the file";
    }
}

TEST(CommandFileRobustness, EveryTruncationOfTheDemo) {
    const std::string& demo = DemoBytes();
    ASSERT_GT(demo.size(), 1000u);
    // n runs up to the full size, so both the empty string and the untouched demo are checked.
    for (std::size_t n = 0; n <= demo.size(); ++n) {
        CheckInput(demo.substr(0, n), "truncated at " + std::to_string(n));
        // An ASSERT inside CheckInput returns only from that helper, so the loop checks for a
        // fatal failure itself and stops at the first bad prefix.
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(CommandFileRobustness, ThousandsOfDeterministicMutationsOfTheDemo) {
    const std::string& demo = DemoBytes();
    static const char kSpecial[] = {'?',  '#',  ',', '|', '!',    '*',    '/', '\'',
                                    '\r', '\n', ';', '=', '\xFF', '\xFE', '\0'};
    // A fixed seed makes every run produce the same 6000 mutants, so a failing round number can be
    // replayed.
    std::mt19937 random(20261212);
    // pick(n) gives a uniform index from 0 to n - 1; n must be above zero, since n - 1 wraps for
    // zero.
    const auto pick = [&](std::size_t n) { return std::uniform_int_distribution<std::size_t>(0, n - 1)(random); };

    for (int round = 0; round < 6000; ++round) {
        std::string mutant = demo;
        // One to four edits per round, since pick(4) yields 0 to 3.
        const int edits = 1 + static_cast<int>(pick(4));
        // The loop stops once the string is empty, because pick(mutant.size()) would then be
        // called with zero.
        for (int e = 0; e < edits && !mutant.empty(); ++e) {
            const std::size_t at = pick(mutant.size());
            switch (pick(5)) {
            case 0: mutant[at] = static_cast<char>(pick(256)); break;
            case 1: mutant.insert(at, 1, kSpecial[pick(sizeof kSpecial)]); break;
            // erase clamps at the end of the string, so erasing up to eight bytes near the end
            // just shortens it.
            case 2: mutant.erase(at, 1 + pick(8)); break;
            case 3: mutant[at] = kSpecial[pick(sizeof kSpecial)]; break;
            // Copies up to 63 bytes from a random spot to the edit point; substr clamps at the end
            // of the string.
            default: mutant.insert(at, mutant.substr(pick(mutant.size()), pick(64))); break;
            }
        }
        CheckInput(mutant, "mutation round " + std::to_string(round));
        if (::testing::Test::HasFatalFailure()) return;
    }
}

TEST(CommandFileRobustness, HostileInputsEndQuickly) {
    // Empty input, long runs of one marker character, counts far above the fields that follow, a
    // long chain of parameter references, overlong and unparsable numbers, and a lone "?" followed
    // only by carriage returns.
    const std::string inputs[] = {
        std::string(),
        std::string("?"),
        std::string(100000, '*'),
        std::string(100000, '#'),
        std::string(5000, '|'),
        "*20,T,0,0,#1\r\n#1,DD,d,32767",
        "*20,T,0,0,#1\r\n#1,DD,d,32767\r\n?\r\n20,T,1,1\r\n20,T,1,2\r\nEnd",
        "*20,T,0,0,#1#2#3#4#5#6#7#8#9#A#B#C#D#E#F#G#H#I#J#K#L#M#N#O#P#Q#R#S#T#U#V#W#Y#Z",
        "*20,T,0,0,#1\r\n#1,GB,g,32,32,C,0\r\n?\r\n" + std::string(20000, ',') + "\r\nEnd",
        "*20,T,0,0,#1\r\n#1,MB,m,4,!,#,\r\n?\r\n20,T,1,=2147483647\r\n20,T,1,99999999999999999999\r\nEnd",
        "?\r\n" + std::string(100000, '\r'),
        "*9999999999999999999999999,X,1e999,-1e999,\r\n?",
    };
    for (const std::string& input : inputs) {
        CheckInput(input, "hostile input of " + std::to_string(input.size()) + " bytes");
        if (::testing::Test::HasFatalFailure()) return;
    }
}

}  // namespace
}  // namespace kv3
