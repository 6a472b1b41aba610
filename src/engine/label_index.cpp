/*
 * Keeps, for each label text, how many lines carry it and the ascending indexes of the jump lines
 * that name it, so either side is found without scanning the list. add() and remove() adjust one
 * line's share of those records, and an entry is dropped only once no line carries its label and
 * no jump names it. shift() renumbers recorded jumps after lines are inserted or removed.
 */
#include "engine/label_index.h"

#include <algorithm>

namespace kv3 {

std::string JumpTarget(const RunLine& line) {
    if (!NamesLabel(line.code) || line.params.empty()) return {};
    return line.params[0].text();
}

void LabelIndex::rebuild(const RunList& list) {
    clear();
    for (std::size_t i = 0; i < list.size(); ++i) add(list[i], static_cast<int>(i));
}

void LabelIndex::clear() { m_entries.clear(); }

bool LabelIndex::hasLabel(const std::string& label) const {
    if (label.empty()) return false;
    const auto it = m_entries.find(label);
    return it != m_entries.end() && it->second.lines > 0;
}

std::vector<int> LabelIndex::jumpsNaming(const std::string& label) const {
    const auto it = m_entries.find(label);
    return it == m_entries.end() ? std::vector<int>{} : it->second.jumps;
}

void LabelIndex::add(const RunLine& line, int index, std::vector<std::string>* appeared) {
    if (!line.label.empty()) {
        Entry& e = m_entries[line.label];
        // The count reaching 1 means no other line carried this label, so only then is it
        // reported; a duplicate label just raises the count.
        if (++e.lines == 1 && appeared) appeared->push_back(line.label);
    }
    if (NamesLabel(line.code)) {
        // A jump line without parameters is filed under the empty label, since JumpTarget returns
        // empty text for it.
        auto& jumps = m_entries[JumpTarget(line)].jumps;
        jumps.insert(std::lower_bound(jumps.begin(), jumps.end(), index), index);
    }
}

void LabelIndex::remove(const RunLine& line, int index, std::vector<std::string>* vanished) {
    if (!line.label.empty()) {
        // The lines > 0 guard keeps a remove() without a matching add() from taking the count
        // below zero.
        if (const auto it = m_entries.find(line.label); it != m_entries.end() && it->second.lines > 0) {
            if (--it->second.lines == 0) {
                if (vanished) vanished->push_back(line.label);
                if (it->second.jumps.empty()) m_entries.erase(it);
            }
        }
    }
    if (NamesLabel(line.code)) {
        const auto it = m_entries.find(JumpTarget(line));
        if (it == m_entries.end()) return;
        auto& jumps = it->second.jumps;
        const auto pos = std::lower_bound(jumps.begin(), jumps.end(), index);
        if (pos != jumps.end() && *pos == index) jumps.erase(pos);
        if (jumps.empty() && it->second.lines == 0) m_entries.erase(it);
    }
}

void LabelIndex::shift(int from, int delta) {
    if (delta == 0) return;
    for (auto& [label, entry] : m_entries) {
        auto& jumps = entry.jumps;
        // Jumps from the first index at or beyond `from` move; for example jumps {2, 5, 9} with
        // shift(5, -1) become {2, 4, 8}.
        for (auto it = std::lower_bound(jumps.begin(), jumps.end(), from); it != jumps.end(); ++it) *it += delta;
    }
}

}  // namespace kv3
