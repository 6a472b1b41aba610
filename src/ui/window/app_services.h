#pragma once

#include <QString>

#include "comms/file_send_paths.h"
#include "comms/monitor_history.h"
#include "comms/port_catalogue.h"
#include "comms/qt_host.h"
#include "comms/serial_transport.h"
#include "comms/snippet_set.h"
#include "comms/terminal.h"
#include "engine/session.h"
#include "ui/edit/document_editor.h"
#include "ui/window/gui_host.h"

namespace kv3 {

class SettingsStore;
class UserPrompts;

/// Everything the window holds that is not a widget, created once by main()
/// (or a test) and handed to the main window and every frame by reference.
/// Members are declared in the order they depend on each other.
class AppServices {
public:
    /// `programFolder` is the default of every remembered path (the folder
    /// of the executable when empty). `sysRoot` and `devRoot` are where the
    /// port catalogue looks for serial devices; tests point them at empty
    /// folders so that no real port is opened.
    /// `linkFactory` makes the serial links (tests stand in fakes for what a
    /// pseudo-terminal cannot show, and drive them on their own thread:
    /// `lineMode` Caller).
    AppServices(SettingsStore& settings, UserPrompts& prompts, QString programFolder = {},
                const QString& sysRoot = QStringLiteral("/sys"), const QString& devRoot = QStringLiteral("/dev"),
                SerialLinkFactory linkFactory = CreateQtSerialLink, LineMode lineMode = LineMode::OwnThread);
    ~AppServices();
    AppServices(const AppServices&) = delete;
    AppServices& operator=(const AppServices&) = delete;

    Session session;
    SettingsStore& settings;
    UserPrompts& prompts;
    PortCatalogue catalogue;
    SerialTransport transport;
    MonitorModel monitor;
    SnippetSet snippets;
    SendPaths sendPaths;
    TerminalBuffers buffers;
    DocumentEditor editor;
    GuiHost host;
    /// The 20 ms drain of the receive ring into the receive monitor.
    MonitorTimer monitorTimer;
    /// The program's own folder, the default of the remembered paths.
    QString programFolder;
};

}  // namespace kv3
