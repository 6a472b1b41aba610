#pragma once

#include <QString>
#include <QUrl>

namespace kv3 {

class SettingsStore;

/// The addresses behind Help, "Ostrana Website" and "Contact Us", from the
/// settings section "Links" (keys "Website" and "Email").
struct Links {
    QString website;
    QString email;

    /// A new mail to the support address with the subject Kelvora3 Comments.
    QUrl contactUrl() const;
    QUrl websiteUrl() const { return QUrl(website); }
    /// The maker's page on the USB I/O controller (Port Setup's "Help").
    QUrl usbInfoUrl() const { return QUrl(website).resolved(QUrl(QStringLiteral("usb-io/"))); }
};

inline constexpr const char* kDefaultWebsite = "https://www.ostrana.example/";
inline constexpr const char* kDefaultEmail = "support@ostrana.example";

Links ReadLinks(const SettingsStore& settings);

/// The user guide installed beside the program: next to the executable, or
/// in ../share/doc/kelvora3 from it. Empty when neither exists.
QString UserGuidePath(const QString& programFolder);

/// What Help says when the guide did not open: that it is missing (`guide`
/// empty), or that no program opens HTML pages, and where the guide is.
QString HelpFailureText(const QString& guide);

}  // namespace kv3
