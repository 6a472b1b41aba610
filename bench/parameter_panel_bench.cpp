// The parameter panel: building it for a large line, and walking a long run
// list with the arrow key, which rebuilds it on every step.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTemporaryDir>

#include <memory>
#include <string>

#include "comms/settings_store.h"
#include "document/command_file.h"
#include "ui/common/user_prompts.h"
#include "ui/parameters/parameter_panel.h"
#include "ui/runlist/run_list_frame.h"
#include "ui/runlist/run_list_view.h"
#include "ui/window/app_services.h"
#include "ui/window/main_window.h"

namespace {

using namespace kv3;

// No dialog may open during a measurement.
class SilentPrompts : public UserPrompts {
public:
    // Each override answers at once with nothing, an empty string, No or false, so nothing a build
    // or a walk does can stop the measurement on a dialog.
    void message(QWidget*, const QString&, const QString&) override {}
    Answer question(QWidget*, const QString&, const QString&) override { return Answer::No; }
    QString openFile(QWidget*, const FileDialogRequest&) override { return {}; }
    QString saveFile(QWidget*, const FileDialogRequest&) override { return {}; }
    bool openUrl(const QUrl&) override { return false; }
    QString askText(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
};

// Twelve parameters of every kind with a 32 x 32 bitmap, and two small commands.
const char* const kDefinitions =
    "!DD,FFE0C0\r\n!TB,C0FFC0\r\n!NB,C0E0FF\r\n!GB,FFC0E0\r\n!FP,E0FFFF\r\n!MB,C0FFFF\r\n"
    "*20,Everything,100,2000,!20#1#2#3#4#5#6#7#8#9#A#B#C\r\n"
    "#1,DD,Mode,3,Off,0,On,1,Blink,2,1\r\n"
    "#2,TB,Text,20,!,#,Hello\r\n"
    "#3,NB,Level,0,255,7\r\n"
    "#4,NBLH,X position,0,65535,300\r\n"
    "#5,NBHL,Y position,0,65535,400\r\n"
    "#6,FP,Picture file,Choose a file,.bmp\r\n"
    "#7,MB,Lines,3,!,#,one\r\n"
    "#8,GB,Icon,32,32,H,0\r\n"
    "#9,NB,Repeat,0,255,1\r\n"
    "#A,NB,Step,0,255,2\r\n"
    "#B,DD,Wrap,2,No,0,Yes,1,0\r\n"
    "#C,TB,Suffix,20,!,#,x\r\n"
    "'A line with everything.\r\n"
    "*21,Level,0,0,!21#1\r\n#1,NB,Level,0,255,7\r\n"
    "*22,Icon,0,0,!22#1\r\n#1,GB,Icon,16,16,H,0\r\n"
    "?\r\n";

// A command file of `lines` run lines cycling through the three commands.
std::string WriteCommandFileOf(const QTemporaryDir& dir, int lines) {
    // The definitions get an "End" line so they parse on their own; the run lines are added
    // afterwards, in memory.
    Document doc;
    ReadCommandBytes(std::string(kDefinitions) + "End\r\n", "defs.kv3", doc);
    for (int i = 0; i < lines; ++i) {
        // Cycles library entries 0, 1 and 2, so the definitions must yield at least three
        // commands; for 5 lines the commands are 0, 1, 2, 0, 1.
        const int command = i % 3;
        doc.runList.push_back(MakeRunLine(doc.library[static_cast<std::size_t>(command)], command));
    }
    // The file goes into the caller's temporary directory, so it exists only while that
    // directory's owner lives.
    const std::string path = dir.filePath(QStringLiteral("walk.kv3")).toStdString();
    WriteCommandFile(path, doc);
    return path;
}

// Member order matters: dir is built first because settings and services take their paths from it,
// and destruction runs in reverse, so services goes before the settings and prompts it refers to.
struct Services {
    QTemporaryDir dir;
    SettingsStore settings{dir.filePath(QStringLiteral("settings.ini"))};
    SilentPrompts prompts;
    AppServices services{settings, prompts, dir.path()};
};

// What the event loop does after a build: lay out, and delete the removed rows.
void SettleEvents() {
    QCoreApplication::processEvents();
    // Objects scheduled with deleteLater are not deleted by a processEvents call made outside a
    // running event loop, so deferred deletes are sent explicitly; without this the rows removed
    // by each rebuild would pile up across iterations.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void BM_BuildPanelTwelveParametersWith32x32Bitmap(benchmark::State& state) {
    Services s;
    Document doc;
    // The definitions plus one run line of command 20, the line whose twelve parameters the panel
    // shows.
    ReadCommandBytes(std::string(kDefinitions) + "20,Everything,1\r\nEnd\r\n", "one.kv3", doc);
    s.services.editor.replaceDocument(std::move(doc));
    ParameterPanel panel(s.services);
    panel.resize(300, 2000);  // tall enough for every row to be built
    panel.show();
    // One untimed build, so the row count can be checked before anything is measured.
    panel.buildParameterPanel(0);
    if (panel.currentLayout().rows.size() != 12) state.SkipWithError("not every row was built");
    for (auto _ : state) {
        // Each timed iteration covers the rebuild and the layout and deletions it leaves behind.
        panel.buildParameterPanel(0);
        SettleEvents();
    }
}
BENCHMARK(BM_BuildPanelTwelveParametersWith32x32Bitmap)->Unit(benchmark::kMillisecond);

void BM_WalkRunListWithArrowKey(benchmark::State& state) {
    Services s;
    const std::string path = WriteCommandFileOf(s.dir, 50000);
    MainWindow window(s.services);
    // Loads the 50,000-line file; the processEvents below lets the load and first layout finish
    // before the size check.
    window.startUp(QString::fromStdString(path));
    window.resize(1280, 1000);
    RunListView* view = window.runListFrame()->view();
    // Keyboard focus on the view, so the key events reach it as a user's arrow key would.
    view->setFocus();
    QCoreApplication::processEvents();
    if (s.services.session.doc.runList.size() != 50000) state.SkipWithError("the run list did not load");
    for (auto _ : state) {
        // Press and release are delivered synchronously; the following processEvents runs whatever
        // the selection change queued, so the panel rebuild falls inside the timed step.
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(view, &down);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier);
        QApplication::sendEvent(view, &up);
        QCoreApplication::processEvents();
        // Past the end, start again at the top.
        if (window.currentLine() + 1 >= 50000) {
            // Jumping back to row 0 is untimed, so only one-line steps are measured: once the
            // current line reaches 49999, the next iteration starts from the top.
            state.PauseTiming();
            view->selectRow(0);
            QCoreApplication::processEvents();
            state.ResumeTiming();
        }
    }
    // After the loop, the panel must show the line the window has selected; otherwise the run is
    // reported as an error.
    if (window.parametersFrame()->line() != window.currentLine()) state.SkipWithError("the panel did not follow");
}
BENCHMARK(BM_WalkRunListWithArrowKey)->Unit(benchmark::kMillisecond)->MinTime(3.0);

}  // namespace

int main(int argc, char** argv) {
    // The offscreen platform lets the widgets run without a display, but a platform the caller
    // already chose is kept.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // The application object comes first, since widgets cannot be built without it;
    // benchmark::Initialize then takes its own flags, and any argument left over ends the program
    // with 1.
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
