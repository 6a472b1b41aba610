/*
 * Keeps the program's per-user settings in an INI file through QSettings, storing every value as
 * text and turning it back into numbers or booleans, with a default for anything absent or
 * malformed. The typed accessors below spell each section and key, and they all go through
 * readString, readInt, readIntIn or readBool and through writeString, writeInt or writeBool. Reads
 * check the in-memory overlay before the file. In read-only mode, writes, removals and range
 * repairs land only in that overlay, and keys() and contains() merge it in. Range checks report
 * each bad key once, and m_reported remembers which keys have been reported across calls.
 */
#include "comms/settings_store.h"

#include <QFile>
#include <QUrl>

#include <algorithm>
#include <limits>

#include "comms/logging.h"
#include "comms/serial_transport.h"
#include "comms/terminal.h"

namespace kv3 {

namespace {

// Every section and key of the file, spelled once.
const QString kPathKey = QStringLiteral("Path");
const QString kCommandFileSection = QStringLiteral("KV3path");
const QString kMetricsSection = QStringLiteral("MainMetrics");
const QString kLeftKey = QStringLiteral("Left");
const QString kTopKey = QStringLiteral("Top");
const QString kWidthKey = QStringLiteral("Width");
const QString kHeightKey = QStringLiteral("Height");
const QString kMaxKey = QStringLiteral("Max");
const QString kMiscSection = QStringLiteral("Misc");
const QString kRxHexKey = QStringLiteral("Rxhex");
const QString kTxHexKey = QStringLiteral("Txhex");
const QString kModeKey = QStringLiteral("Umode");
const QString kRecentSection = QStringLiteral("Recent Files");
const QString kBitmapSection = QStringLiteral("BMPpath");
const QString kIncludeSection = QStringLiteral("INCpath");
const QString kSnippetSection = QStringLiteral("SNIPPETpath");
const QString kCaptureSection = QStringLiteral("Capture");
const QString kResultsSection = QStringLiteral("Results");
const QString kIdleGapKey = QStringLiteral("IdleGapMs");
const QString kFileKey = QStringLiteral("File");
const QString kLinksSection = QStringLiteral("Links");
const QString kWebsiteKey = QStringLiteral("Website");
const QString kEmailKey = QStringLiteral("Email");
const QString kPortsSection = QStringLiteral("ports");
const QString kExtraPortsKey = QStringLiteral("extraports");
const QString kPortNumbersSection = QStringLiteral("portnumbers");
const QString kPortLastSeenSection = QStringLiteral("portlastseen");
// Indexed by Section number 0 to 3; SectionPortKey guards the index, and writePortTypes writes all
// four type keys together.
const char* const kSectionPortKeys[4] = {"listserialport", "termserialport", "snipserialport", "progserialport"};
const char* const kPortTypeKeys[4] = {"listporttype", "termporttype", "snipporttype", "progporttype"};

// The window's default size in twips; the corner's -1 lets the window centre itself.
constexpr int kDefaultWidth = 11955;
constexpr int kDefaultHeight = 9165;
constexpr int kNoCorner = -1;
constexpr int kDefaultSectionPort = 1;
constexpr int kDefaultDelayChoice = -1;
// A default that no stored number can mean: readIntIn given it removes a bad key instead of
// writing a number, and portBaudChoice turns it into an empty optional.
constexpr int kNothingStored = std::numeric_limits<int>::min();
// A window's place and size in twips: far beyond any desk of screens.
constexpr int kMaxTwips = 1'000'000;

// Builds numbered keys, e.g. ("portbaud", 3) gives "portbaud3" and ("RecentFile", 1) gives
// "RecentFile1".
QString Numbered(const QString& name, int n) { return name + QString::number(n); }
QString Numbered(const char* name, int n) { return Numbered(QString::fromLatin1(name), n); }

// A section outside 0 to 3 gives an empty key; sectionPort answers that with the default port 1,
// and setSectionPort ignores it.
QString SectionPortKey(int section) {
    return section >= 0 && section < 4 ? QString::fromLatin1(kSectionPortKeys[section]) : QString();
}

// The text after "key=" in the INI file's [section], unquoted: what a
// hand-written line means, whatever QSettings' list syntax makes of it.
std::optional<QString> RawIniValue(const QString& file, const QString& section, const QString& key) {
    QFile f(file);
    // A file that cannot be opened gives nothing, as does a section or key never found, and the
    // caller then falls back to QSettings' own list.
    if (!f.open(QIODevice::ReadOnly)) return std::nullopt;
    QString current;
    while (!f.atEnd()) {
        const QString line = QString::fromUtf8(f.readLine()).trimmed();
        // A [header] line switches the current section; the name is percent-decoded so that an
        // encoded header compares equal to the plain section name passed in.
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            current = QUrl::fromPercentEncoding(line.mid(1, line.size() - 2).toUtf8());
            continue;
        }
        const qsizetype eq = line.indexOf(QLatin1Char('='));
        // Lines outside the wanted section, lines with no '=' or one at the start, and lines for
        // another key are skipped; the first matching line wins.
        if (current != section || eq <= 0 || line.left(eq).trimmed() != key) continue;
        QString value = line.mid(eq + 1).trimmed();
        // Strips the outer quotes, and a backslash keeps the character after it, so "a, b.txt" in
        // quotes yields a, b.txt. A backslash just before the closing quote stays as itself,
        // because the guard needs i + 2 < size.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"'))) {
            QString plain;
            for (qsizetype i = 1; i + 1 < value.size(); ++i) {
                if (value[i] == QLatin1Char('\\') && i + 2 < value.size()) ++i;
                plain += value[i];
            }
            value = plain;
        }
        return value;
    }
    return std::nullopt;
}

}  // namespace

// Uses QSettings' per-user INI location for the given organisation and application names.
SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kelvora3"),
                                             QStringLiteral("Kelvora3"))) {}

SettingsStore::SettingsStore(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

// Joins in QSettings' group syntax, e.g. ("Misc", "Rxhex") gives "Misc/Rxhex"; the overlay and
// m_reported use the same full keys.
QString SettingsStore::fullKey(const QString& section, const QString& key) const {
    return section + QLatin1Char('/') + key;
}

QString SettingsStore::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    // The overlay takes precedence whenever it holds the key; an entry holding nothing stands for
    // a removal and reads as the default.
    if (const auto it = m_overlay.find(fullKey(section, key)); it != m_overlay.end())
        return it->second.value_or(defaultValue);
    const QVariant v = m_settings->value(fullKey(section, key));
    // An invalid variant means the key is absent from the file.
    if (!v.isValid()) return defaultValue;
    // A value holding a comma, written by hand without quotes, comes back
    // from INI as a list, its blanks trimmed ("a, b.txt" as a and b.txt):
    // the store only knows texts, so the line itself is read.
    if (v.typeId() == QMetaType::QStringList) {
        // The raw line keeps the blanks QSettings trimmed; only when it can't be found does the
        // list come back joined with bare commas, giving "a,b.txt".
        if (const std::optional<QString> raw = RawIniValue(m_settings->fileName(), section, key)) return *raw;
        return v.toStringList().join(QLatin1Char(','));
    }
    return v.toString();
}

int SettingsStore::readInt(const QString& section, const QString& key, int defaultValue) const {
    // Takes an optional sign and the digits after it and ignores any tail: "12ms" reads 12, while
    // "-" or "abc" read the default. A number too large for int makes toInt fail, and that reads
    // the default as well.
    const QString text = readString(section, key, QString()).trimmed();
    if (text.isEmpty()) return defaultValue;
    qsizetype end = 0;
    if (end < text.size() && (text[end] == QLatin1Char('-') || text[end] == QLatin1Char('+'))) ++end;
    const qsizetype digitsFrom = end;
    while (end < text.size() && text[end].isDigit()) ++end;
    if (end == digitsFrom) return defaultValue;
    bool ok = false;
    const int value = text.left(end).toInt(&ok);
    return ok ? value : defaultValue;
}

int SettingsStore::readIntIn(const QString& section, const QString& key, int defaultValue, int min, int max,
                             std::initializer_list<int> alsoValid) const {
    const QString text = readString(section, key, QString()).trimmed();
    // Empty or absent text returns the default with no repair and no report.
    if (text.isEmpty()) return defaultValue;
    // A sentinel kept apart from kNothingStored, so that unparsable text such as "abc" is told
    // apart from a caller whose default is "nothing stored".
    constexpr int kUnreadable = std::numeric_limits<int>::min() + 1;
    const int value = readInt(section, key, kUnreadable);
    // A value passes if it is in [min, max] or listed in alsoValid; e.g. sectionPort accepts -1
    // though its range starts at 1.
    const bool valid =
        value != kUnreadable &&
        ((value >= min && value <= max) || std::find(alsoValid.begin(), alsoValid.end(), value) != alsoValid.end());
    if (valid) return value;
    // A hand-edited number out of range must not become another valid one
    // (65537 is port 1 to a 16-bit cast): the default stands, and is stored.
    if (m_reported.insert(fullKey(section, key)).second)
        qCWarning(lcComms).noquote() << QStringLiteral("The setting [%1] %2=%3 is out of range; it is taken as %4.")
                                            .arg(section, key, text,
                                                 defaultValue == kNothingStored ? QStringLiteral("not set")
                                                                                : QString::number(defaultValue));
    // For example, Umode=7 against 0..4 returns 0. In read-only mode the repair goes to the
    // overlay, so later reads agree without the file being rewritten. Otherwise "0" is written, or
    // the key is removed when the default is kNothingStored.
    const QString full = fullKey(section, key);
    const std::optional<QString> fixed =
        defaultValue == kNothingStored ? std::nullopt : std::optional<QString>(QString::number(defaultValue));
    if (m_readOnly)
        m_overlay[full] = fixed;
    else if (fixed)
        m_settings->setValue(full, *fixed);
    else
        m_settings->remove(full);
    return defaultValue;
}

// Only the exact words count once trimmed, in any case; "1", "yes" or an absent key all read the
// default.
bool SettingsStore::readBool(const QString& section, const QString& key, bool defaultValue) const {
    const QString text = readString(section, key, QString()).trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    return defaultValue;
}

bool SettingsStore::contains(const QString& section, const QString& key) const {
    // A removal held in the overlay hides a key the file still has, and a value there shows a key
    // the file lacks.
    if (const auto it = m_overlay.find(fullKey(section, key)); it != m_overlay.end()) return it->second.has_value();
    return m_settings->contains(fullKey(section, key));
}

void SettingsStore::writeString(const QString& section, const QString& key, const QString& value) {
    // A read-only write stays in the overlay, where readString and keys() see it for the rest of
    // this store's life.
    if (m_readOnly) {
        m_overlay[fullKey(section, key)] = value;
        return;
    }
    m_settings->setValue(fullKey(section, key), value);
}

void SettingsStore::writeInt(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void SettingsStore::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void SettingsStore::remove(const QString& section, const QString& key) {
    // In read-only mode the key is marked as removed in the overlay rather than erased from the
    // file.
    if (m_readOnly)
        m_overlay[fullKey(section, key)] = std::nullopt;
    else
        m_settings->remove(fullKey(section, key));
}

// Starts from the file's keys and applies the overlay in map order: a value adds its key once, and
// a removal drops it. File keys {A, B} with A removed and C set give {B, C}.
QStringList SettingsStore::keys(const QString& section) const {
    // beginGroup changes QSettings' current group, so it must stay paired with endGroup around
    // childKeys.
    m_settings->beginGroup(section);
    QStringList k = m_settings->childKeys();
    m_settings->endGroup();
    const QString prefix = section + QLatin1Char('/');
    for (const auto& [full, value] : m_overlay) {
        if (!full.startsWith(prefix)) continue;
        const QString key = full.mid(prefix.size());
        if (value && !k.contains(key)) k << key;
        if (!value) k.removeAll(key);
    }
    return k;
}

bool SettingsStore::sync() {
    // A read-only store reports success without touching the file.
    if (m_readOnly) return true;
    m_settings->sync();
    // status() turns an access or format error into false.
    return m_settings->status() == QSettings::NoError;
}

QString SettingsStore::fileName() const { return m_settings->fileName(); }

QString SettingsStore::commandFilePath(const QString& programFolder) const {
    return readString(kCommandFileSection, kPathKey, programFolder);
}
void SettingsStore::setCommandFilePath(const QString& path) { writeString(kCommandFileSection, kPathKey, path); }

// Twips: a window may sit left of or above the main screen.
int SettingsStore::windowLeft() const { return readIntIn(kMetricsSection, kLeftKey, kNoCorner, -kMaxTwips, kMaxTwips); }
// A corner outside ±kMaxTwips reads as -1, so the window centres itself; a width or height below 1
// falls back to the default size.
int SettingsStore::windowTop() const { return readIntIn(kMetricsSection, kTopKey, kNoCorner, -kMaxTwips, kMaxTwips); }
int SettingsStore::windowWidth() const { return readIntIn(kMetricsSection, kWidthKey, kDefaultWidth, 1, kMaxTwips); }
int SettingsStore::windowHeight() const { return readIntIn(kMetricsSection, kHeightKey, kDefaultHeight, 1, kMaxTwips); }
bool SettingsStore::windowMaximised() const { return readBool(kMetricsSection, kMaxKey, false); }
void SettingsStore::setWindowLeft(int twips) { writeInt(kMetricsSection, kLeftKey, twips); }
void SettingsStore::setWindowTop(int twips) { writeInt(kMetricsSection, kTopKey, twips); }
void SettingsStore::setWindowWidth(int twips) { writeInt(kMetricsSection, kWidthKey, twips); }
void SettingsStore::setWindowHeight(int twips) { writeInt(kMetricsSection, kHeightKey, twips); }
void SettingsStore::setWindowMaximised(bool maximised) { writeBool(kMetricsSection, kMaxKey, maximised); }

bool SettingsStore::rxHex() const { return readBool(kMiscSection, kRxHexKey, false); }
bool SettingsStore::txHex() const { return readBool(kMiscSection, kTxHexKey, false); }
// Only modes 0 to 4 pass; any other stored number reads as 0 and is written back as 0.
int SettingsStore::functionModeNumber() const { return readIntIn(kMiscSection, kModeKey, 0, 0, 4); }
void SettingsStore::setRxHex(bool hex) { writeBool(kMiscSection, kRxHexKey, hex); }
void SettingsStore::setTxHex(bool hex) { writeBool(kMiscSection, kTxHexKey, hex); }
void SettingsStore::setFunctionModeNumber(int mode) { writeInt(kMiscSection, kModeKey, mode); }

QString SettingsStore::recentFile(int n) const {
    return readString(kRecentSection, Numbered(QStringLiteral("RecentFile"), n), QString());
}
void SettingsStore::setRecentFile(int n, const QString& path) {
    writeString(kRecentSection, Numbered(QStringLiteral("RecentFile"), n), path);
}

QString SettingsStore::bitmapPath(const QString& programFolder) const {
    return readString(kBitmapSection, kPathKey, programFolder);
}
void SettingsStore::setBitmapPath(const QString& path) { writeString(kBitmapSection, kPathKey, path); }
QString SettingsStore::includePath(const QString& programFolder) const {
    return readString(kIncludeSection, kPathKey, programFolder);
}
void SettingsStore::setIncludePath(const QString& path) { writeString(kIncludeSection, kPathKey, path); }

// Modes other than Terminal, Snippet and Program get no section: sendPath then returns the program
// folder, and setSendPath stores nothing.
QString SettingsStore::sendPathSection(FunctionMode mode) {
    switch (mode) {
    case FunctionMode::Terminal: return QStringLiteral("SENDpathterm");
    case FunctionMode::Snippet: return QStringLiteral("SENDpathsnip");
    case FunctionMode::Program: return QStringLiteral("SENDpathfile");
    default: return {};
    }
}
QString SettingsStore::sendPath(FunctionMode mode, const QString& programFolder) const {
    const QString section = sendPathSection(mode);
    return section.isEmpty() ? programFolder : readString(section, kPathKey, programFolder);
}
void SettingsStore::setSendPath(FunctionMode mode, const QString& path) {
    const QString section = sendPathSection(mode);
    if (!section.isEmpty()) writeString(section, kPathKey, path);
}

QString SettingsStore::snippetPath(const QString& programFolder) const {
    return readString(kSnippetSection, kPathKey, programFolder);
}
void SettingsStore::setSnippetPath(const QString& path) { writeString(kSnippetSection, kPathKey, path); }

// A gap below 1 ms would cut every byte into its own chunk; a hand-edited
// nonsense value falls back to the default.
int SettingsStore::captureIdleGapMs() const { return readIntIn(kCaptureSection, kIdleGapKey, 5, 1, 60000); }
void SettingsStore::setCaptureIdleGapMs(int ms) { writeInt(kCaptureSection, kIdleGapKey, ms); }
QString SettingsStore::resultsFile() const { return readString(kResultsSection, kFileKey, QString()); }
void SettingsStore::setResultsFile(const QString& path) { writeString(kResultsSection, kFileKey, path); }
QString SettingsStore::passLabel() const {
    // No setter here writes either label, so they come only from the file or from these defaults.
    return readString(kResultsSection, QStringLiteral("passlabel"), QStringLiteral("PASS"));
}
QString SettingsStore::failLabel() const {
    return readString(kResultsSection, QStringLiteral("faillabel"), QStringLiteral("FAIL"));
}
QString SettingsStore::captureFile() const { return readString(kCaptureSection, kFileKey, QString()); }
void SettingsStore::setCaptureFile(const QString& path) { writeString(kCaptureSection, kFileKey, path); }

QString SettingsStore::linkWebsite(const QString& fallback) const {
    return readString(kLinksSection, kWebsiteKey, fallback);
}
QString SettingsStore::linkEmail(const QString& fallback) const {
    return readString(kLinksSection, kEmailKey, fallback);
}

int SettingsStore::sectionPort(int section) const {
    const QString key = SectionPortKey(section);
    // -1 is Off; a port number is a COM number, 1 to 255 (one without a
    // table entry turns the Section off when the ports are set up).
    return key.isEmpty() ? kDefaultSectionPort : readIntIn(kPortsSection, key, kDefaultSectionPort, 1, 255, {-1});
}
void SettingsStore::setSectionPort(int section, int port) {
    const QString key = SectionPortKey(section);
    if (!key.isEmpty()) writeInt(kPortsSection, key, port);
}
// With kNothingStored as the default, an absent key gives nothing, and an out-of-range one is
// removed (or overlaid as removed) before giving nothing too.
std::optional<int> SettingsStore::portBaudChoice(int port) const {
    const int choice = readIntIn(kPortsSection, Numbered("portbaud", port), kNothingStored, kViaTamrixChoice,
                                 kSettingsChoiceCount - 1);
    if (choice == kNothingStored) return std::nullopt;
    return choice;
}
void SettingsStore::setPortBaudChoice(int port, int choice) {
    writeInt(kPortsSection, Numbered("portbaud", port), choice);
}
int SettingsStore::portDelayChoice(int port) const {
    // -1 is stored by older files and acts as "0ms".
    return readIntIn(kPortsSection, Numbered("portdelay", port), kDefaultDelayChoice, -1, kDelayChoiceCount - 1);
}
void SettingsStore::setPortDelayChoice(int port, int choice) {
    writeInt(kPortsSection, Numbered("portdelay", port), choice);
}
void SettingsStore::writePortTypes() {
    // Writes the four keys in Section order, overwriting whatever type each held.
    for (const char* key : kPortTypeKeys) writeString(kPortsSection, QString::fromLatin1(key), QStringLiteral("0"));
}
QString SettingsStore::extraPorts() const { return readString(kPortsSection, kExtraPortsKey, QString()); }
void SettingsStore::setExtraPorts(const QString& joined) { writeString(kPortsSection, kExtraPortsKey, joined); }

QString SettingsStore::portIdentity(int port) const {
    return readString(kPortNumbersSection, Numbered(QStringLiteral("port"), port), QString());
}
void SettingsStore::setPortIdentity(int port, const QString& identity) {
    writeString(kPortNumbersSection, Numbered(QStringLiteral("port"), port), identity);
}
qint64 SettingsStore::portLastSeen(int port) const {
    // Empty or non-numeric text converts to 0, so a port never seen reads as 0.
    return readString(kPortLastSeenSection, Numbered(QStringLiteral("port"), port), QString()).toLongLong();
}
void SettingsStore::setPortLastSeen(int port, qint64 when) {
    // Stored as decimal text rather than through writeInt, since a qint64 time may not fit in int.
    writeString(kPortLastSeenSection, Numbered(QStringLiteral("port"), port), QString::number(when));
}

}  // namespace kv3
