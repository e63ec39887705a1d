// The Unicode twins give back any text (CJK, characters outside the code page and outside the BMP), by
// code, by typing and through form descriptions; they draw their captions as the ANSI controls do; an ANSI
// edit under Big5 shows and gives back its text; TWideStringList behaves as TStringList.
#include "platform/core/ansi.h"
#include "platform/streaming/formstream.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/widectrls.h"
#include "platform/ui/widestrings.h"
#include "tests/ui/uitest.h"

#include <QComboBox>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo {
namespace {

using uitest::UiTest;

// CJK (traditional and a simplified character Big5 lacks), characters outside the BMP, a mix with ASCII.
const WideString kTexts[] = {u"學生資料", u"学生", u"𠀀𪚥 and 🙂", u"名字 Name: 許功蓋 𠀋!"};

// make returns a control that the given form already owns and that is already parented to it. The
// name does more than label the test: FormDescriptionsKeepTheTextInUtf8 writes it into a
// description as the class to create.
struct TTwin {
    const char* name;
    std::function<TControl*(TForm*)> make;
};

// T is fixed in the lambda's body, so nothing is captured and classes without a common constructor
// interface fit into one table.
template <class T> TTwin Twin(const char* name) {
    return {name, [](TForm* form) -> TControl* {
                auto* control = new T(form);
                control->SetParent(form);
                return control;
            }};
}

// Shows the class name in test output, as a std::function has no readable form of its own.
void PrintTo(const TTwin& twin, std::ostream* os) {
    *os << twin.name;
}

const TTwin kTwins[] = {Twin<TPanelW>("TPanelW"),       Twin<TLabelW>("TLabelW"),
                        Twin<TEditW>("TEditW"),         Twin<TButtonW>("TButtonW"),
                        Twin<TCheckBoxW>("TCheckBoxW"), Twin<TComboBoxW>("TComboBoxW"),
                        Twin<TMemoW>("TMemoW")};

// A test that needs a twin calls Make first; until then form_ and control_ are null. The
// description test builds its own forms and never calls it, so TearDown may find form_ empty,
// which reset allows.
class WideTwins : public UiTest, public ::testing::WithParamInterface<TTwin> {
protected:
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // The reference returned and control_ are two views of one object: IWideText takes and gives
    // UTF-16, while the TControl side converts through the ANSI code page. The reference is valid
    // as long as form_ is.
    IWideText& Make() {
        form_ = std::make_unique<TForm>(nullptr);
        control_ = GetParam().make(form_.get());
        auto* wide = dynamic_cast<IWideText*>(control_);
        EXPECT_NE(wide, nullptr);
        return *wide;
    }

    std::unique_ptr<TForm> form_;
    TControl* control_ = nullptr;
};

// The same control is kept across both code pages. Big5 has no 学, so a twin that passed its text
// through ANSI anywhere would fail in the second round. WideText and WideCaption must both give
// the one text that was set.
TEST_P(WideTwins, GiveBackCjkAndTextOutsideTheBmpUnderAnyCodePage) {
    IWideText& twin = Make();
    for (const char* codePage : {"UTF-8", "Big5"}) {
        // The code page holds for the scope object's lifetime, here one pass of the outer loop.
        const TAnsiCodePageScope scope(codePage);
        for (const WideString& text : kTexts) {
            SCOPED_TRACE(std::string(codePage) + " " + WideToUtf8(text));
            twin.SetWideText(text);
            EXPECT_EQ(twin.WideText(), text);
            EXPECT_EQ(twin.WideCaption(), text);
        }
    }
}

TEST_P(WideTwins, AnsiTextConvertsThroughTheCodePageAndRefusesWhatItLacks) {
    IWideText& twin = Make();
    const TAnsiCodePageScope scope("Big5");
    // WideToAnsi uses the code page in force, so this has to come after the scope. Converted
    // earlier, the bytes could belong to another encoding.
    const String big5 = WideToAnsi(u"學生 ok");
    control_->SetText(big5);
    EXPECT_EQ(twin.WideText(), u"學生 ok");
    EXPECT_EQ(control_->Text(), big5);
    // Setting the text succeeds because nothing is converted yet. The error comes only when the
    // ANSI side is read, and it is an exception, not a text with substitute characters.
    twin.SetWideText(u"学生");
    EXPECT_THROW((void)control_->Text(), EEncodingError);
}

// A description stores the text in UTF-8 whatever the code page, and reading it back gives the same text.
TEST_P(WideTwins, FormDescriptionsKeepTheTextInUtf8) {
    const TAnsiCodePageScope scope("Big5");
    const WideString text = u"学生 𠀀 學生";
    const std::string name = GetParam().name;
    // The controls that can be typed into stream their content as Text, the others as Caption. A
    // new twin in kTwins has to fit this choice, or the description will name the wrong property.
    const std::string property =
        name == "TEditW" || name == "TComboBoxW" || name == "TMemoW" ? "Text" : "Caption";
    // The text is pasted into the JSON as it is, which works because it holds no quotes,
    // backslashes or control characters that would need escaping.
    const std::string description = R"({ "class": "TForm", "name": "Form1", "components": [ { "class": ")" +
                                    name + R"(", "name": "Twin", "properties": { ")" + property + R"(": ")" +
                                    WideToUtf8(text) + R"(" } } ] })";
    TForm form(nullptr);
    ReadForm(form, description);
    auto* twin = dynamic_cast<IWideText*>(form.FindComponent("Twin"));
    ASSERT_NE(twin, nullptr);
    EXPECT_EQ(twin->WideText(), text);

    const std::string written = WriteForm(form);
    EXPECT_NE(written.find("\"" + property + "\": \"" + WideToUtf8(text) + "\""), std::string::npos)
        << written;
    // Reading into a second, empty form shows that the written description is complete in itself,
    // so nothing can come from the state of the first form.
    TForm again(nullptr);
    ReadForm(again, written);
    EXPECT_EQ(dynamic_cast<IWideText*>(again.FindComponent("Twin"))->WideText(), text);
}

using WideDescriptions = UiTest;

// Lines and Text are two names for the same content. Both are accepted when reading, but only Text
// is written, so a stored memo cannot hold two versions that disagree.
TEST_F(WideDescriptions, AMemoReadsStoredLinesAndWritesItsTextOnce) {
    const TAnsiCodePageScope scope("UTF-8");
    TForm form(nullptr);
    ReadForm(form, R"({ "class": "TForm", "name": "Form1", "components": [
        { "class": "TMemoW", "name": "Memo", "properties": { "Lines": ["第一行", "𠀀 two"] } } ] })");
    auto* memo = dynamic_cast<TMemoW*>(form.FindComponent("Memo"));
    ASSERT_NE(memo, nullptr);
    // Each stored line ends with a line break, as when Lines is assigned in code.
    EXPECT_EQ(memo->WideText(), u"第一行\n𠀀 two\n");
    const std::string written = WriteForm(form);
    // In this raw string \n is a backslash and an n, which is how JSON writes a line break, so the
    // search is for the escaped form.
    EXPECT_NE(written.find(R"("Text": "第一行\n𠀀 two\n")"), std::string::npos) << written;
    EXPECT_EQ(written.find("\"Lines\""), std::string::npos) << written;
}

// A drop-down list can show only one of its items. Applied in the stored order, 學生 would meet an
// empty list, so the text has to wait until Items is read. It then selects the second item, index
// 1.
TEST_F(WideDescriptions, ADropDownListTakesItsTextAfterItsItems) {
    const TAnsiCodePageScope scope("UTF-8");
    TForm form(nullptr);
    // Text stored before the items it names.
    ReadForm(form, R"({ "class": "TForm", "name": "Form1", "components": [
        { "class": "TComboBoxW", "name": "Combo",
          "properties": { "Style": "csDropDownList", "Text": "學生", "Items": ["老師", "學生"] } } ] })");
    auto* combo = dynamic_cast<TComboBoxW*>(form.FindComponent("Combo"));
    ASSERT_NE(combo, nullptr);
    EXPECT_EQ(combo->ItemIndex(), 1);
    EXPECT_EQ(combo->WideText(), u"學生");
}

// --- Wide combo box items ----------------------------------------------------------------------------------

class WideComboItems : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        form_ = std::make_unique<TForm>(nullptr);
        box_ = new TComboBoxW(form_.get());
        box_->SetParent(form_.get());
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }
    // What the drop-down list shows.
    std::vector<WideString> Shown() const {
        std::vector<WideString> items;
        // The strings come from the Qt widget itself and not from ItemsW, so a list that kept a
        // copy of its own and failed to update the widget would be noticed.
        auto* q = box_->Peer().WidgetAs<QComboBox>();
        for (int i = 0; i < q->count(); ++i)
            items.push_back(WideFromQString(q->itemText(i)));
        return items;
    }

    // 学 is the simplified form, which Big5 lacks.
    const TAnsiCodePageScope big5_{"Big5"};
    std::unique_ptr<TForm> form_;
    TComboBoxW* box_ = nullptr;
};

// Items and ItemsW are two views of one list, so additions through either share the same indexes.
// The three calls give 老師, 学生, 學校 A. Reading index 1 through the ANSI view raises because of 学,
// yet its neighbours can still be read and Count still includes it.
TEST_F(WideComboItems, BothListsAreTheWidgetsListAndTheAnsiOneRefusesWhatTheCodePageLacks) {
    box_->ItemsW()->Add(u"学生");
    box_->Items()->Add(WideToAnsi(u"學校 A"));
    box_->ItemsW()->Insert(0, u"老師");
    EXPECT_EQ(Shown(), (std::vector<WideString>{u"老師", u"学生", u"學校 A"}));
    EXPECT_EQ(box_->Items()->Count(), 3);
    EXPECT_EQ(box_->ItemsW()->Get(2), u"學校 A");
    EXPECT_EQ(box_->Items()->Get(0), WideToAnsi(u"老師"));
    EXPECT_THROW(box_->Items()->Get(1), EEncodingError);

    TWideStringList replacement{u"丙", u"学"};
    box_->SetItemsW(replacement);
    EXPECT_EQ(Shown(), (std::vector<WideString>{u"丙", u"学"}));
    // Deleting through the ANSI view needs no conversion of the strings, so it works although the
    // item left over has no Big5 form.
    box_->Items()->Delete(0);
    EXPECT_EQ(Shown(), (std::vector<WideString>{u"学"}));
}

TEST_F(WideComboItems, ItemIndexSortingAndAutoCompleteWorkOnWideItems) {
    TWideStringList items{u"学生", u"丙", u"ab"};
    box_->SetItemsW(items);
    // Setting a text equal to an item also selects that item, and setting the index sets the text,
    // so the two stay in step.
    box_->SetWideText(u"学生");
    EXPECT_EQ(box_->ItemIndex(), 0);
    box_->SetItemIndex(1);
    EXPECT_EQ(box_->WideText(), u"丙");

    // Sorting goes by code point with case folded: ab, then 丙 (U+4E19), then 学 (U+5B66). 乙
    // (U+4E59) therefore lands at index 2. AC compares as "ac", just after "ab", and gets index 1
    // even though it arrives through the ANSI view.
    box_->SetSorted(true);
    EXPECT_EQ(Shown(), (std::vector<WideString>{u"ab", u"丙", u"学生"}));
    EXPECT_EQ(box_->ItemsW()->Add(u"乙"), 2);
    EXPECT_EQ(box_->Items()->Add("AC"), 1);
    EXPECT_EQ(Shown(), (std::vector<WideString>{u"ab", u"AC", u"丙", u"乙", u"学生"}));

    ASSERT_TRUE(uitest::ShowAndActivate(*form_));
    // The text is emptied first so that the typed 学 is the whole text to complete. The box then
    // adds 生 and selects just that added part, start 1 and length 1, so that further typing would
    // replace it. 学生 is last of the five sorted items, hence index 4.
    box_->SetWideText(u"");
    box_->SetFocus();
    uitest::TypeText(*box_, u"学");
    EXPECT_EQ(box_->WideText(), u"学生");
    EXPECT_EQ(box_->SelStart(), 1);
    EXPECT_EQ(box_->SelLength(), 1);
    EXPECT_EQ(box_->ItemIndex(), 4);
}

// ValuesIn runs each WideTwins test once for each class in kTwins. The name function makes the
// class name part of the test name, so names in the table must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(Twins, WideTwins, ::testing::ValuesIn(kTwins),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Typing --------------------------------------------------------------------------------------------

struct TTypedTwin {
    // Unlike TTwin, this factory leaves the parent unset and the test sets it. It returns a
    // TWinControl because the test needs SetFocus and OnKeyPress.
    const char* name;
    std::function<TWinControl*(TForm*)> make;
};

void PrintTo(const TTypedTwin& twin, std::ostream* os) {
    *os << twin.name;
}

class TypingIntoTwins : public UiTest, public ::testing::WithParamInterface<TTypedTwin> {};

// The text arrives in three ways: key by key, as one key event carrying a surrogate pair, and as a
// word committed by an input method. All three must reach OnKeyPress unit by unit. Big5 is in
// force because 学 and 𠀀 would not survive a detour through it.
TEST_P(TypingIntoTwins, KeyPressSeesUtf16UnitsAndTheTextIsWhatWasTyped) {
    const TAnsiCodePageScope scope("Big5");
    TForm form(nullptr);
    TWinControl* control = GetParam().make(&form);
    control->SetParent(&form);
    std::u16string pressed;
    control->OnKeyPress = [&](TObject*, char16_t& key) { pressed += key; };
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    control->SetFocus();

    // A keyboard delivers a character outside the BMP in one key event, an input method commits words.
    uitest::TypeText(*control, u"学生 ");
    uitest::TypeTextInOneKey(*control, u"𠀀");
    uitest::CommitInputMethod(*control, u"資料");
    EXPECT_EQ(pressed, u"学生 \xD840\xDC00資料");
    EXPECT_EQ(dynamic_cast<IWideText*>(control)->WideText(), u"学生 𠀀資料");
}

INSTANTIATE_TEST_SUITE_P(Twins, TypingIntoTwins,
                         ::testing::Values(TTypedTwin{"TEditW", [](TForm* f) { return new TEditW(f); }},
                                           TTypedTwin{"TComboBoxW",
                                                      [](TForm* f) { return new TComboBoxW(f); }},
                                           TTypedTwin{"TMemoW", [](TForm* f) { return new TMemoW(f); }}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- Drawing -------------------------------------------------------------------------------------------

using WideDrawing = UiTest;

// The sizes are compared first, so the loops can use one pair of coordinates for both bitmaps
// without leaving either.
bool SamePixels(const TBitmap& a, const TBitmap& b) {
    if (a.Width() != b.Width() || a.Height() != b.Height()) return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Pixel(x, y) != b.Pixel(x, y)) return false;
    return true;
}

// Counts pixels whose low colour byte is below 0x80: black counts, white does not. The tests use
// it to prove that something was drawn at all, since two blank bitmaps would also pass SamePixels.
int DarkPixels(const TBitmap& bitmap) {
    int dark = 0;
    for (int y = 0; y < bitmap.Height(); ++y)
        for (int x = 0; x < bitmap.Width(); ++x)
            if ((bitmap.Pixel(x, y) & 0xFF) < 0x80) ++dark;
    return dark;
}

// The twins draw exactly as the ANSI controls for text both can hold, under each alignment.
TEST_F(WideDrawing, LabelAndPanelDrawTheirCaptionsAsTheAnsiControlsDo) {
    // UTF-8 lets the ANSI controls hold the whole caption, so any difference comes from the
    // drawing and not from lost characters.
    const TAnsiCodePageScope scope("UTF-8");
    const WideString caption = u"學生 Ab";
    for (TAlignment alignment : {taLeftJustify, taCenter, taRightJustify}) {
        SCOPED_TRACE(alignment);
        TForm form(nullptr);
        auto* label = new TLabel(&form);
        auto* labelW = new TLabelW(&form);
        auto* panel = new TPanel(&form);
        auto* panelW = new TPanelW(&form);
        // Going through the common base class gives both labels exactly the same settings, and the
        // panels below are treated likewise. A setting made on one side only would make the pixel
        // comparison meaningless.
        for (TLabel* l : {label, static_cast<TLabel*>(labelW)}) {
            l->SetParent(&form);
            l->SetAlignment(alignment);
            l->SetLayout(tlCenter);
        }
        for (TCustomPanel* p : {static_cast<TCustomPanel*>(panel), static_cast<TCustomPanel*>(panelW)}) {
            p->SetParent(&form);
            p->SetBounds(0, 0, 120, 30);
            p->SetAlignment(alignment);
            p->SetBevelInner(bvLowered);
        }
        label->SetCaption(WideToAnsi(caption));
        labelW->SetWideCaption(caption);
        panel->SetCaption(WideToAnsi(caption));
        panelW->SetWideCaption(caption);
        // The labels still size themselves to their captions here, so equal sizes mean that the
        // ANSI and the UTF-16 caption are measured alike. This has to be checked before the fixed
        // bounds below make the sizes equal in any case.
        EXPECT_EQ(labelW->Width(), label->Width());
        EXPECT_EQ(labelW->Height(), label->Height());
        // A wider label than its caption shows the alignment.
        label->SetAutoSize(false);
        // AutoSize goes off before SetBounds, so that the caption's own size does not compete with
        // the 100 by 30 given.
        labelW->SetAutoSize(false);
        label->SetBounds(0, 0, 100, 30);
        labelW->SetBounds(0, 0, 100, 30);
        EXPECT_TRUE(SamePixels(*uitest::Grab(*labelW), *uitest::Grab(*label)));
        EXPECT_TRUE(SamePixels(*uitest::Grab(*panelW), *uitest::Grab(*panel)));
    }
}

TEST_F(WideDrawing, CaptionsTheCodePageLacksAreDrawnAndMeasured) {
    // Declared outside the block because they must outlast both the UTF-8 scope and the form they
    // are taken from. Only the bitmaps and the width are carried over.
    std::unique_ptr<TBitmap> expectedLabel, expectedPanel;
    int expectedWidth = 0;
    {
        // What the ANSI controls draw for this text where they can hold it.
        const TAnsiCodePageScope utf8("UTF-8");
        TForm form(nullptr);
        auto* label = new TLabel(&form);
        label->SetParent(&form);
        // The literal's UTF-8 bytes are valid ANSI text only while the scope above is active.
        // Under Big5 the same bytes would mean something else.
        label->SetCaption("学生");
        auto* panel = new TPanel(&form);
        panel->SetParent(&form);
        panel->SetCaption("学生");
        expectedWidth = label->Width();
        expectedLabel = uitest::Grab(*label);
        expectedPanel = uitest::Grab(*panel);
    }
    const TAnsiCodePageScope big5("Big5");
    TForm form(nullptr);
    auto* label = new TLabelW(&form);
    label->SetParent(&form);
    label->SetWideCaption(u"学生");
    auto* panel = new TPanelW(&form);
    panel->SetParent(&form);
    panel->SetWideCaption(u"学生");
    // Changing the font or AutoSize measures the UTF-16 caption, never an ANSI one.
    label->Font()->SetHeight(-13);
    label->Font()->SetHeight(-12);
    label->SetAutoSize(true);
    EXPECT_EQ(label->Width(), expectedWidth);
    // Without this check the comparisons below would also pass if neither control drew any text.
    EXPECT_GT(DarkPixels(*expectedLabel), 0);
    EXPECT_TRUE(SamePixels(*uitest::Grab(*label), *expectedLabel));
    EXPECT_TRUE(SamePixels(*uitest::Grab(*panel), *expectedPanel));
}

TEST_F(WideDrawing, CanvasMeasuresAndDrawsWideText) {
    TBitmap bitmap(60, 20);
    TCanvas& canvas = *bitmap.Canvas();
    canvas.Font()->SetName(kFixedCjkFontName);
    // A negative height gives the size of the em itself, 16 pixels here. Two CJK characters take 2
    // * 16 = 32, and one CJK with one Latin character takes 16 + 8 = 24.
    canvas.Font()->SetHeight(-16);
    // In the fixed face a CJK character is one em, a Latin one half an em.
    EXPECT_EQ(canvas.TextWidth(WideString(u"學生")), 32);
    EXPECT_EQ(canvas.TextWidth(WideString(u"學a")), 24);
    EXPECT_EQ(canvas.TextExtent(u"學生").cx, 32);
    EXPECT_EQ(canvas.TextHeight(WideString(u"學生")), canvas.TextExtent(u"學生").cy);
    canvas.TextOut(0, 0, WideString(u"學生"));
    EXPECT_GT(DarkPixels(bitmap), 0);
}

// --- An ANSI edit under Big5 -----------------------------------------------------------------------------

struct TBig5Case {
    const char* name;
    const char16_t* text;
};

void PrintTo(const TBig5Case& c, std::ostream* os) {
    *os << c.name;
}

class AnsiEditUnderBig5 : public UiTest, public ::testing::WithParamInterface<TBig5Case> {};

// Both directions are covered: bytes set in code must show as the right characters, and typed
// characters must come back as the same bytes. The expected bytes are made under the scope, as
// WideToAnsi follows the code page in force.
TEST_P(AnsiEditUnderBig5, ShowsAndGivesBackTheSameText) {
    const TAnsiCodePageScope scope("Big5");
    const WideString text = GetParam().text;
    const String big5 = WideToAnsi(text);
    TForm form(nullptr);
    auto* edit = new TEdit(&form);
    edit->SetParent(&form);
    edit->SetText(big5);
    EXPECT_EQ(edit->WideText(), text); // what the widget shows
    EXPECT_EQ(edit->Text(), big5);

    // Typed, the same text comes back as the same bytes.
    edit->Clear();
    ASSERT_TRUE(uitest::ShowAndActivate(form));
    edit->SetFocus();
    uitest::TypeText(*edit, text);
    EXPECT_EQ(edit->Text(), big5);
}

// "許功蓋" end in the byte of "\" in Big5, the classic trap for byte-wise processing.
INSTANTIATE_TEST_SUITE_P(Texts, AnsiEditUnderBig5,
                         ::testing::Values(TBig5Case{"Cjk", u"學生資料"},
                                           TBig5Case{"TrailBytesOfBackslash", u"許功蓋"},
                                           TBig5Case{"CjkAmongAscii", u"姓名: 王小明 (A1)"}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- TWideStringList -----------------------------------------------------------------------------------

// Runs the same steps on a TStringList (UTF-8 code page) and a TWideStringList and compares what a caller
// sees: the strings, the answers of the searches and the change events.
struct TListStep {
    const char* name;
    std::function<std::string(TStrings&)> ansi;
    std::function<std::string(TWideStrings&)> wide;
};

// Each string is closed by a bar, so empty strings stay visible: "a" followed by "" gives "a||",
// which differs from "a|".
std::string Dump(const TStrings& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i)
        out += list.Get(i) + "|";
    return out;
}

// Converts to UTF-8, the form the ANSI overload gives under the UTF-8 code page, so the two dumps
// can be compared directly.
std::string Dump(const TWideStrings& list) {
    std::string out;
    for (int i = 0; i < list.Count(); ++i)
        out += WideToUtf8(list.Get(i)) + "|";
    return out;
}

TEST(WideStringList, BehavesAsTStringList) {
    // With UTF-8 as the ANSI code page the TStringList can hold all the strings below, which makes
    // it a usable model for the wide list.
    const TAnsiCodePageScope scope("UTF-8");
    // The lists are given the address of this stack object, so they must not free it. Being
    // declared before them, it outlives them.
    TObject marker;
    struct TCase {
        const char* name;
        bool sorted;
        TDuplicates duplicates;
        bool caseSensitive;
        std::vector<const char*> adds;
        std::vector<const char*> finds;
    };
    // The table holds only input. The expected results are whatever TStringList answers, so a case
    // needs no hand-made indexes. In SortedIgnoresDuplicates, for example, "a" repeats "A" and
    // "äpfel" repeats "Äpfel" once case is folded.
    const TCase cases[] = {
        {"Unsorted", false, dupIgnore, false, {"b", "A", "a", "學生", "𠀀"}, {"B", "a", "學生", "x"}},
        {"SortedIgnoresDuplicates",
         true,
         dupIgnore,
         false,
         {"b", "A", "a", "Äpfel", "äpfel", "c"},
         {"ÄPFEL", "B"}},
        {"SortedAcceptsDuplicates", true, dupAccept, false, {"b", "A", "a", "b"}, {"a", "b"}},
        {"CaseSensitive", true, dupIgnore, true, {"b", "B", "a", "A", "ΑΒΓ", "αβγ"}, {"A", "αβγ", "ΑΒγ"}},
        // Code point order: a character outside the BMP after U+FF21, as UTF-8 sorts it.
        {"OutsideTheBmpSortsLast", true, dupAccept, false, {"𠀀", "Ａ", "z", "ｂ", "🙂"}, {"ａ", "🙂"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        TStringList ansi;
        TWideStringList wide;
        int ansiChanges = 0, wideChanges = 0;
        ansi.OnChange = [&](TObject*) { ++ansiChanges; };
        wide.OnChange = [&](TObject*) { ++wideChanges; };
        // Case, duplicates and sorting are set before the first Add, as they decide where a string
        // goes and whether it is taken at all.
        ansi.SetCaseSensitive(c.caseSensitive);
        wide.SetCaseSensitive(c.caseSensitive);
        ansi.SetDuplicates(c.duplicates);
        wide.SetDuplicates(c.duplicates);
        ansi.SetSorted(c.sorted);
        wide.SetSorted(c.sorted);
        for (const char* s : c.adds) {
            // The returned index is compared too, which covers the answer for a string dropped as
            // a duplicate.
            EXPECT_EQ(wide.Add(Utf8ToWide(s)), ansi.Add(s)) << s;
        }
        EXPECT_EQ(Dump(wide), Dump(ansi));
        // Only equality is asked for, so the test does not say how many events an ignored
        // duplicate causes, just that both lists agree.
        EXPECT_EQ(wideChanges, ansiChanges);
        for (const char* s : c.finds) {
            EXPECT_EQ(wide.IndexOf(Utf8ToWide(s)), ansi.IndexOf(s)) << s;
            // Find searches by the sort order, so it is left out for unsorted lists. Its index is
            // compared whether or not the string is found, because for a missing string it tells
            // where the string would go.
            if (!c.sorted) continue;
            int ansiIndex = -1, wideIndex = -1;
            EXPECT_EQ(wide.Find(Utf8ToWide(s), wideIndex), ansi.Find(s, ansiIndex)) << s;
            EXPECT_EQ(wideIndex, ansiIndex) << s;
        }
        // Adding the first string again must leave both lists with the same index and count, now
        // that the list is full instead of still being built.
        if (c.duplicates == dupIgnore && c.sorted) {
            EXPECT_EQ(wide.Add(Utf8ToWide(c.adds[0])), ansi.Add(c.adds[0]));
            EXPECT_EQ(wide.Count(), ansi.Count());
        }
    }

    // Errors and the operations of unsorted lists.
    TStringList ansi{"x", "y", "名=value", "z"};
    TWideStringList wide{u"x", u"y", u"名=value", u"z"};
    EXPECT_EQ(wide.IndexOfName(u"名"), ansi.IndexOfName("名"));
    // Starting from x, y, 名=value, z, the move gives y, 名=value, z, x and the exchange 名=value, y,
    // z, x. The insertion then puts obj at index 1, where the object checks look for it.
    wide.Move(0, 3);
    ansi.Move(0, 3);
    wide.Exchange(0, 1);
    ansi.Exchange(0, 1);
    wide.InsertObject(1, u"obj", &marker);
    ansi.InsertObject(1, "obj", &marker);
    EXPECT_EQ(Dump(wide), Dump(ansi));
    EXPECT_EQ(wide.Objects(1), &marker);
    EXPECT_EQ(wide.IndexOfObject(&marker), 1);
    // Valid indexes run from 0 to Count - 1, so Count itself and -1 are the nearest values that
    // must raise.
    EXPECT_THROW(wide.Get(wide.Count()), EListError);
    EXPECT_THROW(wide.Delete(-1), EListError);
    wide.SetSorted(true);
    // In a sorted list the order decides the position, so a caller may not choose one; Add is the
    // way in.
    EXPECT_THROW(wide.Insert(0, u"no"), EListError);
    TWideStringList strict;
    strict.SetSorted(true);
    strict.SetDuplicates(dupError);
    strict.Add(u"a");
    // "A" counts as a duplicate of "a" because case is ignored unless SetCaseSensitive(true) is
    // called. With dupError that raises instead of dropping the string.
    EXPECT_THROW(strict.Add(u"A"), EListError);
}

TEST(WideStringList, TextSplitsAndJoinsLinesAsTStringList) {
    const TAnsiCodePageScope scope("UTF-8");
    // The inputs mix the three kinds of line break, then try an empty line in the middle, a final
    // break, no text at all and a lone break. Splitting and joining are compared separately, so
    // two mistakes cannot cancel out.
    for (const char* text : {"a\r\nb\rc\nd", "one\n\ntwo\n", "", "\n", "學生\r\n𠀀"}) {
        SCOPED_TRACE(text);
        TStringList ansi;
        TWideStringList wide;
        ansi.SetText(text);
        wide.SetText(Utf8ToWide(text));
        EXPECT_EQ(Dump(wide), Dump(ansi));
        EXPECT_EQ(WideToUtf8(wide.Text()), ansi.Text());
    }
}

TEST(WideStringList, UpdatesReportOnceAndAssignCrossesToAnsiLists) {
    TWideStringList wide;
    std::vector<std::string> events;
    wide.OnChanging = [&](TObject*) { events.push_back("changing"); };
    wide.OnChange = [&](TObject*) { events.push_back("change"); };
    // Between BeginUpdate and EndUpdate the two additions together report one OnChanging and one
    // OnChange, instead of a pair for each.
    wide.BeginUpdate();
    wide.Add(u"學生");
    wide.Add(u"𠀀");
    wide.EndUpdate();
    EXPECT_EQ(events, (std::vector<std::string>{"changing", "change"}));

    // The scope starts only here because the wide list needs no code page. It matters once Assign
    // has to convert to ANSI.
    const TAnsiCodePageScope scope("Big5");
    TStringList ansi{"old"};
    // 𠀀 is not in Big5: the ANSI list stays as it was.
    EXPECT_THROW(ansi.Assign(&wide), EEncodingError);
    EXPECT_EQ(ansi.Text(), "old\n");
    // With 𠀀 gone the same assignment succeeds, and assigning back to a wide list restores an
    // equal one, so the conversion loses nothing that Big5 can hold.
    wide.Delete(1);
    ansi.Assign(&wide);
    EXPECT_EQ(ansi.Get(0), WideToAnsi(u"學生"));
    TWideStringList back;
    back.Assign(&ansi);
    EXPECT_TRUE(back.Equals(wide));
}

TEST(WideStringList, CompareFoldsCaseInCodePointOrder) {
    EXPECT_EQ(WideCompareText(u"ÄBC", u"äbc"), 0);
    EXPECT_EQ(WideCompareText(u"ΑΒΓ", u"αβγ"), 0);
    // Folding decides this one: by plain code point "B" (0x42) would come before "a" (0x61).
    EXPECT_LT(WideCompareText(u"a", u"B"), 0);
    EXPECT_NE(WideCompareStr(u"a", u"A"), 0);
    // By code point U+FF21 is below U+20000. By unit, FF21 would be compared with the surrogate
    // D840 and come out greater.
    EXPECT_LT(WideCompareStr(u"\uFF21", u"𠀀"), 0); // UTF-16 unit order would say the reverse
    // Where one string begins the other, the shorter comes first.
    EXPECT_LT(WideCompareStr(u"ab", u"abc"), 0);
}

} // namespace
} // namespace velmo
