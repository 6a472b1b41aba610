// Open, Save and Clear of the snippet set, with the remembered file.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include "comms/settings_store.h"
#include "comms/snippet_set.h"

using namespace kv3;

namespace {

std::string Fixture(const char* name) { return std::string(KV3_FIXTURES_DIR) + "/snippets/" + name; }
const QString kSection = QStringLiteral("SNIPPETpath");
const QString kKey = QStringLiteral("Path");

}  // namespace

class SnippetSetTest : public QObject {
    Q_OBJECT
private slots:
    void init() { QVERIFY(m_dir.isValid()); }
    void openRemembersTheFile();
    void failedOpenKeepsTheRememberedFile();
    void fileWithoutRecordsHidesTheLabel();
    void startUpOpensTheRememberedFile();
    void saveMakesTheSavedFileTheSet();
    void unsavedFollowsWhatSaveWouldWrite();
    void clearForgetsTheFile();
    void dialogsStartInTheRightFolder();

private:
    QString ini() const { return m_dir.filePath(QStringLiteral("settings.ini")); }
    QTemporaryDir m_dir;
};

void SnippetSetTest::openRemembersTheFile() {
    SettingsStore store(ini());
    SnippetSet set(&store);
    set.SnippetScroll = 4;
    const SnippetParseResult r = set.open(Fixture("commented.txt"));
    QVERIFY(r.ok);
    QCOMPARE(set.table.count(), 7);
    QCOMPARE(set.SnippetFileName, std::string("commented.txt"));
    QCOMPARE(set.SnippetPath, Fixture("commented.txt"));
    QCOMPARE(set.label(), std::string("File : commented.txt"));
    QCOMPARE(set.SnippetScroll, 0);
    QCOMPARE(SettingsStore(ini()).readString(kSection, kKey, {}).toStdString(), Fixture("commented.txt"));
}

void SnippetSetTest::failedOpenKeepsTheRememberedFile() {
    SettingsStore store(ini());
    SnippetSet set(&store);
    QVERIFY(set.open(Fixture("commented.txt")).ok);
    set.SnippetScroll = 5;  // scrolled down to the last rows of the old table
    const SnippetParseResult r = set.open(Fixture("broken.txt"));
    QVERIFY(!r.ok);
    QCOMPARE(set.table.count(), 3);  // the two records before the fault and the blank entry
    QCOMPARE(set.SnippetScroll, 0);  // else the first row shown would be past the blank entry
    QCOMPARE(set.SnippetFileName, std::string("commented.txt"));
    QCOMPARE(set.SnippetPath, Fixture("commented.txt"));
    QVERIFY(set.label().empty());
    QCOMPARE(SettingsStore(ini()).readString(kSection, kKey, {}).toStdString(), Fixture("commented.txt"));
}

void SnippetSetTest::fileWithoutRecordsHidesTheLabel() {
    SnippetSet set(nullptr);
    QVERIFY(set.open(Fixture("commented.txt")).ok);
    QVERIFY(set.open(Fixture("empty_set.txt")).ok);
    QVERIFY(set.label().empty());
    QCOMPARE(set.table.count(), 1);
    QCOMPARE(set.SnippetFileName, std::string("empty_set.txt"));
}

void SnippetSetTest::startUpOpensTheRememberedFile() {
    {
        SettingsStore store(ini());
        store.writeString(kSection, kKey, QString::fromStdString(Fixture("commented.txt")));
    }
    SettingsStore store(ini());
    SnippetSet set(&store);
    set.readSettings("/opt/kelvora3");
    QVERIFY(set.openRemembered());
    QCOMPARE(set.table.count(), 7);

    // The default (the program's folder) names no file: nothing is opened.
    SnippetSet fresh(nullptr);
    fresh.readSettings(m_dir.path().toStdString());
    QCOMPARE(fresh.SnippetPath, m_dir.path().toStdString());
    QVERIFY(!fresh.openRemembered());
    QCOMPARE(fresh.table.count(), 1);
}

void SnippetSetTest::saveMakesTheSavedFileTheSet() {
    SettingsStore store(ini());
    SnippetSet set(&store);
    QVERIFY(set.open(Fixture("commented.txt")).ok);
    const std::string target = m_dir.filePath(QStringLiteral("mine.txt")).toStdString();
    const SnippetSaveResult saved = set.save(target);
    QVERIFY2(saved.ok, saved.error.c_str());
    QCOMPARE(set.SnippetFileName, std::string("mine.txt"));
    QCOMPARE(set.SnippetPath, target);
    QCOMPARE(set.label(), std::string("File : mine.txt"));
    QCOMPARE(SettingsStore(ini()).readString(kSection, kKey, {}).toStdString(), target);

    SnippetSet reread(nullptr);
    QVERIFY(reread.open(target).ok);
    // The snippet without data is not written.
    QCOMPARE(reread.table.count(), set.table.count() - 1);

    // A table with nothing to write saves an empty file: no label, as after
    // opening a file without records.
    set.clear();
    QVERIFY(set.save(target).ok);
    QVERIFY(set.label().empty());
    QCOMPARE(set.SnippetPath, target);
}

void SnippetSetTest::unsavedFollowsWhatSaveWouldWrite() {
    SettingsStore store(ini());
    SnippetSet set(&store);
    QVERIFY(!set.unsaved());
    set.table.setName(0, "Bell");  // a name alone is not saved
    QVERIFY(!set.unsaved());
    set.table.setData(0, "!07");
    QVERIFY(set.unsaved());
    QVERIFY(set.open(Fixture("commented.txt")).ok);
    QVERIFY(!set.unsaved());
    set.table.setData(0, set.table.at(0).data + "x");
    QVERIFY(set.unsaved());
    QVERIFY(set.save(m_dir.filePath(QStringLiteral("edited.txt")).toStdString()).ok);
    QVERIFY(!set.unsaved());
    set.table.setData(0, "changed");
    set.clear();
    QVERIFY(!set.unsaved());
    // What a failed load left is not the user's work either.
    QVERIFY(!set.open(Fixture("broken.txt")).ok);
    QVERIFY(!set.unsaved());
}

void SnippetSetTest::clearForgetsTheFile() {
    SettingsStore store(ini());
    SnippetSet set(&store);
    QVERIFY(set.open(Fixture("commented.txt")).ok);
    set.clear();
    QCOMPARE(set.table.count(), 1);
    QVERIFY(set.SnippetPath.empty());
    QVERIFY(set.label().empty());
    QCOMPARE(SettingsStore(ini()).readString(kSection, kKey, QStringLiteral("unset")), QString());
}

void SnippetSetTest::dialogsStartInTheRightFolder() {
    SnippetSet set(nullptr);
    QVERIFY(set.dialogFolder().empty());
    QVERIFY(set.open(Fixture("commented.txt")).ok);
    QCOMPARE(set.dialogFolder(), std::string(KV3_FIXTURES_DIR) + "/snippets");
    // After a save the dialogs start where the saved file is.
    QVERIFY(set.save(m_dir.filePath(QStringLiteral("mine.txt")).toStdString()).ok);
    QCOMPARE(set.dialogFolder(), m_dir.path().toStdString());
}

QTEST_GUILESS_MAIN(SnippetSetTest)
#include "snippet_set_test.moc"
