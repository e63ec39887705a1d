// The collect passes before a post: which controls write their text into the record, with what events,
// and what the Set handlers may change.
#include "shown.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmo::controlstest {
namespace {

class Collect : public AllControlsTest {
protected:
    // Logs the Set events of the four editable controls as "before|after Name old -> new (text)", the text
    // being what the control shows at that moment.
    void LogSetEvents() {
        // The after events carry no old value, so their callers pass "" and every "after" line
        // reads '' before the arrow, whatever the field held.
        auto ansi = [this](TComponent* sender, const String& old, const String& value, const String& shown,
                           const char* what) {
            log.push_back(std::string(what) + " " + sender->Name() + " '" + AnsiToUtf8(old) + "' -> '" +
                          AnsiToUtf8(value) + "' (" + AnsiToUtf8(shown) + ")");
        };
        // The helper is captured by copy because it is a local of this method and the handlers run
        // after it has returned. The control pointers are read when an event fires and assigned to
        // here, so AddAll must come first.
        edit->OnBeforeSetData = [=, this](TComponent* s, String o, String& v) {
            ansi(s, o, v, edit->Text(), "before");
        };
        edit->OnAfterSetData = [=, this](TComponent* s, String v) { ansi(s, "", v, edit->Text(), "after"); };
        combo->OnBeforeSetData = [=, this](TComponent* s, String o, String& v) {
            ansi(s, o, v, combo->Text(), "before");
        };
        combo->OnAfterSetData = [=, this](TComponent* s, String v) {
            ansi(s, "", v, combo->Text(), "after");
        };
        webEdit->OnBeforeSetData = [=, this](TComponent* s, String o, String& v) {
            ansi(s, o, v, webEdit->Text(), "before");
        };
        webEdit->OnAfterSetData = [=, this](TComponent* s, String v) {
            ansi(s, "", v, webEdit->Text(), "after");
        };
        // The wide edit has its own event signature with WideString values, so it builds the same
        // line format without the ANSI helper.
        wedit->OnBeforeSetData = [this](TComponent* s, WideString o, WideString& v) {
            log.push_back("before " + s->Name() + " '" + WideToUtf8(o) + "' -> '" + WideToUtf8(v) + "' (" +
                          WideToUtf8(wedit->WideText()) + ")");
        };
        wedit->OnAfterSetData = [this](TComponent* s, WideString v) {
            log.push_back("after " + s->Name() + " '' -> '" + WideToUtf8(v) + "' (" +
                          WideToUtf8(wedit->WideText()) + ")");
        };
    }

    WideString WideValue(const String& field) const {
        return dataSet->Engine().GetFieldValueW(Variant(field)).ToWideString();
    }

    std::vector<std::string> log;
};

TEST_F(Collect, TheInsertPassWritesEveryFilledControlAndTheHandlerDecidesWhatIsWritten) {
    OpenStudents(kTwoStudents);
    AddAll();
    // AddAll links the web edit to the key field. Moved to 備註, it no longer competes with DBEdit1
    // for one field.
    webEdit->SetDataField(kNote);
    dataSet->InsertRecord();
    edit->SetText("S003");
    combo->SetText("0");
    wedit->SetWideText(u"張三");
    webEdit->SetText("from the page");
    LogSetEvents();
    // Assigned after LogSetEvents, so this handler replaces the logging one. It logs first and
    // changes the value afterwards, hence 'S003' in the before line and 'S009' in the after line.
    edit->OnBeforeSetData = [this](TComponent* s, String old, String& value) {
        log.push_back("before " + s->Name() + " '" + old + "' -> '" + value + "' (" + edit->Text() + ")");
        value = "S009";
    };
    // This replacement logs nothing, which is why the expected log has an "after DBWEdit1" line
    // without a "before" one.
    wedit->OnBeforeSetData = [this](TComponent*, WideString, WideString& value) { value += u"豐"; };

    dataSet->CollectControlValues();

    // The lines follow the order in which the controls were added, and the two label classes do
    // not appear. The text in parentheses stays at what was typed, as a handler changes the value
    // on its way to the record and not the control.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "before DBEdit1 '' -> 'S003' (S003)", "after DBEdit1 '' -> 'S009' (S003)",
                       "before DBComboBox1 '' -> '0' (0)", "after DBComboBox1 '' -> '0' (0)",
                       "after DBWEdit1 '' -> '張三豐' (張三)",
                       "before DBWebEdit1 '' -> 'from the page' (from the page)",
                       "after DBWebEdit1 '' -> 'from the page' (from the page)"}));
    EXPECT_EQ(Value(kId), "S009");
    EXPECT_EQ(Value(kSex), "0");
    EXPECT_EQ(WideValue(kName), u"張三豐");
    EXPECT_EQ(Value(kNote), "from the page");
    // What the handlers changed went into the record only.
    EXPECT_EQ(edit->Text(), "S003");
    EXPECT_EQ(wedit->WideText(), u"張三");
    EXPECT_EQ(State(), "Insert");

    // The post collects again (the same values) and writes the record, which the controls then show.
    ASSERT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(State(), "Browse");
    EXPECT_EQ(dataSet->GetRecordCount(), 3);
    EXPECT_EQ(Value(kId), "S009");
    EXPECT_EQ(edit->Text(), "S009");
    // The second collect starts again from the typed text, so 張三 gains one 豐 and not two. Only the
    // refresh after the post brings the stored value into the control.
    EXPECT_EQ(wedit->WideText(), u"張三豐");
}

TEST_F(Collect, TheInsertPassSkipsBlankTextsAndBlankFieldNames) {
    OpenStudents(kTwoStudents);
    AddAll();
    webEdit->SetDataField("  ");
    dataSet->InsertRecord();
    // The log is attached before the texts are set, so the expected two lines also show that
    // setting a text raises no Set event by itself.
    LogSetEvents();
    edit->SetText("S003");
    combo->SetText(" \t ");
    wedit->SetWideText(u"   ");
    webEdit->SetText("not written");

    dataSet->CollectControlValues();

    // Spaces and tabs count as blank, so the combo box and the wide edit are passed over without
    // an event. The web edit has a text but a field name of two spaces, and is passed over too.
    EXPECT_EQ(log, (std::vector<std::string>{"before DBEdit1 '' -> 'S003' (S003)",
                                             "after DBEdit1 '' -> 'S003' (S003)"}));
    EXPECT_EQ(Value(kId), "S003");
    EXPECT_EQ(Value(kSex), "");
    EXPECT_EQ(WideValue(kName), u"");
    EXPECT_EQ(Value(kNote), "");
}

// A refused post keeps the engine's buffer, so the next post starts from the values the refused one wrote.
// A control the user cleared meanwhile must clear its field; a field no control shows keeps what code set.
TEST_F(Collect, AfterARefusedInsertPostWhatTheControlsShowIsWhatIsStored) {
    OpenStudents(kTwoStudents);
    AddAll();
    webEdit->SetDataField(kNote);
    combo->SetDataSource(nullptr); // no linked control shows 性別
    dataSet->InsertRecord();
    // Written straight to the engine, past the controls. The value has to outlive two refused
    // posts and the clearing of other fields.
    dataSet->Engine().SetFieldValue(Variant(kSex), Variant(String("1")));
    edit->SetText("S001"); // taken
    wedit->SetWideText(u"甲");
    webEdit->SetText("old address");
    // Turns all outcomes into a string, so a refusal can be checked by its message and the test
    // goes on in the same insert.
    auto post = [this]() -> std::string {
        try {
            return dataSet->PostRecord() ? "posted" : "not posted";
        } catch (const EEngineError& e) {
            return e.Message();
        }
    };
    EXPECT_THAT(post(), ::testing::HasSubstr("already exists"));
    ASSERT_EQ(State(), "Insert");

    // The key cleared: refused for the empty key, not again for the old one.
    edit->SetText("");
    // The first post left S001 in the buffer. Had the emptied edit been skipped as blank, this
    // post would have complained about the taken key again.
    EXPECT_THAT(post(), ::testing::HasSubstr("must not be empty"));

    edit->SetText("S003");
    wedit->SetWideText(u"");
    webEdit->SetText("");
    LogSetEvents();
    EXPECT_EQ(post(), "posted");
    // The clearings come first and are writes like any other: their events run, OldValue empty as for
    // every value of a new record.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "before DBWEdit1 '' -> '' ()", "after DBWEdit1 '' -> '' ()",
                       "before DBWebEdit1 '' -> '' ()", "after DBWebEdit1 '' -> '' ()",
                       "before DBEdit1 '' -> 'S003' (S003)", "after DBEdit1 '' -> 'S003' (S003)"}));
    EXPECT_EQ(Value(kId), "S003");
    EXPECT_EQ(WideValue(kName), u"");
    EXPECT_EQ(Value(kNote), "");
    EXPECT_EQ(Value(kSex), "1");
}

TEST_F(Collect, TheEditPassWritesEveryNonKeyFieldAnEmptyTextIncluded) {
    OpenStudents(kTwoStudents);
    AddAll();
    webEdit->SetDataField(kNote);
    // Brings the controls in line with the current record, S001, now that the web edit is linked
    // to another field.
    source->RefreshControls();
    // Starts the edit on the engine itself, and the dataset's state follows, as the next check
    // confirms.
    dataSet->Engine().Edit();
    ASSERT_EQ(State(), "Edit");
    edit->SetText("S777"); // the key field: not written
    combo->SetText("");
    wedit->SetWideText(u"王大明");
    webEdit->SetText("changed");
    LogSetEvents();
    webEdit->OnBeforeSetData = [this](TComponent* s, String old, String& value) {
        log.push_back("before " + s->Name() + " '" + old + "' -> '" + value + "'");
        value = "changed by the handler";
    };

    dataSet->CollectControlValues();

    // Unlike in an insert, the before events carry the stored values: '1', '王小明' and 'first'.
    // DBEdit1 is missing because its field is the key, and the emptied combo box is written where
    // an insert would have skipped it.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "before DBComboBox1 '1' -> '' ()", "after DBComboBox1 '' -> '' ()",
                       "before DBWEdit1 '王小明' -> '王大明' (王大明)",
                       "after DBWEdit1 '' -> '王大明' (王大明)", "before DBWebEdit1 'first' -> 'changed'",
                       "after DBWebEdit1 '' -> 'changed by the handler' (changed)"}));
    EXPECT_EQ(Value(kId), "S001");
    EXPECT_EQ(Value(kSex), "");
    EXPECT_EQ(WideValue(kName), u"王大明");
    EXPECT_EQ(Value(kNote), "changed by the handler");
    // Collecting leaves the control at the typed text. It takes over the handler's value only with
    // the refresh that follows the post below.
    EXPECT_EQ(webEdit->Text(), "changed");

    ASSERT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(Value(kNote), "changed by the handler");
    EXPECT_EQ(Value(kSex), "");
    EXPECT_EQ(webEdit->Text(), "changed by the handler");
}

TEST_F(Collect, LabelsContributeNothingAndWebControlsAreNoFieldRefreshTarget) {
    // SetUp has registered the classes already, so the rules must still be found after a second
    // registration.
    RegisterFieldControls();
    struct TExpected {
        const TClassInfo* cls;
        bool fieldRefresh;
        bool collect;
    };
    // The columns are field refresh and collect. Both web classes have no field refresh, all three
    // label classes have no collect, and so DBWebText has neither.
    const std::vector<TExpected> expected{
        {&TVelmoDBEdit::StaticClass(), true, true},      {&TVelmoDBComboBox::StaticClass(), true, true},
        {&TVelmoDBText::StaticClass(), true, false},     {&TVelmoDBWEdit::StaticClass(), true, true},
        {&TVelmoDBWText::StaticClass(), true, false},    {&TVelmoDBWebEdit::StaticClass(), false, true},
        {&TVelmoDBWebText::StaticClass(), false, false},
    };
    // Only the presence of each rule is tested, by turning the callable into a bool, and none is
    // run. A refresh of all controls is required of each class, and button states of none.
    for (const TExpected& e : expected) {
        SCOPED_TRACE(e.cls->Name());
        const TDispatchRules* rules = FindDispatchRules(*e.cls);
        ASSERT_NE(rules, nullptr);
        EXPECT_TRUE(static_cast<bool>(rules->RefreshControls));
        EXPECT_EQ(static_cast<bool>(rules->RefreshFieldControls), e.fieldRefresh);
        EXPECT_EQ(static_cast<bool>(rules->Collect), e.collect);
        EXPECT_FALSE(static_cast<bool>(rules->SetButtonStates));
    }
}

TEST_F(Collect, TypedValuesArePostedThroughTheEnginesCollect) {
    OpenStudents(kTwoStudents);
    auto* id = Add<TVelmoDBEdit>("DBEdit1", kId);
    auto* note = Add<TVelmoDBEdit>("DBEdit2", kNote);
    // Shares 備註 with the second edit. Its caption can become "posted" only through the stored
    // record, as nothing sets it directly.
    auto* label = Add<TVelmoDBText>("DBText1", kNote);
    dataSet->InsertRecord();
    id->SetText("S100");
    note->SetText("posted");
    ASSERT_TRUE(dataSet->PostRecord());
    EXPECT_EQ(Value(kId), "S100");
    EXPECT_EQ(Value(kNote), "posted");
    EXPECT_EQ(label->Caption(), "posted");
}

} // namespace
} // namespace velmo::controlstest
