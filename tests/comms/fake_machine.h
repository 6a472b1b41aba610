/*
 * Builds a throwaway /dev and /sys tree inside a temporary directory for port-listing code to
 * read. add writes an empty node under dev and makes a device directory in sys under either a USB
 * bus path or a platform serial path. It then links class/tty/<name>/device to that directory and,
 * when byId is given, links serial/by-id/<byId> back to the node. remove deletes only the dev
 * node.
 */
#pragma once
// A fake /dev and /sys for the port catalogue: built-in ports, USB adapters
// with their by-id names, added and removed as a test needs.

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QtTest>

namespace kv3::test {

inline void Touch(const QString& path) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

inline void Link(const QString& target, const QString& link) {
    QDir().mkpath(QFileInfo(link).absolutePath());
    // QFile::link will not overwrite an existing file, so the old link is removed first; this is
    // what lets the same name be added twice.
    QFile::remove(link);
    QVERIFY(QFile::link(target, link));
}

struct FakeMachine {
    QTemporaryDir dir;
    QString dev() const { return dir.filePath(QStringLiteral("dev")); }
    QString sys() const { return dir.filePath(QStringLiteral("sys")); }
    QString path(const QString& name) const { return dev() + QLatin1Char('/') + name; }
    void add(const QString& name, bool usb, const QString& byId = {}) {
        Touch(path(name));
        const QString bus = usb ? QStringLiteral("/devices/pci0000:00/0000:00:14.0/usb1/1-2/1-2:1.0/") + name
                                : QStringLiteral("/devices/platform/serial8250/") + name;
        QDir().mkpath(sys() + bus);
        Link(sys() + bus, sys() + QStringLiteral("/class/tty/") + name + QStringLiteral("/device"));
        if (!byId.isEmpty()) Link(path(name), dev() + QStringLiteral("/serial/by-id/") + byId);
    }
    // Only the node goes; the sys entries and any by-id link stay behind, and the by-id link then
    // points at nothing.
    void remove(const QString& name) { QFile::remove(path(name)); }
};

}  // namespace kv3::test
