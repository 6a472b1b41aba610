/*
 * Parses a command file in two sections. The definition section runs up to a "?" byte and holds
 * comment, colour, notes and note lines and "*" command lines; each command is followed by one "#"
 * parameter line per distinct placeholder in its template. The run list follows as comma-separated
 * lines, each naming a command code and giving values for that command's parameters. Reader keeps
 * a reference to the bytes, a cursor and a line counter, and builds a private Document that
 * ReadCommandBytes moves into the caller's document only when run succeeds. The run list copies
 * library commands, so readRunList indexes codes only after all definitions are read.
 */
#include <algorithm>
#include <filesystem>
#include <set>
#include <unordered_map>

#include "document/command_file.h"
#include "document/command_file_text.h"
#include "document/input_file.h"
#include "document/number_rules.h"

namespace kv3 {

namespace {

constexpr const char* kLoadingText = "Loading file...";

// Lists at most ten line numbers: {3, 9} gives "3, 9", and twelve numbers give the first ten
// followed by ", ...".
std::string LineListText(const std::vector<int>& lines) {
    std::string out;
    const std::size_t shown = std::min<std::size_t>(lines.size(), 10);
    for (std::size_t i = 0; i < shown; ++i) {
        if (i > 0) out += ", ";
        out += std::to_string(lines[i]);
    }
    if (lines.size() > shown) out += ", ...";
    return out;
}

/// The keyword of a parameter line: upper or lower case, never mixed.
bool ParseTypeKeyword(std::string_view keyword, ParamType& type) {
    // The matching index is cast to ParamType, so both tables must follow the order of its
    // enumerators. Mixed case such as "Nb" matches neither table.
    static const char* const upper[] = {"DD", "TB", "NB", "NBLH", "NBHL", "GB", "FP", "MB"};
    static const char* const lower[] = {"dd", "tb", "nb", "nblh", "nbhl", "gb", "fp", "mb"};
    for (int i = 0; i < kParamTypeCount; ++i) {
        if (keyword == upper[i] || keyword == lower[i]) {
            type = static_cast<ParamType>(i);
            return true;
        }
    }
    return false;
}

/// Colour lines accept upper case keywords only.
bool ParseColourKeyword(std::string_view keyword, ParamType& type) {
    // Same order as the tables in ParseTypeKeyword, for the same cast.
    static const char* const upper[] = {"DD", "TB", "NB", "NBLH", "NBHL", "GB", "FP", "MB"};
    for (int i = 0; i < kParamTypeCount; ++i) {
        if (keyword == upper[i]) {
            type = static_cast<ParamType>(i);
            return true;
        }
    }
    return false;
}

// Digits 1 to 9 map to themselves. Both 'A' to 'Z' (65 - 55 = 10) and 'a' to 'z' (97 - 87 = 10)
// map to 10 to 35, so "#a" and "#A" count as the same placeholder.
int PlaceholderNumber(unsigned char c) {
    if (c >= '1' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'Z') return c - 55;
    return c - 87;
}

/// Distinct placeholder numbers of a template: every "#" followed by a
/// character other than "X", "#" included. Byte generation sends "##" as a
/// literal "#", but the definitions of existing files carry one parameter line
/// for it, so "##1" has two.
int CountPlaceholders(std::string_view hexTemplate) {
    std::set<int> numbers;
    // The loop stops one byte short of the end, so a trailing "#" has no following character and
    // is not counted. "#1#2#1" gives 2, because repeated numbers fall together in the set, and
    // "#X" gives 0.
    for (std::size_t p = 0; p + 1 < hexTemplate.size(); ++p) {
        const char c = hexTemplate[p + 1];
        if (hexTemplate[p] == '#' && c != 'X') numbers.insert(PlaceholderNumber(static_cast<unsigned char>(c)));
    }
    return static_cast<int>(numbers.size());
}

class Reader {
public:
    // The budget is the smaller of the hard cap and the base plus perFileByte per byte. With the
    // defaults, a 1000-byte file gets 524288 + 32000 = 556288 entries, and the cap of 4194304
    // takes over from about 114688 bytes upward.
    Reader(const std::string& bytes, const ReadProgress& progress, const TypeColours& colours, const ReadLimits& limits)
        : m_bytes(bytes),
          m_progress(progress),
          m_maxRunListEntries(
              std::min(limits.maxRunListEntries, limits.baseRunListEntries + limits.perFileByte * bytes.size())) {
        // Seeding the fresh document with the caller's colours gives parameters read before any
        // "!" line those colours, and keeps them when the file sets none.
        m_doc.typeColours = colours;
    }

    ReadResult run(std::string& fileNotes, bool& hasNotes);
    /// The definition section; false after a format error.
    bool readDefinitions(std::string& fileNotes, bool& hasNotes, bool& terminated);
    std::size_t position() const { return m_pos; }
    Document& document() { return m_doc; }

private:
    bool atEnd() const { return m_pos >= m_bytes.size(); }

    // One byte, counting line ends: CR, and LF not preceded by CR (files edited on Linux).
    int get() {
        if (atEnd()) return -1;
        const char c = m_bytes[m_pos++];
        // m_pos already points past c, so m_pos - 2 is the byte before it. In "A\r\nB" the CR
        // counts as a line and the LF does not.
        if (c == '\r' || (c == '\n' && (m_pos < 2 || m_bytes[m_pos - 2] != '\r'))) ++m_line;
        return static_cast<unsigned char>(c);
    }

    // Applies the same counting rule as get to a half-open span that is skipped without being read
    // byte by byte.
    void countLines(std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            const char c = m_bytes[i];
            if (c == '\r' || (c == '\n' && (i == 0 || m_bytes[i - 1] != '\r'))) ++m_line;
        }
    }

    // The callback runs only when the line number has changed since the last report.
    void report() {
        if (m_progress && m_line != m_reportedLine) {
            m_reportedLine = m_line;
            m_progress(kLoadingText, "Processing line " + std::to_string(m_line));
        }
    }

    std::string readField();
    std::string readToLineEnd();
    void skipToLineEnd() { (void)readToLineEnd(); }
    bool readCommand();
    bool readParam(CommandDef& command, int& lastNumber);
    void readRunList();
    void readRunLine(std::string_view line, int lineNo);

    // Both members are references, so the bytes and the callback must outlive the Reader.
    const std::string& m_bytes;
    const ReadProgress& m_progress;
    // Every run line holds a full copy of its command's property entries, so a
    // small file whose choice declares thousands of entries could demand more
    // memory and time than it is worth; past the limit the read fails.
    std::size_t m_maxRunListEntries;
    Document m_doc;
    std::size_t m_pos = 0;
    int m_line = 1;
    int m_reportedLine = 0;
    // Set by readParam for a bitmap that is too large, and read by readCommand and readDefinitions
    // to tell a format error apart from running out of bytes.
    int m_errorLine = 0;
    // Carried across commands, so a parameter line with no number repeats the number of the
    // previous parameter, even one from an earlier command.
    int m_lastParamNumber = 0;
    ReadResult m_result;
    // Maps each code to the index of its first library entry; later commands with the same code
    // are never used by run lines.
    std::unordered_map<std::int16_t, int> m_firstIndexOfCode;
    std::vector<int> m_unknownCodeLines;
    std::vector<int> m_badCodeLines;
    // A running total across all run lines, compared with m_maxRunListEntries.
    std::size_t m_runListEntries = 0;
    int m_tooLargeLine = 0;
    // Reused for every run line; its views point into m_bytes.
    std::vector<std::string_view> m_fields;
};

// Reads one field ended by ";", "," or a line end, and consumes that ending byte. A field that
// starts at a line end is empty and consumes only that byte, so a line end left by the previous
// field yields one empty field. Leading blanks are dropped and trailing ones kept. At the end of
// the bytes it returns empty.
std::string Reader::readField() {
    if (atEnd()) return {};
    const char first = m_bytes[m_pos];
    if (first == '\r' || first == '\n') {
        get();
        return {};
    }
    while (!atEnd() && (m_bytes[m_pos] == ' ' || m_bytes[m_pos] == '\t')) ++m_pos;
    const std::size_t start = m_pos;
    while (!atEnd()) {
        const char c = m_bytes[m_pos];
        if (c == ';' || c == ',' || c == '\r' || c == '\n') break;
        ++m_pos;
    }
    std::string field = m_bytes.substr(start, m_pos - start);
    get();  // the byte that ends the field, if any
    return field;
}

// Consumes one line-end byte, so in a CR LF pair the LF stays for the caller; readDefinitions
// passes over it in its default case.
std::string Reader::readToLineEnd() {
    const std::size_t start = m_pos;
    while (!atEnd() && m_bytes[m_pos] != '\r' && m_bytes[m_pos] != '\n') ++m_pos;
    std::string text = m_bytes.substr(start, m_pos - start);
    get();
    return text;
}

// Skips ahead to the next "#" anywhere in the bytes, counting lines on the way. With no "#" left
// it moves to the end and returns false with m_errorLine still 0, which readCommand reports as a
// warning rather than an error.
bool Reader::readParam(CommandDef& command, int& lastNumber) {
    const std::size_t hash = m_bytes.find('#', m_pos);
    if (hash == std::string::npos) {
        countLines(m_pos, m_bytes.size());
        m_pos = m_bytes.size();
        return false;
    }
    countLines(m_pos, hash + 1);
    m_pos = hash + 1;
    const int paramLine = m_line;

    const std::string numberField = readField();
    const std::string keyword = readField();
    // The entries are appended in slot order (document/param_slots.h).
    ParamDef param;
    param.props.emplace_back(readField());

    // Digits give their value, and a letter gives 10 to 35 as in PlaceholderNumber (e.g. "B" is 66
    // - 55 = 11). Anything else, the empty field included, repeats lastNumber.
    const unsigned char first = numberField.empty() ? 0 : static_cast<unsigned char>(numberField[0]);
    if (first >= '1' && first <= '9')
        param.number = ToInt16(LeadingNumber(numberField));
    else if (first >= 'A' && first <= 'Z')
        param.number = static_cast<std::int16_t>(first - 55);
    else if (first >= 'a' && first <= 'z')
        param.number = static_cast<std::int16_t>(first - 87);
    else
        param.number = static_cast<std::int16_t>(lastNumber);
    lastNumber = param.number;

    ParamType type = ParamType::DD;
    // The fields after the keyword are not read here; the next readParam's search for "#" passes
    // over them.
    if (!ParseTypeKeyword(keyword, type)) {
        // Kept as an empty choice so the parameter still takes its one run list field.
        param.type = ParamType::DD;
        param.props.emplace_back(0);
        param.props.emplace_back(0);
        param.colour = m_doc.typeColours[0];
        m_result.warnings.push_back("Line " + std::to_string(paramLine) + ": unknown parameter type \"" + keyword +
                                    "\" in command " + std::to_string(command.code));
        command.params.push_back(std::move(param));
        return true;
    }
    param.type = type;
    param.colour = m_doc.typeColours[static_cast<int>(type)];

    switch (type) {
    // A count n, then n pairs of fields, then the chosen index. The loop also stops at the end of
    // the bytes, so a large count in a short file cannot keep adding empty pairs. A count of zero
    // or below gives no pairs.
    case ParamType::DD: {
        const std::int16_t n = ToInt16(LeadingNumber(readField()));
        param.props.emplace_back(static_cast<double>(n));
        for (int k = 0; k < n && !atEnd(); ++k) {
            param.props.emplace_back(readField());
            param.props.emplace_back(readField());
        }
        param.setChosenIndex(Prop(readField()));
        break;
    }
    // Four fields, the first stored as a number and the rest as text.
    case ParamType::TB:
    case ParamType::MB:
        param.props.emplace_back(static_cast<double>(ToInt16(LeadingNumber(readField()))));
        param.props.emplace_back(readField());
        param.props.emplace_back(readField());
        param.props.emplace_back(readField());
        break;
    case ParamType::NB:
    case ParamType::NBLH:
    case ParamType::NBHL:
        param.props.emplace_back(readField());
        param.props.emplace_back(readField());
        param.props.emplace_back(readField());
        break;
    // A width or height above 32 is a format error that fails the whole read at this parameter's
    // line. The remaining entries are the bitmap bytes counted by BitmapByteCount. Every byte
    // starts at 0 when the fill field is exactly "0", and at 255 otherwise, an empty fill
    // included.
    case ParamType::GB: {
        std::string width = readField();
        std::string height = readField();
        std::string letter = readField();
        const std::string fill = readField();
        if (LeadingNumber(width) > 32 || LeadingNumber(height) > 32) {
            m_errorLine = paramLine;
            return false;
        }
        const int n = BitmapByteCount(ToInt16(LeadingNumber(width)), ToInt16(LeadingNumber(height)),
                                      letter.empty() ? '\0' : letter[0]);
        param.props.emplace_back(std::move(width));
        param.props.emplace_back(std::move(height));
        param.props.emplace_back(std::move(letter));
        const double value = fill == "0" ? 0.0 : 255.0;
        for (int i = 0; i < n; ++i) param.props.emplace_back(value);
        break;
    }
    // Two fields, followed by an empty text entry that the file does not supply.
    case ParamType::FP:
        param.props.emplace_back(readField());
        param.props.emplace_back(readField());
        param.props.emplace_back(std::string());
        break;
    }
    command.params.push_back(std::move(param));
    return true;
}

// A "*" line gives the code, name, byte busy time, command busy time and hex template. A code that
// does not read as a number becomes 1000 plus its first byte: "A" gives 1065, and an empty code
// gives 1000.
bool Reader::readCommand() {
    const int commandLine = m_line;
    const std::string codeField = readField();
    CommandDef command;
    command.name = TrimLeadingSpaces(readField());
    command.ByteBusyTime = ToInt16(LeadingNumber(readField()));
    command.CommandBusyTime = ToInt16(LeadingNumber(readField()));
    command.hexTemplate = readField();

    const bool numeric = IsNumberText(codeField);
    if (numeric)
        command.code = ToInt16(LeadingNumber(codeField));
    else
        command.code =
            static_cast<std::int16_t>(1000 + (codeField.empty() ? 0 : static_cast<unsigned char>(codeField[0])));
    // A numeric code 5 is kept in the library but not listed, and readRunLine drops run lines with
    // that code.
    command.listed = !(numeric && command.code == 5);

    const int wanted = CountPlaceholders(command.hexTemplate);
    for (int i = 0; i < wanted; ++i) {
        // When readParam fails with m_errorLine set, the bitmap size error fails the read.
        // Otherwise the bytes ran out, and the command keeps the parameters read so far, with a
        // warning.
        if (!readParam(command, m_lastParamNumber)) {
            if (m_errorLine != 0) return false;
            m_result.warnings.push_back("Line " + std::to_string(commandLine) + ": the file ends before all " +
                                        std::to_string(wanted) + " parameter lines of command " +
                                        std::to_string(command.code) + " were read");
            break;
        }
    }
    // The count is of the parameters actually read, which can be fewer than the template's
    // placeholders.
    command.paramCount = static_cast<std::int16_t>(command.params.size());
    m_doc.library.push_back(std::move(command));
    return true;
}

// Splits on every comma; commas inside text fields were written as the protected byte, so they do
// not split here. The caller passes only non-empty lines, which line[0] relies on. A line whose
// first byte is not a digit starts with a label, and the code follows it.
void Reader::readRunLine(std::string_view line, int lineNo) {
    m_fields.clear();
    std::size_t start = 0;
    for (;;) {
        const std::size_t comma = line.find(',', start);
        if (comma == std::string_view::npos) break;
        m_fields.push_back(line.substr(start, comma - start));
        start = comma + 1;
    }
    m_fields.push_back(line.substr(start));
    const auto field = [this](std::size_t k) { return k < m_fields.size() ? m_fields[k] : std::string_view(); };

    std::size_t k = 0;
    std::string label;
    if (!(line[0] >= '0' && line[0] <= '9')) {
        label = DecodeLabel(m_fields[0]);
        k = 1;
    }

    const std::string_view codeField = field(k);
    int code = 0;
    // A fast path for one to six plain digits ("120" gives 120). Anything else that IsNumberText
    // accepts (signs, decimals, "&H" forms, blanks) goes through LeadingNumber. Any other text is
    // recorded for a warning and the line is dropped.
    bool plain = !codeField.empty() && codeField.size() <= 6;
    for (char c : codeField) plain = plain && c >= '0' && c <= '9';
    if (plain) {
        for (char c : codeField) code = code * 10 + (c - '0');
        code = ToInt16(code);
    } else if (IsNumberText(codeField)) {
        code = ToInt16(LeadingNumber(codeField));
    } else {
        m_badCodeLines.push_back(lineNo);
        return;
    }
    if (code == 5) return;  // port settings are never taken from a file's run list
    const auto found = m_firstIndexOfCode.find(static_cast<std::int16_t>(code));
    if (found == m_firstIndexOfCode.end()) {
        m_unknownCodeLines.push_back(lineNo);
        return;
    }
    const int index = found->second;
    const CommandDef& command = m_doc.library[static_cast<std::size_t>(index)];
    // Entries are counted before the line is built, so a line that would pass the limit is never
    // copied, and readRunList stops right after it. With a budget of 556288 and commands of 132
    // entries, each line costs 136, so 4090 lines are accepted and the 4091st stops the read.
    std::size_t entries = 4;  // the line's own fields, roughly
    for (const ParamDef& p : command.params) entries += p.props.size();
    m_runListEntries += entries;
    if (m_runListEntries > m_maxRunListEntries) {
        m_tooLargeLine = lineNo;
        return;
    }

    RunLine run;
    run.commandIndex = static_cast<std::int16_t>(index);
    run.code = command.code;
    run.label = std::move(label);
    std::string_view description = field(k + 1);
    while (description.size() > 1 && description[0] == ' ') description.remove_prefix(1);
    run.description = RestoreCommas(description);
    // The line is enabled only when the field's value is exactly 1.
    run.enabled = PlainNumber(field(k + 2)) == 1;
    // A line read from a file opens at its first parameter, as an inserted one does.
    run.firstShownParam = 0;
    // Starts from a copy of the command's definitions, whose values the fields below then
    // overwrite.
    run.params = command.params;

    // Values start after the label (if any), the code, the description and the enabled flag. Each
    // parameter takes one field, except GB, which takes one per bitmap byte, and MB, which takes a
    // count and that many lines while ReadMultiLineFields advances f. Fields past the end read as
    // empty.
    std::size_t f = k + 3;
    for (ParamDef& p : run.params) {
        switch (p.type) {
        case ParamType::DD: p.setChosenIndex(Prop(PlainNumber(field(f++)))); break;
        case ParamType::TB: p.setText(Prop(RestoreCommas(field(f++)))); break;
        case ParamType::NB:
        case ParamType::NBLH:
        case ParamType::NBHL: p.setNbValueText(Prop(RestoreCommas(field(f++)))); break;
        case ParamType::FP: p.setFilePath(Prop(RestoreCommas(field(f++)))); break;
        case ParamType::GB: {
            const int n = BitmapBytesOf(p);
            for (int i = 0; i < n; ++i) p.setGbByte(static_cast<std::size_t>(i), Prop(PlainNumber(field(f++))));
            break;
        }
        case ParamType::MB: p.setText(Prop(ReadMultiLineFields(m_fields, f))); break;
        }
    }
    m_doc.runList.push_back(std::move(run));
}

void Reader::readRunList() {
    // Sized by the library, not by every possible code: most files have a few dozen commands.
    m_firstIndexOfCode.clear();
    // Walking from the back writes the earliest index of a repeated code last, so the first
    // definition wins.
    for (std::size_t i = m_doc.library.size(); i-- > 0;)
        m_firstIndexOfCode[m_doc.library[i].code] = static_cast<int>(i);

    // Bounded: a file of nothing but line ends must not reserve gigabytes.
    const auto lineEnds =
        static_cast<std::size_t>(std::count(m_bytes.begin() + static_cast<std::ptrdiff_t>(m_pos), m_bytes.end(), '\n'));
    // At most 262144 lines are reserved up front; longer lists grow as usual.
    m_doc.runList.reserve(std::min<std::size_t>(lineEnds + 1, std::size_t{1} << 18));
    // The rest of the "?" line is the first line; line ends are CR, CR LF or LF.
    int physical = m_line;
    std::size_t start = m_pos;
    const std::string_view all(m_bytes);
    while (start < all.size()) {
        std::size_t end = start;
        while (end < all.size() && all[end] != '\r' && all[end] != '\n') ++end;
        const std::string_view line = all.substr(start, end - start);
        start = end;
        // A CR LF pair counts as one line end, while CR CR or LF LF counts as two lines.
        if (start < all.size() && all[start] == '\r') ++start;
        if (start < all.size() && all[start] == '\n') ++start;

        ++m_line;
        report();
        // Run line numbers start at the "?" line's own number, and m_line runs one ahead of lineNo
        // for progress.
        const int lineNo = physical++;
        if (line.empty()) continue;
        // Only a line that is exactly "End" stops the list; whatever follows it is ignored.
        if (line == "End") break;
        readRunLine(line, lineNo);
        // The limit stops the read at once; run turns m_tooLargeLine into the error.
        if (m_tooLargeLine != 0) return;
    }

    if (!m_unknownCodeLines.empty())
        m_result.warnings.push_back(std::to_string(m_unknownCodeLines.size()) +
                                    " run line(s) left out because their command is not in the library (line " +
                                    LineListText(m_unknownCodeLines) + ")");
    if (!m_badCodeLines.empty())
        m_result.warnings.push_back(std::to_string(m_badCodeLines.size()) +
                                    " run line(s) left out because their command code is not a number (line " +
                                    LineListText(m_badCodeLines) + ")");
}

// Dispatches on the first byte of each element. "/" starts a comment line, "!" a colour line and
// "|" a notes block up to the next "|". An apostrophe starts a note for the last command, "*"
// starts a command and "?" stops. Any other byte, line ends included, is passed over one at a
// time. Returns false only when a command fails, and leaves m_pos just past the "?".
bool Reader::readDefinitions(std::string& fileNotes, bool& hasNotes, bool& terminated) {
    terminated = false;
    while (!atEnd() && !terminated) {
        report();
        switch (get()) {
        case '/': skipToLineEnd(); break;
        case '!': {
            const std::string keyword = readField();
            const std::string colour = readField();
            ParamType type;
            // An unknown or lower case keyword is ignored. Only the low 24 bits of the colour's
            // value are kept.
            if (ParseColourKeyword(keyword, type))
                m_doc.typeColours[static_cast<int>(type)] =
                    static_cast<std::uint32_t>(HexTextValue(colour)) & 0xFFFFFFu;
            break;
        }
        case '|': {
            // Without a closing "|" the notes run to the end of the bytes. A later block replaces
            // an earlier one.
            std::size_t end = m_bytes.find('|', m_pos);
            if (end == std::string::npos) end = m_bytes.size();
            fileNotes = m_bytes.substr(m_pos, end - m_pos);
            hasNotes = true;
            countLines(m_pos, end);
            m_pos = std::min(end + 1, m_bytes.size());
            break;
        }
        case '\'': {
            std::string note = readToLineEnd();
            // A note before the first command has no command to belong to.
            if (!m_doc.library.empty()) m_doc.library.back().notes += note + "\r\n";
            break;
        }
        case '?': terminated = true; break;
        case '*':
            if (!readCommand()) {
                m_result.errorLine = m_errorLine;
                m_result.error = "Error on line " + std::to_string(m_errorLine);
                if (m_progress) m_progress(kLoadingText, m_result.error);
                return false;
            }
            break;
        default: break;
        }
    }
    return true;
}

// The definition section is kept byte for byte as DefinitionBytes, up to and including the "?".
// Without a "?" this is only a warning, but m_pos is then at the end, so the run list is empty.
ReadResult Reader::run(std::string& fileNotes, bool& hasNotes) {
    if (m_progress) m_progress(kLoadingText, "Processing line 0");
    bool terminated = false;
    if (!readDefinitions(fileNotes, hasNotes, terminated)) return m_result;
    m_doc.DefinitionBytes = m_bytes.substr(0, m_pos);
    m_doc.definitionsEnded = terminated;
    if (!terminated) m_result.warnings.push_back("The file has no \"?\" ending its command definitions");
    readRunList();
    // A run list over the entry budget fails the whole read at the line that passed the limit.
    if (m_tooLargeLine != 0) {
        m_result.errorLine = m_tooLargeLine;
        m_result.error = "Error on line " + std::to_string(m_tooLargeLine);
        m_result.warnings.push_back("the run list needs more than " + std::to_string(m_maxRunListEntries) +
                                    " parameter entries");
        if (m_progress) m_progress(kLoadingText, m_result.error);
        return m_result;
    }
    m_result.ok = true;
    return m_result;
}

}  // namespace

// True only when the definitions parse, end with "?", and nothing follows it: "/x\r\n?" gives
// true, while "?\r\n" gives false.
bool DefinitionsEndWithTheirMarker(const std::string& bytes) {
    Document scratch;
    const ReadProgress silent;  // the reader keeps a reference: it must outlive it
    // Only the definition section is read, so the run list limits play no part.
    Reader reader(bytes, silent, scratch.typeColours, ReadLimits{});
    std::string notes;
    bool hasNotes = false;
    bool terminated = false;
    return reader.readDefinitions(notes, hasNotes, terminated) && terminated && reader.position() == bytes.size();
}

// Compares what the two readings produce rather than the bytes, so comment lines and other bytes
// the reader passes over do not count. Both sides start from default colours.
bool DefinitionsReadAlike(const std::string& a, const std::string& b) {
    const ReadProgress silent;
    const auto read = [&silent](const std::string& bytes, Document& scratch, std::string& notes, bool& hasNotes) {
        Reader reader(bytes, silent, scratch.typeColours, ReadLimits{});
        bool terminated = false;
        const bool ok = reader.readDefinitions(notes, hasNotes, terminated);
        scratch.library = std::move(reader.document().library);
        scratch.typeColours = reader.document().typeColours;
        return ok;
    };
    Document first;
    Document second;
    std::string firstNotes;
    std::string secondNotes;
    bool firstHasNotes = false;
    bool secondHasNotes = false;
    // A read that fails on either side makes the result false.
    return read(a, first, firstNotes, firstHasNotes) && read(b, second, secondNotes, secondHasNotes) &&
           first.library == second.library && first.typeColours == second.typeColours &&
           firstHasNotes == secondHasNotes && firstNotes == secondNotes;
}

ReadResult ReadCommandBytes(const std::string& bytes, const std::string& path, Document& doc,
                            const ReadProgress& progress) {
    return ReadCommandBytes(bytes, path, doc, progress, ReadLimits{});
}

// Only the library, run list, colours, DefinitionBytes and the ending flag are moved into doc.
// fileNotes changes only when the file has a notes block. The path is made absolute and
// normalised, so "dir/../x" becomes the working folder followed by "/x", with file name "x". If
// std::filesystem::absolute fails, the path is used as given.
ReadResult ReadCommandBytes(const std::string& bytes, const std::string& path, Document& doc,
                            const ReadProgress& progress, const ReadLimits& limits) {
    Reader reader(bytes, progress, doc.typeColours, limits);
    std::string notes;
    bool hasNotes = false;
    ReadResult result = reader.run(notes, hasNotes);
    if (!result.ok) return result;

    Document& fresh = reader.document();
    doc.library = std::move(fresh.library);
    doc.runList = std::move(fresh.runList);
    doc.typeColours = fresh.typeColours;
    if (hasNotes) doc.fileNotes = std::move(notes);
    doc.DefinitionBytes = std::move(fresh.DefinitionBytes);
    doc.definitionsEnded = fresh.definitionsEnded;
    doc.documentSaved = true;
    doc.documentOpen = true;
    std::error_code ec;
    std::filesystem::path full = std::filesystem::absolute(path, ec);
    if (ec) full = path;
    doc.currentFilePath = full.lexically_normal().string();
    doc.currentFileName = full.filename().string();
    return result;
}

// Any failure from ReadWholeFile returns its error text with ok false and leaves doc unchanged.
ReadResult ReadCommandFile(const std::string& path, Document& doc, const ReadProgress& progress) {
    FileBytes file = ReadWholeFile(path, kMaxCommandFileBytes);
    if (!file.ok) {
        ReadResult result;
        result.error = std::move(file.error);
        return result;
    }
    return ReadCommandBytes(file.bytes, path, doc, progress);
}

}  // namespace kv3
