#include "comms/settings_store.h"

namespace kv3 {

SettingsStore::SettingsStore()
    : m_settings(std::make_unique<QSettings>(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Kelvora3"),
                                             QStringLiteral("Kelvora3"))) {}

SettingsStore::SettingsStore(const QString& iniFilePath)
    : m_settings(std::make_unique<QSettings>(iniFilePath, QSettings::IniFormat)) {}

SettingsStore::~SettingsStore() = default;

QString SettingsStore::fullKey(const QString& section, const QString& key) const {
    return section + QLatin1Char('/') + key;
}

QString SettingsStore::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    const QVariant v = m_settings->value(fullKey(section, key));
    if (!v.isValid()) return defaultValue;
    // A value holding a comma comes back from INI as a list; the store only
    // knows texts, so join it again.
    if (v.typeId() == QMetaType::QStringList) return v.toStringList().join(QLatin1Char(','));
    return v.toString();
}

int SettingsStore::readInt(const QString& section, const QString& key, int defaultValue) const {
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

bool SettingsStore::readBool(const QString& section, const QString& key, bool defaultValue) const {
    const QString text = readString(section, key, QString()).trimmed();
    if (text.compare(QLatin1String("True"), Qt::CaseInsensitive) == 0) return true;
    if (text.compare(QLatin1String("False"), Qt::CaseInsensitive) == 0) return false;
    return defaultValue;
}

bool SettingsStore::contains(const QString& section, const QString& key) const {
    return m_settings->contains(fullKey(section, key));
}

void SettingsStore::writeString(const QString& section, const QString& key, const QString& value) {
    m_settings->setValue(fullKey(section, key), value);
}

void SettingsStore::writeInt(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void SettingsStore::writeBool(const QString& section, const QString& key, bool value) {
    writeString(section, key, value ? QStringLiteral("True") : QStringLiteral("False"));
}

void SettingsStore::remove(const QString& section, const QString& key) { m_settings->remove(fullKey(section, key)); }

QStringList SettingsStore::keys(const QString& section) const {
    m_settings->beginGroup(section);
    const QStringList k = m_settings->childKeys();
    m_settings->endGroup();
    return k;
}

bool SettingsStore::sync() {
    m_settings->sync();
    return m_settings->status() == QSettings::NoError;
}

QString SettingsStore::fileName() const { return m_settings->fileName(); }

}  // namespace kv3
