/*
 * Builds the window's non-widget services in declaration order and hooks the transport to the
 * monitor and to message boxes. On destruction it stops the monitor drain and closes every port.
 */
#include "ui/window/app_services.h"

#include <QCoreApplication>

#include "comms/settings_store.h"
#include "ui/common/user_prompts.h"

namespace kv3 {

AppServices::AppServices(SettingsStore& settingsStore, UserPrompts& userPrompts, QString folder, const QString& sysRoot,
                         const QString& devRoot, SerialLinkFactory linkFactory, LineMode lineMode)
    : settings(settingsStore),
      prompts(userPrompts),
      catalogue(&settingsStore, sysRoot, devRoot),
      transport(session, std::move(linkFactory), lineMode),
      snippets(&settingsStore),
      sendPaths(&settingsStore),
      editor(session.doc, session),
      host(transport, userPrompts),
      monitorTimer(session, monitor, &transport),
      programFolder(folder.isEmpty() ? QCoreApplication::applicationDirPath() : std::move(folder)) {
    transport.setMonitor(&monitor);
    // Transport messages appear as message boxes over the host's dialog parent, while line errors
    // are discarded.
    transport.setMessageSink([this](const std::string& text) {
        prompts.message(host.dialogParent(), QStringLiteral("Kelvora3"), QString::fromStdString(text));
    });
    transport.setLineErrorSink([](const std::string&) {});
}

AppServices::~AppServices() {
    // The drain stops before the ports close, and only then are the members destroyed in reverse
    // order.
    monitorTimer.stop();
    transport.CloseAllPorts();
}

}  // namespace kv3
