/*
 * Tests the functions that turn a parameter widget's new value into a ParamWrite (which prop slot
 * to write, the value, and what follows), and ApplyParamWrite, which stores it. EveryKind gives
 * one parameter per ParamType. The tests check each widget's target slot and follow-up, that
 * numbers are stored verbatim, that a widget rejects other kinds and out-of-range indexes, and the
 * CRLF conversion for multi-line text.
 */
#include <QTest>

#include "ui/parameters/parameter_writeback.h"

namespace kv3 {
namespace {

ParamDef Param(ParamType type, std::vector<Prop> props) {
    ParamDef p;
    p.type = type;
    p.props = std::move(props);
    return p;
}

// One parameter of every kind, in ParamType order.
RunLine EveryKind() {
    RunLine line;
    // The DD props are the name, an entry count of 3, three label/value pairs and then the
    // selection at slot 8 (2 + 2×3). GB is included so that every widget writer can be checked
    // against a kind none of them accepts.
    line.params = {Param(ParamType::DD, {"Mode", 3, "A", "1", "B", "2", "C", "3", 2}),
                   Param(ParamType::TB, {"Text", 20, "!", "", "old"}),
                   Param(ParamType::NB, {"Byte", "0", "255", "1"}),
                   Param(ParamType::NBLH, {"Word", "0", "65535", "1"}),
                   Param(ParamType::NBHL, {"Word", "0", "65535", "1"}),
                   Param(ParamType::GB, {"Picture", 8, 1, "H", 0}),
                   Param(ParamType::FP, {"File", "Pick", ".bmp", "old.bmp"}),
                   Param(ParamType::MB, {"Lines", 3, "!", "", "old"})};
    return line;
}

}  // namespace

class ParameterWritebackTest : public QObject {
    Q_OBJECT
private slots:
    void eachWidgetStoresItsEntry() {
        const RunLine line = EveryKind();
        // The chosen index itself is stored, not the entry's value ("1"), and it lands after the
        // pairs at slot 8.
        QCOMPARE(DropDownWrite(line, 0, 0), (ParamWrite{8, Prop(0), AfterWrite::Validate}));
        QCOMPARE(DropDownWrite(line, 0, 1), (ParamWrite{8, Prop(1), AfterWrite::Validate}));
        QCOMPARE(TextBoxWrite(line, 1, "new"), (ParamWrite{4, Prop("new"), AfterWrite::Validate}));
        for (int p : {2, 3, 4})
            QCOMPARE(NumberBoxWrite(line, p, "12x"), (ParamWrite{3, Prop("12x"), AfterWrite::Validate}));
        QCOMPARE(TextBoxWrite(line, 6, "/a/b.bmp"), (ParamWrite{3, Prop("/a/b.bmp"), AfterWrite::Validate}));
        QCOMPARE(FileChosenWrite(line, 6, "/a/c.bmp"), (ParamWrite{3, Prop("/a/c.bmp"), AfterWrite::Validate}));
        // Unlike the other widgets, a multi-line edit asks only for a refresh afterwards, not
        // validation.
        QCOMPARE(MultiLineWrite(line, 7, "a\r\nb"), (ParamWrite{4, Prop("a\r\nb"), AfterWrite::RefreshOnly}));
    }

    void aNumberIsStoredAsTyped() {
        RunLine line = EveryKind();
        // The write is dereferenced directly because an NB parameter always gets one.
        ApplyParamWrite(line, 2, *NumberBoxWrite(line, 2, "  &H1F"));
        QCOMPARE(line.params[2].props[3], Prop("  &H1F"));
        // Leading spaces and the &H prefix survive because the text is kept as a string, not
        // parsed into a number.
        QVERIFY(!line.params[2].props[3].isNumber());
    }

    void aDropDownWithoutEntriesStoresAtIndexTwo() {
        RunLine line;
        line.params = {Param(ParamType::DD, {"Empty", 0, 0})};
        // With an entry count of 0 the selection slot is 2 + 2×0 = 2.
        QCOMPARE(DropDownWrite(line, 0, 0)->prop, std::size_t{2});
    }

    void aWidgetNeverWritesIntoAParameterOfAnotherKind() {
        const RunLine line = EveryKind();
        for (int p = 0; p < 8; ++p) {
            const auto type = line.params[static_cast<std::size_t>(p)].type;
            QCOMPARE(DropDownWrite(line, p, 0).has_value(), type == ParamType::DD);
            QCOMPARE(NumberBoxWrite(line, p, "1").has_value(),
                     type == ParamType::NB || type == ParamType::NBLH || type == ParamType::NBHL);
            QCOMPARE(TextBoxWrite(line, p, "x").has_value(), type == ParamType::TB || type == ParamType::FP);
            QCOMPARE(MultiLineWrite(line, p, "x").has_value(), type == ParamType::MB);
            QCOMPARE(FileChosenWrite(line, p, "x").has_value(), type == ParamType::FP);
        }
        // -1 and 8 lie just outside the eight parameters of EveryKind.
        for (int p : {-1, 8}) {
            QVERIFY(!DropDownWrite(line, p, 0));
            QVERIFY(!NumberBoxWrite(line, p, "1"));
            QVERIFY(!TextBoxWrite(line, p, "1"));
            QVERIFY(!MultiLineWrite(line, p, "1"));
            QVERIFY(!FileChosenWrite(line, p, "1"));
        }
        QVERIFY(!DropDownWrite(line, 0, -1));
    }

    void multiLineTextsKeepCrLfInStorage() {
        QCOMPARE(MultiLineForDisplay("one\r\ntwo\r\n"), std::string("one\ntwo\n"));
        QCOMPARE(MultiLineForStorage("one\ntwo\n"), std::string("one\r\ntwo\r\n"));
        // A round trip keeps the empty line between the two CRLFs.
        QCOMPARE(MultiLineForStorage(MultiLineForDisplay("a\r\n\r\nb")), std::string("a\r\n\r\nb"));
        // Text that already has CRLF is not doubled to CR CR LF.
        QCOMPARE(MultiLineForStorage("a\r\nb"), std::string("a\r\nb"));
    }
};

}  // namespace kv3

QTEST_GUILESS_MAIN(kv3::ParameterWritebackTest)
#include "parameter_writeback_test.moc"
