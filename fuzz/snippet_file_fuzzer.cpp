// The snippet file reader on any bytes, then the save of the table it gives
// and a second load: the table must come back with the same names sending
// the same bytes, and a second save must write the same text.

#include <cstddef>
#include <cstdint>
#include <string>

#include "comms/snippet.h"
#include "comms/snippet_file.h"
#include "fuzz_check.h"

using kv3::fuzz::Require;

namespace {

kv3::SnippetTable TableOf(const kv3::SnippetParseResult& parsed) {
    kv3::SnippetTable table;
    for (const kv3::Snippet& s : parsed.snippets) table.append(s);
    return table;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const kv3::SnippetParseResult first = kv3::ParseSnippetFile(kv3::fuzz::Bytes(data, size));
    Require(first.ok || !first.detail.empty(), "a failed load says why");
    const kv3::SnippetTable table = TableOf(first);
    Require(table.isBlankEntry(table.count() - 1) && table.at(table.count() - 1).data.empty(),
            "the table ends in the blank entry");

    const std::string saved = kv3::SnippetFileText(table);
    const kv3::SnippetParseResult second = kv3::ParseSnippetFile(saved);
    Require(second.ok, "a saved file loads");
    // Snippets without data are not saved.
    std::size_t k = 0;
    for (const kv3::Snippet& s : first.snippets) {
        if (s.data.empty()) continue;
        Require(k < second.snippets.size(), "every snippet with data is saved");
        const kv3::Snippet& back = second.snippets[k++];
        Require(back.name == kv3::SanitizedSnippetName(s.name), "a saved name loads back");
        Require(kv3::SnippetBytes(back.data) == kv3::SnippetBytes(s.data), "a saved snippet sends the same bytes");
    }
    Require(k == second.snippets.size(), "a save adds no snippet");
    Require(kv3::SnippetFileText(TableOf(second)) == saved, "saving again gives the same text");
    return 0;
}
