// String lists.
#include <gtest/gtest.h>

#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/core/stringlist.h"

namespace velmo {
namespace {

// The objects are plain pointers to locals of this test: the list carries them beside its strings
// and does not free them.
TEST(StringList, CarriesObjectsBesideItsStringsAndFindsWithoutRegardToCase) {
    TStringList registry;
    TStringList controlA;
    TStringList controlB;
    registry.AddObject("VelmoDBEdit1", &controlA);
    registry.AddObject("VelmoDBGrid1", &controlB);
    registry.Add("學號");

    EXPECT_EQ(registry.IndexOf("velmodbgrid1"), 1);
    EXPECT_EQ(registry.IndexOf("學號"), 2);
    EXPECT_EQ(registry.IndexOf("missing"), -1);
    EXPECT_EQ(registry.Objects(1), &controlB);
    EXPECT_EQ(registry.IndexOfObject(&controlA), 0);

    // The object leaves with its string, and the later entries move up, so VelmoDBGrid1 goes from
    // index 1 to 0.
    registry.Delete(0);
    EXPECT_EQ(registry.IndexOfObject(&controlA), -1);
    EXPECT_EQ(registry.Strings(0), "VelmoDBGrid1");
    EXPECT_THROW(registry.Get(5), EListError);

    registry.SetCaseSensitive(true);
    EXPECT_EQ(registry.IndexOf("velmodbgrid1"), -1);
}

TEST(StringList, TextJoinsLinesAndSplitsAtEveryLineBreak) {
    struct Case {
        const char* text;
        std::vector<String> lines;
    };
    // "\r\n" counts as one break and a lone "\r" as a full one. A break at the end adds no empty
    // line, but each one at the start does.
    const Case cases[] = {
        {"", {}},
        {"one", {"one"}},
        {"one\ntwo\n", {"one", "two"}},
        {"one\r\ntwo\rthree", {"one", "two", "three"}},
        {"\n\nx", {"", "", "x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        TStringList list;
        list.SetText(c.text);
        ASSERT_EQ(list.Count(), static_cast<int>(c.lines.size()));
        for (int i = 0; i < list.Count(); ++i) EXPECT_EQ(list[i], c.lines[static_cast<std::size_t>(i)]);
    }
    TStringList list{"a", "b"};
    // Every line gets a break, the last included, so splitting the text again gives the same two
    // lines.
    EXPECT_EQ(list.Text(), "a\nb\n");
}

TEST(StringList, ChangesInsideAnUpdateRaiseOneChangeAtTheEnd) {
    TStringList list;
    int changing = 0;
    int changed = 0;
    list.OnChanging = [&](TObject*) { ++changing; };
    list.OnChange = [&](TObject*) { ++changed; };

    list.Add("x");
    EXPECT_EQ(changed, 1);

    changing = changed = 0;
    // The list already holds "x", so Assign has to drop one line and add three, yet each event
    // fires once.
    TStringList source{"1", "2", "3"};
    list.Assign(&source);
    EXPECT_EQ(changing, 1);
    EXPECT_EQ(changed, 1);
    EXPECT_TRUE(list.Equals(source));
}

TEST(StringList, SortedListsKeepOrderAndHandleDuplicatesAsAsked) {
    struct Case {
        TDuplicates duplicates;
        int count; // after adding "b", "a", "B"
        bool raises;
    };
    // "B" equals "b" here because case is ignored: dupIgnore drops it and keeps 2, dupAccept keeps
    // 3, and dupError raises with 2 left.
    const Case cases[] = {{dupIgnore, 2, false}, {dupAccept, 3, false}, {dupError, 2, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.duplicates));
        TStringList list;
        list.SetSorted(true);
        list.SetDuplicates(c.duplicates);
        list.Add("b");
        list.Add("a");
        if (c.raises)
            EXPECT_THROW(list.Add("B"), EListError);
        else
            list.Add("B");
        EXPECT_EQ(list.Count(), c.count);
        EXPECT_EQ(list[0], "a");
        // "a" sorts first, so the match is at 1 in all three cases; with dupAccept that is the
        // first of the two equal entries.
        int index = -1;
        EXPECT_TRUE(list.Find("B", index));
        EXPECT_EQ(index, 1);
        // A sorted list chooses positions itself, so inserting at a given index raises.
        EXPECT_THROW(list.Insert(0, "z"), EListError);
    }
}

TEST(StringList, MoveAndExchangeCarryTheirObjects) {
    TStringList list;
    int one = 1;
    int two = 2;
    // These pointers serve as distinct marks; they are stored and compared, never followed.
    TObject* o1 = reinterpret_cast<TObject*>(&one);
    TObject* o2 = reinterpret_cast<TObject*>(&two);
    list.AddObject("one", o1);
    list.AddObject("two", o2);
    list.Add("three");

    list.Exchange(0, 1);
    EXPECT_EQ(list[0], "two");
    EXPECT_EQ(list.Objects(0), o2);
    EXPECT_EQ(list.Objects(1), o1);

    // From two, one, three, moving index 0 to 2 closes the gap first and gives one, three, two,
    // with o2 still beside "two".
    list.Move(0, 2);
    EXPECT_EQ(list.Text(), "one\nthree\ntwo\n");
    EXPECT_EQ(list.Objects(2), o2);
}

} // namespace
} // namespace velmo
