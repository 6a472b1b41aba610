#pragma once
// The comms state of the window for widget tests: a settings file, a port
// catalogue that sees only the socat lines it is given, a transport and host,
// and scripted prompts.

#include <QTemporaryDir>
#include <QtTest>

#include <array>

#include "../comms/pty_pair.h"
#include "comms/port_catalogue.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "comms/settings_store.h"
#include "scripted_prompts.h"

namespace kv3::test {

struct CommsBench {
    QTemporaryDir dir;
    SettingsStore store{dir.filePath(QStringLiteral("kelvora3.ini"))};
    PortCatalogue catalogue{&store, dir.filePath(QStringLiteral("sys")), dir.filePath(QStringLiteral("dev"))};
    Session session;
    SerialTransport transport{session};
    QtHost host{transport};
    ScriptedPrompts prompts;

    /// Ports 1, 2, ... are the lines' near ends, in order; `sections` assigns them.
    void start(const QStringList& lines, std::array<std::int16_t, 4> sections) {
        catalogue.setExtraPorts(lines);
        transport.OpenPortsAtStartup(catalogue.candidates(), {});
        transport.SectionPort = sections;
        transport.ConfigureSectionPorts();
    }
    /// A file in the bench's folder with these bytes.
    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) qFatal("cannot write a test file");
        f.write(bytes);
        return path;
    }
};

}  // namespace kv3::test
