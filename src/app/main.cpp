#include <QApplication>
#include <QCommandLineParser>

#include "comms/settings_store.h"
#include "ui/app_services.h"
#include "ui/main_window.h"
#include "ui/user_prompts.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kelvora3"));
    QApplication::setApplicationDisplayName(QStringLiteral("Kelvora3"));
    QApplication::setApplicationVersion(QStringLiteral(KV3_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("kelvora3"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelvora3/kelvora3.svg")));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Drives VFD modules and their controller boards over serial ports."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A command file (.kv3) to open."),
                                 QStringLiteral("[file]"));
    parser.process(app);

    kv3::SettingsStore settings;
    kv3::QtPrompts prompts;
    kv3::AppServices services(settings, prompts);
    kv3::MainWindow window(services);
    const QStringList files = parser.positionalArguments();
    window.startUp(files.isEmpty() ? QString() : files.front());
    return QApplication::exec();
}
