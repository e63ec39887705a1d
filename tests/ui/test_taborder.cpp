// Tab order: TabOrder renumbers the siblings, the list follows it depth first, and the Tab key moves the
// focus along it with OnExit and OnEnter.
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// The form owns each control made here, including those parented to a panel, so the raw pointers
// held by a test stay valid until TearDown resets the form.
class TabOrder : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
    }
    void TearDown() override {
        // The form goes before the base teardown, so no control outlives what UiTest::SetUp put in
        // place.
        form_.reset();
        UiTest::TearDown();
    }

    // SetParent puts the new control behind its siblings, so without a SetTabOrder call the tab
    // order is the order of the Edit calls. The name matters as well: Names and the focus checks
    // identify controls by it.
    TEdit* Edit(const char* name, TWinControl* parent) {
        auto* e = new TEdit(form_.get());
        e->SetName(name);
        e->SetParent(parent);
        return e;
    }

    // A space is added only once s holds something, so A and B give "A B" and an empty list gives
    // "".
    static std::string Names(const std::vector<TWinControl*>& list) {
        std::string s;
        for (TWinControl* c : list)
            s += (s.empty() ? "" : " ") + c->Name();
        return s;
    }

    std::unique_ptr<TForm> form_;
};

struct TRenumberCase {
    const char* name;
    int moved; // index of the control whose TabOrder is set (A=0, B=1, C=2, D=3)
    int value; // the TabOrder given
    const char* order;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TRenumberCase. Without it a failing case would be printed as raw bytes.
void PrintTo(const TRenumberCase& c, std::ostream* os) {
    *os << c.name;
}

class TabOrderRenumbering : public TabOrder, public ::testing::WithParamInterface<TRenumberCase> {};

// The value is the control's final index, not a place to insert before. Moving A from 0 to 2 takes
// it out first, leaving B C D, and then puts it at index 2: B C A D.
TEST_P(TabOrderRenumbering, SettingTabOrderMovesTheControlAndRenumbersItsSiblings) {
    const TRenumberCase& c = GetParam();
    std::vector<TEdit*> edits{Edit("A", form_.get()), Edit("B", form_.get()), Edit("C", form_.get()),
                              Edit("D", form_.get())};
    // moved indexes this vector, which keeps the creation order whatever happens to the siblings.
    edits[static_cast<std::size_t>(c.moved)]->SetTabOrder(c.value);
    std::vector<TWinControl*> list;
    form_->GetTabOrderList(list);
    EXPECT_EQ(Names(list), c.order);
    // The numbers must run from 0 without gaps, so a control given 99 or -1 reports 3 afterwards,
    // not the value it was given.
    for (std::size_t i = 0; i < list.size(); ++i)
        EXPECT_EQ(list[i]->TabOrder(), static_cast<int>(i));
}

INSTANTIATE_TEST_SUITE_P(Cases, TabOrderRenumbering,
                         ::testing::Values(TRenumberCase{"ToFront", 2, 0, "C A B D"},
                                           TRenumberCase{"Backwards", 0, 2, "B C A D"},
                                           TRenumberCase{"SamePlace", 1, 1, "A B C D"},
                                           TRenumberCase{"PastTheEndGoesLast", 0, 99, "B C D A"},
                                           TRenumberCase{"NegativeGoesLast", 1, -1, "A C D B"}),
                         [](const auto& info) { return std::string(info.param.name); });

// The siblings start as A P B. Moving P to 0 gives P A B, and moving A to 2 gives P B A. D and E
// are numbered within P, so they follow it directly. P itself is listed too: the list is not
// limited to controls that take the focus.
TEST_F(TabOrder, ListGoesDepthFirstThroughContainers) {
    TEdit* a = Edit("A", form_.get());
    auto* panel = new TPanel(form_.get());
    panel->SetName("P");
    panel->SetParent(form_.get());
    Edit("D", panel);
    Edit("E", panel);
    Edit("B", form_.get());
    panel->SetTabOrder(0);
    a->SetTabOrder(2);
    std::vector<TWinControl*> list;
    form_->GetTabOrderList(list);
    EXPECT_EQ(Names(list), "P D E B A");
}

// After the two SetTabOrder calls the form's order is C A P B H X N, with E D inside P. H is
// hidden, X disabled and N has no tab stop, so the Tab key should visit only C, A, E, D and B.
TEST_F(TabOrder, TabMovesTheFocusAlongTheTabOrderSkippingWhatCannotTakeIt) {
    TEdit* a = Edit("A", form_.get());
    auto* panel = new TPanel(form_.get());
    panel->SetName("P");
    panel->SetParent(form_.get());
    TEdit* d = Edit("D", panel);
    TEdit* e = Edit("E", panel);
    TEdit* b = Edit("B", form_.get());
    TEdit* hidden = Edit("H", form_.get());
    TEdit* disabled = Edit("X", form_.get());
    TEdit* noStop = Edit("N", form_.get());
    TEdit* c = Edit("C", form_.get());
    hidden->Hide();
    disabled->SetEnabled(false);
    noStop->SetTabStop(false);
    c->SetTabOrder(0);
    e->SetTabOrder(0); // E before D inside the panel
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    EXPECT_EQ(uitest::FocusedControl(), c) << "the form focuses the first control in tab order";

    std::vector<std::string> log;
    // The handlers are attached after activation, so the first focusing of C is not logged. x is
    // captured by value because the loop variable changes with each pass.
    for (TEdit* x : {a, d, e, b, c}) {
        x->OnEnter = [&log, x](TObject*) { log.push_back("enter " + x->Name()); };
        x->OnExit = [&log, x](TObject*) { log.push_back("exit " + x->Name()); };
    }
    std::string visited;
    // Five presses go once round: from C to A, E, D and B, then past H, X and N back to C.
    for (int i = 0; i < 5; ++i) {
        uitest::PressKeyInFocus(VK_TAB);
        visited += uitest::FocusedControl()->Name();
    }
    EXPECT_EQ(visited, "AEDBC");
    EXPECT_EQ(log.front(), "exit C");
    EXPECT_EQ(log[1], "enter A");
    // Five moves, each with one exit and one enter, make ten entries. A stop at H, X or N would
    // show in visited, as those three have no handlers.
    EXPECT_EQ(log.size(), 10u);

    std::string back;
    // Going back from C, the first in order, wraps to B, the last control that can be reached, and
    // then enters the panel from its end: D before E.
    for (int i = 0; i < 3; ++i) {
        uitest::PressKeyInFocus(VK_TAB, {ssShift});
        back += uitest::FocusedControl()->Name();
    }
    EXPECT_EQ(back, "BDE");
    EXPECT_TRUE(e->Focused());
}

TEST_F(TabOrder, TheTabKeyIsNotSeenByKeyDownOfAControlThatDoesNotWantIt) {
    TEdit* a = Edit("A", form_.get());
    Edit("B", form_.get());
    int downs = 0;
    a->OnKeyDown = [&](TObject*, Word&, TShiftState) { ++downs; };
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    a->SetFocus();
    // The key still has to do its work: the focus moves to B although A's OnKeyDown is not called.
    uitest::PressKeyInFocus(VK_TAB);
    EXPECT_EQ(downs, 0);
    EXPECT_EQ(uitest::FocusedControl()->Name(), "B");
}

// TakesFocus is asked on a form that was never shown, so it tells what a control is able to do,
// not whether SetFocus would succeed now. Clearing TabStop leaves it true for edits and buttons,
// while a panel gains it by setting TabStop.
TEST_F(TabOrder, EditsAndButtonsTakeTheFocusAndPanelsDoNot) {
    auto* panel = new TPanel(form_.get());
    panel->SetParent(form_.get());
    TEdit* edit = Edit("Edit1", panel);
    TEdit* noTab = Edit("Edit2", panel);
    noTab->SetTabStop(false);
    auto* button = new TButton(form_.get());
    button->SetParent(form_.get());
    button->SetTabStop(false);
    EXPECT_FALSE(panel->TakesFocus());
    EXPECT_TRUE(edit->TakesFocus());
    // A click still focuses them.
    EXPECT_TRUE(noTab->TakesFocus());
    EXPECT_TRUE(button->TakesFocus());
    panel->SetTabStop(true);
    EXPECT_TRUE(panel->TakesFocus());
}

// SetFocus raises instead of doing nothing, so callers that are not sure ask CanFocus first. Two
// separate causes are covered: a form that is not shown, and a disabled control on a shown form.
TEST_F(TabOrder, FocusingAControlThatCannotTakeItRaises) {
    TEdit* a = Edit("A", form_.get());
    EXPECT_THROW(a->SetFocus(), EInvalidOperation); // the form is not shown
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    a->SetEnabled(false);
    EXPECT_FALSE(a->CanFocus());
    EXPECT_THROW(a->SetFocus(), EInvalidOperation);
}

} // namespace
} // namespace velmo
