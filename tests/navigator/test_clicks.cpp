// What a click on each button does: its events with their names, its record operation, the custom
// buttons, the delete question, a failing operation, and a click without data source or dataset.
#include "navfixture.h"

#include "engine/filedataset.h"

namespace velmo::navigatortest {
namespace {

class Clicks : public NavigatorTest {
protected:
    void SetUp() override {
        NavigatorTest::SetUp();
        OpenStudents(kThreeStudents);
        nav->SetDataSource(source);
        RecordEvents();
    }
};

TEST_F(Clicks, EachButtonRunsItsOperationBetweenItsTwoEvents) {
    struct Case {
        const char* what;
        std::function<void()> before; // puts the dataset where the click makes sense
        TNavBtnKind button;
        const char* btnName;
        const char* state;   // afterwards
        const char* current; // key of the current record afterwards
    };
    const std::vector<Case> cases{
        {"First", [this] { dataSet->Engine().Last(); }, nbFirst, "First", "Browse", "S001"},
        {"Prior", [this] { dataSet->Engine().Last(); }, nbPrior, "Prior", "Browse", "S002"},
        {"Next", [] {}, nbNext, "Next", "Browse", "S002"},
        {"Last", [] {}, nbLast, "Last", "Browse", "S003"},
        {"Insert", [] {}, nbAdd, "Add", "Insert", ""},
        {"Edit", [] {}, nbEdit, "Edit", "Edit", "S001"},
        {"Query", [] {}, nbQuery, "Query", "Browse", "S001"},
        {"Cancel", [this] { dataSet->Engine().Edit(); }, nbCancel, "Cancel", "Browse", "S001"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dataSet->Engine().First();
        c.before();
        events.clear();
        Click(c.button);
        const std::string caption = nav->Button(c.button)->Caption();
        EXPECT_EQ(events, (std::vector<std::string>{"Before " + std::string(c.btnName) + " by " + caption,
                                                    "After " + std::string(c.btnName) + " by " + caption}));
        EXPECT_EQ(State(), c.state);
        EXPECT_EQ(Value(kId), c.current);
        if (State() != "Browse") dataSet->Engine().Cancel();
    }
}

TEST_F(Clicks, InsertTypingAndPostAddsTheRecord) {
    Click(nbAdd);
    dataSet->Engine().SetFieldValue(Variant(kId), Variant(String("S004")));
    dataSet->Engine().SetFieldValue(Variant(kNote), Variant(String("fourth")));
    Click(nbSave);
    EXPECT_EQ(events, (std::vector<std::string>{"Before Add by Insert", "After Add by Insert",
                                                "Before Post by Post", "After Post by Post"}));
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(RecordCount(), 4);
    EXPECT_EQ(Value(kId), "S004");
    EXPECT_EQ(Value(kNote), "fourth");
}

TEST_F(Clicks, TheBuiltInNameDoesNotFollowTheCaption) {
    nav->SetBtnAddCaption("New student");
    nav->SetBtnSaveCaption("Save");
    Click(nbAdd);
    Click(nbCancel);
    EXPECT_EQ(events, (std::vector<std::string>{"Before Add by New student", "After Add by New student",
                                                "Before Cancel by Cancel", "After Cancel by Cancel"}));
}

TEST_F(Clicks, ACustomButtonRaisesOnlyTheCustomEventsWithItsCaptionAndRunsNoOperation) {
    nav->SetBtnAddIsCustomBtn(true);
    EXPECT_TRUE(nav->BtnAddIsCustomBtn());
    Click(nbAdd);
    EXPECT_EQ(events, (std::vector<std::string>{"BeforeCustom Insert by Insert", "AfterCustom Insert by Insert"}));
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(RecordCount(), 3);

    // The caption is read anew for each event; a custom move button moves nothing.
    nav->BeforeCustomBtnClick = [this](TComponent*, String) { nav->SetBtnNextCaption("Onward"); };
    nav->SetBtnNextIsCustomBtn(true);
    events.clear();
    Click(nbNext);
    EXPECT_EQ(events, (std::vector<std::string>{"AfterCustom Onward by Onward"}));
    EXPECT_EQ(Value(kId), "S001");

    // Back to built-in: the button inserts again, with its caption, picture and state kept.
    nav->SetBtnAddIsCustomBtn(false);
    events.clear();
    Click(nbAdd);
    EXPECT_EQ(events, (std::vector<std::string>{"Before Add by Insert", "After Add by Insert"}));
    EXPECT_EQ(State(), "Insert");
}

TEST_F(Clicks, DeleteAsksAndOnlyYesDeletes) {
    struct Case {
        const char* what;
        TModalResult answer;
        int countAfter;
    };
    const std::vector<Case> cases{{"No", mrNo, 3}, {"closed without answer", mrCancel, 3}, {"Yes", mrYes, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        events.clear();
        uitest::TDialogRecorder dialogs;
        dialogs.Answer(c.answer);
        Click(nbDelete);
        ASSERT_EQ(dialogs.Requests().size(), 1u);
        const TDialogRequest& asked = dialogs.Requests()[0];
        EXPECT_EQ(asked.Text, u"Delete current record??");
        EXPECT_EQ(asked.Type, mtConfirmation);
        EXPECT_EQ(asked.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
        EXPECT_EQ(events, (std::vector<std::string>{"Before Delete by Delete", "After Delete by Delete"}));
        EXPECT_EQ(RecordCount(), c.countAfter);
    }
    EXPECT_EQ(Value(kId), "S002"); // the record after the deleted one
}

TEST_F(Clicks, WithoutConfirmDeleteDeleteDeletesWithoutAsking) {
    nav->SetConfirmDelete(false);
    uitest::TDialogRecorder dialogs;
    Click(nbDelete);
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(events, (std::vector<std::string>{"Before Delete by Delete", "After Delete by Delete"}));
    EXPECT_EQ(RecordCount(), 2);
}

TEST_F(Clicks, ARefusedOperationRaisesItsErrorAndNoAfterEvent) {
    Click(nbEdit);
    nav->SetAllBtnEnabled(true, true, true, true, true, true, true, true, true, true);
    events.clear();
    // First and Insert are refused while a record is being edited.
    EXPECT_THROW(Click(nbFirst), EEngineError);
    EXPECT_EQ(events, (std::vector<std::string>{"Before First by First"}));
    // The move did not refresh the buttons.
    EXPECT_EQ(Enabled(), "1111111111");
    events.clear();
    EXPECT_THROW(Click(nbAdd), EEngineError);
    EXPECT_EQ(events, (std::vector<std::string>{"Before Add by Insert"}));
    EXPECT_EQ(State(), "Edit");
}

TEST_F(Clicks, WithoutDataSourceOrDatasetNoButtonDoesAnything) {
    nav->SetBtnQueryIsCustomBtn(true);
    struct Case {
        const char* what;
        std::function<void()> unlink;
    };
    const std::vector<Case> cases{
        {"no data source", [this] { nav->SetDataSource(nullptr); }},
        {"data source without dataset", [this] { source->SetDataSet(nullptr); }},
        {"data source destroyed", [this] { delete source; source = nullptr; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.unlink();
        uitest::TDialogRecorder dialogs;
        for (TNavBtnKind kind : kAllButtons) Click(kind);
        EXPECT_TRUE(events.empty());
        EXPECT_TRUE(dialogs.Requests().empty());
        EXPECT_EQ(State(), "Browse");
        EXPECT_EQ(Value(kId), "S001");
        EXPECT_EQ(RecordCount(), 3);
        if (!source) break;
        source->SetDataSet(dataSet);
        nav->SetDataSource(source);
    }
}

TEST_F(Clicks, AMouseClickOnTheShownButtonMoves) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form));
    uitest::ClickMouse(*nav->Button(nbNext), 30, 14);
    EXPECT_EQ(Value(kId), "S002");
    uitest::ClickMouse(*nav->Button(nbLast), 30, 14);
    EXPECT_EQ(Value(kId), "S003");
    EXPECT_EQ(events, (std::vector<std::string>{"Before Next by Next", "After Next by Next", "Before Last by Last",
                                                "After Last by Last"}));
    // A disabled button takes no click.
    EXPECT_FALSE(nav->BtnLastEnabled());
    uitest::ClickMouse(*nav->Button(nbLast), 30, 14);
    EXPECT_EQ(events.size(), 4u);
}

// A click leaves the keyboard focus where it was, so the user goes on typing into the field after Edit:
// had the button taken the focus, the Edit it disables would have passed it on to some other control.
TEST_F(Clicks, AMouseClickLeavesTheFocusInTheFieldControl) {
    // The name's edit comes next after the navigator's buttons in the focus order.
    Add<TVelmoDBEdit>("NameEdit", kName)->SetTop(40);
    auto* note = Add<TVelmoDBEdit>("NoteEdit", kNote);
    note->SetTop(70);
    ASSERT_TRUE(uitest::ShowAndActivate(*form));
    note->SetFocus();
    ASSERT_TRUE(uitest::WaitUntil([&] { return uitest::FocusedControl() == note; }));
    for (const TNavBtnKind button : {nbEdit, nbSave, nbNext}) {
        SCOPED_TRACE(nav->Button(button)->Caption());
        uitest::ClickMouse(*nav->Button(button), 30, 14);
        uitest::ProcessEvents();
        EXPECT_EQ(uitest::FocusedControl(), note);
    }
    EXPECT_EQ(Value(kId), "S002");
}

} // namespace
} // namespace velmo::navigatortest
