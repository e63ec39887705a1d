// Forms built from descriptions: nested panels get their parents, alignment and tab order follow the
// stored values, handlers are the form's methods, and ShowModal answers the button's ModalResult.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {

// NameEdit is stored before OkButton but has the higher TabOrder, so a loader that numbered
// controls in creation order would be caught. Body stores no bounds and takes its size from
// alClient. The ModalResult of 1 is what ShowModal is expected to answer as mrOk.
const char* const kStudentFormDescription = R"({
  "class": "TStudentForm", "name": "StudentForm",
  "properties": { "Caption": "學生資料", "ClientWidth": 300, "ClientHeight": 200, "Color": "clBtnFace",
                  "Font": { "Height": -13 }, "OnCreate": "FormCreate" },
  "components": [
    { "class": "TPanel", "name": "TitlePanel",
      "properties": { "Align": "alTop", "Height": 40, "BevelOuter": "bvLowered", "Caption": "標題" } },
    { "class": "TPanel", "name": "Body", "properties": { "Align": "alClient", "BevelOuter": "bvNone" },
      "components": [
        { "class": "TPanel", "name": "Inner",
          "properties": { "Left": 10, "Top": 10, "Width": 200, "Height": 100, "BevelInner": "bvRaised" },
          "components": [
            { "class": "TEdit", "name": "NameEdit",
              "properties": { "Left": 8, "Top": 8, "TabOrder": 1, "Text": "王小明" } },
            { "class": "TButton", "name": "OkButton",
              "properties": { "Left": 8, "Top": 40, "Caption": "確定", "TabOrder": 0, "ModalResult": 1,
                              "OnClick": "OkButtonClick" } },
            { "class": "TLabel", "name": "NameLabel", "properties": { "Left": 100, "Top": 8, "Caption": "姓名" } }
          ] } ] } ] })";

class TStudentForm : public TForm {
    VELMO_CLASS(TStudentForm, TForm)

public:
    // The description is read in the constructor's body, when the TForm base and the log are
    // already built. That order matters because FormCreate runs during the reading and writes to
    // the log. The default argument lets the form also be made from an owner alone.
    explicit TStudentForm(TComponent* owner, const std::string& description = kStudentFormDescription)
        : TForm(owner) {
        ReadForm(*this, description);
    }

    // Gives nullptr both for an unknown name and for a component of another class.
    template <class T> T* Find(const char* name) const { return dynamic_cast<T*>(FindComponent(name)); }

    std::vector<std::string> log;

    void FormCreate(TObject*) { log.push_back("FormCreate"); }
    // The cast is unchecked, so this handler may be attached only to events whose sender is a
    // TComponent, as the button is.
    void OkButtonClick(TObject* sender) {
        log.push_back("OkButtonClick " + static_cast<TComponent*>(sender)->Name());
    }
};

// Ties the handler names used in descriptions to the methods. A method renamed here also needs its
// string changed in the descriptions that use it.
VELMO_DEFINE_CLASS(TStudentForm, TForm) {
    c.Handler("FormCreate", &TStudentForm::FormCreate);
    c.Handler("OkButtonClick", &TStudentForm::OkButtonClick);
}

namespace {

using uitest::UiTest;

class FormLoad : public UiTest {
protected:
    TAnsiCodePageScope codePage_{"UTF-8"};
};

TEST_F(FormLoad, NestedPanelsGetTheirParentsAlignmentAndTabOrder) {
    TStudentForm form(nullptr);
    auto* title = form.Find<TPanel>("TitlePanel");
    auto* body = form.Find<TPanel>("Body");
    auto* inner = form.Find<TPanel>("Inner");
    auto* edit = form.Find<TEdit>("NameEdit");
    auto* ok = form.Find<TButton>("OkButton");
    auto* label = form.Find<TLabel>("NameLabel");
    ASSERT_TRUE(title && body && inner && edit && ok && label);

    EXPECT_EQ(form.Caption(), "學生資料");
    EXPECT_EQ(title->Parent(), &form);
    EXPECT_EQ(inner->Parent(), body);
    EXPECT_EQ(edit->Parent(), inner);
    EXPECT_EQ(label->Parent(), inner);
    // The client area is 300 by 200. The title takes the full width and its stored height of 40 at
    // the top, which leaves Body 200 - 40 = 160 below it. Inner has no alignment and keeps its
    // stored bounds, measured from Body.
    EXPECT_EQ(title->BoundsRect(), Bounds(0, 0, 300, 40));
    EXPECT_EQ(body->BoundsRect(), Bounds(0, 40, 300, 160));
    EXPECT_EQ(inner->BoundsRect(), Bounds(10, 10, 200, 100));
    EXPECT_EQ(edit->Text(), "王小明");
    // NameEdit stores no font of its own, so the -13 has to come down from the form through two
    // panels.
    EXPECT_EQ(edit->Font()->Height(), -13) << "controls take the form's font";
    EXPECT_EQ(ok->TabOrder(), 0);
    EXPECT_EQ(edit->TabOrder(), 1);
    // Comparing the whole log also proves that OnCreate ran exactly once.
    EXPECT_EQ(form.log, std::vector<std::string>{"FormCreate"});

    ok->Click();
    EXPECT_EQ(form.log.back(), "OkButtonClick OkButton");
}

TEST_F(FormLoad, ShowModalAnswersTheModalResultOfTheClickedButton) {
    TStudentForm form(nullptr);
    auto* ok = form.Find<TButton>("OkButton");
    // ShowModal does not return until the form closes, so the click has to be queued beforehand.
    // The zero timer fires once the modal loop handles events.
    QTimer::singleShot(0, [ok] { uitest::ClickMouse(*ok, 5, 5); });
    EXPECT_EQ(form.ShowModal(), mrOk);
    EXPECT_FALSE(form.Visible());
    // The button's OnClick ran as well; ending the loop with its ModalResult does not replace the
    // handler.
    EXPECT_EQ(form.log.back(), "OkButtonClick OkButton");
}

TEST_F(FormLoad, EnterInTheFormClicksItsDefaultButtonAndEndsTheModalLoop) {
    TStudentForm form(nullptr);
    // The stored description does not make the button a default one, so the test does it before
    // showing the form.
    form.Find<TButton>("OkButton")->SetDefault(true);
    auto* edit = form.Find<TEdit>("NameEdit");
    // The edit has the focus and receives the key, so mrOk can only come from the form handing
    // Enter on to its default button.
    QTimer::singleShot(0, [edit] {
        edit->SetFocus();
        uitest::PressKey(*edit, VK_RETURN);
    });
    EXPECT_EQ(form.ShowModal(), mrOk);
}

TEST_F(FormLoad, CloseEndsTheModalLoopWithCancel) {
    TStudentForm form(nullptr);
    int closes = 0;
    // The handler leaves the close action as it was passed in and only counts, so the form closes
    // in its usual way.
    form.OnClose = [&](TObject*, TCloseAction&) { ++closes; };
    QTimer::singleShot(0, [&form] { form.Close(); });
    EXPECT_EQ(form.ShowModal(), mrCancel);
    EXPECT_EQ(closes, 1);
}

TEST_F(FormLoad, AWrittenFormReadsBackTheSame) {
    TStudentForm form(nullptr);
    // A text that differs from the built-in description proves that the copy was read from the
    // written form.
    form.Find<TEdit>("NameEdit")->SetText("李四");
    const std::string written = WriteForm(form);
    TStudentForm copy(nullptr, written);
    EXPECT_EQ(copy.Find<TEdit>("NameEdit")->Text(), "李四");
    EXPECT_EQ(copy.Find<TEdit>("NameEdit")->Parent(), copy.Find<TPanel>("Inner"));
    EXPECT_EQ(copy.Find<TButton>("OkButton")->TabOrder(), 0);
    EXPECT_EQ(copy.Find<TPanel>("TitlePanel")->BevelOuter(), bvLowered);
    // The copy ran FormCreate while loading, so the names of the event handlers were written too
    // and not only the plain properties.
    EXPECT_EQ(copy.log, std::vector<std::string>{"FormCreate"});
    copy.Find<TButton>("OkButton")->Click();
    EXPECT_EQ(copy.log.back(), "OkButtonClick OkButton");
    // Writing the copy gives the same text again, so a round trip neither loses nor adds anything.
    EXPECT_EQ(WriteForm(copy), written);
}

// A dialog border without border icons: the window has no close box or system menu, keeps its size, and
// a desktop-centred form shows in the middle of the screen. A sizeable border lets the size go.
TEST_F(FormLoad, ADialogBorderKeepsItsSizeHasNoCloseBoxAndCentresOnTheDesktop) {
    const std::string description = R"({
      "class": "TStudentForm", "name": "DialogForm",
      "properties": { "BorderIcons": [], "BorderStyle": "bsDialog", "Caption": "Dialog", "ClientHeight": 150,
                      "ClientWidth": 250, "Position": "poDesktopCenter" } })";
    TStudentForm dialog(nullptr, description);
    EXPECT_EQ(dialog.BorderStyle(), bsDialog);
    EXPECT_TRUE(dialog.BorderIcons().Empty());
    EXPECT_EQ(dialog.Position(), poDesktopCenter);
    ASSERT_TRUE(uitest::ShowAndActivate(dialog));
    QWidget* window = dialog.Peer().Widget();
    // Both hints are tested in one mask: the expectation fails if either of them is set.
    EXPECT_FALSE(window->windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    EXPECT_EQ(window->minimumSize(), QSize(250, 150));
    EXPECT_EQ(window->maximumSize(), QSize(250, 150));
    // virtualGeometry covers all screens of the virtual desktop, so its origin need not be 0 and
    // is added below. On a desktop 800 wide starting at 0, Left would be (800 - 250) / 2 = 275.
    const QRect screen = QGuiApplication::primaryScreen()->virtualGeometry();
    EXPECT_EQ(dialog.Left(), screen.x() + (screen.width() - 250) / 2);
    EXPECT_EQ(dialog.Top(), screen.y() + (screen.height() - 150) / 2);

    // The size limits have to move along with a size set in code, or the old maximum of 250 by 150
    // would hold the window back.
    dialog.SetBounds(dialog.Left(), dialog.Top(), 300, 180); // code still sizes it
    EXPECT_EQ(window->size(), QSize(300, 180));
    EXPECT_EQ(window->maximumSize(), QSize(300, 180));
    // Both limits go back to Qt's own defaults, zero and QWIDGETSIZE_MAX, which means no limit.
    dialog.SetBorderStyle(bsSizeable);
    EXPECT_EQ(window->minimumSize(), QSize(0, 0));
    EXPECT_EQ(window->maximumSize(), QSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX));
    dialog.SetVisible(false);
}

TEST_F(FormLoad, TheFirstFormCreatedIsTheMainForm) {
    TStudentForm* main = nullptr;
    // Takes the address of the pointer, since the call both creates the form and stores it there,
    // with Application as the owner.
    Application->CreateForm(&main);
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(Application->MainForm(), main);
    EXPECT_EQ(main->Owner(), Application);
    // Application outlives the test, so the form is deleted here; the check after it shows that no
    // dangling main form is left for the tests that follow.
    delete main;
    EXPECT_EQ(Application->MainForm(), nullptr);
}

} // namespace
} // namespace velmo
