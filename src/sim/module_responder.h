#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kv3 {

/// When the received bytes end with `after`, the module sends `send`.
struct ReplyRule {
    std::string after;
    std::string send;
    bool operator==(const ReplyRule&) const = default;
};

/// "AFTER=SEND", both sides in the snippet edit form ("!" and two hex digits
/// is a byte, so "!3D" is an "=" inside AFTER): 'RDY?=OK!0D'. Nothing, with
/// `error` set, when there is no "=" or AFTER gives no byte.
std::optional<ReplyRule> ParseReplyRule(std::string_view text, std::string* error);

/// The rules of a rules file: one "AFTER=SEND" a line; empty lines and lines
/// starting with ";" are skipped (a rule whose AFTER starts with ";" writes it
/// as "!3B"). Nothing, with `error` naming the file or the line, on failure.
std::optional<std::vector<ReplyRule>> ReadReplyRules(const std::string& path, std::string* error);

/// A module's scripted answers: fed every received byte, it gives the replies
/// of every rule whose AFTER the received bytes now end with, in rule order.
class ModuleResponder {
public:
    explicit ModuleResponder(std::vector<ReplyRule> rules = {});

    std::string receive(char byte);
    std::string receive(std::string_view bytes);
    const std::vector<ReplyRule>& rules() const { return m_rules; }

private:
    std::vector<ReplyRule> m_rules;
    std::string m_tail;
    std::size_t m_keep = 0;
};

}  // namespace kv3
