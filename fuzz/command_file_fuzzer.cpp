// The command file reader on any bytes, then a save and a read of what was
// saved: the second read must give the same document, and saving it again
// the same bytes.

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "document/command_file.h"
#include "fuzz_check.h"

using kv3::fuzz::Require;

namespace {

// NaN never equals itself, so a document holding one would look changed.
bool SameProp(const kv3::Prop& a, const kv3::Prop& b) {
    // Two NaN numbers count as the same prop; any other pair, including NaN against a number,
    // falls through to the Prop equality.
    if (a.isNumber() && b.isNumber() && std::isnan(a.number()) && std::isnan(b.number())) return true;
    return a == b;
}

// Walks both parameter lists in step and compares number, type, valid flag, colour and then each
// prop through SameProp, so NaN-valued props still match; lists of different length differ at
// once.
bool SameParams(const std::vector<kv3::ParamDef>& a, const std::vector<kv3::ParamDef>& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const kv3::ParamDef& p = a[i];
        const kv3::ParamDef& q = b[i];
        if (p.number != q.number || p.type != q.type || p.valid != q.valid || p.colour != q.colour) return false;
        if (p.props.size() != q.props.size()) return false;
        for (std::size_t k = 0; k < p.props.size(); ++k)
            if (!SameProp(p.props[k], q.props[k])) return false;
    }
    return true;
}

// Checks the shape a successful read must leave: DefinitionBytes is a prefix of the input, each
// command holds paramCount parameters, and each run line names a library command, carries that
// command's code and has as many parameters.
void CheckConsistent(const std::string& input, const kv3::Document& doc) {
    Require(input.compare(0, doc.DefinitionBytes.size(), doc.DefinitionBytes) == 0,
            "DefinitionBytes are the head of the file");
    for (const kv3::CommandDef& c : doc.library)
        Require(c.params.size() == static_cast<std::size_t>(c.paramCount), "a command has paramCount parameters");
    for (const kv3::RunLine& line : doc.runList) {
        // The index is checked before the next line uses it, since a negative or too-large index
        // would read outside the library vector.
        Require(line.commandIndex >= 0 && static_cast<std::size_t>(line.commandIndex) < doc.library.size(),
                "a run line names a command of the library");
        const kv3::CommandDef& c = doc.library[static_cast<std::size_t>(line.commandIndex)];
        Require(line.code == c.code && line.code != 5, "a run line has its command's code, never 5");
        Require(line.params.size() == c.params.size(), "a run line has its command's parameters");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string input = kv3::fuzz::Bytes(data, size);
    kv3::Document doc;
    const kv3::ReadResult first = kv3::ReadCommandBytes(input, "/nonexistent-kv3-fuzz/fuzz.kv3", doc);
    // A failed read must give a line counted from 1 and a message, and leave the document as
    // default-constructed, with an empty library and run list and no document open.
    if (!first.ok) {
        Require(first.errorLine > 0 && !first.error.empty(), "a failed read says where");
        Require(doc.library.empty() && doc.runList.empty() && !doc.documentOpen, "a failed read touches nothing");
        return 0;
    }
    CheckConsistent(input, doc);

    // The saved bytes are read into a fresh Document, so nothing from the first read carries over
    // into the comparison.
    const std::string saved = kv3::CommandFileBytes(doc);
    kv3::Document again;
    const kv3::ReadResult second = kv3::ReadCommandBytes(saved, "/nonexistent-kv3-fuzz/fuzz.kv3", again);
    Require(second.ok, "what was saved reads back");
    // Definitions that no ending can close are refused by a save; the bytes
    // made for them need not read back.
    if (!doc.definitionsEnded && !again.definitionsEnded) return 0;
    // Reached when at least one of the two documents ended its definitions, and then the reread
    // one must have.
    Require(again.definitionsEnded, "a saved file ends its definitions");
    Require(again.library.size() == doc.library.size(), "the saved library has as many commands");
    for (std::size_t i = 0; i < doc.library.size(); ++i) {
        const kv3::CommandDef& a = doc.library[i];
        const kv3::CommandDef& b = again.library[i];
        // Every command field is compared, notes and the listed flag included; parameters go
        // through SameParams so NaN props still match.
        Require(a.code == b.code && a.name == b.name && a.ByteBusyTime == b.ByteBusyTime &&
                    a.CommandBusyTime == b.CommandBusyTime && a.hexTemplate == b.hexTemplate &&
                    a.paramCount == b.paramCount && a.notes == b.notes && a.listed == b.listed,
                "a saved command reads back the same");
        Require(SameParams(a.params, b.params), "a saved command's parameters read back the same");
    }
    Require(again.runList.size() == doc.runList.size(), "the saved run list has as many lines");
    for (std::size_t i = 0; i < doc.runList.size(); ++i) {
        const kv3::RunLine& a = doc.runList[i];
        const kv3::RunLine& b = again.runList[i];
        Require(a.commandIndex == b.commandIndex && a.code == b.code && a.label == b.label &&
                    a.description == b.description && a.enabled == b.enabled,
                "a saved run line reads back the same");
        Require(SameParams(a.params, b.params), "a saved run line's values read back the same");
    }
    Require(again.typeColours == doc.typeColours, "the saved colours read back the same");
    Require(again.fileNotes == doc.fileNotes, "the saved notes read back the same");
    // A second save of the reread document must reproduce the first save byte for byte, so saving
    // is a fixed point after one round.
    Require(kv3::CommandFileBytes(again) == saved, "saving again gives the same bytes");
    return 0;
}
