/*
 * Checks a settings store that reads and writes typed values in an INI file, by comparing what it
 * writes against the file's raw text and raw QSettings keys. The test builds a table of KeyCase
 * entries, one per stored key, and then runs three checks over that table: writing through the
 * store, reading raw values back through the store, and reading defaults from an empty file.
 * Separate tests cover section spelling in the file, numbers that are out of range and are
 * reported once then rewritten, paths that contain commas, the read-only mode, and modes that have
 * no key. Each test works on fresh files in a QTemporaryDir.
 */
#include <QtTest>

#include <QFile>
#include <QSettings>
#include <QTemporaryDir>

#include <functional>
#include <vector>

#include "comms/settings_store.h"
#include "comms/terminal.h"

using namespace kv3;

namespace {

/// One stored key: where it lives in the INI file, a value as the file holds
/// it, how the typed store writes that value and reads it back (as text, so
/// one table holds every type), and what an empty file reads as.
struct KeyCase {
    // Passed to QVERIFY2 as the failure message, so a failing row names itself.
    const char* name;
    QString section;
    QString key;
    QString raw;
    // May be null, as for the two Links keys, which are only read; the write test skips rows
    // without a writer.
    std::function<void(SettingsStore&)> write;
    // Returns text so that int, bool, optional and string getters can share one table and compare
    // against raw.
    std::function<QString(const SettingsStore&)> read;
    // For path getters this is the fallback argument itself (kFolder), because those getters
    // return the caller's fallback when the key is missing.
    QString readWhenAbsent;
};

// Plain decimal, so -30 becomes "-30", matching how the row spells its raw value.
QString Text(int v) { return QString::number(v); }
// Spelled "True"/"False" to match the raw text the rows use for boolean keys.
QString Text(bool v) { return v ? QStringLiteral("True") : QStringLiteral("False"); }
// An empty optional becomes "none", which no number can equal; for example portBaudChoice(12) on
// an empty file gives std::nullopt and then "none".
QString Text(std::optional<int> v) { return v ? QString::number(*v) : QStringLiteral("none"); }

// Given as the fallback to every path getter, so the absent-key rows expect exactly this string
// back.
const QString kFolder = QStringLiteral("/opt/kelvora3/");

// Builds the table again on each call; the lambdas capture path by value, so each returned vector
// is self-contained.
std::vector<KeyCase> Cases() {
    // Has a blank in it, so the rows check that a path with a space survives as one value.
    const QString path = QStringLiteral("/home/u/work/a file.kv3");
    return {
        {"command file", QStringLiteral("KV3path"), QStringLiteral("Path"), path,
         [=](SettingsStore& s) { s.setCommandFilePath(path); },
         [](const SettingsStore& s) { return s.commandFilePath(kFolder); }, kFolder},
        {"left", QStringLiteral("MainMetrics"), QStringLiteral("Left"), QStringLiteral("1200"),
         [](SettingsStore& s) { s.setWindowLeft(1200); }, [](const SettingsStore& s) { return Text(s.windowLeft()); },
         QStringLiteral("-1")},
        {"top", QStringLiteral("MainMetrics"), QStringLiteral("Top"), QStringLiteral("-30"),
         [](SettingsStore& s) { s.setWindowTop(-30); }, [](const SettingsStore& s) { return Text(s.windowTop()); },
         QStringLiteral("-1")},
        {"width", QStringLiteral("MainMetrics"), QStringLiteral("Width"), QStringLiteral("15000"),
         [](SettingsStore& s) { s.setWindowWidth(15000); },
         [](const SettingsStore& s) { return Text(s.windowWidth()); }, QStringLiteral("11955")},
        {"height", QStringLiteral("MainMetrics"), QStringLiteral("Height"), QStringLiteral("8000"),
         [](SettingsStore& s) { s.setWindowHeight(8000); },
         [](const SettingsStore& s) { return Text(s.windowHeight()); }, QStringLiteral("9165")},
        {"maximised", QStringLiteral("MainMetrics"), QStringLiteral("Max"), QStringLiteral("True"),
         [](SettingsStore& s) { s.setWindowMaximised(true); },
         [](const SettingsStore& s) { return Text(s.windowMaximised()); }, QStringLiteral("False")},
        {"rx hex", QStringLiteral("Misc"), QStringLiteral("Rxhex"), QStringLiteral("True"),
         [](SettingsStore& s) { s.setRxHex(true); }, [](const SettingsStore& s) { return Text(s.rxHex()); },
         QStringLiteral("False")},
        {"tx hex", QStringLiteral("Misc"), QStringLiteral("Txhex"), QStringLiteral("True"),
         [](SettingsStore& s) { s.setTxHex(true); }, [](const SettingsStore& s) { return Text(s.txHex()); },
         QStringLiteral("False")},
        {"mode", QStringLiteral("Misc"), QStringLiteral("Umode"), QStringLiteral("3"),
         [](SettingsStore& s) { s.setFunctionModeNumber(3); },
         [](const SettingsStore& s) { return Text(s.functionModeNumber()); }, QStringLiteral("0")},
        {"recent 1", QStringLiteral("Recent Files"), QStringLiteral("RecentFile1"), path,
         [=](SettingsStore& s) { s.setRecentFile(1, path); }, [](const SettingsStore& s) { return s.recentFile(1); },
         QString()},
        {"recent 8", QStringLiteral("Recent Files"), QStringLiteral("RecentFile8"), QStringLiteral("/b.kv3"),
         [](SettingsStore& s) { s.setRecentFile(8, QStringLiteral("/b.kv3")); },
         [](const SettingsStore& s) { return s.recentFile(8); }, QString()},
        {"bitmap folder", QStringLiteral("BMPpath"), QStringLiteral("Path"), QStringLiteral("/pics/logo.bmp"),
         [](SettingsStore& s) { s.setBitmapPath(QStringLiteral("/pics/logo.bmp")); },
         [](const SettingsStore& s) { return s.bitmapPath(kFolder); }, kFolder},
        {"include folder", QStringLiteral("INCpath"), QStringLiteral("Path"), QStringLiteral("/inc/x.txt"),
         [](SettingsStore& s) { s.setIncludePath(QStringLiteral("/inc/x.txt")); },
         [](const SettingsStore& s) { return s.includePath(kFolder); }, kFolder},
        {"send terminal", QStringLiteral("SENDpathterm"), QStringLiteral("Path"), QStringLiteral("/t.bin"),
         [](SettingsStore& s) { s.setSendPath(FunctionMode::Terminal, QStringLiteral("/t.bin")); },
         [](const SettingsStore& s) { return s.sendPath(FunctionMode::Terminal, kFolder); }, kFolder},
        {"send snippet", QStringLiteral("SENDpathsnip"), QStringLiteral("Path"), QStringLiteral("/s.bin"),
         [](SettingsStore& s) { s.setSendPath(FunctionMode::Snippet, QStringLiteral("/s.bin")); },
         [](const SettingsStore& s) { return s.sendPath(FunctionMode::Snippet, kFolder); }, kFolder},
        {"send program", QStringLiteral("SENDpathfile"), QStringLiteral("Path"), QStringLiteral("/p.bin"),
         [](SettingsStore& s) { s.setSendPath(FunctionMode::Program, QStringLiteral("/p.bin")); },
         [](const SettingsStore& s) { return s.sendPath(FunctionMode::Program, kFolder); }, kFolder},
        {"snippets", QStringLiteral("SNIPPETpath"), QStringLiteral("Path"), QStringLiteral("/sn/set.txt"),
         [](SettingsStore& s) { s.setSnippetPath(QStringLiteral("/sn/set.txt")); },
         [](const SettingsStore& s) { return s.snippetPath(kFolder); }, kFolder},
        {"capture gap", QStringLiteral("Capture"), QStringLiteral("IdleGapMs"), QStringLiteral("20"),
         [](SettingsStore& s) { s.setCaptureIdleGapMs(20); },
         [](const SettingsStore& s) { return Text(s.captureIdleGapMs()); }, QStringLiteral("5")},
        {"capture file", QStringLiteral("Capture"), QStringLiteral("File"), QStringLiteral("/c/run.html"),
         [](SettingsStore& s) { s.setCaptureFile(QStringLiteral("/c/run.html")); },
         [](const SettingsStore& s) { return s.captureFile(); }, QString()},
        {"website", QStringLiteral("Links"), QStringLiteral("Website"), QStringLiteral("https://w.example/"), nullptr,
         [](const SettingsStore& s) { return s.linkWebsite(QStringLiteral("dflt")); }, QStringLiteral("dflt")},
        {"email", QStringLiteral("Links"), QStringLiteral("Email"), QStringLiteral("a@b.example"), nullptr,
         [](const SettingsStore& s) { return s.linkEmail(QStringLiteral("dflt")); }, QStringLiteral("dflt")},
        {"runlist port", QStringLiteral("ports"), QStringLiteral("listserialport"), QStringLiteral("-1"),
         [](SettingsStore& s) { s.setSectionPort(0, -1); },
         [](const SettingsStore& s) { return Text(s.sectionPort(0)); }, QStringLiteral("1")},
        {"terminal port", QStringLiteral("ports"), QStringLiteral("termserialport"), QStringLiteral("4"),
         [](SettingsStore& s) { s.setSectionPort(1, 4); },
         [](const SettingsStore& s) { return Text(s.sectionPort(1)); }, QStringLiteral("1")},
        {"snippet port", QStringLiteral("ports"), QStringLiteral("snipserialport"), QStringLiteral("7"),
         [](SettingsStore& s) { s.setSectionPort(2, 7); },
         [](const SettingsStore& s) { return Text(s.sectionPort(2)); }, QStringLiteral("1")},
        {"program port", QStringLiteral("ports"), QStringLiteral("progserialport"), QStringLiteral("200"),
         [](SettingsStore& s) { s.setSectionPort(3, 200); },
         [](const SettingsStore& s) { return Text(s.sectionPort(3)); }, QStringLiteral("1")},
        {"baud choice", QStringLiteral("ports"), QStringLiteral("portbaud12"), QStringLiteral("-1"),
         [](SettingsStore& s) { s.setPortBaudChoice(12, -1); },
         [](const SettingsStore& s) { return Text(s.portBaudChoice(12)); }, QStringLiteral("none")},
        {"delay choice", QStringLiteral("ports"), QStringLiteral("portdelay12"), QStringLiteral("5"),
         [](SettingsStore& s) { s.setPortDelayChoice(12, 5); },
         [](const SettingsStore& s) { return Text(s.portDelayChoice(12)); }, QStringLiteral("-1")},
        {"extra ports", QStringLiteral("ports"), QStringLiteral("extraports"), QStringLiteral("/dev/a:tcp://h:1"),
         [](SettingsStore& s) { s.setExtraPorts(QStringLiteral("/dev/a:tcp://h:1")); },
         [](const SettingsStore& s) { return s.extraPorts(); }, QString()},
        {"port identity", QStringLiteral("portnumbers"), QStringLiteral("port9"), QStringLiteral("usb:0403:6001:A1"),
         [](SettingsStore& s) { s.setPortIdentity(9, QStringLiteral("usb:0403:6001:A1")); },
         [](const SettingsStore& s) { return s.portIdentity(9); }, QString()},
        {"port last seen", QStringLiteral("portlastseen"), QStringLiteral("port9"), QStringLiteral("1767225600"),
         [](SettingsStore& s) { s.setPortLastSeen(9, 1767225600); },
         [](const SettingsStore& s) { return QString::number(s.portLastSeen(9)); }, QStringLiteral("0")},
    };
}

// Reads with plain QSettings and bypasses the store, so the check is on the on-disk section/key
// name and not on the store's own mapping; a missing key gives an empty string.
QString RawValue(const QString& ini, const QString& section, const QString& key) {
    QSettings raw(ini, QSettings::IniFormat);
    return raw.value(section + QLatin1Char('/') + key).toString();
}

}  // namespace

class SettingsStoreTest : public QObject {
    Q_OBJECT

private slots:
    // Writes each row through the store into its own file, then requires that the raw key holds
    // the raw text and that no other key exists.
    void everyKeyWrittenThroughTheTypeLandsUnderItsRawName() {
        for (const KeyCase& c : Cases()) {
            if (!c.write) continue;
            // A new directory per row keeps keys from earlier rows out of the file; the directory
            // is removed when it goes out of scope.
            QTemporaryDir dir;
            const QString ini = dir.filePath(QStringLiteral("k.ini"));
            {
                // The inner scope destroys the store before the raw read, so nothing is left
                // pending in it.
                SettingsStore s(ini);
                c.write(s);
                // sync must report success, or the raw read below could see a file that was not
                // written.
                QVERIFY(s.sync());
            }
            QVERIFY2(RawValue(ini, c.section, c.key) == c.raw, c.name);
            // Nothing else is written beside it.
            QSettings raw(ini, QSettings::IniFormat);
            // allKeys lists keys as "section/key", so a one-element list means no defaults or
            // neighbouring keys were written along with it.
            QVERIFY2(raw.allKeys() == QStringList{c.section + QLatin1Char('/') + c.key}, c.name);
        }
    }

    // Runs the reverse direction: each raw value, the Links rows included, is placed with
    // QSettings and must come back unchanged through the typed getter.
    void everyRawKeyReadsBackThroughTheType() {
        for (const KeyCase& c : Cases()) {
            QTemporaryDir dir;
            const QString ini = dir.filePath(QStringLiteral("k.ini"));
            {
                // The QSettings object is destroyed at the end of this scope, which writes the
                // value out before the store opens the file.
                QSettings raw(ini, QSettings::IniFormat);
                raw.setValue(c.section + QLatin1Char('/') + c.key, c.raw);
            }
            const SettingsStore s(ini);
            // The message adds what was actually read, so a mismatch shows both the row name and
            // the value it got.
            QVERIFY2(c.read(s) == c.raw, qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + c.read(s)));
        }
    }

    // One store on a file that is never created; every getter must return the row's
    // readWhenAbsent.
    void anEmptyFileGivesEveryDefault() {
        QTemporaryDir dir;
        const SettingsStore s(dir.filePath(QStringLiteral("k.ini")));
        for (const KeyCase& c : Cases())
            QVERIFY2(c.read(s) == c.readWhenAbsent,
                     qPrintable(QString::fromLatin1(c.name) + QStringLiteral(": ") + c.read(s)));
    }

    void theFileKeepsItsSectionNamesAsText() {
        // The names an older file was written with, as they stand in the file.
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("k.ini"));
        {
            // Writes keys in two sections and the port types, so one file shows a section name
            // with a blank, a plain section name and the ports keys.
            SettingsStore s(ini);
            s.setRecentFile(1, QStringLiteral("/a.kv3"));
            s.setFunctionModeNumber(2);
            s.writePortTypes();
            QVERIFY(s.sync());
        }
        QFile f(ini);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        // The test requires that the blank in "Recent Files" appear as %20 in the section header,
        // which is how QSettings escapes it in INI text.
        QVERIFY(text.contains("[Recent%20Files]\nRecentFile1=/a.kv3\n"));
        QVERIFY(text.contains("[Misc]\nUmode=2\n"));
        // writePortTypes must put all four port-type keys in the file, each with the value 0.
        for (const char* key : {"listporttype=0", "termporttype=0", "snipporttype=0", "progporttype=0"})
            QVERIFY2(text.contains(key), key);
    }

    // A number out of its range, too big for an int, not a number or empty
    // reads as the key's default, never as another valid setting (65537 is
    // not port 1); a stored bad value is written back as the default and
    // reported once.
    void numbersOutOfRangeReadAsTheirDefault() {
        // Describes one numeric key: its getter, the value it falls back to, what sync leaves in
        // the file, and the stored strings that must count as bad.
        struct Numeric {
            QString section;
            QString key;
            std::function<QString(const SettingsStore&)> read;
            QString fallback;  // what the getter gives
            QString stored;    // what is written back ("" removed)
            QStringList bad;
        };
        // Larger than the largest int (2147483647), so a parse that overflows must still fall back
        // and not yield some other number.
        const QString huge = QStringLiteral("99999999999");
        const QString abc = QStringLiteral("abc");
        // Each 655xx value is 65536 plus a small number, which wrapping to 16 bits would turn into
        // a valid-looking choice; for example 65539 would wrap to 3 for progserialport.
        const std::vector<Numeric> keys{
            {QStringLiteral("MainMetrics"),
             QStringLiteral("Width"),
             [](const SettingsStore& s) { return Text(s.windowWidth()); },
             QStringLiteral("11955"),
             QStringLiteral("11955"),
             {QStringLiteral("-1"), QStringLiteral("0"), huge, abc}},
            {QStringLiteral("MainMetrics"),
             QStringLiteral("Height"),
             [](const SettingsStore& s) { return Text(s.windowHeight()); },
             QStringLiteral("9165"),
             QStringLiteral("9165"),
             {QStringLiteral("-1"), huge, abc}},
            {QStringLiteral("MainMetrics"),
             QStringLiteral("Left"),
             [](const SettingsStore& s) { return Text(s.windowLeft()); },
             QStringLiteral("-1"),
             QStringLiteral("-1"),
             {QStringLiteral("5000000"), huge, abc}},
            {QStringLiteral("Misc"),
             QStringLiteral("Umode"),
             [](const SettingsStore& s) { return Text(s.functionModeNumber()); },
             QStringLiteral("0"),
             QStringLiteral("0"),
             {QStringLiteral("-1"), QStringLiteral("5"), QStringLiteral("65537"), huge, abc}},
            {QStringLiteral("Capture"),
             QStringLiteral("IdleGapMs"),
             [](const SettingsStore& s) { return Text(s.captureIdleGapMs()); },
             QStringLiteral("5"),
             QStringLiteral("5"),
             {QStringLiteral("-1"), QStringLiteral("0"), QStringLiteral("65537"), huge, abc}},
            {QStringLiteral("ports"),
             QStringLiteral("listserialport"),
             [](const SettingsStore& s) { return Text(s.sectionPort(0)); },
             QStringLiteral("1"),
             QStringLiteral("1"),
             {QStringLiteral("0"), QStringLiteral("-2"), QStringLiteral("65537"), huge, abc}},
            {QStringLiteral("ports"),
             QStringLiteral("progserialport"),
             [](const SettingsStore& s) { return Text(s.sectionPort(3)); },
             QStringLiteral("1"),
             QStringLiteral("1"),
             {QStringLiteral("256"), QStringLiteral("65539"), huge, abc}},
            {QStringLiteral("ports"),
             QStringLiteral("portbaud1"),
             [](const SettingsStore& s) { return Text(s.portBaudChoice(1)); },
             QStringLiteral("none"),
             QString(),
             {QStringLiteral("-2"), QStringLiteral("30"), QStringLiteral("99"), QStringLiteral("65542"), huge, abc}},
            {QStringLiteral("ports"),
             QStringLiteral("portdelay1"),
             [](const SettingsStore& s) { return Text(s.portDelayChoice(1)); },
             QStringLiteral("-1"),
             QStringLiteral("-1"),
             {QStringLiteral("-2"), QStringLiteral("6"), QStringLiteral("65540"), huge, abc}},
        };
        // Counts out-of-range reports for the whole test; the per-value checks compare against a
        // snapshot of it.
        int warnings = 0;
        // The handler must be a lambda with no captures so it converts to QtMessageHandler, so it
        // reaches the local counter through this static pointer.
        static int* counter = nullptr;
        counter = &warnings;
        const QtMessageHandler before =
            qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& m) {
                // Only messages containing this phrase are counted, so other Qt output cannot
                // change the count.
                if (m.contains(QStringLiteral("is out of range"))) ++*counter;
            });
        for (const Numeric& k : keys) {
            for (const QString& value : k.bad) {
                const QString what = k.key + QLatin1Char('=') + value;
                QTemporaryDir dir;
                const QString file = dir.filePath(QStringLiteral("k.ini"));
                {
                    QFile f(file);
                    QVERIFY(f.open(QIODevice::WriteOnly));
                    // Written as raw bytes and not through QSettings so the exact bad text sits in
                    // the file, for example "[Misc]\nUmode=65537\n".
                    f.write(QStringLiteral("[%1]\n%2=%3\n").arg(k.section, k.key, value).toUtf8());
                }
                // Snapshot taken before the store opens, so each bad value must add exactly one
                // report.
                const int warned = warnings;
                {
                    SettingsStore store(file);
                    QCOMPARE(k.read(store), k.fallback);
                    QCOMPARE(k.read(store), k.fallback);  // reported once, however often read
                    QVERIFY(store.sync());
                }
                // Exactly one report across two reads, the sync and the destructor.
                QVERIFY2(warnings == warned + 1, qPrintable(what));
                QSettings back(file, QSettings::IniFormat);
                const QVariant now = back.value(k.section + QLatin1Char('/') + k.key);
                // When stored is empty the key must be gone (an invalid QVariant); otherwise the
                // default has replaced the bad text in the file.
                QVERIFY2(k.stored.isEmpty() ? !now.isValid() : now.toString() == k.stored, qPrintable(what));
            }
        }
        // Nothing stored is not a bad value: no report, nothing written.
        QTemporaryDir dir;
        const int warned = warnings;
        // The file e.ini is never created, so every getter meets a missing key and not a bad
        // value.
        SettingsStore empty(dir.filePath(QStringLiteral("e.ini")));
        for (const Numeric& k : keys) QCOMPARE(k.read(empty), k.fallback);
        QCOMPARE(warnings, warned);
        // Puts back the handler that was active before the test.
        qInstallMessageHandler(before);
    }

    // An odd connection choice outside the table (99) is no handshake port
    // at all: it reads as not set.
    void anOddChoiceOutsideTheTableIsNotAHandshake() {
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("h.ini"));
        {
            QSettings raw(file, QSettings::IniFormat);
            // 99 is odd and outside the choice table, so portBaudChoice(2) must give std::nullopt.
            raw.setValue(QStringLiteral("ports/portbaud2"), QStringLiteral("99"));
            // 7 is accepted as a stored choice, which shows the rejection is about 99 and not
            // about every odd value.
            raw.setValue(QStringLiteral("ports/portbaud3"), QStringLiteral("7"));
        }
        SettingsStore store(file);
        QVERIFY(!store.portBaudChoice(2));
        QCOMPARE(store.portBaudChoice(3), std::optional<int>(7));
    }

    // A path with a comma and a blank is one path, whether the store wrote
    // it or a person did (unquoted, under "[Recent Files]" as it reads).
    void pathsWithCommasComeBackWhole() {
        // The path holds a comma and a blank; unquoted INI text with a comma is what QSettings
        // reads as a list, yet the test requires the whole path back as one string.
        const QString path = QStringLiteral("/home/u/bench/a, b.txt");
        QTemporaryDir dir;
        const QString written = dir.filePath(QStringLiteral("w.ini"));
        {
            SettingsStore store(written);
            // The generic writer takes the section name spelled as the file's readers see it,
            // blank included.
            store.writeString(QStringLiteral("Recent Files"), QStringLiteral("RecentFile1"), path);
            store.setSnippetPath(path);
            QVERIFY(store.sync());
        }
        SettingsStore back(written);
        // Read back with an empty fallback, so an empty result would point to a lost value and not
        // to a default.
        QCOMPARE(back.readString(QStringLiteral("Recent Files"), QStringLiteral("RecentFile1"), {}), path);
        QCOMPARE(back.snippetPath({}), path);

        const QString byHand = dir.filePath(QStringLiteral("h.ini"));
        QFile f(byHand);
        QVERIFY(f.open(QIODevice::WriteOnly));
        // A comment line, one unquoted value with a comma, one quoted value and an unquoted
        // snippet path; the quotes must be removed and each value kept whole.
        f.write(
            "; kept by hand\n[Recent Files]\nRecentFile1=/home/u/bench/a, b.txt\nRecentFile2=\"/q/x, y.kv3\"\n"
            "[SNIPPETpath]\nPath=/s/one, two.txt\n");
        f.close();
        // The store opens a file it did not write, so reading must not depend on its own way of
        // writing.
        SettingsStore hand(byHand);
        QCOMPARE(hand.readString(QStringLiteral("Recent Files"), QStringLiteral("RecentFile1"), {}), path);
        QCOMPARE(hand.readString(QStringLiteral("Recent Files"), QStringLiteral("RecentFile2"), {}),
                 QStringLiteral("/q/x, y.kv3"));
        QCOMPARE(hand.snippetPath({}), QStringLiteral("/s/one, two.txt"));
    }

    // A read-only store keeps what it is given for its own run and never
    // touches the file.
    void aReadOnlyStoreNeverWritesTheFile() {
        // The file holds a bad portbaud1, which a writable store would remove when syncing.
        QTemporaryDir dir;
        const QString file = dir.filePath(QStringLiteral("r.ini"));
        // The comment line and the unquoted comma would not survive a rewrite by QSettings, so an
        // exact byte match shows the file was never rewritten.
        const QByteArray text = "; mine\n[Recent Files]\nRecentFile1=/a, b.kv3\n[ports]\nportbaud1=99\n";
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(text);
        f.close();
        {
            SettingsStore store(file);
            // Set before any write, so the set call that follows is kept in memory only.
            store.setReadOnly(true);
            store.setPortIdentity(3, QStringLiteral("usb:1:2:3"));
            // The same store returns its own unsaved value for the rest of its run.
            QCOMPARE(store.portIdentity(3), QStringLiteral("usb:1:2:3"));
            QVERIFY(!store.portBaudChoice(1));  // out of range: not written back here
            // sync still reports success in read-only mode, even though nothing is written.
            QVERIFY(store.sync());
        }
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The whole byte content must match, comments and key order included.
        QCOMPARE(f.readAll(), text);
    }

    // FunctionMode::Notes and section index 4 have no key in the file, so their setters must drop
    // the value without writing anything.
    void modesWithoutAFileWriteNothing() {
        QTemporaryDir dir;
        const QString ini = dir.filePath(QStringLiteral("k.ini"));
        {
            SettingsStore s(ini);
            s.setSendPath(FunctionMode::Notes, QStringLiteral("/x"));
            s.setSectionPort(4, 3);
            QVERIFY(s.sync());
        }
        // An empty key list shows no key was created, either for the dropped values or as an empty
        // entry.
        QVERIFY(QSettings(ini, QSettings::IniFormat).allKeys().isEmpty());
        // A new store on the same file gives the fallback for HexView, another mode that has no
        // send-path key.
        QCOMPARE(SettingsStore(ini).sendPath(FunctionMode::HexView, kFolder), kFolder);
    }
};

// Runs the test without a GUI application; the .moc include that follows is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(SettingsStoreTest)
#include "settings_store_test.moc"
