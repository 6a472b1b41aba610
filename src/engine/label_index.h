#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "document/model.h"

namespace kv3 {

/// True for the commands whose first parameter names a label: jump (3),
/// call (4) and conditional jump (8).
inline bool NamesLabel(int code) { return code == 3 || code == 4 || code == 8; }

/// The label a jump, call or conditional jump line names (its first
/// parameter's text); empty for other lines.
std::string JumpTarget(const RunLine& line);

/// The labels of a run list and, for each label, the jump lines that name
/// it. Validation asks it whether a label exists instead of searching the
/// list per jump, and an edit that makes a label appear or disappear finds
/// the jumps to revalidate through it.
///
/// The index holds line numbers: after inserting or removing lines the owner
/// calls shift() and add()/remove() so that it matches the list again.
class LabelIndex {
public:
    void rebuild(const RunList& list);
    void clear();

    /// Some line carries exactly this label (an empty label never counts).
    bool hasLabel(const std::string& label) const;
    /// Jump, call and conditional jump lines naming the label, ascending.
    std::vector<int> jumpsNaming(const std::string& label) const;

    /// Counts the line's label and records it as a jump when it is one. When
    /// the line's label is new to the list, `appeared` gets it.
    void add(const RunLine& line, int index, std::vector<std::string>* appeared = nullptr);
    /// The reverse of add(); `vanished` gets a label no other line carries now.
    void remove(const RunLine& line, int index, std::vector<std::string>* vanished = nullptr);
    /// Moves every recorded jump at `from` or beyond by `delta` lines.
    void shift(int from, int delta);

private:
    struct Entry {
        int lines = 0;
        std::vector<int> jumps;  // ascending
    };
    std::unordered_map<std::string, Entry> m_entries;
};

}  // namespace kv3
