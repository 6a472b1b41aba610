// The snippet forms, the bytes a snippet sends, the table's editing rules and
// the snippet file format.

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <string>

#include "../special_files.h"
#include "comms/snippet.h"
#include "comms/snippet_file.h"
#include "document/input_file.h"

using namespace kv3;

namespace {

// Both helpers pass the size explicitly, so NUL and high bytes survive the trip between
// std::string and QByteArray.
QByteArray B(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }
std::string S(const QByteArray& b) { return std::string(b.constData(), static_cast<std::size_t>(b.size())); }

std::string Fixture(const char* name) { return std::string(KV3_FIXTURES_DIR) + "/snippets/" + name; }

// A file that cannot be opened reads as an empty string.
std::string ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return S(f.readAll());
}

}  // namespace

class SnippetTest : public QObject {
    Q_OBJECT
private slots:
    void sendSyntaxRoundTrip_data();
    void sendSyntaxRoundTrip();
    void snippetBytes_data();
    void snippetBytes();
    void tokenBytes_data();
    void tokenBytes();
    void tokensKeepQuotedSpaces();
    void tableEditing();
    void parseCommentedFile();
    void parseStopsAtBrokenRecord();
    void loadKeepsWhatWasReadBeforeTheFault();
    void loadMissingFileLeavesBlankEntry();
    void loadRefusesSpecialAndOversizedFiles();
    void loadFileWithoutRecords();
    void saveWritesRecordLines();
    void saveThenLoadKeepsEveryByte();
    void brokenEscapesSurviveSaveAndLoad_data();
    void brokenEscapesSurviveSaveAndLoad();
    void saveIntoMissingFolderFails();
};

// The edit form marks a byte as !HH; the send syntax has quoted runs and $HH bytes joined by
// commas, with a quoted run after each byte even when it is empty, e.g. "Hello!0D!0A" gives
// "Hello",$0D,"",$0A,"". Both directions must match exactly.
void SnippetTest::sendSyntaxRoundTrip_data() {
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QByteArray>("syntax");
    QTest::newRow("text and two bytes") << QByteArray("Hello!0D!0A") << QByteArray("\"Hello\",$0D,\"\",$0A,\"\"");
    QTest::newRow("byte first") << QByteArray("!41AB") << QByteArray("$41,\"AB\"");
    QTest::newRow("plain text") << QByteArray("abc") << QByteArray("\"abc\"");
    QTest::newRow("single byte") << QByteArray("!0D") << QByteArray("$0D,\"\"");
    // A lone trailing "!" becomes a bare "$", and a one-digit "!4" becomes "$4"; ToEditForm must
    // give back the same marks.
    QTest::newRow("lone mark") << QByteArray("AB!") << QByteArray("\"AB\",$");
    QTest::newRow("short byte at end") << QByteArray("AB!4") << QByteArray("\"AB\",$4");
    QTest::newRow("bytes back to back") << QByteArray("!1B!40x") << QByteArray("$1B,\"\",$40,\"x\"");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void SnippetTest::sendSyntaxRoundTrip() {
    QFETCH(QByteArray, edit);
    QFETCH(QByteArray, syntax);
    QCOMPARE(B(ToSendSyntax(S(edit))), syntax);
    QCOMPARE(B(ToEditForm(S(syntax))), edit);
}

void SnippetTest::snippetBytes_data() {
    QTest::addColumn<QByteArray>("edit");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("Hello CR LF") << QByteArray("Hello!0D!0A") << QByteArray("\x48\x65\x6C\x6C\x6F\x0D\x0A");
    // QByteArray("AB\x00", 3) needs the length, as the literal would end at the NUL.
    QTest::newRow("trailing mark sends 00") << QByteArray("AB!") << QByteArray("AB\x00", 3);
    QTest::newRow("trailing !4 sends 04") << QByteArray("AB!4") << QByteArray("AB\x04");
    // "!G1" is not a hex escape and gives no byte, so only "AB" is sent; a bare "!" gives 0x00,
    // "!4" gives 0x04, and commas, quotes, spaces and "$" outside an escape are sent as they are.
    QTest::newRow("G1 is no byte") << QByteArray("!G1AB") << QByteArray("AB");
    QTest::newRow("lower-case hex") << QByteArray("!ff!0a") << QByteArray("\xFF\x0A");
    QTest::newRow("comma in data") << QByteArray("a,b") << QByteArray("a,b");
    QTest::newRow("quote in data") << QByteArray("a\"b") << QByteArray("a\"b");
    QTest::newRow("quote before space") << QByteArray("say \"hi\", ok") << QByteArray("say \"hi\", ok");
    QTest::newRow("spaces kept") << QByteArray("  x  ") << QByteArray("  x  ");
    QTest::newRow("dollar in plain data") << QByteArray("$5") << QByteArray("$5");
    QTest::newRow("high bytes") << QByteArray("\xE9\xFF") << QByteArray("\xE9\xFF");
    QTest::newRow("nothing") << QByteArray() << QByteArray();
}

void SnippetTest::snippetBytes() {
    QFETCH(QByteArray, edit);
    QFETCH(QByteArray, bytes);
    QCOMPARE(B(SnippetBytes(S(edit))), bytes);
}

// A number token becomes its value in the fewest big-endian bytes: 300 is 0x012C, giving 01 2C;
// 255 fits in FF; 256 needs 01 00. Values above 2147483647, in decimal or hex, give nothing, as do
// words, signs and non-hex after "$".
void SnippetTest::tokenBytes_data() {
    QTest::addColumn<QByteArray>("token");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("zero is one byte") << QByteArray("0") << QByteArray("\x00", 1);
    QTest::newRow("300 is two bytes") << QByteArray("300") << QByteArray("\x01\x2C");
    QTest::newRow("255 is one byte") << QByteArray("255") << QByteArray("\xFF");
    QTest::newRow("256") << QByteArray("256") << QByteArray("\x01\x00", 2);
    QTest::newRow("largest value") << QByteArray("2147483647") << QByteArray("\x7F\xFF\xFF\xFF");
    QTest::newRow("above the range") << QByteArray("2147483648") << QByteArray();
    QTest::newRow("hex 12C") << QByteArray("$12c") << QByteArray("\x01\x2C");
    QTest::newRow("largest hex") << QByteArray("$7FFFFFFF") << QByteArray("\x7F\xFF\xFF\xFF");
    QTest::newRow("hex above the range") << QByteArray("$80000000") << QByteArray();
    QTest::newRow("bare dollar is 0") << QByteArray("$") << QByteArray("\x00", 1);
    QTest::newRow("non-hex dollar") << QByteArray("$G1") << QByteArray();
    // A quoted token gives the text between its quotes; "" and a lone quote give no bytes.
    QTest::newRow("quoted run") << QByteArray("\"a b\"") << QByteArray("a b");
    QTest::newRow("empty run") << QByteArray("\"\"") << QByteArray();
    QTest::newRow("lone quote") << QByteArray("\"") << QByteArray();
    QTest::newRow("word") << QByteArray("x1") << QByteArray();
    QTest::newRow("signed") << QByteArray("-1") << QByteArray();
}

void SnippetTest::tokenBytes() {
    QFETCH(QByteArray, token);
    QFETCH(QByteArray, bytes);
    QCOMPARE(B(TokenBytes(S(token))), bytes);
}

void SnippetTest::tokensKeepQuotedSpaces() {
    const std::vector<std::string> expected{"\"a b,c\"", "$0D", "12", "\"\""};
    // Commas and spaces outside quotes split the tokens and empty pieces are dropped, so ",," and
    // the double space yield nothing, while "a b,c" stays one token with its quotes.
    QCOMPARE(SnippetTokens("\"a b,c\",$0D  12,,\"\""), expected);
}

// A new table holds only the blank entry named kUnnamedSnippet.
void SnippetTest::tableEditing() {
    SnippetTable table;
    QCOMPARE(table.count(), 1);
    QCOMPARE(table.at(0).name, std::string(kUnnamedSnippet));

    // Data typed into the blank row makes it a snippet and opens a new blank row.
    QVERIFY(table.setData(0, "AB"));
    QCOMPARE(table.count(), 2);
    QCOMPARE(table.at(1), (Snippet{"<unnamed>", ""}));
    QVERIFY(!table.setName(0, "Ping, with comma"));
    // The comma is dropped from a name.
    QCOMPARE(table.at(0).name, std::string("Ping with comma"));

    // A name alone in the blank row does not add a row.
    QVERIFY(!table.setName(1, "Draft"));
    QCOMPARE(table.count(), 2);
    // Emptying data in the blank row adds nothing either.
    QVERIFY(!table.setData(1, ""));
    QCOMPARE(table.count(), 2);

    // Emptying both cells of a snippet removes it; the blank row stays.
    QVERIFY(!table.setName(0, ""));
    QVERIFY(table.setData(0, ""));
    QCOMPARE(table.count(), 1);
    QVERIFY(!table.setName(0, ""));
    QCOMPARE(table.count(), 1);
    // Removing the blank entry leaves the count at 1, so the table always ends with one.
    table.remove(0);
    QCOMPARE(table.count(), 1);

    // append puts each snippet before the blank entry, which moves to index 2.
    table.append({"A", "1"});
    table.append({"B", "2"});
    QCOMPARE(table.count(), 3);
    QVERIFY(table.find("B") && table.find("B")->data == "2");
    QVERIFY(table.isBlankEntry(2));
    QVERIFY(table.at(2).data.empty());
}

// commented.txt holds six records; with the blank entry the table has 7 rows.
void SnippetTest::parseCommentedFile() {
    SnippetTable table;
    const SnippetParseResult r = LoadSnippetFile(Fixture("commented.txt"), table);
    QVERIFY2(r.ok, r.detail.c_str());
    const std::vector<Snippet> expected{
        {"Greeting", "Hello!0D!0A"},
        {"Clear", "!0C"},
        // The last apostrophe of the line ends the data, so inner ones stay.
        {"Quote", "it's a ' test"},
        // The first comma ends the name; the data starts two characters later.
        {"Cursor", "ome'!1BH"},
        {"Slash", "after a lone slash"},
        {"Empty", ""},
    };
    QCOMPARE(r.snippets, expected);
    QCOMPARE(table.count(), 7);
    QCOMPARE(table.at(6), (Snippet{"<unnamed>", ""}));
}

void SnippetTest::parseStopsAtBrokenRecord() {
    struct Case {
        const char* text;
        bool ok;
        int count;
    };
    const Case cases[] = {
        {"*NoApostrophe,\"x\"\r\n", false, 0},   {"*NoComma'\"x\"'\r\n", false, 0},
        {"*Late'comma,x\r\n", false, 0},  // the comma after the last apostrophe is cut off
        {"*A,'\"x\"'\n*B,'$41'", true, 2},       {"*A,'\"x\"'//note, with 'quotes'\r\n", true, 1},
        {"/* never closed *A,'\"x\"'", true, 0}, {"// *A,'\"x\"'\r*B,'\"y\"'", true, 1},
    };
    for (const Case& c : cases) {
        const SnippetParseResult r = ParseSnippetFile(c.text);
        QVERIFY2(r.ok == c.ok, c.text);
        QVERIFY2(static_cast<int>(r.snippets.size()) == c.count, c.text);
        if (!c.ok) QVERIFY(!r.detail.empty());
    }
    // The trailing line comment holds apostrophes: the last one ends the data.
    QCOMPARE(ParseSnippetFile("*A,'\"x\"'//note 'q'").snippets.at(0).data, std::string("x'//note 'q"));
}

void SnippetTest::loadKeepsWhatWasReadBeforeTheFault() {
    SnippetTable table;
    table.append({"Old", "gone"});
    const SnippetParseResult r = LoadSnippetFile(Fixture("broken.txt"), table);
    QVERIFY(!r.ok);
    QVERIFY2(r.detail.find("line 3") != std::string::npos, r.detail.c_str());
    QCOMPARE(table.count(), 3);
    QCOMPARE(table.at(0), (Snippet{"First", "one"}));
    QCOMPARE(table.at(1), (Snippet{"Second", "!32"}));
    QCOMPARE(table.at(2).name, std::string(kUnnamedSnippet));
}

// A missing file still empties the table down to its blank entry, and the detail names the file.
void SnippetTest::loadMissingFileLeavesBlankEntry() {
    SnippetTable table;
    table.append({"Old", "x"});
    const SnippetParseResult r = LoadSnippetFile(Fixture("no_such_file.txt"), table);
    QVERIFY(!r.ok);
    QVERIFY(r.detail.find("no_such_file.txt") != std::string::npos);
    QCOMPARE(table.count(), 1);

    // A folder cannot be read as a file either.
    const SnippetParseResult dir = LoadSnippetFile(std::string(KV3_FIXTURES_DIR) + "/snippets", table);
    QVERIFY(!dir.ok);
    QCOMPARE(table.count(), 1);
}

// A FIFO held the window until some program wrote to it; /dev/zero was read
// until memory ran out.
void SnippetTest::loadRefusesSpecialAndOversizedFiles() {
    // The sparse file is one byte over kMaxSnippetFileBytes, 16777217 bytes, just over the 16 MiB
    // the reason names.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string pipe = dir.filePath(QStringLiteral("pipe.txt")).toStdString();
    const std::string huge = dir.filePath(QStringLiteral("huge.txt")).toStdString();
    QVERIFY(test::MakeFifo(pipe));
    QVERIFY(test::MakeSparseFile(huge, kMaxSnippetFileBytes + 1));
    const struct {
        std::string path;
        std::string reason;
    } cases[] = {
        {pipe, "not a regular file but a FIFO (named pipe)"},
        {"/dev/zero", "not a regular file but a character device"},
        {huge, "too large: 16777217 bytes (16.0 MiB), over the limit of 16 MiB"},
    };
    for (const auto& c : cases) {
        SnippetTable table;
        table.append({"Old", "x"});
        // Each load runs through FinishesWithoutAWriter with the FIFO path, and r must hold a
        // result before its detail is checked.
        const auto r = test::FinishesWithoutAWriter(pipe, [&] { return LoadSnippetFile(c.path, table); });
        QVERIFY2(r, c.path.c_str());
        QVERIFY(!r->ok);
        QVERIFY2(r->detail.find(c.path + ": " + c.reason) != std::string::npos, r->detail.c_str());
        QCOMPARE(table.count(), 1);
    }
}

// A file without records loads as a success with no snippets, leaving only the blank entry.
void SnippetTest::loadFileWithoutRecords() {
    SnippetTable table;
    const SnippetParseResult r = LoadSnippetFile(Fixture("empty_set.txt"), table);
    QVERIFY(r.ok);
    QVERIFY(r.snippets.empty());
    QCOMPARE(table.count(), 1);
}

// Each record becomes *name,'send syntax' ending in CRLF; NoData, with empty data, and the blank
// entry are not written.
void SnippetTest::saveWritesRecordLines() {
    SnippetTable table;
    table.append({"Greeting", "Hello!0D!0A"});
    table.append({"NoData", ""});
    table.append({"Reset", "!1B@"});
    QCOMPARE(SnippetFileText(table), std::string("*Greeting,'\"Hello\",$0D,\"\",$0A,\"\"'\r\n"
                                                 "*Reset,'$1B,\"@\"'\r\n"));
}

// "Raw" gives an explicit length of 9 so its NUL-free high bytes, CR and LF are all kept.
void SnippetTest::saveThenLoadKeepsEveryByte() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    SnippetTable table;
    const std::vector<Snippet> snippets{
        {"Greeting", "Hello!0D!0A"},
        {"It's mine", "don't 'quote' me"},
        {"Punctuation", "a,b \"c\", $d"},
        {"Raw", std::string("\x01\x80\xFE\r\n end", 9)},
        {"Trailing", "x!"},
        {"Comma, in name", "y"},
    };
    for (const Snippet& s : snippets) table.append(s);
    const std::string path = dir.filePath(QStringLiteral("set.txt")).toStdString();
    const SnippetSaveResult saved = SaveSnippetFile(path, table);
    QVERIFY2(saved.ok, saved.error.c_str());

    SnippetTable loaded;
    const SnippetParseResult r = LoadSnippetFile(path, loaded);
    QVERIFY2(r.ok, r.detail.c_str());
    QCOMPARE(loaded.count(), table.count());
    // The loop stops before the blank entry; names are compared after SanitizedSnippetName, so
    // "Comma, in name" loses its comma, and data by the bytes it sends, since an escaped form may
    // come back written differently.
    for (int i = 0; i + 1 < table.count(); ++i) {
        QCOMPARE(loaded.at(i).name, SanitizedSnippetName(table.at(i).name));
        QCOMPARE(B(SnippetBytes(loaded.at(i).data)), B(SnippetBytes(table.at(i).data)));
    }
    // Data that needs no byte escapes comes back in the same edit form.
    QCOMPARE(loaded.at(0).data, std::string("Hello!0D!0A"));
    QCOMPARE(loaded.at(1).data, std::string("don't 'quote' me"));
    // Saving what was loaded gives the same file again.
    const std::string again = dir.filePath(QStringLiteral("again.txt")).toStdString();
    QVERIFY(SaveSnippetFile(again, loaded).ok);
    // The second save must give the first file byte for byte.
    QCOMPARE(ReadAll(QString::fromStdString(again)), ReadAll(QString::fromStdString(path)));
}

void SnippetTest::brokenEscapesSurviveSaveAndLoad_data() {
    QTest::addColumn<QByteArray>("data");
    // Found by fuzzing: the record *,$!'$' loads as !'! (a NUL byte), which was
    // saved as $'!,$ and loaded back as !'!!, sending nothing.
    const SnippetParseResult found = ParseSnippetFile("*,$!'$'");
    QVERIFY(found.ok && found.snippets.size() == 1u);
    QTest::newRow("fuzzed record") << B(found.snippets[0].data);
    QTest::newRow("bang as an escape's second character") << QByteArray("!x!yz");
    QTest::newRow("quote and comma in an escape") << QByteArray("!,\"$");
    QTest::newRow("line break in an escape") << QByteArray("A!\r");
    QTest::newRow("sends nothing") << QByteArray("!\"!");
    QTest::newRow("short group sends 00") << QByteArray("!4!");
    QTest::newRow("line break right after a bang") << QByteArray("a!\r\nb");
}

void SnippetTest::brokenEscapesSurviveSaveAndLoad() {
    QFETCH(QByteArray, data);
    SnippetTable table;
    table.append({"Odd", S(data)});
    const std::string text = SnippetFileText(table);
    const SnippetParseResult loaded = ParseSnippetFile(text);
    QVERIFY2(loaded.ok, loaded.detail.c_str());
    QCOMPARE(loaded.snippets.size(), 1u);
    QCOMPARE(loaded.snippets[0].name, std::string("Odd"));
    QVERIFY(!loaded.snippets[0].data.empty());
    QCOMPARE(B(SnippetBytes(loaded.snippets[0].data)), B(SnippetBytes(S(data))));
    SnippetTable again;
    again.append(loaded.snippets[0]);
    QCOMPARE(SnippetFileText(again), text);
}

// The folder "nowhere" does not exist, so the save fails and the error names the path.
void SnippetTest::saveIntoMissingFolderFails() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::string missingFolder = dir.filePath(QStringLiteral("nowhere/set.txt")).toStdString();
    SnippetTable table;
    table.append({"A", "x"});
    const SnippetSaveResult r = SaveSnippetFile(missingFolder, table);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.find("nowhere/set.txt") != std::string::npos, r.error.c_str());
}

// QTEST_GUILESS_MAIN runs the tests under a QCoreApplication, without a GUI.
QTEST_GUILESS_MAIN(SnippetTest)
#include "snippet_test.moc"
