#pragma once
// A main window over a scratch settings file and scripted prompts, the way
// main() builds one, for tests that drive it as a user would.

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include "comms/settings_store.h"
#include "scripted_prompts.h"
#include "ui/product/product_frame.h"
#include "ui/product/product_tree_model.h"
#include "ui/product/product_tree_view.h"
#include "ui/runlist/run_list_frame.h"
#include "ui/runlist/run_list_model.h"
#include "ui/runlist/run_list_view.h"
#include "ui/window/app_services.h"
#include "ui/window/main_window.h"

namespace kv3::test {

class WindowFixture {
public:
    explicit WindowFixture(const QString& file = {}) {
        settings = std::make_unique<SettingsStore>(dir.filePath(QStringLiteral("settings.ini")));
        makeWindow(file);
    }
    ~WindowFixture() {
        window.reset();
        services.reset();
    }

    /// A new window over the same settings (a restart of the program).
    void restart(const QString& file = {}) {
        window.reset();
        services.reset();
        makeWindow(file);
    }

    QString demoPath() const { return QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"); }
    /// A copy of the demo in the scratch folder (tests that save write there).
    QString demoCopy(const QString& name = QStringLiteral("demo.kv3")) const {
        const QString target = dir.filePath(name);
        QFile::remove(target);
        QFile::copy(demoPath(), target);
        QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        return target;
    }

    /// The window active again, as the window system makes it after a dialog closes.
    void reactivate() {
        window->activateWindow();
        if (!QTest::qWaitForWindowActive(window.get())) qWarning("the window did not become active");
    }

    /// Writes a command file into the scratch folder; its path.
    QString writeFile(const QString& name, const QByteArray& bytes) const {
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }

    /// Puts the Runlist Section on a serial device; false when it cannot be opened.
    bool useRunlistPort(const QString& device) {
        QString error;
        if (services->transport.AddPort(16, device, 0, 0, &error) < 0) {
            qWarning("%s", qPrintable(error));
            return false;
        }
        services->transport.SectionPort[0] = 16;
        return true;
    }

    RunListView* view() const { return window->runListFrame()->view(); }
    RunListFrame* list() const { return window->runListFrame(); }
    ProductTreeView* tree() const { return window->productFrame()->tree(); }
    DocumentEditor& editor() const { return services->editor; }
    Document& doc() const { return services->session.doc; }

    /// The centre of a cell of the run list, in viewport coordinates.
    QPoint cell(int row, int column) const { return view()->visualRect(view()->model()->index(row, column)).center(); }
    QPoint treeRow(int row) const {
        tree()->doItemsLayout();  // a rebuilt tree lays out its rows on the next pass of the event loop
        return tree()->visualRect(tree()->model()->index(row, 0)).center();
    }

    QTemporaryDir dir;
    std::unique_ptr<SettingsStore> settings;
    ScriptedPrompts prompts;
    /// Stand-ins for the window's own dialogs, for tests that hand them in
    /// (window->setDialogs); the window keeps its real ones otherwise.
    RecordedDialogs dialogs;
    std::unique_ptr<AppServices> services;
    std::unique_ptr<MainWindow> window;
    /// The links of the next start.
    SerialLinkFactory linkFactory = CreateQtSerialLink;
    /// Fake links are driven by the test between rounds of events: Caller.
    LineMode lineMode = LineMode::OwnThread;

private:
    void makeWindow(const QString& file) {
        // Empty device folders: a test never opens (or fights over) a real port.
        QDir(dir.path()).mkpath(QStringLiteral("sys"));
        QDir(dir.path()).mkpath(QStringLiteral("dev"));
        services = std::make_unique<AppServices>(*settings, prompts, dir.path(), dir.filePath(QStringLiteral("sys")),
                                                 dir.filePath(QStringLiteral("dev")), linkFactory, lineMode);
        window = std::make_unique<MainWindow>(*services);
        window->startUp(file);
        reactivate();
    }
};

}  // namespace kv3::test
