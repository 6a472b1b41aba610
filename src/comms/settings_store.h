#pragma once

#include <QSettings>
#include <QString>
#include <QStringList>

#include <memory>

namespace kv3 {

/// The per-user settings store: an INI file under the application "Kelvora3",
/// string values in sections and keys, booleans as "True"/"False", numbers as
/// decimal text. Every read names its default, so a missing or malformed value
/// never stops the program.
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
    bool contains(const QString& section, const QString& key) const;

    void writeString(const QString& section, const QString& key, const QString& value);
    void writeInt(const QString& section, const QString& key, int value);
    void writeBool(const QString& section, const QString& key, bool value);
    void remove(const QString& section, const QString& key);
    /// Every key of a section. QSettings returns INI keys sorted, not in
    /// creation order; callers that need an order keep it in the keys' names.
    QStringList keys(const QString& section) const;

    /// Writes pending changes to disk; true when the file was written.
    bool sync();
    QString fileName() const;

private:
    QString fullKey(const QString& section, const QString& key) const;
    std::unique_ptr<QSettings> m_settings;
};

}  // namespace kv3
