// The monitors' "Save As...": raw bytes or the shown text, written whole, and
// a failure that names the file.

#include <QContextMenuEvent>
#include <QMenu>
#include <QtTest>

#include "comms/monitor_history.h"
#include "scripted_prompts.h"
#include "ui/monitors/monitor_save.h"
#include "ui/monitors/monitor_view.h"

using namespace kv3;
using kv3::test::ScriptedPrompts;

namespace {

// Returns the whole file, or an empty array when it cannot be opened, so a file that was never
// written fails any comparison with non-empty bytes.
QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Builds a receive window that holds six recorded bytes plus the help text and a line error, so
// the saves below can show that the raw file keeps only the bytes and the text file leaves the
// other two out.
MonitorHistory Filled(bool hex) {
    MonitorHistory w(MonitorHistory::Kind::Receive);
    w.SetMonitorHelp();
    w.setHexMode(hex);
    // The explicit length of 6 keeps every byte, and the cast records 0xE9 as 233 rather than as a
    // negative char.
    for (char c : std::string("OK\r\n\xE9\x01", 6)) w.record(static_cast<std::uint8_t>(c));
    w.insertLineError("Framing error");
    return w;
}

}  // namespace

class MonitorSaveTest : public QObject {
    Q_OBJECT

private slots:
    void savesRawBytesOrTheShownText() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        const MonitorHistory ascii = Filled(false);
        const MonitorHistory hex = Filled(true);
        const QString bin = dir.filePath(QStringLiteral("rx.bin"));
        const QString txt = dir.filePath(QStringLiteral("rx.TXT"));
        const QString hexTxt = dir.filePath(QStringLiteral("hex.txt"));
        // The prompts answer the four save dialogs in order: a .bin path, an upper-case .TXT path,
        // a path for the HEX window, and an empty name, which makes the fourth save return false.
        prompts.files = {bin, txt, hexTxt, QString()};
        QVERIFY(SaveMonitorAs(nullptr, ascii, prompts));
        // The dialog's default name comes from the window's kind: "receive.bin" here,
        // "transmit.bin" for a transmit window.
        QCOMPARE(prompts.asked.last().request.fileName, QStringLiteral("receive.bin"));
        QVERIFY(SaveMonitorAs(nullptr, ascii, prompts));
        QVERIFY(SaveMonitorAs(nullptr, hex, prompts));
        QVERIFY(!SaveMonitorAs(nullptr, hex, prompts));  // cancelled

        // Only the .bin file gets the raw bytes, CR and the two non-ASCII bytes included; the .TXT
        // file is read back as text, so the extension check ignores case.
        QCOMPARE(Read(bin), QByteArray("OK\r\n\xE9\x01", 6));
        // The text as shown, without the help or the line error, and in UTF-8.
        const QByteArray shown = Read(txt);
        QVERIFY(shown.startsWith("OK\n"));
        // 0xE9 is written as its two-byte UTF-8 form, not the single Latin-1 byte.
        QVERIFY(shown.contains(QStringLiteral("\u00E9").toUtf8()));
        QVERIFY(!shown.contains("Framing"));
        // The HEX window's file holds what lines(0, 1) returns: each byte as upper-case hex,
        // separated by spaces.
        QCOMPARE(QString::fromLatin1(Read(hexTxt)), QString::fromStdString(hex.lines(0, 1)));
        QVERIFY(Read(hexTxt).startsWith("4F 4B 0D 0A E9 01"));
        // Neither a save that succeeds nor a cancel shows any message.
        QVERIFY(prompts.messages().isEmpty());
    }

    void theViewsMenuSavesItsWindow() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        MonitorHistory tx(MonitorHistory::Kind::Transmit);
        // Built from a C string, so three bytes: the terminating NUL is not recorded.
        for (char c : std::string("AT\r")) tx.record(static_cast<std::uint8_t>(c));
        MonitorView view(tx);
        view.resize(300, 100);
        AddMonitorSaveMenu(&view, prompts);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));

        // The event goes straight to the viewport, and the menu and its action are then found by
        // object name.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(10, 10), view.viewport()->mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(view.viewport(), &click);
        auto* menu = view.findChild<QMenu*>(QStringLiteral("monitorMenu"));
        QVERIFY(menu);
        QAction* save = menu->findChild<QAction*>(QStringLiteral("monitorSaveAs"));
        QVERIFY(save);
        QCOMPARE(save->text(), QStringLiteral("Save As..."));
        const QString path = dir.filePath(QStringLiteral("tx.bin"));
        prompts.files = {path};
        save->trigger();
        QCOMPARE(prompts.asked.last().request.fileName, QStringLiteral("transmit.bin"));
        QCOMPARE(Read(path), QByteArray("AT\r"));
    }

    void aFailedWriteNamesTheFile() {
        QTemporaryDir dir;
        ScriptedPrompts prompts;
        // "gone" is never created in the fresh temporary folder, so the file cannot be opened for
        // writing.
        const QString nowhere = dir.filePath(QStringLiteral("gone/rx.bin"));
        prompts.files = {nowhere};
        QVERIFY(!SaveMonitorAs(nullptr, Filled(false), prompts));
        // Exactly one message: "Cannot write ", the full path, ": ", then a reason.
        QCOMPARE(prompts.messages().size(), 1);
        QVERIFY(
            prompts.messages().first().startsWith(QStringLiteral("Cannot write ") + nowhere + QStringLiteral(": ")));
    }
};

QTEST_MAIN(MonitorSaveTest)
#include "monitor_save_test.moc"
