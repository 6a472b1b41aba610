// A screen reader names each control by what QAccessible reports for it.
// These tests walk every visible control of the main window in each function
// mode, and of each dialog, and fail on any that would be read without a name.

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTableWidget>
#include <QTest>
#include <QTextDocumentFragment>
#include <QTimer>

#include "ui/export/export_controller.h"
#include "ui/functions/functions_frame.h"
#include "ui/parameters/parameter_panel.h"
#include "ui/window/errors_dialog.h"
#include "ui/window/loading_dialog.h"
#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;

namespace {

/// A part of a composite control, named by its owner: a combo box's or spin
/// box's editor, a scroll area's viewport, bars, headers and corner button.
/// Widgets placed in a view's cells are controls of their own.
bool PartOfAnotherControl(const QWidget* w) {
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget())
        if (qobject_cast<const QComboBox*>(p) || qobject_cast<const QAbstractSpinBox*>(p)) return true;
    const QWidget* parent = w->parentWidget();
    if (parent && qobject_cast<const QAbstractScrollArea*>(parent)) return true;
    return qobject_cast<const QScrollBar*>(w) && parent &&
           qobject_cast<const QAbstractScrollArea*>(parent->parentWidget());
}

/// Something a user operates or reads as a control of its own.
bool IsControl(const QWidget* w) {
    return qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QLineEdit*>(w) ||
           qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractSlider*>(w) || w->focusPolicy() != Qt::NoFocus;
}

/// The visible controls under `top` that a screen reader would read without
/// a name, each as "class objectName".
QStringList Unnamed(QWidget* top, int* walked = nullptr) {
    QStringList out;
    if (walked) *walked = 0;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    if (top->isWindow() && top->parentWidget()) all.prepend(top);
    for (QWidget* w : all) {
        if (w->window() != top->window() || !w->isVisible() || !IsControl(w) || PartOfAnotherControl(w)) continue;
        if (walked) ++*walked;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        if (!iface || iface->text(QAccessible::Name).trimmed().isEmpty())
            out << QString::fromLatin1(w->metaObject()->className()) + QLatin1Char(' ') + w->objectName();
    }
    return out;
}

/// The part of the window a control belongs to: a frame of the main window
/// (the children of its central widget), or the whole dialog.
QWidget* GroupOf(QWidget* top, QWidget* w) {
    auto* main = qobject_cast<QMainWindow*>(top);
    if (!main || !main->centralWidget()) return top;
    for (QWidget* p = w; p && p != top; p = p->parentWidget())
        if (p->parentWidget() == main->centralWidget()) return p;
    return top;
}

/// The visible controls that share their name with another control of the
/// same frame or dialog, each as "group: name".
QStringList SharedNames(QWidget* top) {
    QHash<QWidget*, QMultiHash<QString, QWidget*>> names;
    QList<QWidget*> all = top->findChildren<QWidget*>();
    for (QWidget* w : all) {
        if (w->window() != top->window() || !w->isVisible() || !IsControl(w) || PartOfAnotherControl(w)) continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(w);
        const QString name = iface ? iface->text(QAccessible::Name).trimmed() : QString();
        if (!name.isEmpty()) names[GroupOf(top, w)].insert(name, w);
    }
    QStringList out;
    for (auto group = names.cbegin(); group != names.cend(); ++group)
        for (const QString& name : group.value().uniqueKeys())
            if (group.value().count(name) > 1) {
                QString where = group.key()->objectName();
                if (group.key()->accessibleName().size()) where = group.key()->accessibleName();
                out << where + QStringLiteral(": ") + name;
            }
    out.sort();
    return out;
}

/// The visible labels whose shown text a screen reader would not hear (in
/// their name, value or description), each as "objectName: text".
QStringList HiddenLabelTexts(QWidget* top) {
    QStringList out;
    for (QLabel* label : top->findChildren<QLabel*>()) {
        if (label->window() != top->window() || !label->isVisible()) continue;
        QString shown = label->text();
        if (label->textFormat() == Qt::RichText || (label->textFormat() == Qt::AutoText && Qt::mightBeRichText(shown)))
            shown = QTextDocumentFragment::fromHtml(shown).toPlainText();
        shown = shown.remove(QLatin1Char('&')).simplified();
        if (shown.isEmpty()) continue;
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
        QString heard;
        if (iface)
            heard = iface->text(QAccessible::Name) + QLatin1Char('\n') + iface->text(QAccessible::Value) +
                    QLatin1Char('\n') + iface->text(QAccessible::Description);
        heard = heard.remove(QLatin1Char('&')).simplified();
        if (!heard.contains(shown)) out << label->objectName() + QStringLiteral(": ") + shown;
    }
    return out;
}

/// Walks the next modal dialog when it opens, then closes it with `close`.
void WalkNextModal(QStringList* unnamed, QString* title, std::function<void(QDialog*)> close = {}) {
    QTimer::singleShot(0, [=] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        *title = dialog->objectName();
        int walked = 0;
        *unnamed = Unnamed(dialog, &walked);
        // A dialog without a single control would make the walk pointless.
        if (walked == 0) *unnamed << QStringLiteral("(no controls walked)");
        for (const QString& shared : SharedNames(dialog)) *unnamed << QStringLiteral("shared name ") + shared;
        for (const QString& hidden : HiddenLabelTexts(dialog)) *unnamed << QStringLiteral("label not heard ") + hidden;
        if (close)
            close(dialog);
        else
            dialog->reject();
    });
}

QAction* Item(QMenu* menu, const char* name) {
    auto* a = menu->findChild<QAction*>(QString::fromLatin1(name));
    if (!a) qFatal("no menu item %s", name);
    return a;
}

}  // namespace

class AccessibleNamesTest : public QObject {
    Q_OBJECT
private slots:
    void everyModeOfTheMainWindow_data() {
        QTest::addColumn<int>("mode");
        QTest::newRow("Notes") << static_cast<int>(FunctionMode::Notes);
        QTest::newRow("HEX view") << static_cast<int>(FunctionMode::HexView);
        QTest::newRow("Terminal") << static_cast<int>(FunctionMode::Terminal);
        QTest::newRow("Snippet") << static_cast<int>(FunctionMode::Snippet);
        QTest::newRow("Program") << static_cast<int>(FunctionMode::Program);
    }
    void everyModeOfTheMainWindow() {
        QFETCH(int, mode);
        WindowFixture f;
        // A snippet set with rows, and a line whose parameters fill the panel.
        f.settings->writeString(QStringLiteral("SNIPPETpath"), QStringLiteral("Path"),
                                QStringLiteral(KV3_EXAMPLES_DIR "/demo_snippets.txt"));
        f.restart(f.demoPath());
        f.window->functionsFrame()->SelectFunctionMode(static_cast<FunctionMode>(mode));
        QCOMPARE(static_cast<int>(f.window->functionMode()), mode);
        // A wait line fills the panel with rows of every kind but the file
        // row, which a send-file line shows.
        for (const int code : {7, 6}) {
            int line = 0;
            while (f.doc().runList[static_cast<std::size_t>(line)].code != code) ++line;
            f.view()->scrollTo(f.view()->model()->index(line, 1));
            QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(line, 1));
            QCOMPARE(f.window->currentLine(), line);
            QTest::qWait(0);
            int walked = 0;
            const QStringList unnamed = Unnamed(f.window.get(), &walked);
            QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
            qInfo("%d controls", walked);
            QVERIFY(walked > 30);
            const QStringList shared = SharedNames(f.window.get());
            QVERIFY2(shared.isEmpty(), qPrintable(shared.join(QStringLiteral(", "))));
            const QStringList hidden = HiddenLabelTexts(f.window.get());
            QVERIFY2(hidden.isEmpty(), qPrintable(hidden.join(QStringLiteral(", "))));
        }
        // The walk saw the window's main views.
        for (const char* name : {"Run List", "Product File", "View Transmit Data", "View Receive Data"}) {
            bool found = false;
            for (QWidget* w : f.window->findChildren<QWidget*>())
                found = found || (w->isVisible() && w->accessibleName() == QLatin1String(name));
            QVERIFY2(found, name);
        }
    }

    void dialogsOfTheWindow() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QStringList unnamed;
        QString name;
        auto check = [&](const char* expected) {
            QCOMPARE(name, QString::fromLatin1(expected));
            QVERIFY2(unnamed.isEmpty(), qPrintable(name + QStringLiteral(": ") + unnamed.join(QStringLiteral(", "))));
            name.clear();
            f.reactivate();
        };

        WalkNextModal(&unnamed, &name);
        Item(f.window->configMenu(), "configports")->trigger();
        check("frmPorts");

        WalkNextModal(&unnamed, &name);
        Item(f.window->configMenu(), "configusb")->trigger();
        check("frmInterfaces");

        WalkNextModal(&unnamed, &name);
        Item(f.window->helpMenu(), "helpabout")->trigger();
        check("about");

        WalkNextModal(&unnamed, &name);
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(4, 0));
        QTest::mouseDClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(4, 0));
        check("lab");

        QTest::mouseClick(f.view()->viewport(), Qt::RightButton, {}, f.cell(1, 1));
        QTRY_VERIFY(f.list()->popup()->isVisible());
        WalkNextModal(&unnamed, &name);
        Item(f.list()->popup(), "popupalias")->trigger();
        f.list()->popup()->hide();
        check("alias");

        // A jump whose label is gone: Run shows the errors instead.
        f.editor().setLabel(4, "GONE");
        WalkNextModal(&unnamed, &name);
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        check("errors");
        QVERIFY(!f.window->running());

        // The two progress windows are not modal: shown as the program shows them.
        LoadingDialog loading(f.window.get());
        loading.show();
        QVERIFY(QTest::qWaitForWindowExposed(&loading));
        unnamed = Unnamed(&loading);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
        ExportProgressDialog progress(f.window.get());
        progress.show();
        QVERIFY(QTest::qWaitForWindowExposed(&progress));
        unnamed = Unnamed(&progress);
        QVERIFY2(unnamed.isEmpty(), qPrintable(unnamed.join(QStringLiteral(", "))));
    }

    // The walk itself must catch an unnamed control, or it proves nothing.
    void theWalkFindsAnUnnamedControl() {
        QWidget top;
        auto* named = new QPushButton(QStringLiteral("Done"), &top);
        auto* bare = new QPushButton(&top);
        bare->setObjectName(QStringLiteral("bare"));
        auto* box = new QLineEdit(&top);
        box->setObjectName(QStringLiteral("box"));
        auto* table = new QTableWidget(1, 1, &top);
        table->setAccessibleName(QStringLiteral("Ports"));
        auto* tick = new QCheckBox;
        tick->setObjectName(QStringLiteral("tick"));
        table->setCellWidget(0, 0, tick);
        table->move(100, 0);
        named->move(0, 0);
        bare->move(0, 40);
        box->move(0, 80);
        top.show();
        QVERIFY(QTest::qWaitForWindowExposed(&top));
        QCOMPARE(Unnamed(&top), (QStringList{QStringLiteral("QPushButton bare"), QStringLiteral("QLineEdit box"),
                                             QStringLiteral("QCheckBox tick")}));
        tick->setAccessibleName(QStringLiteral("Com 1 Runlist"));
        box->setAccessibleName(QStringLiteral("Box"));
        bare->setIcon(QIcon());
        bare->setText(QStringLiteral("&Refresh"));
        QVERIFY(Unnamed(&top).isEmpty());

        // Two controls of one dialog with one name, and a label whose value a
        // screen reader would not hear, are found too.
        QVERIFY(SharedNames(&top).isEmpty());
        named->setText(QStringLiteral("Refresh"));
        QCOMPARE(SharedNames(&top), QStringList{QStringLiteral(": Refresh")});
        named->setText(QStringLiteral("Done"));
        auto* value = new QLabel(QStringLiteral("CTRLALTSHIFTA"), &top);
        value->setObjectName(QStringLiteral("value"));
        value->move(0, 120);
        value->show();
        QVERIFY(HiddenLabelTexts(&top).isEmpty());
        value->setAccessibleName(QStringLiteral("Configuration data"));
        QCOMPARE(HiddenLabelTexts(&top), QStringList{QStringLiteral("value: CTRLALTSHIFTA")});
        value->setAccessibleName(QString());
        value->setAccessibleDescription(QStringLiteral("Configuration data"));
        QVERIFY(HiddenLabelTexts(&top).isEmpty());
    }

    // The window is announced by its title, which names the file; the
    // Parameters caption is the one Label5.
    void theWindowIsAnnouncedByItsTitle() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(f.window.get());
        QVERIFY(iface);
        QCOMPARE(f.window->windowTitle(), QStringLiteral("demo - Ostrana VFD Kelvora v3.1.8"));
        QCOMPARE(iface->text(QAccessible::Name), f.window->windowTitle());
        const QList<QWidget*> label5 = f.window->findChildren<QWidget*>(QStringLiteral("Label5"));
        QCOMPARE(label5.size(), 1);
        QCOMPARE(label5.front(), static_cast<QWidget*>(f.window->parametersFrame()->captionLabel()));
    }

    // The file row's buttons say what they do; the USB setup's code is heard.
    void fileButtonsAndTheCodeSayWhatTheyAre() {
        WindowFixture f(QStringLiteral(KV3_EXAMPLES_DIR "/demo.kv3"));
        int line = 0;
        while (f.doc().runList[static_cast<std::size_t>(line)].code != 6) ++line;
        f.view()->scrollTo(f.view()->model()->index(line, 1));
        QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(line, 1));
        auto* pick = f.window->parametersFrame()->findChild<QPushButton*>(QStringLiteral("pc"));
        auto* open = f.window->parametersFrame()->findChild<QPushButton*>(QStringLiteral("pco"));
        QVERIFY(pick && open);
        QCOMPARE(pick->accessibleName(), QStringLiteral("Choose file for File to send"));
        QCOMPARE(open->accessibleName(), QStringLiteral("Open File to send"));

        QString code;
        QString description;
        QTimer::singleShot(0, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            if (!dialog) return;
            if (auto* label = dialog->findChild<QLabel*>(QStringLiteral("Label3"))) {
                QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label);
                code = iface->text(QAccessible::Name) + QLatin1Char('|') + label->text();
                description = iface->text(QAccessible::Description);
            }
            static_cast<QDialog*>(dialog)->reject();
        });
        Item(f.window->configMenu(), "configusb")->trigger();
        QVERIFY2(!code.isEmpty() && code.section(QLatin1Char('|'), 0, 0) == code.section(QLatin1Char('|'), 1),
                 qPrintable(code));
        QVERIFY(code.startsWith(QStringLiteral("CTRLALTSHIFT")));
        QCOMPARE(description, QStringLiteral("Configuration data"));
    }
};

QTEST_MAIN(AccessibleNamesTest)
#include "accessible_names_test.moc"
