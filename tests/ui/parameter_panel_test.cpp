/*
 * Drives the Parameters panel of the main window with simulated mouse and keyboard input on a
 * scratch copy of a fixture command file. The tests check that each widget kind writes its value
 * into the document's run list, and that undo, redo, validation, saving and the hex view follow
 * those edits. They also check the caption, scroll bar, notes and accessible names for the
 * selected line. Each test builds a WindowFixture, opens the copy with OpenCopy and picks a line
 * with Select before looking up row widgets with Row. After a select, undo or redo, tests look a
 * widget up again rather than reuse an older pointer. File and desktop prompts are answered from
 * queues on the fixture that are filled before the click that raises them, and checks read values
 * back from the document through Param and Byte.
 */
#include <QAbstractButton>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QToolTip>
#include <QUndoStack>

#include <tuple>

#include "document/command_file.h"
#include "engine/validation.h"
#include "ui/parameters/bitmap_grid.h"
#include "ui/parameters/parameter_panel.h"
#include "ui/parameters/parameter_surface.h"
#include "window_fixture.h"

using namespace kv3;
using test::WindowFixture;

namespace {

// Lines of tests/fixtures/ui/panel.kv3.
enum Line {
    kKinds = 0,  // DD Mode (3 entries), TB Text, NB Level 0..10; busy 1500/20
    kWords = 1,  // NBLH, NBHL, MB (3 lines); busy 999/1000
    kFile = 2,   // FP .bmp; busy 100/2000
    // Bitmap lines, named by columns x rows and a letter used as it stands; each keeps its bitmap
    // in parameter 0, shown as a "pgrid" row.
    kIcon8x8H = 3,
    kStrip12x2H = 4,
    kSquare10x10V = 5,
    kGlyph5x3C = 6,
    kWide20x3h = 7,
    kTall3x12v = 8,
    // A line with nine number parameters, more than the panel height set in OpenCopy can show at
    // once.
    kNine = 9,
    kPlain = 10,     // device command without parameters; busy 1500/20
    kReturn = 11,    // pseudo-command without parameters
    kSendFile = 12,  // DD File kind = 1 (hex), FP .bin
    kBig32x32H = 13,
};

// Builds an absolute fixture path, e.g. "panel.kv3" gives KV3_FIXTURES_DIR + "/ui/panel.kv3".
QString Fixture(const char* name) { return QStringLiteral(KV3_FIXTURES_DIR "/ui/") + QLatin1String(name); }

// Opens a scratch copy of a fixture through the Open button.
QString OpenCopy(WindowFixture& f, const char* name = "panel.kv3") {
    const QString copy = f.dir.filePath(QLatin1String(name));
    // QFile::copy does not overwrite an existing file, so any copy left by an earlier run is
    // removed first.
    QFile::remove(copy);
    QFile::copy(Fixture(name), copy);
    // Owner read and write are set so the copy can be saved even when the fixture file itself is
    // read-only.
    QFile(copy).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    // The queued path is the answer to the open dialog that the Open button raises.
    f.prompts.files.push_back(copy);
    QTest::mouseClick(f.window->productFrame()->openButton(), Qt::LeftButton);
    // Tall enough for a 32 x 32 bitmap row, too low for nine number rows.
    f.window->resize(1024, 900);
    // Focus checks and key clicks below need an active window; failing to get one only warns, so
    // the tests still run.
    f.window->activateWindow();
    if (!QTest::qWaitForWindowActive(f.window.get())) qWarning("the window did not become active");
    return copy;
}

ParameterPanel* Panel(WindowFixture& f) { return f.window->parametersFrame(); }

// Clicks column 1 of the line's cell, then checks that both the window and the panel moved to that
// line, so later Row lookups refer to it.
void Select(WindowFixture& f, int line) {
    QTest::mouseClick(f.view()->viewport(), Qt::LeftButton, {}, f.cell(line, 1));
    QCOMPARE(f.window->currentLine(), line);
    QCOMPARE(Panel(f)->line(), line);
}

// Searches the widgets of parameter param for one with the given object name; gives nullptr when
// none matches or when it is not a W.
template <class W>
W* Row(WindowFixture& f, int param, const char* name) {
    for (QWidget* w : Panel(f)->rowWidgets(param))
        if (w->objectName() == QLatin1String(name)) return qobject_cast<W*>(w);
    return nullptr;
}

const ParamDef& Param(WindowFixture& f, int line, int param) {
    // Reads straight from the document; at() throws std::out_of_range on a bad line or parameter
    // index.
    return f.doc().runList.at(static_cast<std::size_t>(line)).params.at(static_cast<std::size_t>(param));
}

// Replaces the whole text of a box by typing, as a user does.
void Retype(QWidget* box, const QString& text) {
    QTest::mouseClick(box, Qt::LeftButton);
    QTest::keyClick(box, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(box, Qt::Key_Delete);
    QTest::keyClicks(box, text);
}

// Clicking the cell's centre keeps the click clear of the neighbouring cells' edges.
void PressCell(BitmapGrid* grid, int c, int r, Qt::MouseButton button = Qt::LeftButton) {
    QTest::mouseClick(grid, button, {}, grid->cellRect(c, r).center());
}

// Reads a prop of parameter 0 as a number truncated to int; the bitmap tests read their bytes from
// prop 4 upward.
int Byte(WindowFixture& f, int line, std::size_t prop) { return static_cast<int>(Param(f, line, 0).propNumber(prop)); }

}  // namespace

class ParameterPanelTest : public QObject {
    Q_OBJECT
private slots:
    // Edits one widget of each kind, checks the document after each edit, then saves and rereads
    // the file to check that every value was written.
    void eachWidgetStoresItsValueAndTheSavedFileCarriesIt() {
        WindowFixture f;
        const QString path = OpenCopy(f);
        Select(f, kKinds);
        auto* mode = Row<QComboBox>(f, 0, "pdd");
        QVERIFY(mode);
        QCOMPARE(mode->currentIndex(), 1);
        QCOMPARE(mode->count(), 3);
        QCOMPARE(mode->itemText(2), QStringLiteral("Blink"));
        mode->setFocus();
        // Moves the combo box from index 1 to index 0, which is stored in prop 8 as Prop(0).
        QTest::keyClick(mode, Qt::Key_Up);  // the first entry
        QCOMPARE(Param(f, kKinds, 0).prop(8), Prop(0));
        Retype(Row<QLineEdit>(f, 1, "ptbox"), QStringLiteral("Yo!41"));
        QCOMPARE(Param(f, kKinds, 1).propText(4), std::string("Yo!41"));
        Retype(Row<QLineEdit>(f, 2, "pbox"), QStringLiteral("9"));
        QCOMPARE(Param(f, kKinds, 2).prop(3), Prop("9"));

        Select(f, kWords);
        Retype(Row<QLineEdit>(f, 0, "pbox"), QStringLiteral("&H1F"));
        Retype(Row<QLineEdit>(f, 1, "pbox"), QStringLiteral("A"));
        auto* lines = Row<QPlainTextEdit>(f, 2, "pmbox");
        QVERIFY(lines);
        QCOMPARE(lines->toPlainText(), QStringLiteral("one"));
        QTest::mouseClick(lines->viewport(), Qt::LeftButton);
        QTest::keyClick(lines, Qt::Key_End, Qt::ControlModifier);
        QTest::keyClick(lines, Qt::Key_Return);
        QTest::keyClicks(lines, QStringLiteral("two, three"));
        // The Return typed into the multi-line box is stored as "\r\n" between the lines.
        QCOMPARE(Param(f, kWords, 2).propText(4), std::string("one\r\ntwo, three"));

        Select(f, kFile);
        const QString picture = f.dir.filePath(QStringLiteral("logo.bmp"));
        Retype(Row<QLineEdit>(f, 0, "ptbox"), picture);
        QCOMPARE(Param(f, kFile, 0).propText(3), picture.toStdString());

        QVERIFY(!f.editor().saved());
        QTest::mouseClick(f.list()->saveButton(), Qt::LeftButton);
        QVERIFY(f.editor().saved());
        Document reread;
        QVERIFY(ReadCommandFile(path.toStdString(), reread).ok);
        const RunList& runs = reread.runList;
        // After rereading, the combo value comes back as the number 0, while the number box value
        // "9" comes back as text in prop 3.
        QCOMPARE(runs[kKinds].params[0].propNumber(8), 0.0);
        QCOMPARE(runs[kKinds].params[1].propText(4), std::string("Yo!41"));
        QCOMPARE(runs[kKinds].params[2].propText(3), std::string("9"));
        QCOMPARE(runs[kWords].params[0].propText(3), std::string("&H1F"));
        QCOMPARE(runs[kWords].params[1].propText(3), std::string("A"));
        QCOMPARE(runs[kWords].params[2].propText(4), std::string("one\r\ntwo, three"));
        QCOMPARE(runs[kFile].params[0].propText(3), picture.toStdString());
    }

    void aNumberIsStoredAsTypedAndValidationReportsIt() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kKinds);
        auto* level = Row<QLineEdit>(f, 2, "pbox");
        Retype(level, QStringLiteral("12x"));
        // Invalid text is kept as typed and only the valid flag drops; InvalidParams reports
        // exactly this one parameter.
        QCOMPARE(Param(f, kKinds, 2).prop(3), Prop("12x"));
        QVERIFY(!Param(f, kKinds, 2).valid);
        QCOMPARE(InvalidParams(f.doc().runList), (std::vector<ParamRef>{{kKinds, 2}}));
        QCOMPARE(level->text(), QStringLiteral("12x"));
        QVERIFY(level->hasFocus());
        // The box keeps its text, its focus and a white base, so an invalid value is not coloured
        // in the box.
        QCOMPARE(level->palette().color(QPalette::Base), QColor(Qt::white));
        Retype(level, QStringLiteral("10"));
        QVERIFY(Param(f, kKinds, 2).valid);
    }

    void theMultiLineBoxDoesNotValidate() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kWords);
        // A flag validation would set again: only a validating edit may touch it.
        f.doc().runList[kWords].params[0].valid = false;
        // Neither typing into the multi-line box nor undoing that typing sets the flag of
        // parameter 0 again.
        auto* lines = Row<QPlainTextEdit>(f, 2, "pmbox");
        QTest::mouseClick(lines->viewport(), Qt::LeftButton);
        QTest::keyClicks(lines, QStringLiteral("x"));
        QVERIFY(Param(f, kWords, 2).propText(4).find('x') != std::string::npos);
        QVERIFY(!Param(f, kWords, 0).valid);
        QVERIFY(!f.editor().saved());
        f.editor().undoStack().undo();
        QCOMPARE(Param(f, kWords, 2).propText(4), std::string("one"));
        QVERIFY(!Param(f, kWords, 0).valid);
        // A validating edit on another parameter of the same line sets parameter 0's flag again.
        Retype(Row<QLineEdit>(f, 1, "pbox"), QStringLiteral("5"));
        QVERIFY(Param(f, kWords, 0).valid);
    }

    void busyTimesInTheCaption_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<QString>("caption");
        // The busy pair from the fixture is shown in its unit, e.g. 1500 and 20 become
        // "1.5ms/20us", and 999 and 1000 become "999us/1ms".
        QTest::newRow("1.5ms/20us") << int(kKinds) << QStringLiteral("Parameters - Busy = 1.5ms/20us");
        QTest::newRow("999us/1ms") << int(kWords) << QStringLiteral("Parameters - Busy = 999us/1ms");
        QTest::newRow("100us/2ms") << int(kFile) << QStringLiteral("Parameters - Busy = 100us/2ms");
        QTest::newRow("device command without parameters")
            << int(kPlain) << QStringLiteral("Parameters - Busy = 1.5ms/20us");
        // A pseudo-command has no busy part, so the caption is just "Parameters".
        QTest::newRow("pseudo-command without parameters") << int(kReturn) << QStringLiteral("Parameters");
    }
    void busyTimesInTheCaption() {
        QFETCH(int, line);
        QFETCH(QString, caption);
        WindowFixture f;
        OpenCopy(f);
        // Selecting another line first means the caption must be rewritten for the line under
        // test, not left over from the previous one.
        Select(f, kIcon8x8H);  // a caption of another line first
        Select(f, line);
        QCOMPARE(Panel(f)->captionLabel()->text(), caption);
        QCOMPARE(Panel(f)->captionLabel()->objectName(), QStringLiteral("Label5"));
        // The label must be at least as wide as its size hint so the whole caption shows.
        QVERIFY(Panel(f)->captionLabel()->width() >= Panel(f)->captionLabel()->sizeHint().width());
        QVERIFY(Panel(f)->notes()->isVisible());
    }

    void nineParametersScrollByWholeParametersAndKeepTheirPlace() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kNine);
        QScrollBar* bar = Panel(f)->scrollBar();
        QVERIFY(bar->isVisible());
        QCOMPARE(bar->minimum(), 0);
        // The bar's value is the index of the first shown parameter, so nine parameters give a
        // range of 0 to 8.
        QCOMPARE(bar->maximum(), 8);
        // A line read from a file starts at its first parameter, as an inserted one does.
        QCOMPARE(f.doc().runList[kNine].firstShownParam, 0);
        QCOMPARE(bar->value(), 0);
        QVERIFY(Row<QLineEdit>(f, 0, "pbox"));
        QCOMPARE(Panel(f)->currentLayout().rows.front().param, 0);
        bar->setFocus();
        QVERIFY(!Row<QLineEdit>(f, 8, "pbox"));  // rows that do not fit are not built
        // Three Down keys move the view by three whole parameters, and the document's
        // firstShownParam follows the bar.
        for (int i = 0; i < 3; ++i) QTest::keyClick(bar, Qt::Key_Down);
        QCOMPARE(bar->value(), 3);
        QCOMPARE(f.doc().runList[kNine].firstShownParam, 3);
        for (int p = 0; p < 3; ++p) QVERIFY(!Row<QLineEdit>(f, p, "pbox"));
        auto* first = Row<QLineEdit>(f, 3, "pbox");
        QVERIFY(first);
        QCOMPARE(first->text(), QStringLiteral("3"));
        QCOMPARE(Panel(f)->currentLayout().rows.front().param, 3);

        Select(f, kKinds);
        QVERIFY(!bar->isVisible());
        // Going back to the line restores its place from firstShownParam, which the line kept
        // while another line was shown.
        Select(f, kNine);
        QCOMPARE(bar->value(), 3);
        QCOMPARE(Panel(f)->currentLayout().rows.front().param, 3);
        QCOMPARE(Row<QLabel>(f, 3, "plabel")->text(), QStringLiteral("P3"));

        // A new window size starts the line at its first parameter again.
        f.window->resize(1024, 880);
        // QTRY_COMPARE polls because the resize is handled through events after resize() returns.
        QTRY_COMPARE(bar->value(), 0);
        QCOMPARE(f.doc().runList[kNine].firstShownParam, 0);
        QCOMPARE(Panel(f)->currentLayout().rows.front().param, 0);
    }

    // An empty list leaves no rows and no notes; the caption keeps its text.
    void anEmptiedListLeavesAnEmptyPanel() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kKinds);
        // Removes every line, from index 0 to the last, so no line is current and the panel shows
        // -1.
        f.editor().removeLines(0, f.editor().lineCount() - 1);
        QCOMPARE(f.window->currentLine(), -1);
        QCOMPARE(Panel(f)->line(), -1);
        for (int p = 0; p < 3; ++p) QVERIFY(Panel(f)->rowWidgets(p).isEmpty());
        QVERIFY(Panel(f)->surface()->boxes().empty());
        QVERIFY(!Panel(f)->notes()->isVisible());
        QVERIFY(!Panel(f)->scrollBar()->isVisible());
        QCOMPARE(Panel(f)->captionLabel()->text(), QStringLiteral("Parameters - Busy = 1.5ms/20us"));
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Panel(f)->line(), 0);
        QVERIFY(Row<QComboBox>(f, 0, "pdd"));
    }

    void aCancelledPickerChangesNothing() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kFile);
        const int steps = f.editor().undoStack().count();
        const RememberedFiles before = Panel(f)->rememberedFiles();
        // An empty string answers the file dialog as if it were cancelled.
        f.prompts.files.push_back(QString());
        QTest::mouseClick(Row<QPushButton>(f, 0, "pc"), Qt::LeftButton);
        QCOMPARE(f.prompts.asked.back().kind, QStringLiteral("open"));
        QCOMPARE(f.prompts.asked.back().request.title, QStringLiteral("Choose a bitmap"));
        QCOMPARE(f.prompts.asked.back().request.filter, QStringLiteral("Type (*.bmp)"));
        // The dialog starts in the folder of the command file, with a trailing slash.
        QCOMPARE(f.prompts.asked.back().request.folder, QString(f.dir.path() + QLatin1Char('/')));
        QCOMPARE(Param(f, kFile, 0).propText(3), std::string());
        // A cancelled pick adds no undo step, leaves the document saved and writes neither
        // remembered-path setting.
        QCOMPARE(f.editor().undoStack().count(), steps);
        QVERIFY(f.editor().saved());
        QCOMPARE(Panel(f)->rememberedFiles().bitmapPath, before.bitmapPath);
        QVERIFY(!f.settings->contains(QStringLiteral("BMPpath"), QStringLiteral("Path")));
        QVERIFY(!f.settings->contains(QStringLiteral("INCpath"), QStringLiteral("Path")));
    }

    void aChosenFileIsStoredAndRememberedPerKindOfLine() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kFile);
        const QString logo = f.dir.filePath(QStringLiteral("pictures/logo.bmp"));
        f.prompts.files.push_back(logo);
        QTest::mouseClick(Row<QPushButton>(f, 0, "pc"), Qt::LeftButton);
        QCOMPARE(Param(f, kFile, 0).propText(3), logo.toStdString());
        QCOMPARE(Row<QLineEdit>(f, 0, "ptbox")->text(), logo);
        // A bitmap pick is remembered under BMPpath only; the INCpath setting is left untouched.
        QCOMPARE(f.settings->readString(QStringLiteral("BMPpath"), QStringLiteral("Path"), {}), logo);
        QVERIFY(!f.settings->contains(QStringLiteral("INCpath"), QStringLiteral("Path")));
        // The next pick starts where this one ended.
        f.prompts.files.push_back(QString());
        QTest::mouseClick(Row<QPushButton>(f, 0, "pc"), Qt::LeftButton);
        // The next request's text joins the remembered folder and the file name with "|".
        QCOMPARE(f.prompts.asked.back().text,
                 f.dir.filePath(QStringLiteral("pictures/")) + QStringLiteral("|logo.bmp"));

        // A send-file line of hex records asks for .hex and remembers the include path;
        // the extension and the path are one undo step.
        Select(f, kSendFile);
        const QString records = f.dir.filePath(QStringLiteral("fw.hex"));
        f.prompts.files.push_back(records);
        const int steps = f.editor().undoStack().count();
        QTest::mouseClick(Row<QPushButton>(f, 1, "pc"), Qt::LeftButton);
        QCOMPARE(f.prompts.asked.back().request.filter, QStringLiteral("Type (*.hex)"));
        // The pick replaces the extension in prop 2 (".bin" becomes ".hex") and stores the path in
        // prop 3.
        QCOMPARE(Param(f, kSendFile, 1).propText(2), std::string(".hex"));
        QCOMPARE(Param(f, kSendFile, 1).propText(3), records.toStdString());
        QCOMPARE(f.settings->readString(QStringLiteral("INCpath"), QStringLiteral("Path"), {}), records);
        // Both props change in a single undo step, so one undo below restores ".bin" and the empty
        // path together.
        QCOMPARE(f.editor().undoStack().count(), steps + 1);
        f.editor().undoStack().undo();
        QCOMPARE(Param(f, kSendFile, 1).propText(2), std::string(".bin"));
        QCOMPARE(Param(f, kSendFile, 1).propText(3), std::string());
        QCOMPARE(Row<QLineEdit>(f, 1, "ptbox")->text(), QString());
    }

    void openAsksTheDesktopForTheFileBesideTheCommandFile() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kFile);
        QTest::mouseClick(Row<QPushButton>(f, 0, "pco"), Qt::LeftButton);
        // With no path stored, the open button asks the desktop for nothing.
        QVERIFY(f.prompts.urls.isEmpty());  // nothing stored, nothing to open
        Retype(Row<QLineEdit>(f, 0, "ptbox"), QStringLiteral("art/logo.bmp"));
        f.prompts.urlResult = false;  // a desktop that cannot open it says nothing
        const qsizetype messages = f.prompts.messages().size();
        QTest::mouseClick(Row<QPushButton>(f, 0, "pco"), Qt::LeftButton);
        // A relative path is resolved against the folder that holds the command file.
        QCOMPARE(f.prompts.urls, (QList<QUrl>{QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("art/logo.bmp")))}));
        // The message count is unchanged, so a failed desktop open is silent.
        QCOMPARE(f.prompts.messages().size(), messages);
    }

    void bitmapCellsFlipTheirOwnBit_data() {
        QTest::addColumn<int>("line");
        QTest::addColumn<int>("column");
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("prop");
        QTest::addColumn<int>("mask");
        // Each row names a cell, the prop index of the byte that must hold its bit, and a
        // single-bit mask (128 is bit 7, 64 bit 6, 2 bit 1); the "beyond 8" rows pick cells past
        // the eighth column or row.
        QTest::newRow("8x8 H") << int(kIcon8x8H) << 0 << 0 << 4 << 128;
        QTest::newRow("12x2 H") << int(kStrip12x2H) << 9 << 1 << 7 << 64;
        QTest::newRow("10x10 V") << int(kSquare10x10V) << 3 << 9 << 11 << 64;
        QTest::newRow("5x3 C") << int(kGlyph5x3C) << 0 << 2 << 5 << 32;
        QTest::newRow("20x3 h beyond 8") << int(kWide20x3h) << 17 << 2 << 4 + 3 * 2 + 2 << 2;
        QTest::newRow("3x12 v beyond 8") << int(kTall3x12v) << 2 << 9 << 4 + 2 * 2 + 1 << 2;
    }
    void bitmapCellsFlipTheirOwnBit() {
        QFETCH(int, line);
        QFETCH(int, column);
        QFETCH(int, row);
        QFETCH(int, prop);
        QFETCH(int, mask);
        WindowFixture f;
        OpenCopy(f);
        Select(f, line);
        auto* grid = Row<BitmapGrid>(f, 0, "pgrid");
        QVERIFY(grid);
        // The grid's accessible name is the caption held in prop 0 of the parameter.
        QCOMPARE(grid->accessibleName(), QString::fromStdString(Param(f, line, 0).propText(0)));
        const std::size_t bytes = Param(f, line, 0).props.size();
        QSignalSpy hexView(f.window.get(), &MainWindow::hexViewRefreshRequested);

        PressCell(grid, column, row);
        QVERIFY(grid->isLit(column, row));
        QCOMPARE(grid->grab().toImage().pixelColor(grid->cellRect(column, row).center()), BitmapGrid::kLit);
        // After one press, only the expected byte is non-zero among all the bitmap bytes.
        for (std::size_t i = 4; i < bytes; ++i)
            QCOMPARE(Byte(f, line, i), i == static_cast<std::size_t>(prop) ? mask : 0);
        QVERIFY(!f.editor().saved());
        // Each flip asks the window to refresh its hex view.
        QVERIFY(hexView.count() > 0);

        PressCell(grid, column, row);
        QVERIFY(!grid->isLit(column, row));
        QCOMPARE(grid->grab().toImage().pixelColor(grid->cellRect(column, row).center()), BitmapGrid::kDark);
        QCOMPARE(Byte(f, line, static_cast<std::size_t>(prop)), 0);
        // Clearing a bit leaves the number of props unchanged, so no byte is added or removed.
        QCOMPARE(Param(f, line, 0).props.size(), bytes);

        // Rebuilt from the bytes, the grid draws what editing stored.
        PressCell(grid, column, row);
        Select(f, kKinds);
        Select(f, line);
        grid = Row<BitmapGrid>(f, 0, "pgrid");
        int lit = 0;
        for (int r = 0; r < grid->rows(); ++r)
            for (int c = 0; c < grid->columns(); ++c) lit += grid->isLit(c, r);
        QCOMPARE(lit, 1);
        QVERIFY(grid->isLit(column, row));
    }

    void theRightButtonAndDraggingChangeNothing() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kIcon8x8H);
        auto* grid = Row<BitmapGrid>(f, 0, "pgrid");
        const int steps = f.editor().undoStack().count();
        // The right button flips nothing.
        PressCell(grid, 0, 0, Qt::RightButton);
        QTest::mousePress(grid, Qt::LeftButton, {}, grid->cellRect(1, 1).center());
        QTest::mouseMove(grid, grid->cellRect(5, 1).center());
        QTest::mousePress(grid, Qt::LeftButton, {}, grid->cellRect(5, 1).center());
        QTest::mouseRelease(grid, Qt::LeftButton, {}, grid->cellRect(5, 1).center());
        // Only the press at (1,1) counts: byte 5 holds 64 afterwards, while (0,0) and (5,1) stay
        // dark.
        QCOMPARE(f.editor().undoStack().count(), steps + 1);
        QCOMPARE(Byte(f, kIcon8x8H, 4), 0);
        QCOMPARE(Byte(f, kIcon8x8H, 5), 64);
        QVERIFY(!grid->isLit(0, 0));
        QVERIFY(!grid->isLit(5, 1));
    }

    void gridCellsFollowTheCellRule() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kBig32x32H);
        auto* grid = Row<BitmapGrid>(f, 0, "pgrid");
        auto* caption = Row<QLabel>(f, 0, "plabel");
        const int width = Panel(f)->currentLayout().width;
        // Worked example: width 6000 with a 100-pixel caption gives b = (6000 - 1500 - 750) / 15 =
        // 250, and 250 / 32 = 7 pixels per cell, within the 1 to 14 clamp.
        const int b = (width - caption->width() * 15 - 750) / 15;
        QCOMPARE(grid->cellPixels(), std::clamp(b / 32, 1, 14));
        QCOMPARE(grid->size(), QSize(32 * grid->cellPixels(), 32 * grid->cellPixels()));
        // Centred in the space right of the caption.
        const int left =
            caption->width() * 15 + (width - caption->width() * 15) / 2 - 32 * grid->cellPixels() * 15 / 2 - 90;
        QCOMPARE(grid->x(), left / 15);
        Select(f, kIcon8x8H);
        // The small 8 x 8 grid reaches the upper clamp of 14 pixels per cell.
        QCOMPARE(Row<BitmapGrid>(f, 0, "pgrid")->cellPixels(), 14);
    }

    void undoAndRedoValueEditsAndPixelFlips() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kKinds);
        QUndoStack& undo = f.editor().undoStack();
        const int start = undo.count();
        auto* level = Row<QLineEdit>(f, 2, "pbox");
        Retype(level, QStringLiteral("34"));  // one merged step for the whole typing
        QCOMPARE(undo.count(), start + 1);
        // Moving focus to another box ends the merge, so this typing is a second step.
        Retype(Row<QLineEdit>(f, 1, "ptbox"), QStringLiteral("Zz"));  // focus moved: a new step
        QCOMPARE(undo.count(), start + 2);
        Select(f, kIcon8x8H);
        PressCell(Row<BitmapGrid>(f, 0, "pgrid"), 2, 0);
        PressCell(Row<BitmapGrid>(f, 0, "pgrid"), 3, 0);
        // Each cell press is its own step, so two presses make four steps in all; cells (2,0) and
        // (3,0) set masks 32 and 16 in byte 4.
        QCOMPARE(undo.count(), start + 4);
        QCOMPARE(Byte(f, kIcon8x8H, 4), 32 + 16);

        // Ctrl+Z on the list view undoes steps in reverse order: the flips first, then the two
        // typed edits.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Byte(f, kIcon8x8H, 4), 32);
        QVERIFY(!Row<BitmapGrid>(f, 0, "pgrid")->isLit(3, 0));
        QVERIFY(Row<BitmapGrid>(f, 0, "pgrid")->isLit(2, 0));
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Byte(f, kIcon8x8H, 4), 0);
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Param(f, kKinds, 1).propText(4), std::string("Hi"));
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Param(f, kKinds, 2).prop(3), Prop("7"));
        // Four undos return to the clean state, so the document counts as saved again.
        QVERIFY(f.editor().saved());

        Select(f, kKinds);
        // Ctrl+Shift+Z redoes the steps in order, and the rebuilt boxes show the redone values.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Param(f, kKinds, 2).prop(3), Prop("34"));
        QCOMPARE(Row<QLineEdit>(f, 2, "pbox")->text(), QStringLiteral("34"));
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Row<QLineEdit>(f, 1, "ptbox")->text(), QStringLiteral("Zz"));
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Byte(f, kIcon8x8H, 4), 32);
        QVERIFY(!f.editor().saved());
    }

    void rowsCarryTheirCaptionsAndIndexes() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kKinds);
        const char* const captions[] = {"Mode", "Text", "Level"};
        for (int p = 0; p < 3; ++p) {
            const QList<QWidget*> row = Panel(f)->rowWidgets(p);
            // Each row here has two widgets, its label and its input, and both carry the caption,
            // the paramIndex property and the surface as parent.
            QCOMPARE(row.size(), 2);
            for (QWidget* w : row) {
                QCOMPARE(w->accessibleName(), QLatin1String(captions[p]));
                QCOMPARE(w->property("paramIndex").toInt(), p);
                QCOMPARE(w->parentWidget(), Panel(f)->surface());
            }
        }
        QCOMPARE(Panel(f)->surface()->boxes().size(), std::size_t{3});
        // One box per row, each with a colour; the first row's box is checked against a fixed
        // colour value.
        QCOMPARE(Panel(f)->surface()->boxes()[0].colour.value, 0xFFE0C0u);
        QCOMPARE(Panel(f)->notes()->toPlainText(), QStringLiteral("Notes of the kinds command.\n"));
        QVERIFY(Panel(f)->notes()->isReadOnly());
    }

    // Ctrl+Z in a box is the document's undo, not the box's own: one step per edit.
    void undoKeysInABoxUndoTheDocument() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kKinds);
        QUndoStack& undo = f.editor().undoStack();
        const int start = undo.count();
        Retype(Row<QLineEdit>(f, 2, "pbox"), QStringLiteral("34"));
        auto* level = Row<QLineEdit>(f, 2, "pbox");
        QVERIFY(level->hasFocus());
        // The box's own undo is not used; the document's undo takes the whole merged edit back to
        // "7" and the undo index back to start.
        QTest::keyClick(level, Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Param(f, kKinds, 2).prop(3), Prop("7"));
        QCOMPARE(undo.index(), start);
        // The row is rebuilt, so it is looked up again; focus stays in the new box.
        level = Row<QLineEdit>(f, 2, "pbox");
        QCOMPARE(level->text(), QStringLiteral("7"));
        QVERIFY(level->hasFocus());
        QTest::keyClick(level, Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(Param(f, kKinds, 2).prop(3), Prop("34"));
        QCOMPARE(Row<QLineEdit>(f, 2, "pbox")->text(), QStringLiteral("34"));
        // Redo moves the index forward without adding a step.
        QCOMPARE(undo.count(), start + 1);

        Select(f, kWords);
        auto* lines = Row<QPlainTextEdit>(f, 2, "pmbox");
        QTest::mouseClick(lines->viewport(), Qt::LeftButton);
        QTest::keyClicks(lines, QStringLiteral("xy"));
        QCOMPARE(Param(f, kWords, 2).propText(4), std::string("onexy"));
        // The two typed characters form one step, so a single Ctrl+Z removes both.
        QTest::keyClick(Row<QPlainTextEdit>(f, 2, "pmbox"), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(Param(f, kWords, 2).propText(4), std::string("one"));
        QCOMPARE(Row<QPlainTextEdit>(f, 2, "pmbox")->toPlainText(), QStringLiteral("one"));
    }

    // In HEX view mode the bytes of the line follow every kind of edit; in
    // another mode the Functions box keeps what it shows.
    void theHexViewFollowsEditsInHexViewMode() {
        WindowFixture f;
        OpenCopy(f);
        auto* notebox = f.window->findChild<QTextEdit*>(QStringLiteral("notebox"));
        QVERIFY(notebox);
        // The Option7 button puts the window in HEX view mode, where the note box lists the line's
        // bytes as two hex digits each, followed by a space.
        QTest::mouseClick(f.window->findChild<QAbstractButton*>(QStringLiteral("Option7")), Qt::LeftButton);
        Select(f, kIcon8x8H);
        QCOMPARE(notebox->toPlainText(), QStringLiteral("23 00 00 00 00 00 00 00 00 "));
        PressCell(Row<BitmapGrid>(f, 0, "pgrid"), 1, 2);
        // Lighting cell (1,2) of the 8 x 8 line turns the fourth listed byte from 00 to 40.
        QCOMPARE(notebox->toPlainText(), QStringLiteral("23 00 00 40 00 00 00 00 00 "));
        Select(f, kKinds);
        const QString before = notebox->toPlainText();
        QVERIFY(before.endsWith(QStringLiteral(" 07 ")));
        Retype(Row<QLineEdit>(f, 2, "pbox"), QStringLiteral("10"));
        // chopped(3) drops the old " 07" ending and its space, so only the last byte changes, from
        // 07 to 0A.
        QCOMPARE(notebox->toPlainText(), before.chopped(3) + QStringLiteral("0A "));

        // After Option5 switches modes, edits still reach the document but the note box keeps what
        // it showed.
        QTest::mouseClick(f.window->findChild<QAbstractButton*>(QStringLiteral("Option5")), Qt::LeftButton);
        const QString notes = notebox->toPlainText();
        Retype(Row<QLineEdit>(f, 2, "pbox"), QStringLiteral("9"));
        QCOMPARE(Param(f, kKinds, 2).prop(3), Prop("9"));
        QCOMPARE(notebox->toPlainText(), notes);
    }

    // A screen reader hears each row's caption on every one of its widgets,
    // whatever the kind of row; the panel's own controls are named too.
    void everyControlOfThePanelIsNamed() {
        WindowFixture f;
        OpenCopy(f);
        QCOMPARE(Panel(f)->surface()->accessibleName(), QStringLiteral("Parameters"));
        QVERIFY(!Panel(f)->scrollBar()->accessibleName().isEmpty());
        QVERIFY(!Panel(f)->notes()->accessibleName().isEmpty());
        QStringList kinds;
        // Visits every line, so every row kind present in the fixture is checked.
        for (int line = 0; line < f.editor().lineCount(); ++line) {
            Select(f, line);
            const auto& params = f.doc().runList[static_cast<std::size_t>(line)].params;
            for (QWidget* w : Panel(f)->surface()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
                if (!w->isVisible()) continue;
                const QVariant index = w->property("paramIndex");
                // Each visible direct child of the surface must carry a paramIndex that points at
                // a parameter of the line.
                QVERIFY2(index.isValid(), qPrintable(w->objectName()));
                const auto p = static_cast<std::size_t>(index.toInt());
                QVERIFY(p < params.size());
                // The file row's buttons say what they do with the file.
                const QString caption = QString::fromLatin1(params[p].propText(0));
                const QString expected = w->objectName() == QLatin1String("pc")
                                             ? QStringLiteral("Choose file for ") + caption
                                         : w->objectName() == QLatin1String("pco") ? QStringLiteral("Open ") + caption
                                                                                   : caption;
                QCOMPARE(w->accessibleName(), expected);
                if (!kinds.contains(w->objectName())) kinds << w->objectName();
            }
        }
        // Sorting makes the comparison independent of visiting order; all eight object names must
        // appear at least once.
        kinds.sort();
        QCOMPARE(kinds, (QStringList{QStringLiteral("pbox"), QStringLiteral("pc"), QStringLiteral("pco"),
                                     QStringLiteral("pdd"), QStringLiteral("pgrid"), QStringLiteral("plabel"),
                                     QStringLiteral("pmbox"), QStringLiteral("ptbox")}));
    }

    void aListEditRebuildsForTheLineNowInItsPlace() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kKinds);
        // Delete removes the selected line, so the line that was at index 1 (code 21) moves to
        // index 0 and the panel rebuilds for it.
        QTest::keyClick(f.view(), Qt::Key_Delete);
        QCOMPARE(f.doc().runList[0].code, 21);
        QCOMPARE(Panel(f)->line(), 0);
        QCOMPARE(Panel(f)->captionLabel()->text(), QStringLiteral("Parameters - Busy = 999us/1ms"));
        QCOMPARE(Row<QLabel>(f, 0, "plabel")->text(), QStringLiteral("Word LH"));
        // Typing goes into the line shown, not the one deleted.
        Retype(Row<QLineEdit>(f, 0, "pbox"), QStringLiteral("77"));
        QCOMPARE(Param(f, 0, 0).prop(3), Prop("77"));
        // The first undo takes back the typing, and the second restores the deleted line ahead of
        // it.
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.doc().runList[0].code, 20);
        QCOMPARE(Row<QLabel>(f, 0, "plabel")->text(), QStringLiteral("Mode"));
        // The moved line is back at index 1 with its original value, so the typed "77" did not
        // stay in it.
        QCOMPARE(Param(f, 1, 0).prop(3), Prop("300"));
    }

    void theSurfaceIsDisabledWhileARunGoesOn() {
        WindowFixture f;
        OpenCopy(f, "panel_run.kv3");
        QVERIFY(Panel(f)->surface()->isEnabled());
        bool disabledWhileRunning = false;
        // Starting at -2 separates a timer that never fired from a panel showing no line (-1).
        int lineWhileRunning = -2;
        // Fires 300 ms into the run, records the surface's state and the current line, then
        // presses Stop.
        QTimer::singleShot(300, f.window.get(), [&] {
            disabledWhileRunning = !Panel(f)->surface()->isEnabled();
            lineWhileRunning = Panel(f)->line();
            QTest::mouseClick(f.list()->stopButton(), Qt::LeftButton);
        });
        QTest::mouseClick(f.list()->runButton(), Qt::LeftButton);
        // Waits until the run has stopped; only then are the values recorded in the timer checked.
        QTRY_VERIFY(!f.window->running());
        QVERIFY(disabledWhileRunning);
        QCOMPARE(lineWhileRunning, 0);
        QVERIFY(Panel(f)->surface()->isEnabled());
    }
    // A character above 255 would be stored (and sent) as "?": the text,
    // number and multi-line boxes refuse it at input and say so under the box.
    void charactersAbove255AreRefusedAtInput() {
        WindowFixture f;
        OpenCopy(f);
        Select(f, kKinds);
        const QString euro = QStringLiteral("\u20AC");
        // Checks the text box (prop 4) and the number box (prop 3) in turn.
        for (const auto& [param, name, prop] :
             {std::tuple{1, "ptbox", std::size_t{4}}, std::tuple{2, "pbox", std::size_t{3}}}) {
            auto* box = Row<QLineEdit>(f, param, name);
            QVERIFY2(box, name);
            const std::string before = Param(f, kKinds, param).propText(prop);
            QTest::mouseClick(box, Qt::LeftButton);
            // Puts the cursor at the end without selecting, so the typing appends to the current
            // value.
            box->end(false);
            // Hiding any earlier tooltip means the check below can only see the one raised by this
            // pass.
            QToolTip::hideText();
            QTest::keyClicks(box, QStringLiteral("7"));
            // A key event with no key code but the euro sign as text stands for a typed character
            // above 255.
            QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, euro, {});
            QTest::keyClicks(box, QStringLiteral("8"));
            // Only the refused character is dropped; the 7 and 8 around it are both stored.
            QCOMPARE(Param(f, kKinds, param).propText(prop), before + "78");
            QVERIFY2(!box->text().contains(euro), name);
            QVERIFY2(QToolTip::text().contains(euro), qPrintable(QToolTip::text()));
            // A paste that holds one goes in not at all.
            QApplication::clipboard()->setText(QStringLiteral("x") + euro + QStringLiteral("y"));
            box->paste();
            QCOMPARE(Param(f, kKinds, param).propText(prop), before + "78");
        }
        Select(f, kWords);
        auto* lines = Row<QPlainTextEdit>(f, 2, "pmbox");
        QTest::mouseClick(lines->viewport(), Qt::LeftButton);
        lines->moveCursor(QTextCursor::End);
        QToolTip::hideText();
        // Unlike a paste into a single-line box, an insert into the multi-line box keeps the
        // allowed characters, storing "pq" with no "?" in place of the refused one.
        lines->insertPlainText(QStringLiteral("p") + euro + QStringLiteral("q"));
        const std::string stored = Param(f, kWords, 2).propText(4);
        QVERIFY2(stored.size() >= 2 && stored.compare(stored.size() - 2, 2, "pq") == 0, stored.c_str());
        QVERIFY(stored.find('?') == std::string::npos);
        QVERIFY(!lines->toPlainText().contains(euro));
        QVERIFY(QToolTip::text().contains(euro));
    }
};

QTEST_MAIN(ParameterPanelTest)
#include "parameter_panel_test.moc"
