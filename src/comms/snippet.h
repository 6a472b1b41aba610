#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kv3 {

/// A named data string. `data` is in the edit form: every character is its own
/// byte, except "!" which takes the next two characters as a hexadecimal byte.
struct Snippet {
    std::string name;
    std::string data;

    bool operator==(const Snippet&) const = default;
};

/// The name the blank last entry shows, and an empty name turns back into.
inline constexpr std::string_view kUnnamedSnippet = "<unnamed>";

/// The ordered snippets, always ending in the blank entry ("<unnamed>", no
/// data) that takes a new snippet. Editing follows the table's rules: data
/// typed into the blank entry makes it a snippet and appends a new blank one;
/// emptying name and data of any other entry removes it.
class SnippetTable {
public:
    SnippetTable() { clear(); }

    /// `SnippetCount`: entries including the blank one, at least 1.
    int count() const { return static_cast<int>(m_entries.size()); }
    const Snippet& at(int index) const { return m_entries.at(static_cast<std::size_t>(index)); }
    const std::vector<Snippet>& entries() const { return m_entries; }
    bool isBlankEntry(int index) const { return index == count() - 1; }

    /// The blank entry alone.
    void clear();
    /// Adds a snippet just before the blank entry.
    void append(Snippet snippet);
    /// The first snippet (not the blank entry) with exactly that name, or nullptr.
    const Snippet* find(std::string_view name) const;

    /// Stores a name typed into a row. Commas and line breaks are dropped: a
    /// snippet file cannot hold them in a name. Returns true when the entry was
    /// removed because name and data are both empty.
    bool setName(int index, std::string name);
    /// Stores data typed into a row. Returns true when the table changed shape
    /// (the entry was removed, or a new blank entry was appended).
    bool setData(int index, std::string data);
    void remove(int index);

private:
    std::vector<Snippet> m_entries;
};

/// A name as the file format can carry it: without commas, CR or LF.
std::string SanitizedSnippetName(std::string_view name);

/// Edit form to send syntax: quoted text runs and "$" bytes separated by
/// commas. Hello!0D!0A becomes "Hello",$0D,"",$0A,"" and !41AB becomes $41,"AB".
std::string ToSendSyntax(std::string_view editForm);

/// Send syntax to edit form: quotes and commas dropped, "$" and its two
/// characters become "!" and the same two, and the separator after them is skipped.
std::string ToEditForm(std::string_view sendSyntax);

/// The tokens of a send-syntax string: quoted runs keep their quotes; outside
/// quotes a space or comma ends a token; empty tokens are dropped.
std::vector<std::string> SnippetTokens(std::string_view sendSyntax);

/// The bytes a token sends: a decimal number or a "$" hexadecimal value as its
/// bytes, most significant first, in as few bytes as it needs (at least one);
/// a quoted run as the characters between its quotes. Anything else, and a
/// value above 2147483647, sends nothing.
std::string TokenBytes(std::string_view token);

/// The edit form with every plain character of `chars` written as a "!" byte
/// instead, so that it survives the send syntax: a plain double quote would end
/// a text run early, and in a file a comma, "$", CR or LF would be lost or
/// read as something else. The bytes the data stands for do not change.
std::string EscapePlainCharacters(std::string_view editForm, std::string_view chars);

/// Every byte a snippet with that edit-form data sends, in order. Plain double
/// quotes in the data are sent as they stand.
std::string SnippetBytes(std::string_view editForm);

}  // namespace kv3
