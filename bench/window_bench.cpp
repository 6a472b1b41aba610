// The window with a 50,000-line command file: opening it until the window is
// usable, and single edits on it (insert, delete, enable, a label rename that
// changes which jumps are valid), each with the views brought up to date.
// Validation of the whole list is measured at three lengths to show it stays
// linear.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QUndoStack>

#include <memory>

#include "comms/settings_store.h"
#include "engine/validation.h"
#include "ui/common/user_prompts.h"
#include "ui/runlist/run_list_frame.h"
#include "ui/runlist/run_list_view.h"
#include "ui/window/app_services.h"
#include "ui/window/file_commands.h"
#include "ui/window/main_window.h"

namespace {

/// The demo's library and its run list repeated up to `lines` lines. Each
/// copy gets labels of its own (P12, I12, E12 for copy 12), so renaming one
/// label changes the validity of exactly the jumps of its copy.
QByteArray LargeFile(int lines) {
    QFile demo(QStringLiteral(KV3_SOURCE_DIR "/examples/demo.kv3"));
    demo.open(QIODevice::ReadOnly);
    const QByteArray bytes = demo.readAll();
    const qsizetype split = bytes.indexOf("\r\n?\r\n") + 5;
    QByteArray out = bytes.left(split);
    const QList<QByteArray> runLines = bytes.mid(split, bytes.indexOf("\r\nEnd") - split).split('\n');
    static const QRegularExpression names(QStringLiteral("(^|,)(LOOP|ICONS|END)(?=,|\\r|$)"));
    for (int n = 0, copy = 0; n < lines; ++copy) {
        for (const QByteArray& raw : runLines) {
            if (n == lines) break;
            QString line = QString::fromLatin1(raw);
            line.replace(names, QStringLiteral("\\1\\2%1").arg(copy));
            line.replace(QStringLiteral("LOOP%1").arg(copy), QStringLiteral("P%1").arg(copy));
            line.replace(QStringLiteral("ICONS%1").arg(copy), QStringLiteral("I%1").arg(copy));
            line.replace(QStringLiteral("END%1").arg(copy), QStringLiteral("E%1").arg(copy));
            out += line.trimmed().toLatin1() + "\r\n";
            ++n;
        }
    }
    out += "End\r\n";
    return out;
}

/// A window as main() builds it, over a scratch settings file.
struct Window {
    explicit Window(int lines) {
        file = dir.filePath(QStringLiteral("large.kv3"));
        QFile f(file);
        f.open(QIODevice::WriteOnly);
        f.write(LargeFile(lines));
        f.close();
        QFile::copy(QStringLiteral(KV3_SOURCE_DIR "/examples/demo_logo.bmp"),
                    dir.filePath(QStringLiteral("demo_logo.bmp")));
        settings = std::make_unique<kv3::SettingsStore>(dir.filePath(QStringLiteral("settings.ini")));
        services = std::make_unique<kv3::AppServices>(*settings, prompts, dir.path());
        window = std::make_unique<kv3::MainWindow>(*services);
        window->startUp(QString());
    }
    bool open() {
        const bool ok = window->shell()->openCommandFile(file);
        QCoreApplication::processEvents();
        return ok;
    }
    kv3::DocumentEditor& editor() { return services->editor; }

    /// Answers nothing: a benchmark asks no questions.
    struct SilentPrompts : kv3::UserPrompts {
        void message(QWidget*, const QString&, const QString&) override {}
        Answer question(QWidget*, const QString&, const QString&) override { return Answer::No; }
        QString openFile(QWidget*, const kv3::FileDialogRequest&) override { return {}; }
        QString saveFile(QWidget*, const kv3::FileDialogRequest&) override { return {}; }
        bool openUrl(const QUrl&) override { return false; }
        QString askText(QWidget*, const QString&, const QString&, const QString&) override { return {}; }
    } prompts;
    QTemporaryDir dir;
    QString file;
    std::unique_ptr<kv3::SettingsStore> settings;
    std::unique_ptr<kv3::AppServices> services;
    std::unique_ptr<kv3::MainWindow> window;
};

Window& Large() {
    static Window w(50000);
    static const bool opened = w.open();
    (void)opened;
    return w;
}

/// Opening the file until the window shows it: read, validate, views, layout.
void BM_Open50000Lines(benchmark::State& state) {
    Window w(50000);
    for (auto _ : state) {
        if (!w.open()) state.SkipWithError("the file did not open");
    }
    state.counters["lines"] = static_cast<double>(w.editor().lineCount());
}
BENCHMARK(BM_Open50000Lines)->Unit(benchmark::kMillisecond)->Iterations(3);

/// One edit through the edit layer with the run list view brought up to date.
template <typename Edit>
void TimeEdit(benchmark::State& state, Edit edit) {
    Window& w = Large();
    w.window->runListFrame()->view()->selectRow(25000);
    QCoreApplication::processEvents();
    for (auto _ : state) {
        edit(w.editor());
        QCoreApplication::processEvents();
        state.PauseTiming();
        w.editor().undoStack().undo();
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}

void BM_InsertLine(benchmark::State& state) {
    TimeEdit(state, [](kv3::DocumentEditor& e) { e.insertLines(25000, {e.newLine(e.doc().findCommand(14))}); });
}
BENCHMARK(BM_InsertLine)->Unit(benchmark::kMillisecond);

void BM_DeleteLine(benchmark::State& state) {
    TimeEdit(state, [](kv3::DocumentEditor& e) { e.removeLines(25000, 25000); });
}
BENCHMARK(BM_DeleteLine)->Unit(benchmark::kMillisecond);

void BM_DisableLine(benchmark::State& state) {
    TimeEdit(state, [](kv3::DocumentEditor& e) { e.setEnabled(25000, 25000, false); });
}
BENCHMARK(BM_DisableLine)->Unit(benchmark::kMillisecond);

/// Renames the label of copy 1000's loop: its conditional jump becomes
/// invalid (and valid again on undo).
void BM_RenameLabelChangingJumps(benchmark::State& state) {
    Window& w = Large();
    int labelled = -1;
    const auto& list = w.editor().doc().runList;
    for (std::size_t i = 0; i < list.size() && labelled < 0; ++i)
        if (list[i].label == "P1000") labelled = static_cast<int>(i);
    if (labelled < 0) return state.SkipWithError("no line labelled P1000");
    const auto jumps = w.editor().labels().jumpsNaming("P1000");
    if (jumps.empty()) return state.SkipWithError("no jump names P1000");
    TimeEdit(state, [labelled](kv3::DocumentEditor& e) { e.setLabel(labelled, "Q1000"); });
    w.editor().setLabel(labelled, "Q1000");
    if (list[static_cast<std::size_t>(jumps.front())].params[0].valid) state.SkipWithError("the jump stayed valid");
    w.editor().undoStack().undo();
    state.counters["jumps"] = static_cast<double>(jumps.size());
}
BENCHMARK(BM_RenameLabelChangingJumps)->Unit(benchmark::kMillisecond);

/// ValidateAll at three lengths: the time per line stays flat.
void BM_ValidateAll(benchmark::State& state) {
    static Window w(50000);
    static const bool opened = w.open();
    (void)opened;
    kv3::Session s;
    s.doc = w.services->session.doc;
    s.doc.runList.resize(static_cast<std::size_t>(state.range(0)));
    for (auto _ : state) kv3::ValidateAll(s.doc, s);
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ValidateAll)->Arg(12500)->Arg(25000)->Arg(50000)->Unit(benchmark::kMillisecond)->Complexity(benchmark::oN);

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
