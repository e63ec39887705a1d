// What the data source's two refreshes show in each of the seven controls, by record state, and the Get
// events around the shown value.
#include "shown.h"

#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <vector>

namespace velmo::controlstest {
namespace {

using TShown = std::vector<std::string>;

enum class TScenario {
    BrowseFirst,  // an open file, the first record current
    BrowseSecond, // the dataset moved on to the second record (the engine's record change refreshes)
    Insert,       // a new record with values already typed into the buffer
    EmptyFile,    // an open file without records
    Closed,       // the dataset closed after it had shown a record (closing refreshes by itself)
};

struct TRefreshCase {
    const char* name;
    TScenario scenario;
    TShown afterRefreshControls;
    TShown afterRefreshFieldControls;
};

// Failures name the case rather than dump its bytes.
void PrintTo(const TRefreshCase& c, std::ostream* os) {
    *os << c.name;
}

class RefreshTable : public AllControlsTest, public ::testing::WithParamInterface<TRefreshCase> {
protected:
    // Opens the file of the scenario with the seven controls on the form; an insert also types values into
    // the new record's buffer, so that showing the record and clearing the control differ. Moving and
    // closing are left to the tests: those steps refresh by themselves.
    void Enter(TScenario scenario) {
        OpenStudents(scenario == TScenario::EmptyFile ? std::vector<TStudent>{} : kTwoStudents);
        AddAll();
        if (scenario == TScenario::Insert) {
            dataSet->InsertRecord();
            const IFileDataSetPtr& engine = dataSet->Engine();
            engine.SetFieldValue(Variant(kId), Variant(String("S009")));
            engine.SetFieldValueW(Variant(kName), Variant(WideString(u"新生")));
            engine.SetFieldValue(Variant(kSex), Variant(String("1")));
            engine.SetFieldValue(Variant(kNote), Variant(String("new")));
        }
    }
};

TEST_P(RefreshTable, RefreshControls) {
    const TRefreshCase& c = GetParam();
    Enter(c.scenario);
    MarkAll();
    if (c.scenario == TScenario::BrowseSecond)
        dataSet->NextRecord();
    else if (c.scenario == TScenario::Closed)
        dataSet->SetActive(false);
    else
        source->RefreshControls();
    EXPECT_EQ(Shown(), c.afterRefreshControls);
}

TEST_P(RefreshTable, RefreshFieldControlsLeavesTheWebControlsAlone) {
    const TRefreshCase& c = GetParam();
    Enter(c.scenario);
    if (c.scenario == TScenario::BrowseSecond) dataSet->NextRecord();
    if (c.scenario == TScenario::Closed) dataSet->SetActive(false);
    MarkAll();
    source->RefreshFieldControls();
    EXPECT_EQ(Shown(), c.afterRefreshFieldControls);
}

INSTANTIATE_TEST_SUITE_P(
    States, RefreshTable,
    ::testing::Values(TRefreshCase{"BrowseFirstRecord",
                                   TScenario::BrowseFirst,
                                   {"DBEdit1=S001", "DBComboBox1=1 - 女", "DBText1=first", "DBWEdit1=王小明",
                                    "DBWText1=王小明", "DBWebEdit1=S001", "DBWebText1=first"},
                                   {"DBEdit1=S001", "DBComboBox1=1 - 女", "DBText1=first", "DBWEdit1=王小明",
                                    "DBWText1=王小明", "DBWebEdit1=stale", "DBWebText1=stale"}},
                      TRefreshCase{"BrowseSecondRecord",
                                   TScenario::BrowseSecond,
                                   {"DBEdit1=S002", "DBComboBox1=0 - 男", "DBText1=second", "DBWEdit1=李美麗",
                                    "DBWText1=李美麗", "DBWebEdit1=S002", "DBWebText1=second"},
                                   {"DBEdit1=S002", "DBComboBox1=0 - 男", "DBText1=second", "DBWEdit1=李美麗",
                                    "DBWText1=李美麗", "DBWebEdit1=stale", "DBWebText1=stale"}},
                      // While a record is inserted the desktop edits and labels are cleared; the web controls
                      // show the record (the buffer). The field refresh shows the buffer in the edit and the
                      // label, which have no state test there.
                      TRefreshCase{"Insert",
                                   TScenario::Insert,
                                   {"DBEdit1=", "DBComboBox1=", "DBText1=", "DBWEdit1=", "DBWText1=",
                                    "DBWebEdit1=S009", "DBWebText1=new"},
                                   {"DBEdit1=S009", "DBComboBox1=", "DBText1=new",
                                    "DBWEdit1=", "DBWText1=", "DBWebEdit1=stale", "DBWebText1=stale"}},
                      // Without records the labels show their Name; the field refresh of an open file shows
                      // the label the (empty) value.
                      TRefreshCase{"EmptyFile",
                                   TScenario::EmptyFile,
                                   {"DBEdit1=", "DBComboBox1=", "DBText1=DBText1",
                                    "DBWEdit1=", "DBWText1=DBWText1", "DBWebEdit1=", "DBWebText1=DBWebText1"},
                                   {"DBEdit1=", "DBComboBox1=", "DBText1=", "DBWEdit1=", "DBWText1=",
                                    "DBWebEdit1=stale", "DBWebText1=stale"}},
                      TRefreshCase{"ClosedDataSet",
                                   TScenario::Closed,
                                   {"DBEdit1=", "DBComboBox1=", "DBText1=DBText1",
                                    "DBWEdit1=", "DBWText1=DBWText1", "DBWebEdit1=", "DBWebText1=DBWebText1"},
                                   {"DBEdit1=", "DBComboBox1=", "DBText1=DBText1", "DBWEdit1=",
                                    "DBWText1=DBWText1", "DBWebEdit1=stale", "DBWebText1=stale"}}),
    [](const auto& info) { return std::string(info.param.name); });

using Refresh = AllControlsTest;

TEST_F(Refresh, NothingIsRefreshedWhileARecordIsEdited) {
    OpenStudents(kTwoStudents);
    AddAll();
    dataSet->Engine().Edit();
    ASSERT_EQ(State(), "Edit");
    MarkAll();
    source->RefreshControls();
    source->RefreshFieldControls();
    EXPECT_EQ(Shown(), (TShown{"DBEdit1=stale", "DBComboBox1=stale", "DBText1=stale", "DBWEdit1=stale",
                               "DBWText1=stale", "DBWebEdit1=stale", "DBWebText1=stale"}));
}

TEST_F(Refresh, ABlankFieldNameLeavesTheControlAsItIs) {
    OpenStudents(kTwoStudents);
    AddAll();
    edit->SetDataField("   ");
    combo->SetDataField("   ");
    text->SetDataField("   ");
    wedit->SetDataField("   ");
    wtext->SetDataField("   ");
    webEdit->SetDataField("   ");
    webText->SetDataField("   ");
    MarkAll();
    source->RefreshControls();
    source->RefreshFieldControls();
    EXPECT_EQ(Shown(), (TShown{"DBEdit1=stale", "DBComboBox1=stale", "DBText1=stale", "DBWEdit1=stale",
                               "DBWText1=stale", "DBWebEdit1=stale", "DBWebText1=stale"}));
}

TEST_F(Refresh, GetEventsSurroundTheShownValue) {
    OpenStudents(kTwoStudents);
    AddAll();
    MarkAll();
    std::vector<std::string> log;
    auto logAnsi = [&](const char* what, TComponent* sender, const String& value, String shown) {
        log.push_back(std::string(what) + " " + sender->Name() + " " + AnsiToUtf8(value) + " shows " +
                      AnsiToUtf8(shown));
    };
    edit->OnBeforeGetData = [&](TComponent* s, String v) { logAnsi("before", s, v, edit->Text()); };
    edit->OnAfterGetData = [&](TComponent* s, String v) { logAnsi("after", s, v, edit->Text()); };
    combo->OnBeforeGetData = [&](TComponent* s, String v) { logAnsi("before", s, v, combo->Text()); };
    combo->OnAfterGetData = [&](TComponent* s, String v) { logAnsi("after", s, v, combo->Text()); };
    webEdit->OnBeforeGetData = [&](TComponent* s, String v) { logAnsi("before", s, v, webEdit->Text()); };
    webEdit->OnAfterGetData = [&](TComponent* s, String v) { logAnsi("after", s, v, webEdit->Text()); };
    wedit->OnBeforeGetData = [&](TComponent* s, WideString v) {
        log.push_back("before " + s->Name() + " " + WideToUtf8(v) + " shows " +
                      WideToUtf8(wedit->WideText()));
    };
    wedit->OnAfterGetData = [&](TComponent* s, WideString v) {
        log.push_back("after " + s->Name() + " " + WideToUtf8(v) + " shows " + WideToUtf8(wedit->WideText()));
    };

    source->RefreshControls();
    EXPECT_EQ(log, (std::vector<std::string>{
                       "before DBEdit1 S001 shows stale", "after DBEdit1 S001 shows S001",
                       "before DBComboBox1 1 shows stale", "after DBComboBox1 1 shows 1 - 女",
                       "before DBWEdit1 王小明 shows stale", "after DBWEdit1 王小明 shows 王小明",
                       "before DBWebEdit1 S001 shows stale", "after DBWebEdit1 S001 shows S001"}));

    // The field refresh raises them too, the web edit aside; a cleared control raises none.
    log.clear();
    source->RefreshFieldControls();
    EXPECT_EQ(log.size(), 6u);
    log.clear();
    dataSet->InsertRecord();
    EXPECT_EQ(log, (std::vector<std::string>{"before DBWebEdit1  shows S001", "after DBWebEdit1  shows "}));
}

// The combo box selects the first item that begins with the value; a value that no item begins with
// leaves no item chosen and shows as it is (an empty one shows empty).
struct TComboCase {
    const char* name;
    String value;
    int preselected;
    int itemIndex;
    String text;
};

void PrintTo(const TComboCase& c, std::ostream* os) {
    *os << c.name;
}

class ComboSelection : public ControlsTest, public ::testing::WithParamInterface<TComboCase> {};

TEST_P(ComboSelection, TheFirstItemBeginningWithTheValueIsChosen) {
    const TComboCase& c = GetParam();
    OpenStudents({{"S001", "王小明", c.value, ""}});
    auto* combo = Add<TVelmoDBComboBox>("DBComboBox1", kSex);
    combo->Items()->Add("0 - 男");
    combo->Items()->Add("1 - 女");
    combo->SetItemIndex(c.preselected);
    source->RefreshControls();
    EXPECT_EQ(combo->ItemIndex(), c.itemIndex);
    EXPECT_EQ(combo->Text(), c.text);

    combo->SetItemIndex(c.preselected);
    source->RefreshFieldControls();
    EXPECT_EQ(combo->ItemIndex(), c.itemIndex);
    EXPECT_EQ(combo->Text(), c.text);
}

INSTANTIATE_TEST_SUITE_P(Values, ComboSelection,
                         ::testing::Values(TComboCase{"Zero", "0", 1, 0, "0 - 男"},
                                           TComboCase{"One", "1", 0, 1, "1 - 女"},
                                           TComboCase{"NoItemMatches", "2", 1, -1, "2"},
                                           TComboCase{"EmptyValue", "", 0, -1, ""}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Refresh, AValueNoItemStandsForIsShownAndSurvivesAnEditOfAnotherField) {
    OpenStudents({{"S001", "王小明", "7", "first"}, {"S002", "李美麗", "8", "second"}});
    auto* plain = Add<TVelmoDBComboBox>("DBComboBox1", kSex); // no items at all
    auto* listed = Add<TVelmoDBComboBox>("DBComboBox2", kSex);
    listed->Items()->Add("0 - 男");
    listed->Items()->Add("1 - 女");
    auto* note = Add<TVelmoDBEdit>("DBEdit1", kNote);
    source->RefreshControls();
    EXPECT_EQ(plain->Text(), "7");
    EXPECT_EQ(listed->Text(), "7");
    dataSet->Engine().Next();
    EXPECT_EQ(plain->Text(), "8"); // not the first record's value
    EXPECT_EQ(listed->Text(), "8");

    dataSet->Engine().Edit();
    note->SetText("changed");
    dataSet->Engine().Post();
    EXPECT_EQ(Value(kNote), "changed");
    EXPECT_EQ(Value(kSex), "8");
}

TEST_F(Refresh, ThePrefixRuleTakesTheFirstOfSeveralMatchingItems) {
    OpenStudents(kTwoStudents);
    auto* combo = Add<TVelmoDBComboBox>("DBComboBox1", kSex);
    combo->Items()->Add("0 - 男");
    combo->Items()->Add("1 - 女");
    combo->Items()->Add("1 - 其他");
    source->RefreshControls();
    EXPECT_EQ(combo->ItemIndex(), 1);
}

TEST_F(Refresh, AComboBoxWithoutItemsShowsTheValueInPlaceOfItsText) {
    OpenStudents(kTwoStudents);
    auto* combo = Add<TVelmoDBComboBox>("DBComboBox1", kSex);
    combo->SetText("typed");
    source->RefreshControls();
    EXPECT_EQ(combo->Text(), "1");
}

TEST_F(Refresh, TheUnicodeControlsShowTextOutsideTheAnsiCodePage) {
    OpenStudents({{"S001", "王小明", "1", ""}});
    // Written as UTF-16: a character that no Big5 table holds.
    dataSet->Engine().Edit();
    dataSet->Engine().SetFieldValueW(Variant(kName), Variant(WideString(u"😀王")));
    dataSet->PostRecord();

    // Field names are ANSI text too: under Big5 they are Big5 bytes.
    TAnsiCodePageScope big5("Big5");
    auto* wedit = Add<TVelmoDBWEdit>("DBWEdit1", WideToAnsi(u"姓名"));
    auto* wtext = Add<TVelmoDBWText>("DBWText1", WideToAnsi(u"姓名"));
    wedit->SetWideText(u"");
    source->RefreshControls();
    EXPECT_EQ(wedit->WideText(), u"😀王");
    EXPECT_EQ(wtext->WideText(), u"😀王");
    wedit->SetWideText(u"");
    wtext->SetWideText(u"");
    source->RefreshFieldControls();
    EXPECT_EQ(wedit->WideText(), u"😀王");
    EXPECT_EQ(wtext->WideText(), u"😀王");
}

} // namespace
} // namespace velmo::controlstest
