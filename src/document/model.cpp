/*
 * Implements the accessors of Prop and ParamDef, which read any entry in either form and tolerate
 * property arrays that are too short. Also holds the bitmap size arithmetic, command lookup by
 * code and run line creation. A run line copies its command's parameter definitions and marks each
 * one valid; NewRunLine also marks the document unsaved.
 */
#include "document/model.h"

#include "document/number_rules.h"

namespace kv3 {

const char* ParamTypeKeyword(ParamType type) {
    static const char* const names[] = {"DD", "TB", "NB", "NBLH", "NBHL", "GB", "FP", "MB"};
    const int i = static_cast<int>(type);
    return i >= 0 && i < kParamTypeCount ? names[i] : "?";
}

double Prop::number() const {
    if (const double* n = std::get_if<double>(&m_value)) return *n;
    return LeadingNumber(std::get<std::string>(m_value));
}

std::string Prop::text() const {
    if (const double* n = std::get_if<double>(&m_value)) return FormatNumber(*n);
    return std::get<std::string>(m_value);
}

const Prop& ParamDef::prop(std::size_t i) const {
    // One shared empty entry answers every index out of range, so callers get a reference without
    // the array growing.
    static const Prop empty;
    return i < props.size() ? props[i] : empty;
}

void ParamDef::setProp(std::size_t i, Prop value) {
    if (i >= props.size()) props.resize(i + 1);
    props[i] = std::move(value);
}

int ParamDef::ddCount() const {
    // A negative count reads as 0, so ddChosenSlot then points at slot 2 (2N+2 with N = 0).
    const int n = ToInt16(propNumber(slot::kDdCount));
    return n < 0 ? 0 : n;
}

int ParamDef::chosenIndex() const { return ToInt16(propNumber(ddChosenSlot())); }

std::string ParamDef::chosenCaption() const {
    const int chosen = chosenIndex();
    return chosen >= 0 && chosen < ddCount() ? ddEntryCaption(chosen) : std::string();
}

int ParamDef::gbWidth() const { return ToInt16(propNumber(slot::kGbWidth)); }

int ParamDef::gbHeight() const { return ToInt16(propNumber(slot::kGbHeight)); }

int BitmapByteCount(int width, int height, char orientation) {
    if (width <= 0 || height <= 0) return 0;
    switch (orientation) {
    case 'H':
    // Each row is padded to whole bytes: width 10 and height 3 give 3 * 2 = 6. V pads each column
    // the same way. C packs all pixels together: 10 * 3 = 30 bits give 4 bytes.
    case 'h': return height * ((width + 7) / 8);
    case 'V':
    case 'v': return width * ((height + 7) / 8);
    case 'C':
    case 'c': return (width * height + 7) / 8;
    default: return 0;
    }
}

int ParamDef::gbByteCount() const {
    // An empty orientation text becomes '\0', which BitmapByteCount answers with 0.
    const std::string letter = gbOrientation();
    return BitmapByteCount(gbWidth(), gbHeight(), letter.empty() ? '\0' : letter[0]);
}

int Document::findCommand(int code) const {
    for (std::size_t i = 0; i < library.size(); ++i)
        if (library[i].code == code) return static_cast<int>(i);
    return -1;
}

RunLine MakeRunLine(const CommandDef& command, int commandIndex) {
    RunLine line;
    line.commandIndex = static_cast<std::int16_t>(commandIndex);
    line.code = command.code;
    line.enabled = true;
    line.description = command.name;
    line.firstShownParam = 0;
    line.params = command.params;
    for (ParamDef& p : line.params) p.valid = true;
    return line;
}

RunLine NewRunLine(Document& doc, int commandIndex) {
    // at() throws std::out_of_range for an index outside the library, before documentSaved is
    // touched.
    RunLine line = MakeRunLine(doc.library.at(static_cast<std::size_t>(commandIndex)), commandIndex);
    doc.documentSaved = false;
    return line;
}

}  // namespace kv3
