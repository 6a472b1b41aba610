/*
 * Reads reply rules and plays them back as a module's answers. Each rule is split at its first "="
 * and both sides are turned into bytes; ModuleResponder then keeps only as many recent bytes as
 * the longest AFTER and, after each byte, sends the reply of every rule whose AFTER those bytes
 * end with.
 */
#include "sim/module_responder.h"

#include <algorithm>
#include <fstream>

#include "comms/snippet.h"

namespace kv3 {

std::optional<ReplyRule> ParseReplyRule(std::string_view text, std::string* error) {
    // Only the first "=" splits, so SEND may itself contain "=".
    const std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        if (error) *error = "a reply rule is AFTER=SEND, and \"" + std::string(text) + "\" has no \"=\"";
        return std::nullopt;
    }
    ReplyRule rule{SnippetBytes(text.substr(0, eq)), SnippetBytes(text.substr(eq + 1))};
    if (rule.after.empty()) {
        if (error) *error = "the reply rule \"" + std::string(text) + "\" waits for nothing (AFTER is empty)";
        return std::nullopt;
    }
    return rule;
}

std::optional<std::vector<ReplyRule>> ReadReplyRules(const std::string& path, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        if (error) *error = "cannot read the rules file " + path;
        return std::nullopt;
    }
    std::vector<ReplyRule> rules;
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        // Drops the CR of a CR LF line; number still counts skipped lines, so errors name the
        // file's own line.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == ';') continue;
        std::string why;
        auto rule = ParseReplyRule(line, &why);
        if (!rule) {
            if (error) *error = path + " line " + std::to_string(number) + ": " + why;
            return std::nullopt;
        }
        rules.push_back(std::move(*rule));
    }
    return rules;
}

ModuleResponder::ModuleResponder(std::vector<ReplyRule> rules) : m_rules(std::move(rules)) {
    // m_keep stays 0 with no rules, and receive then answers nothing.
    for (const ReplyRule& r : m_rules) m_keep = std::max(m_keep, r.after.size());
}

std::string ModuleResponder::receive(char byte) {
    if (m_keep == 0) return {};
    m_tail += byte;
    if (m_tail.size() > m_keep) m_tail.erase(0, m_tail.size() - m_keep);
    std::string reply;
    // Every matching rule fires, in order: with AFTERs "RDY?" and "Y?" sending "OK" and "Q", the
    // bytes "RDY?" reply "OKQ".
    for (const ReplyRule& r : m_rules)
        if (m_tail.size() >= r.after.size() &&
            m_tail.compare(m_tail.size() - r.after.size(), r.after.size(), r.after) == 0)
            reply += r.send;
    return reply;
}

std::string ModuleResponder::receive(std::string_view bytes) {
    std::string reply;
    for (char c : bytes) reply += receive(c);
    return reply;
}

}  // namespace kv3
