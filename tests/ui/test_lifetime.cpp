// Parents, owners and widgets going away: removal notices, children freed by their parent, and controls
// freed inside their own event handlers (or with their parent).
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/menus.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <QPointer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// Logs the removal notices it hears.
class TNoticeLog : public TComponent {
public:
    TNoticeLog(TComponent* owner, std::vector<std::string>* log) : TComponent(owner), log_(log) {}
    void Notification(TComponent* component, TOperation operation) override {
        // The log's own removal is left out, so tests see only the other components. The base
        // class still gets each notice, including that one.
        if (operation == opRemove && component != this) log_->push_back("remove " + component->Name());
        TComponent::Notification(component, operation);
    }

private:
    std::vector<std::string>* log_;
};

// The form owns the panel and the edit, but the edit's parent is the panel. Owner and parent
// therefore differ, which lets tests tell freeing by the parent from freeing by the owner.
class Lifetime : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        form_->SetName("Form1");
        // Created first, so it is the form's Components(0), which a test below relies on, and it
        // hears the removal of controls added later.
        new TNoticeLog(form_.get(), &log_);
        panel_ = new TPanel(form_.get());
        panel_->SetName("Panel1");
        panel_->SetParent(form_.get());
        edit_ = new TEdit(form_.get());
        edit_->SetName("Edit1");
        edit_->SetParent(panel_);
    }
    void TearDown() override {
        // The form must be freed here while log_ is still alive. log_ is declared after form_, so
        // without this step it would be destroyed first and the notices would write to a dead
        // vector.
        form_.reset();
        UiTest::TearDown();
    }

    std::unique_ptr<TForm> form_;
    std::vector<std::string> log_;
    TPanel* panel_ = nullptr;
    TEdit* edit_ = nullptr;
};

TEST_F(Lifetime, FreeingAParentFreesItsChildrenWhichLeaveTheirOwnerWithNotices) {
    // A QPointer turns null when its widget is destroyed, so it can be asked after the control is
    // gone.
    QPointer<QWidget> editWidget = WidgetOf(*edit_);
    QPointer<QWidget> panelWidget = WidgetOf(*panel_);
    delete panel_;
    // The child goes before its parent, and each gives exactly one notice.
    EXPECT_EQ(log_, (std::vector<std::string>{"remove Edit1", "remove Panel1"}));
    EXPECT_EQ(form_->FindComponent("Edit1"), nullptr);
    EXPECT_EQ(form_->ControlCount(), 0);
    // Outside any event the widgets go at once.
    EXPECT_TRUE(editWidget.isNull());
    EXPECT_TRUE(panelWidget.isNull());
}

TEST_F(Lifetime, FreeingTheOwnerFreesControlsParentedElsewhere) {
    TForm other(nullptr);
    auto* foreign = new TEdit(&other); // owned by `other`, shown on this form's panel
    foreign->SetName("Foreign");
    foreign->SetParent(panel_);
    // The log belongs to this form and not to the owner of the edit, so it must register to hear
    // about this removal.
    foreign->FreeNotification(form_->Components(0));
    delete panel_;
    // The edit has to leave its owner when the panel frees it, or `other` would free it a second
    // time at the end of the test.
    EXPECT_EQ(other.ComponentCount(), 0);
    EXPECT_NE(std::find(log_.begin(), log_.end(), "remove Foreign"), log_.end());
}

TEST_F(Lifetime, ControlFreedInsideItsOwnKeyHandlerDoesNotCrash) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    edit_->SetFocus();
    QPointer<QWidget> widget = WidgetOf(*edit_);
    int calls = 0;
    edit_->OnKeyDown = [&](TObject* sender, Word&, TShiftState) {
        // Counted before the delete, because deleting the edit can destroy the handler that is
        // still running, along with its captures.
        ++calls;
        delete static_cast<TEdit*>(sender);
    };
    uitest::PressKey(*edit_, 'A');
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(log_, (std::vector<std::string>{"remove Edit1"}));
    EXPECT_EQ(panel_->ControlCount(), 0);
    // The widget waited for the end of its event and goes with the deferred deletions.
    uitest::ProcessEvents();
    EXPECT_TRUE(widget.isNull());
}

TEST_F(Lifetime, ParentFreedInsideAChildsHandlerDoesNotCrash) {
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    edit_->SetFocus();
    QPointer<QWidget> editWidget = WidgetOf(*edit_);
    QPointer<QWidget> panelWidget = WidgetOf(*panel_);
    // The edit is freed indirectly here, through its parent, while its own KeyPress is still
    // running.
    edit_->OnKeyPress = [&](TObject*, char16_t&) { delete panel_; };
    uitest::TypeText(*edit_, u"x");
    EXPECT_EQ(log_, (std::vector<std::string>{"remove Edit1", "remove Panel1"}));
    EXPECT_EQ(form_->ControlCount(), 0);
    uitest::ProcessEvents();
    EXPECT_TRUE(editWidget.isNull());
    EXPECT_TRUE(panelWidget.isNull());
}

TEST_F(Lifetime, FormFreedInsideAButtonClickDoesNotCrash) {
    auto* button = new TButton(form_.get());
    button->SetParent(form_.get());
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    // The handler takes over the form. Without release() form_ would still point to it and
    // TearDown would delete it again.
    TForm* form = form_.release();
    button->OnClick = [form](TObject*) { delete form; };
    uitest::ClickMouse(*button, 5, 5);
    EXPECT_EQ(log_.back(), "remove Panel1");
    // TearDown finds no window left once the deferred deletions ran.
}

TEST_F(Lifetime, ControlFreedInsideItsMouseHandlerDoesNotCrash) {
    auto* panel = new TPanel(form_.get());
    panel->SetParent(form_.get());
    panel->SetBounds(0, 0, 50, 50);
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    bool clicked = false;
    panel->OnMouseDown = [&](TObject* sender, TMouseButton, TShiftState, int, int) {
        // The panel dies between button down and button up, so the release must find no control
        // left to click.
        delete static_cast<TPanel*>(sender);
    };
    panel->OnClick = [&](TObject*) { clicked = true; };
    uitest::ClickMouse(*panel, 10, 10);
    EXPECT_FALSE(clicked);
    // The one control left is the fixture's own panel.
    EXPECT_EQ(form_->ControlCount(), 1);
}

TEST_F(Lifetime, WatchedPopupMenuReadsNullOnceFreed) {
    // The menu has no owner, so the test frees it itself, and the edit must then drop its pointer.
    auto* menu = new TPopupMenu(nullptr);
    edit_->SetPopupMenu(menu);
    EXPECT_EQ(edit_->PopupMenu(), menu);
    delete menu;
    EXPECT_EQ(edit_->PopupMenu(), nullptr);
}

TEST_F(Lifetime, ReparentingKeepsVisible) {
    auto* hidden = new TEdit(form_.get());
    hidden->SetVisible(false);
    hidden->SetParent(form_.get());
    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    EXPECT_TRUE(edit_->Showing());
    EXPECT_FALSE(hidden->Showing());

    // The two edits change places: the visible one moves to the form and the hidden one to the
    // panel. Visible is a control's own setting, while Showing also depends on where it sits.
    edit_->SetParent(form_.get());
    hidden->SetParent(panel_);
    EXPECT_TRUE(edit_->Visible());
    EXPECT_TRUE(edit_->Showing());
    EXPECT_FALSE(hidden->Visible());
    EXPECT_FALSE(hidden->Showing());
    EXPECT_EQ(edit_->Parent(), form_.get());
    // The panel lost edit_ and gained the hidden edit, so the count is 1 again.
    EXPECT_EQ(panel_->ControlCount(), 1);
}

TEST_F(Lifetime, AControlCannotBecomeItsOwnAncestor) {
    EXPECT_THROW(panel_->SetParent(panel_), EInvalidOperation);
    auto* inner = new TPanel(form_.get());
    inner->SetParent(panel_);
    // The loop is one level deeper here: inner already sits in the panel, so comparing the new
    // parent with the control alone would miss it.
    EXPECT_THROW(panel_->SetParent(inner), EInvalidOperation);
}

} // namespace
} // namespace velmo
