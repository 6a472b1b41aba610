/*
 * Checks LabelIndex, which maps label names to the lines that carry them and to the jump and call
 * lines that name them. It covers both a full rebuild from a run list and incremental upkeep
 * through add, remove and shift, which also report labels that appear or vanish. A seeded random
 * edit sequence compares that incremental state with a fresh rebuild after every step. ValidateAll
 * is checked to mark jump targets valid or not across the whole list, and to agree with
 * ValidateLine run line by line.
 */
#include "engine/label_index.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/validation.h"
#include "list_builder.h"

namespace kv3 {
namespace {

using test::ListBuilder;

TEST(LabelIndex, FindsLabelsAndTheJumpsNamingThem) {
    ListBuilder b;
    // Lines are 0 jump top, 1 text labelled top, 2 call sub, 3 labelled sub, 4 jump top, so both
    // jumps and calls count as naming a label.
    b.jump("top").text("x").label("top").call("sub").line(test::kInit).label("sub").jump("top");
    LabelIndex index;
    index.rebuild(b.doc.runList);
    EXPECT_TRUE(index.hasLabel("top"));
    EXPECT_TRUE(index.hasLabel("sub"));
    EXPECT_FALSE(index.hasLabel("Top"));
    EXPECT_FALSE(index.hasLabel(""));
    EXPECT_EQ(index.jumpsNaming("top"), (std::vector<int>{0, 4}));
    EXPECT_EQ(index.jumpsNaming("sub"), (std::vector<int>{2}));
    EXPECT_TRUE(index.jumpsNaming("none").empty());
}

TEST(LabelIndex, ReportsLabelsThatAppearAndVanish) {
    ListBuilder b;
    // Both text lines carry L, so L only vanishes once the second of them is removed.
    b.text("a").label("L").text("b").label("L");
    LabelIndex index;
    index.rebuild(b.doc.runList);
    std::vector<std::string> vanished;
    index.remove(b.doc.runList[0], 0, &vanished);
    EXPECT_TRUE(vanished.empty()) << "line 1 still carries L";
    EXPECT_TRUE(index.hasLabel("L"));
    index.remove(b.doc.runList[1], 1, &vanished);
    EXPECT_EQ(vanished, (std::vector<std::string>{"L"}));
    EXPECT_FALSE(index.hasLabel("L"));
    std::vector<std::string> appeared;
    index.add(b.doc.runList[1], 0, &appeared);
    EXPECT_EQ(appeared, (std::vector<std::string>{"L"}));
}

// Incremental upkeep must always end where a rebuild from the list would.
TEST(LabelIndex, RandomEditsMatchARebuild) {
    std::mt19937 rng(7);
    // The empty string appears twice so that two of five draws leave a line unlabelled or a jump
    // without a target.
    const std::vector<std::string> labels = {"", "", "a", "b", "c"};
    ListBuilder b;
    RunList& list = b.doc.runList;
    LabelIndex index;
    auto randomLine = [&] {
        ListBuilder one;
        const int kind = static_cast<int>(rng() % 3);
        if (kind == 0)
            one.jump(labels[rng() % labels.size()]);
        else if (kind == 1)
            one.call(labels[rng() % labels.size()]);
        else
            one.text("t");
        one.label(labels[rng() % labels.size()]);
        return one.doc.runList[0];
    };
    // Each step inserts, deletes or relabels, and then compares every label against a fresh
    // rebuild, so a failure names the first step that diverged.
    for (int step = 0; step < 400; ++step) {
        const int op = static_cast<int>(rng() % 3);
        if (op == 0 || list.empty()) {
            // at may equal the list size, which appends.
            const int at = list.empty() ? 0 : static_cast<int>(rng() % (list.size() + 1));
            const int count = 1 + static_cast<int>(rng() % 3);
            // Indices at and beyond at move up before the new lines are added, so their own adds
            // land on free indices.
            index.shift(at, count);
            for (int i = 0; i < count; ++i) {
                list.insert(list.begin() + at + i, randomLine());
                index.add(list[static_cast<std::size_t>(at + i)], at + i);
            }
        } else if (op == 1) {
            const int first = static_cast<int>(rng() % list.size());
            // Removes up to three lines, clamped so last stays inside the list.
            const int last = std::min<int>(first + static_cast<int>(rng() % 3), static_cast<int>(list.size()) - 1);
            for (int i = first; i <= last; ++i) index.remove(list[static_cast<std::size_t>(i)], i);
            list.erase(list.begin() + first, list.begin() + last + 1);
            index.shift(last + 1, -(last - first + 1));
        } else {
            const int at = static_cast<int>(rng() % list.size());
            // A relabel is a remove of the old line followed by an add of the new one at the same
            // index.
            index.remove(list[static_cast<std::size_t>(at)], at);
            list[static_cast<std::size_t>(at)].label = labels[rng() % labels.size()];
            index.add(list[static_cast<std::size_t>(at)], at);
        }
        LabelIndex fresh;
        fresh.rebuild(list);
        for (const std::string& l : labels) {
            ASSERT_EQ(index.hasLabel(l), fresh.hasLabel(l)) << "step " << step << " label " << l;
            ASSERT_EQ(index.jumpsNaming(l), fresh.jumpsNaming(l)) << "step " << step << " label " << l;
        }
    }
}

TEST(ValidateAll, JumpsCheckedAgainstTheLabelsOfTheWholeList) {
    ListBuilder b;
    // Lines are 0 jump end, 1 jump with no target, 2 call nowhere, 3 text labelled end, and 4 a
    // jump-if whose label text, prop 4, is then set to end.
    b.jump("end").jump("").call("nowhere").text("x").label("end").line(8);
    b.doc.runList.back().params[0].setProp(4, Prop("end"));
    Session s;
    s.doc = b.doc;
    // Every line's first parameter starts out invalid, so only ValidateAll can make it valid
    // again; lines without parameters are skipped.
    for (RunLine& l : s.doc.runList) l.params.empty() ? void() : void(l.params[0].valid = false);
    ValidateAll(s.doc, s);
    EXPECT_TRUE(s.doc.runList[0].params[0].valid);
    EXPECT_FALSE(s.doc.runList[1].params[0].valid);
    EXPECT_FALSE(s.doc.runList[2].params[0].valid);
    EXPECT_TRUE(s.doc.runList[4].params[0].valid);
    // The indexed check agrees with the searching one, line by line.
    Session searched = s;
    for (int i = 0; i < static_cast<int>(searched.doc.runList.size()); ++i) ValidateLine(searched.doc, searched, i);
    // The copy is validated one line at a time and must end up equal to the list ValidateAll
    // produced.
    EXPECT_EQ(searched.doc.runList, s.doc.runList);
}

}  // namespace
}  // namespace kv3
