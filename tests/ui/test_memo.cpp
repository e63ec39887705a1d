// Memos: Lines and Text are two views of one contents; editing either shows in the other; typing goes
// through the key pipeline; Enter, Tab and MaxLength behave as WantReturns, WantTabs and MaxLength say.
#include "platform/core/ansi.h"
#include "platform/ui/forms.h"
#include "platform/ui/memo.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

class Memo : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        memo_ = new TMemo(form_.get());
        memo_->SetParent(form_.get());
        memo_->SetBounds(10, 10, 200, 120);
        // Counts each OnChange. The handler captures the fixture, which outlives the memo because
        // TearDown frees the form first.
        memo_->OnChange = [this](TObject*) { ++changes_; };
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // Copies the lines out through Count and Get, so that a comparison checks both the number of
    // lines and each line's text.
    std::vector<String> Lines() const {
        std::vector<String> lines;
        for (int i = 0; i < memo_->Lines()->Count(); ++i)
            lines.push_back(memo_->Lines()->Get(i));
        return lines;
    }
    // Only the tests that press keys call this; the others work on a memo whose form is not shown.
    void ShowFocused() {
        ASSERT_TRUE(uitest::ShowAndActivate(*form_));
        memo_->SetFocus();
    }

    // Declared before form_, so it is set up before the form exists and lasts until after the form
    // is gone. The tests' narrow literals hold Chinese text in UTF-8.
    TAnsiCodePageScope codePage_{"UTF-8"};
    std::unique_ptr<TForm> form_;
    TMemo* memo_ = nullptr;
    int changes_ = 0;
};

struct TTextLinesCase {
    const char* name;
    String text;
    std::vector<String> lines;
};

void PrintTo(const TTextLinesCase& c, std::ostream* os) {
    *os << c.name;
}

class MemoText : public Memo, public ::testing::WithParamInterface<TTextLinesCase> {};

TEST_P(MemoText, LinesAreTheLinesOfTheText) {
    const TTextLinesCase& c = GetParam();
    memo_->SetText(c.text);
    // Lines cannot tell "a" from "a\n", since both give the single line "a". The text is therefore
    // compared as well, to show that the final line break is kept.
    EXPECT_EQ(memo_->Text(), c.text);
    EXPECT_EQ(Lines(), c.lines);
}

// A line break ends a line and does not start another: "" has no lines, "\n" has one empty line,
// and "a\n\nb" has three.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoText,
    ::testing::Values(TTextLinesCase{"Empty", "", {}}, TTextLinesCase{"OneLine", "王小明", {"王小明"}},
                      TTextLinesCase{"TwoLines", "a\nb", {"a", "b"}},
                      TTextLinesCase{"FinalLineBreakStartsNoLine", "a\n", {"a"}},
                      TTextLinesCase{"EmptyLineInside", "a\n\nb", {"a", "", "b"}},
                      TTextLinesCase{"OnlyALineBreak", "\n", {""}}),
    [](const auto& info) { return std::string(info.param.name); });

struct TLinesEditCase {
    const char* name;
    String before;
    std::function<void(TStrings&)> edit;
    String after;
};

void PrintTo(const TLinesEditCase& c, std::ostream* os) {
    *os << c.name;
}

class MemoLinesEdit : public Memo, public ::testing::WithParamInterface<TLinesEditCase> {};

TEST_P(MemoLinesEdit, EditingLinesEditsTheText) {
    const TLinesEditCase& c = GetParam();
    memo_->SetText(c.before);
    // Setting the starting text may count as a change too, so the counter restarts here and sees
    // only the edit under test.
    changes_ = 0;
    c.edit(*memo_->Lines());
    EXPECT_EQ(memo_->Text(), c.after);
    // Only "at least one" is asked for, because the number of notifications may differ by edit;
    // AddTwice alone makes two calls.
    EXPECT_GT(changes_, 0) << "changes through Lines raise OnChange";
}

// Add leaves its line ended by a break, and first ends an unfinished last line: "a" plus "b"
// becomes "a\nb\n". Insert and Put leave an unfinished last line unfinished. Deleting the last
// line of "a\nb" also takes the break before it, giving "a", while "a\nb\n" becomes "a\n" because
// the deleted line had a break of its own. SetText on the lines ends every line, so "一\n二" comes
// back with a final break.
INSTANTIATE_TEST_SUITE_P(
    Cases, MemoLinesEdit,
    ::testing::Values(
        TLinesEditCase{"AddToEmpty", "", [](TStrings& l) { l.Add("一"); }, "一\n"},
        TLinesEditCase{"AddTwice", "", [](TStrings& l) { l.Add("a"), l.Add("b"); }, "a\nb\n"},
        TLinesEditCase{"AddAfterATypedLine", "a", [](TStrings& l) { l.Add("b"); }, "a\nb\n"},
        TLinesEditCase{"AddEmptyLine", "", [](TStrings& l) { l.Add(""); }, "\n"},
        TLinesEditCase{"InsertFirst", "b\nc", [](TStrings& l) { l.Insert(0, "a"); }, "a\nb\nc"},
        TLinesEditCase{"Put", "a\nb\nc", [](TStrings& l) { l.Put(1, "乙"); }, "a\n乙\nc"},
        TLinesEditCase{"DeleteFirst", "a\nb", [](TStrings& l) { l.Delete(0); }, "b"},
        TLinesEditCase{"DeleteLastWithoutLineBreak", "a\nb", [](TStrings& l) { l.Delete(1); }, "a"},
        TLinesEditCase{"DeleteLastWithLineBreak", "a\nb\n", [](TStrings& l) { l.Delete(1); }, "a\n"},
        TLinesEditCase{"DeleteOnly", "a", [](TStrings& l) { l.Delete(0); }, ""},
        TLinesEditCase{"Clear", "a\nb", [](TStrings& l) { l.Clear(); }, ""},
        TLinesEditCase{"AssignText", "x", [](TStrings& l) { l.SetText("一\n二"); }, "一\n二\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Memo, SetLinesReplacesTheText) {
    TStringList lines{"甲", "乙"};
    memo_->SetLines(lines);
    EXPECT_EQ(memo_->Text(), "甲\n乙\n");
    EXPECT_EQ(memo_->Lines()->Count(), 2);
    // With two lines the valid indexes are 0 and 1, so 2 is the first one that must throw.
    EXPECT_THROW(memo_->Lines()->Get(2), EListError);
}

TEST_F(Memo, TypingGoesThroughTheKeyPipeline) {
    memo_->OnKeyPress = [](TObject*, char16_t& key) {
        // A key set to 0 here is dropped before it reaches the text.
        if (key == u'x') key = 0;
    };
    ShowFocused();
    uitest::TypeText(*memo_, u"axb");
    uitest::PressKey(*memo_, VK_RETURN);
    uitest::TypeText(*memo_, u"王");
    EXPECT_EQ(memo_->Text(), "ab\n王");
    EXPECT_EQ(Lines(), (std::vector<String>{"ab", "王"}));
    // One change each for a, b, Enter and 王. The x was cleared by the handler and so changes
    // nothing.
    EXPECT_EQ(changes_, 4);
}

TEST_F(Memo, WithoutWantReturnsEnterIsTheFormsDefaultButton) {
    auto* ok = new TButton(form_.get());
    ok->SetParent(form_.get());
    ok->SetBounds(10, 140, 75, 25);
    ok->SetDefault(true);
    int clicks = 0;
    ok->OnClick = [&](TObject*) { ++clicks; };
    ShowFocused();
    uitest::TypeText(*memo_, u"a");
    uitest::PressKey(*memo_, VK_RETURN);
    EXPECT_EQ(memo_->Text(), "a\n") << "WantReturns: Enter types a line break";
    EXPECT_EQ(clicks, 0);
    // From here Enter passes the memo by: the text stays "a\n" and the default button gets its
    // first click.
    memo_->SetWantReturns(false);
    uitest::PressKey(*memo_, VK_RETURN);
    EXPECT_EQ(memo_->Text(), "a\n");
    EXPECT_EQ(clicks, 1);
}

TEST_F(Memo, TabMovesTheFocusUnlessWantTabs) {
    auto* edit = new TEdit(form_.get());
    edit->SetParent(form_.get());
    edit->SetBounds(10, 140, 100, 24);
    ShowFocused();
    uitest::PressKey(*memo_, VK_TAB);
    EXPECT_TRUE(edit->Focused());
    EXPECT_EQ(memo_->Text(), "");
    memo_->SetWantTabs(true);
    // The first Tab moved the focus to the edit, so the memo needs it back before the second Tab
    // can be typed into it.
    memo_->SetFocus();
    uitest::PressKey(*memo_, VK_TAB);
    EXPECT_TRUE(memo_->Focused());
    EXPECT_EQ(memo_->Text(), "\t");
}

TEST_F(Memo, MaxLengthStopsTypingButNotCode) {
    memo_->SetMaxLength(3);
    ShowFocused();
    uitest::TypeText(*memo_, u"ab");
    uitest::PressKey(*memo_, VK_RETURN);
    // "ab" and the line break already fill the limit of 3, so both c and d are refused.
    uitest::TypeText(*memo_, u"cd");
    EXPECT_EQ(memo_->Text(), "ab\n") << "the line break counts one";
    // Eleven characters against a limit of 3: text set by code is neither refused nor cut.
    memo_->SetText("longer text");
    EXPECT_EQ(memo_->Text(), "longer text");
}

TEST_F(Memo, ReadOnlyTakesNoTyping) {
    memo_->SetText("固定");
    // The text is set while the memo is still writable, so the test speaks only of typing, not of
    // code changing a read-only memo.
    memo_->SetReadOnly(true);
    ShowFocused();
    uitest::TypeText(*memo_, u"ab");
    EXPECT_EQ(memo_->Text(), "固定");
}

} // namespace
} // namespace velmo
