// The dialog seam: questions and file dialogs answered by a test handler, without an event loop.
#include "platform/ui/dialogs.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/forms.h"
#include "platform/ui/stdctrls.h"
#include "tests/ui/uitest.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>
#include <string>

namespace velmo {
namespace {

using uitest::TDialogRecorder;
using uitest::UiTest;

using Dialogs = UiTest;

// Answers message boxes and file dialogs from a queue in a recorder and then inspects the requests
// it noted, so no dialog waits for a user. The recorder has to exist, with its answers queued,
// before the dialog is asked for; answers are used in the order given. The later tests follow
// exceptions out of event handlers: to an error message, to Application->OnException if that is
// set, or to nowhere for an abort. Splitting filter text is tested on its own, without the UI
// fixture.
TEST_F(Dialogs, MessageDlgAsksTheHandlerAndAnswersItsChoice) {
    TDialogRecorder dialogs;
    dialogs.Answer(mrYes);
    dialogs.Answer(mrNo);
    EXPECT_EQ(MessageDlg(String("Delete the record?"), mtConfirmation, {mbYes, mbNo}), mrYes);
    EXPECT_EQ(MessageDlg(WideString(u"刪除這筆資料？"), mtConfirmation, {mbYes, mbNo}), mrNo);
    ASSERT_EQ(dialogs.Requests().size(), 2u);
    const TDialogRequest& first = dialogs.Requests()[0];
    EXPECT_EQ(first.Kind, dkMessage);
    EXPECT_EQ(first.Text, u"Delete the record?");
    EXPECT_EQ(first.Caption, u"Confirm");
    EXPECT_EQ(first.Type, mtConfirmation);
    EXPECT_EQ(first.Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    EXPECT_EQ(first.DefaultButton, mbYes);
    EXPECT_EQ(dialogs.Requests()[1].Text, u"刪除這筆資料？");
}

// One flag combination and the request it should turn into.
struct TMessageBoxCase {
    const char* name;
    unsigned flags;
    TMsgDlgButtons buttons;
    TMsgDlgType type;
    TMsgDlgBtn defaultButton;
};

void PrintTo(const TMessageBoxCase& c, std::ostream* os) {
    *os << c.name;
}

class MessageBoxFlags : public UiTest, public ::testing::WithParamInterface<TMessageBoxCase> {};

TEST_P(MessageBoxFlags, FlagsChooseButtonsIconAndDefault) {
    const TMessageBoxCase& c = GetParam();
    TDialogRecorder dialogs;
    // Every case gets Retry as its answer, even where no such button is offered: the cases differ
    // in the request, and the answer only has to come back as IDRETRY.
    dialogs.Answer(mrRetry);
    EXPECT_EQ(MessageBox(String("text"), String("caption"), c.flags), IDRETRY);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    const TDialogRequest& r = dialogs.Requests()[0];
    EXPECT_EQ(r.Caption, u"caption");
    EXPECT_EQ(r.Buttons, c.buttons);
    EXPECT_EQ(r.Type, c.type);
    EXPECT_EQ(r.DefaultButton, c.defaultButton);
}

// The flags combine a button set, an icon and a default position. MB_DEFBUTTON2 with Yes and No
// makes No the default, and MB_DEFBUTTON3 with Yes, No and Cancel makes it Cancel. Without a
// default flag it is the first button, and without an icon flag the type is mtCustom.
INSTANTIATE_TEST_SUITE_P(
    Cases, MessageBoxFlags,
    ::testing::Values(
        TMessageBoxCase{"Ok", MB_OK, {mbOK}, mtCustom, mbOK},
        TMessageBoxCase{"YesNoQuestion", MB_YESNO | MB_ICONQUESTION, {mbYes, mbNo}, mtConfirmation, mbYes},
        TMessageBoxCase{
            "YesNoSecondDefault", MB_YESNO | MB_ICONWARNING | MB_DEFBUTTON2, {mbYes, mbNo}, mtWarning, mbNo},
        TMessageBoxCase{"OkCancelError", MB_OKCANCEL | MB_ICONERROR, {mbOK, mbCancel}, mtError, mbOK},
        TMessageBoxCase{"YesNoCancelInfo",
                        MB_YESNOCANCEL | MB_ICONINFORMATION | MB_DEFBUTTON3,
                        {mbYes, mbNo, mbCancel},
                        mtInformation,
                        mbCancel},
        TMessageBoxCase{"RetryCancel", MB_RETRYCANCEL, {mbRetry, mbCancel}, mtCustom, mbRetry}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialogs, OpenAndSaveDialogsAnswerTheChosenFile) {
    TDialogRecorder dialogs;
    TOpenDialog open(nullptr);
    open.SetFilter("Data File(*.XDB)|*.XDB|All files(*.*)|*.*");
    open.SetTitle("Open a data file");
    open.SetInitialDir("/tmp");
    dialogs.AnswerFile("/tmp/students.XDB", 1);
    ASSERT_TRUE(open.Execute());
    EXPECT_EQ(open.FileName(), "/tmp/students.XDB");

    TSaveDialog save(nullptr);
    save.SetFilter("Schema(*.SFD)|*.SFD");
    save.SetDefaultExt("SFD");
    // The answer has no extension, so the dialog adds the default one: "/tmp/new" becomes
    // "/tmp/new.SFD".
    dialogs.AnswerFile("/tmp/new");
    ASSERT_TRUE(save.Execute());
    EXPECT_EQ(save.FileName(), "/tmp/new.SFD");

    EXPECT_FALSE(open.Execute()); // nothing queued: cancelled
    // A cancelled dialog keeps the file name of the last successful one.
    EXPECT_EQ(open.FileName(), "/tmp/students.XDB");

    // The cancelled call is recorded too: open, save, open.
    ASSERT_EQ(dialogs.Requests().size(), 3u);
    EXPECT_EQ(dialogs.Requests()[0].Kind, dkOpenFile);
    EXPECT_EQ(dialogs.Requests()[0].Caption, u"Open a data file");
    EXPECT_EQ(dialogs.Requests()[0].Filter, "Data File(*.XDB)|*.XDB|All files(*.*)|*.*");
    EXPECT_EQ(dialogs.Requests()[0].InitialDir, "/tmp");
    EXPECT_EQ(dialogs.Requests()[1].Kind, dkSaveFile);
}

// A filter text and the entries expected from it, each a description with its list of patterns.
struct TFilterCase {
    const char* name;
    const char* filter;
    std::vector<TFileFilter> entries;
};

void PrintTo(const TFilterCase& c, std::ostream* os) {
    *os << c.name;
}

class FileFilters : public ::testing::TestWithParam<TFilterCase> {};

TEST_P(FileFilters, ClassicFilterTextSplitsIntoEntries) {
    EXPECT_EQ(ParseFileFilter(GetParam().filter), GetParam().entries);
}

// The text is read as pairs split at "|", and a pattern part is split again at ";" with the blank
// dropped, so "*.XDB; *.SFD" gives two patterns. A last description without a pattern, like "All"
// in "Data|*.XDB|All", yields no entry.
INSTANTIATE_TEST_SUITE_P(
    Cases, FileFilters,
    ::testing::Values(TFilterCase{"One", "Data File(*.XDB)|*.XDB", {{"Data File(*.XDB)", {"*.XDB"}}}},
                      TFilterCase{"Two", "Data|*.XDB|All|*.*", {{"Data", {"*.XDB"}}, {"All", {"*.*"}}}},
                      TFilterCase{"SeveralPatterns", "Files|*.XDB; *.SFD", {{"Files", {"*.XDB", "*.SFD"}}}},
                      TFilterCase{"Empty", "", {}},
                      TFilterCase{"DanglingDescription", "Data|*.XDB|All", {{"Data", {"*.XDB"}}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Dialogs, AnExceptionEscapingAHandlerIsShownInAnErrorMessage) {
    TDialogRecorder dialogs;
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    button->OnClick = [](TObject*) { throw Exception("The record file is locked"); };
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    // The exception must be caught on the way out of the click and not reach the test, which goes
    // on to read the recorded message.
    uitest::ClickMouse(*button, 5, 5);
    ASSERT_EQ(dialogs.Requests().size(), 1u);
    EXPECT_EQ(dialogs.Requests()[0].Text, u"The record file is locked");
    EXPECT_EQ(dialogs.Requests()[0].Type, mtError);
    EXPECT_EQ(dialogs.Requests()[0].Buttons, TMsgDlgButtons{mbOK});
}

TEST_F(Dialogs, OnExceptionReplacesTheMessage) {
    TDialogRecorder dialogs;
    // Declared outside the handler, which refers to it; the handler therefore has to be removed
    // before this goes out of scope.
    std::string seen;
    Application->OnException = [&](TObject*, const std::exception& e) { seen = e.what(); };
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    // A standard exception and not the platform's own class, so this also shows that OnException
    // is given any std::exception.
    edit->OnKeyPress = [](TObject*, char16_t&) { throw std::runtime_error("bad key"); };
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    uitest::TypeText(*edit, u"q");
    // Application is shared by the tests, so a handler left here would take exceptions meant for a
    // later one.
    Application->OnException = nullptr;
    EXPECT_EQ(seen, "bad key");
    EXPECT_TRUE(dialogs.Requests().empty());
}

TEST_F(Dialogs, AnAbortIsReportedByNobody) {
    TDialogRecorder dialogs;
    int reported = 0;
    Application->OnException = [&](TObject*, const std::exception&) { ++reported; };
    TForm form(nullptr);
    auto* button = new TButton(&form);
    button->SetParent(&form);
    auto* panel = new TPanel(&form);
    panel->SetParent(&form);
    panel->SetBounds(0, 40, 30, 30);
    int ran = 0;
    // The comma counts first and aborts second, so ran shows that the handler was reached even
    // though it never finishes.
    button->OnClick = [&](TObject*) { ++ran, Abort(); };
    panel->OnMouseDown = [&](TObject*, TMouseButton, TShiftState, int, int) { ++ran, Abort(); };
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    uitest::ClickMouse(*button, 5, 5);
    uitest::ClickMouse(*panel, 5, 5);
    // Tried with OnException set, and again below once it is removed. The second call would show
    // an error message for an ordinary exception, so both ways of reporting are covered.
    Application->HandleException(nullptr, std::make_exception_ptr(EAbort("quietly")));
    Application->OnException = nullptr;
    Application->HandleException(nullptr, std::make_exception_ptr(EAbort()));
    EXPECT_EQ(ran, 2);
    EXPECT_EQ(reported, 0);
    EXPECT_TRUE(dialogs.Requests().empty());
    EXPECT_EQ(EAbort().Message(), "Operation aborted");
}

} // namespace
} // namespace velmo
