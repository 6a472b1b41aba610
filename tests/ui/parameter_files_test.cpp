/*
 * Tests for planning a parameter's file-pick dialog, run without a GUI. PlanFilePick takes a run
 * line, the index of its file parameter and the remembered files, and returns the dialog's title,
 * extension, filter, default suffix and starting folder and name. It also returns whether the
 * choice belongs to the bitmap pair or the include pair. RememberChoice then writes a chosen path
 * back into that pair, and FolderOfPath gives the folder part of a path.
 */
#include <QTest>

#include "ui/parameters/parameter_files.h"

namespace kv3 {
namespace {

// The props are listed in the order the plan reads them; for FP that is caption, dialog title,
// extension and an empty value.
ParamDef Param(ParamType type, std::vector<Prop> props) {
    ParamDef p;
    p.type = type;
    p.props = std::move(props);
    return p;
}

// A send-file line: its first parameter chooses binary (0) or hex records (1).
RunLine SendFileLine(int kind) {
    RunLine line;
    line.code = 6;
    // The DD props are caption, entry count, label and value pairs, and last the chosen entry
    // index, so `kind` picks Binary (0) or Hex (1).
    line.params = {Param(ParamType::DD, {"Kind", 2, "Binary", "0", "Hex", "1", kind}),
                   Param(ParamType::FP, {"File", "Choose the file to send", ".bin", ""})};
    return line;
}

RunLine DeviceLine() {
    RunLine line;
    line.code = 20;
    // With code 20 the plan uses the bitmap pair and takes its title and extension from these FP
    // props.
    line.params = {Param(ParamType::FP, {"Bitmap", "Choose a bitmap", ".bmp", ""})};
    return line;
}

// The include pair's name and path, then the bitmap pair's. Their folders differ, so the tests can
// tell which pair a plan read.
const RememberedFiles kRemembered{"inc.hex", "/home/u/include/inc.hex", "logo.bmp", "/home/u/pictures/logo.bmp"};

}  // namespace

class ParameterFilesTest : public QObject {
    Q_OBJECT
private slots:
    // FolderOfPath keeps everything up to the last '/' or '\\', or up to a drive colon when there
    // is no separator. A path without either gives an empty folder. In "/a:b/c.bmp" the slash
    // comes after the colon, so "/a:b/" is kept.
    void folderOfPath_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("folder");
        QTest::newRow("backslash") << QStringLiteral("C:\\data\\logo.bmp") << QStringLiteral("C:\\data\\");
        QTest::newRow("drive only") << QStringLiteral("A:logo.bmp") << QStringLiteral("A:");
        QTest::newRow("bare name") << QStringLiteral("logo.bmp") << QString();
        QTest::newRow("slash") << QStringLiteral("/home/u/logo.bmp") << QStringLiteral("/home/u/");
        QTest::newRow("last separator wins") << QStringLiteral("/a\\b/c.bmp") << QStringLiteral("/a\\b/");
        QTest::newRow("a colon inside a folder") << QStringLiteral("/a:b/c.bmp") << QStringLiteral("/a:b/");
        QTest::newRow("empty") << QString() << QString();
    }
    void folderOfPath() {
        QFETCH(QString, path);
        QFETCH(QString, folder);
        QCOMPARE(QString::fromStdString(FolderOfPath(path.toStdString())), folder);
    }

    // The filter is built from the extension, the default suffix is the extension without its dot,
    // and the folder and name come from the remembered bitmap path.
    void deviceCommandsPickFromTheBitmapFolder() {
        const FilePickPlan plan = PlanFilePick(DeviceLine(), 0, kRemembered);
        QCOMPARE(plan.title, std::string("Choose a bitmap"));
        QCOMPARE(plan.extension, std::string(".bmp"));
        QVERIFY(!plan.extensionChanged);
        QCOMPARE(plan.filter, std::string("Type (*.bmp)"));
        QCOMPARE(plan.defaultSuffix, std::string("bmp"));
        QCOMPARE(plan.folder, std::string("/home/u/pictures/"));
        QCOMPARE(plan.fileName, std::string("logo.bmp"));
        QVERIFY(plan.bitmapPair);
    }

    // Hex records change the FP's ".bin" to ".hex", set extensionChanged and start in the include
    // file's folder.
    void sendFileOfHexRecordsAsksForHex() {
        const FilePickPlan plan = PlanFilePick(SendFileLine(1), 1, kRemembered);
        QCOMPARE(plan.extension, std::string(".hex"));
        QVERIFY(plan.extensionChanged);
        QCOMPARE(plan.filter, std::string("Type (*.hex)"));
        QCOMPARE(plan.folder, std::string("/home/u/include/"));
        QCOMPARE(plan.fileName, std::string("inc.hex"));
        QVERIFY(!plan.bitmapPair);
    }

    // A binary send keeps ".bin" and adds an "All files (*)" filter.
    void sendFileOfBinaryKeepsItsExtensionAndOffersAllFiles() {
        const FilePickPlan plan = PlanFilePick(SendFileLine(0), 1, kRemembered);
        QCOMPARE(plan.extension, std::string(".bin"));
        QVERIFY(!plan.extensionChanged);
        QCOMPARE(plan.filter, std::string("Type (*.bin);;All files (*)"));
    }

    // The dialog reads the kind where the run reads it: after however many
    // entries the file's send-file command defines.
    void sendFileKindIsTheChosenEntryWhateverTheEntryCount() {
        RunLine line = SendFileLine(1);
        line.params[0] = Param(ParamType::DD, {"Kind", 3, "Binary", "0", "Hex", "1", "Text", "2", 1});
        QCOMPARE(PlanFilePick(line, 1, kRemembered).extension, std::string(".hex"));
        // setChosenIndex replaces the trailing chosen-entry prop, so the same three-entry line now
        // asks for binary.
        line.params[0].setChosenIndex(Prop(0));
        QCOMPARE(PlanFilePick(line, 1, kRemembered).extension, std::string(".bin"));
    }

    // Code 9 asks for any file even though its FP says ".bmp": the extension becomes ".*", there
    // is no default suffix, and the bitmap pair is not used.
    void codeNineTakesAnyFile() {
        RunLine line = DeviceLine();
        line.code = 9;
        const FilePickPlan plan = PlanFilePick(line, 0, kRemembered);
        QCOMPARE(plan.extension, std::string(".*"));
        QVERIFY(plan.extensionChanged);
        QCOMPARE(plan.filter, std::string("Type (*)"));
        QCOMPARE(plan.defaultSuffix, std::string());
        QVERIFY(!plan.bitmapPair);
    }

    // RememberChoice splits the chosen path into a file name and a full path, and changes only the
    // pair that the plan chose. The second plan is made from the updated `r`.
    void aChoiceIsRememberedInItsOwnPair() {
        RememberedFiles r = kRemembered;
        RememberChoice(r, PlanFilePick(DeviceLine(), 0, r), "/tmp/x/new.bmp");
        QCOMPARE(r.bitmapFileName, std::string("new.bmp"));
        QCOMPARE(r.bitmapPath, std::string("/tmp/x/new.bmp"));
        QCOMPARE(r.includePath, kRemembered.includePath);
        RememberChoice(r, PlanFilePick(SendFileLine(1), 1, r), "/tmp/y/a.hex");
        QCOMPARE(r.includeFileName, std::string("a.hex"));
        QCOMPARE(r.includePath, std::string("/tmp/y/a.hex"));
        QCOMPARE(r.bitmapPath, std::string("/tmp/x/new.bmp"));
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::ParameterFilesTest)
#include "parameter_files_test.moc"
