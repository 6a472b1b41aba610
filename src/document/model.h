#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "document/param_slots.h"

namespace kv3 {

/// Kind of a parameter; the values are those stored in command files.
enum class ParamType : std::int16_t { DD = 0, TB = 1, NB = 2, NBLH = 3, NBHL = 4, GB = 5, FP = 6, MB = 7 };

inline constexpr int kParamTypeCount = 8;

/// The keyword of a type ("DD", "TB", ...); "?" for a value outside 0..7.
const char* ParamTypeKeyword(ParamType type);

/// One property entry: a text or a number. Reading an entry in the other form
/// converts it (a text by LeadingNumber, a number by FormatNumber).
class Prop {
public:
    Prop() = default;
    Prop(std::string text) : m_value(std::move(text)) {}
    Prop(const char* text) : m_value(std::string(text)) {}
    Prop(double number) : m_value(number) {}
    Prop(int number) : m_value(static_cast<double>(number)) {}

    bool isNumber() const { return std::holds_alternative<double>(m_value); }
    /// The text itself when the entry holds one (no copy), nullptr for a number.
    const std::string* textIfText() const { return std::get_if<std::string>(&m_value); }
    double number() const;
    std::string text() const;
    bool operator==(const Prop&) const = default;

private:
    std::variant<std::string, double> m_value;
};

/// A parameter definition, and also a run line's parameter instance (a copy of
/// its definition whose value entries are edited).
struct ParamDef {
    std::int16_t number = 0;
    ParamType type = ParamType::DD;
    std::vector<Prop> props;
    bool valid = true;
    std::uint32_t colour = 0xE0E0E0;

    /// Entry i, or an empty text when the array is shorter: files can be
    /// malformed, and no consumer may read past the array.
    const Prop& prop(std::size_t i) const;
    std::string propText(std::size_t i) const { return prop(i).text(); }
    double propNumber(std::size_t i) const { return prop(i).number(); }
    /// Sets entry i, growing the array with empty texts when needed.
    void setProp(std::size_t i, Prop value);

    // Named slots (table in document/param_slots.h). They read the slot
    // whatever the type is, as a raw index would; the prefix names the type
    // the slot belongs to.
    std::string caption() const { return propText(slot::kCaption); }

    /// DD: the number of entries N, never negative.
    int ddCount() const;
    std::string ddEntryCaption(int k) const { return propText(slot::DdEntryCaption(k)); }
    std::string ddEntryValue(int k) const { return propText(slot::DdEntryValue(k)); }
    /// DD: the slot of the chosen entry's index, 2N+2.
    std::size_t ddChosenSlot() const { return slot::DdChosen(ddCount()); }
    /// DD: the chosen entry's index as a 16-bit value; may lie outside 0..N-1.
    int chosenIndex() const;
    /// DD: the chosen entry's caption; empty when the index is outside the entries.
    std::string chosenCaption() const;
    void setChosenIndex(Prop value) { setProp(ddChosenSlot(), std::move(value)); }

    /// TB and MB.
    std::string tbMaxLength() const { return propText(slot::kTbMaxLength); }
    double mbLines() const { return propNumber(slot::kMbLines); }
    std::string hexEscape() const { return propText(slot::kHexEscape); }
    std::string decimalEscape() const { return propText(slot::kDecimalEscape); }
    std::string text() const { return propText(slot::kText); }
    void setText(Prop value) { setProp(slot::kText, std::move(value)); }

    /// NB, NBLH, NBHL.
    std::string nbMinimum() const { return propText(slot::kNbMinimum); }
    std::string nbMaximum() const { return propText(slot::kNbMaximum); }
    std::string nbValueText() const { return propText(slot::kNbValue); }
    void setNbValueText(Prop value) { setProp(slot::kNbValue, std::move(value)); }

    /// GB.
    int gbWidth() const;
    int gbHeight() const;
    std::string gbOrientation() const { return propText(slot::kGbOrientation); }
    /// GB: the number of bitmap bytes n from width, height and orientation.
    int gbByteCount() const;
    double gbByte(std::size_t i) const { return propNumber(slot::GbByte(i)); }
    void setGbByte(std::size_t i, Prop value) { setProp(slot::GbByte(i), std::move(value)); }
    /// GB: how many bitmap bytes the array holds, whatever n says.
    std::size_t gbStoredBytes() const {
        return props.size() > slot::kGbFirstByte ? props.size() - slot::kGbFirstByte : 0;
    }

    /// FP.
    std::string fpTitle() const { return propText(slot::kFpTitle); }
    std::string fpExtension() const { return propText(slot::kFpExtension); }
    std::string filePath() const { return propText(slot::kFpPath); }
    void setFilePath(Prop value) { setProp(slot::kFpPath, std::move(value)); }

    bool operator==(const ParamDef&) const = default;
};

/// Bytes of a W x R bitmap packed by orientation letter (H/h, V/v, C/c);
/// 0 for any other letter or a non-positive size.
int BitmapByteCount(int width, int height, char orientation);

struct CommandDef {
    std::int16_t code = 0;
    std::string name;
    std::int16_t ByteBusyTime = 0;
    std::int16_t CommandBusyTime = 0;
    std::string hexTemplate;
    std::int16_t paramCount = 0;
    std::vector<ParamDef> params;
    std::string notes;
    bool expanded = false;
    bool listed = true;

    bool operator==(const CommandDef&) const = default;
};

using CommandLibrary = std::vector<CommandDef>;

struct RunLine {
    std::int16_t commandIndex = 0;
    std::int16_t code = 0;
    std::vector<ParamDef> params;
    std::int16_t firstShownParam = 0;
    std::string description;
    std::string label;
    bool enabled = true;

    bool operator==(const RunLine&) const = default;
};

using RunList = std::vector<RunLine>;

/// Colours as 0xBBGGRR, indexed by ParamType.
using TypeColours = std::array<std::uint32_t, kParamTypeCount>;

inline constexpr std::uint32_t kDefaultTypeColour = 0xE0E0E0;  // RGB (224,224,224)

/// Command code ranges.
inline bool IsPseudoCode(int code) { return code >= 0 && code <= 9; }
inline bool IsDeviceCode(int code) { return code >= 10 && code <= 99; }
inline bool IsGroupHeaderCode(int code) { return code >= 100 && code <= 1000; }
inline bool IsLetterCode(int code) { return code > 1000; }

/// The one open document: library, run list and the values that go with them.
struct Document {
    CommandLibrary library;
    RunList runList;
    TypeColours typeColours = {kDefaultTypeColour, kDefaultTypeColour, kDefaultTypeColour, kDefaultTypeColour,
                               kDefaultTypeColour, kDefaultTypeColour, kDefaultTypeColour, kDefaultTypeColour};
    std::string fileNotes;
    std::string DefinitionBytes;
    /// False when the file read ran out before the "?" that ends its definitions.
    bool definitionsEnded = true;
    bool documentSaved = true;
    bool documentOpen = false;
    std::string currentFileName;
    std::string currentFilePath;

    /// Index of the first command with that code in library order, or -1.
    int findCommand(int code) const;
};

/// A new run line for command c (a deep copy of its parameter definitions);
/// marks the document unsaved. The caller inserts it at its index.
RunLine NewRunLine(Document& doc, int commandIndex);

/// A run line for command c without touching any document.
RunLine MakeRunLine(const CommandDef& command, int commandIndex);

}  // namespace kv3
