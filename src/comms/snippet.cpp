/*
 * Converts snippet data between its edit form and the quoted, comma-separated send syntax, turns
 * send-syntax tokens into the bytes that go out, and keeps the snippet table whose last entry is
 * always the blank one. SnippetBytes chains the steps: plain quotes are escaped, the edit form
 * becomes send syntax, the syntax is split into tokens, and the bytes of each token are joined.
 * The table methods rely on clear() having left the blank entry, so count() - 1 always names it.
 */
#include "comms/snippet.h"

#include <cstdint>

namespace kv3 {

namespace {

Snippet BlankSnippet() { return Snippet{std::string(kUnnamedSnippet), {}}; }

bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

// Checked after every digit, so a long number is refused before the 64-bit accumulator could
// overflow.
constexpr std::int64_t kMaxSnippetValue = 2147483647;

/// Most significant byte first, as few bytes as the value needs, at least one.
std::string ValueBytes(std::int64_t value) {
    std::string out;
    // A do-while, so zero still yields one byte; 0x1234 gives 0x12 then 0x34, and 256 gives 0x01
    // 0x00.
    do {
        out.insert(out.begin(), static_cast<char>(value & 0xFF));
        value >>= 8;
    } while (value > 0);
    return out;
}

}  // namespace

void SnippetTable::clear() { m_entries.assign(1, BlankSnippet()); }

// Inserting before end() - 1 keeps the blank entry last, which needs the table to hold at least
// that entry.
void SnippetTable::append(Snippet snippet) { m_entries.insert(m_entries.end() - 1, std::move(snippet)); }

const Snippet* SnippetTable::find(std::string_view name) const {
    // Stops before the last index, so the blank entry is never found even when a snippet shares
    // its name.
    for (int i = 0; i + 1 < count(); ++i)
        if (m_entries[static_cast<std::size_t>(i)].name == name) return &m_entries[static_cast<std::size_t>(i)];
    return nullptr;
}

bool SnippetTable::setName(int index, std::string name) {
    Snippet& entry = m_entries.at(static_cast<std::size_t>(index));
    entry.name = SanitizedSnippetName(name);
    // Only a row other than the blank one, with both name and data empty, is removed; entry is not
    // used afterwards because the erase invalidates it.
    if (entry.name.empty() && entry.data.empty() && !isBlankEntry(index)) {
        remove(index);
        return true;
    }
    return false;
}

bool SnippetTable::setData(int index, std::string data) {
    Snippet& entry = m_entries.at(static_cast<std::size_t>(index));
    entry.data = std::move(data);
    if (entry.name.empty() && entry.data.empty() && !isBlankEntry(index)) {
        remove(index);
        return true;
    }
    // Only real data turns the blank entry into a snippet: typing and deleting
    // a character must not leave an empty "<unnamed>" row behind.
    if (isBlankEntry(index) && !entry.data.empty()) {
        // The former blank entry keeps its "<unnamed>" name and is an ordinary snippet once it is
        // no longer last; entry is not touched after this, since push_back can reallocate.
        m_entries.push_back(BlankSnippet());
        return true;
    }
    return false;
}

void SnippetTable::remove(int index) {
    // Erasing the last entry would leave the table without its blank row, so the call is ignored.
    if (isBlankEntry(index)) return;
    m_entries.erase(m_entries.begin() + index);
}

std::string SanitizedSnippetName(std::string_view name) {
    std::string out;
    for (char c : name)
        if (c != ',' && c != '\r' && c != '\n') out += c;
    return out;
}

std::string ToSendSyntax(std::string_view edit) {
    std::string out;
    bool inText = false;
    std::size_t i = 0;
    while (i < edit.size()) {
        const char c = edit[i];
        if (c == '!') {
            if (inText) {
                out += "\",$";
                inText = false;
            } else {
                out += out.empty() ? "$" : ",$";
            }
            out += edit.substr(i + 1, 2);
            // The scan resumes on the second character after "!": it was
            // written as part of the byte, so it only opens the next text run.
            i += 2;
            continue;
        }
        if (inText) {
            out += c;
        } else {
            // Only the very first plain character is written here; after a byte item, the
            // character that opens a run is the escape's second digit, already written, so just
            // the comma and quote are added.
            if (out.empty()) {
                out += '"';
                out += c;
            } else {
                out += ",\"";
            }
            inText = true;
        }
        ++i;
    }
    // A run opened by an escape's second digit and ended at once yields an empty "" item, as in
    // "Hello",$0D,"",$0A,"".
    if (inText) out += '"';
    return out;
}

std::string ToEditForm(std::string_view syntax) {
    std::string out;
    std::size_t i = 0;
    while (i < syntax.size()) {
        const char c = syntax[i];
        if (c == '$') {
            out += '!';
            out += syntax.substr(i + 1, 2);
            i += 4;  // "$", two characters, and the separator after them
            continue;
        }
        // Quotes and commas are dropped wherever they stand, so only escaped ones survive a round
        // trip.
        if (c != '"' && c != ',') out += c;
        ++i;
    }
    return out;
}

std::vector<std::string> SnippetTokens(std::string_view syntax) {
    std::vector<std::string> tokens;
    std::string token;
    bool quoted = false;
    for (char c : syntax) {
        // A quote toggles quoting and also stays in the token, so TokenBytes recognises a quoted
        // run by its first and last characters.
        if (c == '"') {
            quoted = !quoted;
            token += c;
        } else if (!quoted && (c == ' ' || c == ',')) {
            if (!token.empty()) tokens.push_back(std::move(token));
            token.clear();
        } else {
            token += c;
        }
    }
    if (!token.empty()) tokens.push_back(std::move(token));
    return tokens;
}

std::string TokenBytes(std::string_view token) {
    if (token.empty()) return {};
    if (token.size() >= 2 && token.front() == '"' && token.back() == '"')
        return std::string(token.substr(1, token.size() - 2));

    std::int64_t value = 0;
    // $0D gives 13 and the one byte 0x0D; $100 gives 256 and the bytes 0x01 0x00.
    if (token.front() == '$') {
        for (char c : token.substr(1)) {
            if (!IsHexDigit(c)) return {};
            value = value * 16 + HexDigitValue(c);
            if (value > kMaxSnippetValue) return {};
        }
        return ValueBytes(value);
    }
    for (char c : token) {
        if (c < '0' || c > '9') return {};
        value = value * 10 + (c - '0');
        if (value > kMaxSnippetValue) return {};
    }
    return ValueBytes(value);
}

std::string EscapePlainCharacters(std::string_view edit, std::string_view chars) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string out;
    std::size_t i = 0;
    while (i < edit.size()) {
        const char c = edit[i];
        // An existing escape is copied with its two characters, so digits belonging to it are
        // never escaped again.
        if (c == '!') {
            out += edit.substr(i, 3);
            i += 3;
            continue;
        }
        if (chars.find(c) != std::string_view::npos) {
            // The cast to unsigned keeps bytes above 0x7F indexing the hex table correctly; a
            // double quote becomes !22.
            const auto byte = static_cast<unsigned char>(c);
            out += '!';
            out += kHex[byte >> 4];
            out += kHex[byte & 0x0F];
        } else {
            out += c;
        }
        ++i;
    }
    return out;
}

std::string SnippetBytes(std::string_view editForm) {
    // Without this, a quote followed by a space or comma would split the text
    // run and the rest of it would be dropped.
    const std::string safe = EscapePlainCharacters(editForm, "\"");
    std::string bytes;
    // Edit form A!0D becomes "A",$0D,"" whose three tokens give the byte A, the byte 0x0D and
    // nothing.
    for (const std::string& token : SnippetTokens(ToSendSyntax(safe))) bytes += TokenBytes(token);
    return bytes;
}

}  // namespace kv3
