/*
 * Starts the program: a help or version request is answered by a console-only QCoreApplication,
 * while any other start builds the QApplication, parses the command line, joins the settings store
 * and user prompts into the services, and opens the main window with the optional file argument
 * before running the event loop.
 */
#include <QApplication>
#include <QCommandLineParser>

#include <cstring>

#include "comms/settings_store.h"
#include "ui/common/user_prompts.h"
#include "ui/window/app_services.h"
#include "ui/window/main_window.h"
#include "ui/window/screenshot_hook.h"

namespace {

// Called on both start paths so the version output and the windowed program report the same name
// and version.
void Describe() {
    QCoreApplication::setApplicationName(QStringLiteral("Kelvora3"));
    QCoreApplication::setApplicationVersion(QStringLiteral(KV3_VERSION));
}

void AddOptions(QCommandLineParser& parser) {
    parser.setApplicationDescription(
        QStringLiteral("Drives VFD modules and their controller boards over serial ports."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("A command file (.kv3) to open."),
                                 QStringLiteral("[file]"));
}

/// --help and --version answer without a display, as a terminal user expects.
bool AsksOnlyForText(int argc, char* argv[]) {
    for (int i = 1; i < argc; ++i)
        for (const char* flag : {"-h", "--help", "-?", "--help-all", "-v", "--version"})
            if (std::strcmp(argv[i], flag) == 0) return true;
    return false;
}

}  // namespace

int main(int argc, char* argv[]) {
    // The raw argv is scanned before any QApplication is made, because constructing one needs a
    // display.
    if (AsksOnlyForText(argc, argv)) {
        QCoreApplication app(argc, argv);
        Describe();
        QCommandLineParser parser;
        AddOptions(parser);
        parser.process(app);  // prints and exits
        return 0;
    }

    QApplication app(argc, argv);
    Describe();
    // No application display name: Qt would append it to every window title.
    QApplication::setDesktopFileName(QStringLiteral("org.kelvora3.Kelvora3"));
    QApplication::setWindowIcon(QIcon(QStringLiteral(":/kelvora3/kelvora3.svg")));
    QCommandLineParser parser;
    AddOptions(parser);
    // The same options as the text-only path, so an unknown option is reported and ends the run
    // before any window is built.
    parser.process(app);

    kv3::SettingsStore settings;
    kv3::QtPrompts prompts;
    kv3::AppServices services(settings, prompts);
    kv3::MainWindow window(services);
    const QStringList files = parser.positionalArguments();
    // An empty QString is passed when no file is named on the command line.
    window.startUp(files.isEmpty() ? QString() : files.front());
    kv3::ScheduleScreenshot(&window);
    return QApplication::exec();
}
