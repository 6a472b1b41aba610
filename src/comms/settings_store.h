#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <set>

namespace kv3 {

enum class FunctionMode : int;

/// The per-user settings store: an INI file under the application "Kelvora3",
/// string values in sections and keys, booleans as "True"/"False", numbers as
/// decimal text. Every read names its default, so a missing or malformed value
/// never stops the program.
///
/// The typed accessors below are the only place that spells a section or a
/// key; the raw reads and writes stay for the store's own tests and tools.
/// Paths whose default is the program's folder take that folder as the
/// fallback, since only the caller knows it.
class SettingsStore {
public:
    /// The user's own store (~/.config/Kelvora3/Kelvora3.ini, honouring
    /// XDG_CONFIG_HOME).
    SettingsStore();
    /// A store in an explicit INI file; tests use a temporary one.
    explicit SettingsStore(const QString& iniFilePath);
    ~SettingsStore();
    SettingsStore(const SettingsStore&) = delete;
    SettingsStore& operator=(const SettingsStore&) = delete;

    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;
    /// The leading decimal integer of the stored text; the default when absent
    /// or not a number.
    int readInt(const QString& section, const QString& key, int defaultValue) const;
    /// "True" is true, "False" is false (case-insensitive); anything else gives
    /// the default.
    bool readBool(const QString& section, const QString& key, bool defaultValue) const;
    /// readInt for a number with a range: a stored value that is not a
    /// number or lies outside [min, max] (and is not one of `alsoValid`)
    /// reads as the default, is written back as the default (removed when
    /// the default is "nothing stored") and is reported once.
    int readIntIn(const QString& section, const QString& key, int defaultValue, int min, int max,
                  std::initializer_list<int> alsoValid = {}) const;
    bool contains(const QString& section, const QString& key) const;
    /// A store that is only read (a command that only reports): writes
    /// stay in memory for this run and the file is never rewritten.
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInt(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void remove(const QString& section, const QString& key);
    /// Every key of a section. QSettings returns INI keys sorted, not in
    /// creation order; callers that need an order keep it in the keys' names.
    QStringList keys(const QString& section) const;

    // The command file last read or saved ("KV3path").
    QString commandFilePath(const QString& programFolder) const;
    void setCommandFilePath(const QString& path);

    // The window's outer frame in twips, and whether it was maximised ("MainMetrics").
    int windowLeft() const;
    int windowTop() const;
    int windowWidth() const;
    int windowHeight() const;
    bool windowMaximised() const;
    void setWindowLeft(int twips);
    void setWindowTop(int twips);
    void setWindowWidth(int twips);
    void setWindowHeight(int twips);
    void setWindowMaximised(bool maximised);

    // "Misc": the monitors' HEX choice and the mode shown, as stored (the
    // caller checks the mode's range).
    bool rxHex() const;
    bool txHex() const;
    int functionModeNumber() const;
    void setRxHex(bool hex);
    void setTxHex(bool hex);
    void setFunctionModeNumber(int mode);

    /// "Recent Files": n from 1 (the newest) to 8; empty when none.
    QString recentFile(int n) const;
    void setRecentFile(int n, const QString& path);

    // The file pickers' folders for device commands ("BMPpath") and
    // pseudo-commands ("INCpath").
    QString bitmapPath(const QString& programFolder) const;
    void setBitmapPath(const QString& path);
    QString includePath(const QString& programFolder) const;
    void setIncludePath(const QString& path);

    /// The section of a mode's last sent file; empty for modes that send none.
    static QString sendPathSection(FunctionMode mode);
    QString sendPath(FunctionMode mode, const QString& programFolder) const;
    void setSendPath(FunctionMode mode, const QString& path);

    // The snippet file last opened ("SNIPPETpath").
    QString snippetPath(const QString& programFolder) const;
    void setSnippetPath(const QString& path);

    // "Capture": the idle gap that ends a chunk, in milliseconds (5), and the
    // last capture file (empty: none yet).
    int captureIdleGapMs() const;
    void setCaptureIdleGapMs(int ms);
    QString captureFile() const;
    void setCaptureFile(const QString& path);

    // "Results": a CSV file each window run's verdict is appended to (empty:
    // none), and the labels whose lines decide a verdict ("PASS", "FAIL").
    QString resultsFile() const;
    void setResultsFile(const QString& path);
    QString passLabel() const;
    QString failLabel() const;

    // "Links": the web site and mail address behind the Help menu.
    QString linkWebsite(const QString& fallback) const;
    QString linkEmail(const QString& fallback) const;

    // "ports": the port of each Section (0 Runlist, 1 Terminal, 2 Snippet,
    // 3 Program; -1 is Off), each port number's settings and delay choice.
    int sectionPort(int section) const;
    void setSectionPort(int section, int port);
    /// Nothing when the port has no readable "portbaud" key.
    std::optional<int> portBaudChoice(int port) const;
    void setPortBaudChoice(int port, int choice);
    int portDelayChoice(int port) const;
    void setPortDelayChoice(int port, int choice);
    /// The four port-type keys, always written as "0".
    void writePortTypes();
    /// Ports added by hand: a list joined with ':'.
    QString extraPorts() const;
    void setExtraPorts(const QString& joined);

    // The device each port number was given to ("portnumbers") and when it
    // was last seen, in seconds since the epoch ("portlastseen").
    QString portIdentity(int port) const;
    void setPortIdentity(int port, const QString& identity);
    qint64 portLastSeen(int port) const;
    void setPortLastSeen(int port, qint64 when);

    /// Writes pending changes to disk; true when the file was written.
    bool sync();
    QString fileName() const;

private:
    QString fullKey(const QString& section, const QString& key) const;
    std::unique_ptr<QSettings> m_settings;
    bool m_readOnly = false;
    // What a read-only store was given: a value, or nothing for a removal.
    mutable std::map<QString, std::optional<QString>> m_overlay;
    mutable std::set<QString> m_reported;
};

}  // namespace kv3
