#include "comms/snippet_file.h"

#include <QSaveFile>
#include <QString>

#include "document/input_file.h"

namespace kv3 {

namespace {

enum class ScanState { Text, AfterSlash, InBlock, StarInBlock };

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

/// Takes a record body (the line after its "*") apart; false when it has no
/// comma or no apostrophe.
bool ParseRecord(std::string_view body, Snippet& out) {
    const std::size_t lastApostrophe = body.rfind('\'');
    if (lastApostrophe == std::string_view::npos) return false;
    body = body.substr(0, lastApostrophe + 1);
    const std::size_t comma = body.find(',');
    if (comma == std::string_view::npos) return false;
    out.name = std::string(body.substr(0, comma));
    // The character after the comma is the opening apostrophe.
    const std::size_t dataStart = comma + 2;
    out.data =
        dataStart < lastApostrophe ? ToEditForm(body.substr(dataStart, lastApostrophe - dataStart)) : std::string();
    return true;
}

}  // namespace

SnippetParseResult ParseSnippetFile(std::string_view bytes) {
    SnippetParseResult result;
    ScanState state = ScanState::Text;
    int line = 1;
    std::size_t i = 0;
    auto skipToLineEnd = [&] {
        while (i < bytes.size() && !IsLineEnd(bytes[i])) ++i;
    };
    while (i < bytes.size()) {
        const char c = bytes[i];
        if (c == '\n') ++line;
        switch (state) {
        case ScanState::Text:
            if (c == '/') {
                state = ScanState::AfterSlash;
            } else if (c == '*') {
                const std::size_t start = ++i;
                skipToLineEnd();
                Snippet snippet;
                if (!ParseRecord(bytes.substr(start, i - start), snippet)) {
                    result.ok = false;
                    result.detail = "line " + std::to_string(line) +
                                    ": a record needs a name, a comma and the data between apostrophes";
                    return result;
                }
                result.snippets.push_back(std::move(snippet));
                continue;  // the line end is looked at as ordinary text
            }
            break;
        case ScanState::AfterSlash:
            if (c == '*') {
                state = ScanState::InBlock;
            } else if (c == '/') {
                skipToLineEnd();
                state = ScanState::Text;
                continue;
            } else {
                state = ScanState::Text;
            }
            break;
        case ScanState::InBlock:
            if (c == '*') state = ScanState::StarInBlock;
            break;
        case ScanState::StarInBlock:
            // A second "*" does not keep the comment ready to close: "**/" stays open.
            state = c == '/' ? ScanState::Text : ScanState::InBlock;
            break;
        }
        ++i;
    }
    return result;
}

SnippetParseResult LoadSnippetFile(const std::string& path, SnippetTable& table) {
    table.clear();
    const FileBytes file = ReadWholeFile(path, kMaxSnippetFileBytes);
    SnippetParseResult result;
    if (!file.ok) {
        result.ok = false;
        result.detail = "cannot read " + path + ": " + file.error;
        return result;
    }
    result = ParseSnippetFile(file.bytes);
    for (Snippet& s : result.snippets) table.append(s);
    return result;
}

namespace {

// Characters the record format would lose or misread, written as bytes.
constexpr std::string_view kUnsafeInRecord = "\",$\r\n";

std::string RecordSyntax(const std::string& editForm) {
    return ToSendSyntax(EscapePlainCharacters(editForm, kUnsafeInRecord));
}

/// The send syntax a snippet is saved in. Broken "!" escapes (a "!", a quote
/// or a line break among an escape's two characters) can give a syntax that
/// loads back as other data; such data is saved as the bytes it sends, and
/// as an escape that sends nothing when it sends nothing, so the snippet stays.
std::string SavedSyntax(const std::string& editForm) {
    const std::string syntax = RecordSyntax(editForm);
    const std::string bytes = SnippetBytes(editForm);
    const std::string loaded = ToEditForm(syntax);
    if (syntax.find_first_of("\r\n") == std::string::npos && RecordSyntax(loaded) == syntax &&
        SnippetBytes(loaded) == bytes)
        return syntax;
    if (bytes.empty()) return RecordSyntax("!--");
    std::string plain;
    for (char c : bytes) plain += c == '!' ? std::string("!21") : std::string(1, c);
    return RecordSyntax(plain);
}

}  // namespace

std::string SnippetFileText(const SnippetTable& table) {
    std::string text;
    for (int i = 0; i + 1 < table.count(); ++i) {
        const Snippet& s = table.at(i);
        if (s.data.empty()) continue;
        text += '*' + SanitizedSnippetName(s.name) + ",'" + SavedSyntax(s.data) + "'\r\n";
    }
    return text;
}

SnippetSaveResult SaveSnippetFile(const std::string& path, const SnippetTable& table) {
    QSaveFile file(QString::fromStdString(path));
    SnippetSaveResult result;
    if (!file.open(QIODevice::WriteOnly)) {
        result.error = "Cannot save the snippet file " + path + ": " + file.errorString().toStdString();
        return result;
    }
    const std::string text = SnippetFileText(table);
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size()) ||
        !file.commit()) {
        result.error = "Cannot save the snippet file " + path + ": " + file.errorString().toStdString();
        file.cancelWriting();
        return result;
    }
    result.ok = true;
    return result;
}

}  // namespace kv3
