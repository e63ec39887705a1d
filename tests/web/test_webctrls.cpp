// Web-page controls: every value is escaped where it lands, text arrives in UTF-8 from any ANSI code page,
// and the published properties come from form descriptions.
#include "platform/core/ansi.h"
#include "platform/core/exception.h"
#include "platform/streaming/formstream.h"
#include "platform/web/webctrls.h"

#include <gtest/gtest.h>
#include <string>

namespace velmo {

// A page of web controls, as a form description holds one.
class TWebPage : public TComponent {
    VELMO_CLASS(TWebPage, TComponent)

public:
    explicit TWebPage(TComponent* owner) : TComponent(owner) {}
};

// The empty braces add no handlers or properties of the page's own; the class only has to exist
// under the name the description uses.
VELMO_DEFINE_CLASS(TWebPage, TComponent) {}

namespace {

struct TEscapeCase {
    const char* name;
    const char* value; // UTF-8
    // One expected string serves both an attribute value and element text, so quotes must come out
    // as entities even between tags.
    const char* html;  // what the value becomes inside the markup
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the struct's raw bytes.
void PrintTo(const TEscapeCase& c, std::ostream* os) {
    *os << c.name;
}

// The names become test name suffixes, so each must be unique and alphanumeric. EntityStaysText
// holds text that already looks escaped: its ampersands are escaped again, so the reader sees
// exactly what was typed.
const TEscapeCase kEscapeCases[] = {
    {"Plain", "Name", "Name"},
    {"Empty", "", ""},
    {"EndsTheAttribute", "\" onfocus=\"alert(1)", "&quot; onfocus=&quot;alert(1)"},
    {"SingleQuotes", "' onclick='x'", "&#39; onclick=&#39;x&#39;"},
    {"Script", "<script>alert('x')</script>", "&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;"},
    {"ClosesTheSpan", "</span><b>", "&lt;/span&gt;&lt;b&gt;"},
    {"EntityStaysText", "&amp; &lt;", "&amp;amp; &amp;lt;"},
    {"Ampersands", "a & b && c", "a &amp; b &amp;&amp; c"},
    {"CommentOpener", "<!-- x", "&lt;!-- x"},
    {"CjkAndOutsideTheBmp", "學生 < 資料 🙂", "學生 &lt; 資料 🙂"},
    {"LineBreaksStay", "a\nb\tc", "a\nb\tc"},
};

class WebEscaping : public ::testing::TestWithParam<TEscapeCase> {
protected:
    // As a fixture member it is in force before the test body starts, so the UTF-8 literals above
    // count as ANSI text in the current code page.
    TAnsiCodePageScope codePage_{"UTF-8"};
};

TEST_P(WebEscaping, EditValueAndLabelCaptionAreEscaped) {
    const TEscapeCase& c = GetParam();
    TWebEdit edit(nullptr);
    edit.SetName("NameEdit");
    edit.SetText(c.value);
    EXPECT_EQ(edit.HTML(), std::string("<input type=\"text\" name=\"NameEdit\" id=\"NameEdit\" value=\"") +
                               c.html + "\">");
    TWebLabel label(nullptr);
    label.SetName("NameLabel");
    label.SetCaption(c.value);
    EXPECT_EQ(label.HTML(), std::string("<span id=\"NameLabel\">") + c.html + "</span>");
}

TEST_P(WebEscaping, ButtonCaptionAndQuestionAreEscaped) {
    const TEscapeCase& c = GetParam();
    TWebButton button(nullptr);
    button.SetName("SaveButton");
    button.SetCaption(c.value);
    button.SetConfirm(c.value);
    // An empty question leaves out the whole data-confirm attribute, so the Empty case expects the
    // tag to close right after the value.
    const std::string confirm =
        std::string(c.value).empty() ? "" : std::string(" data-confirm=\"") + c.html + "\"";
    EXPECT_EQ(button.HTML(), std::string("<button type=\"submit\" name=\"_button\" value=\"SaveButton\"") +
                                 confirm + ">" + c.html + "</button>");
}

INSTANTIATE_TEST_SUITE_P(Cases, WebEscaping, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WebControls, AnsiTextUnderBig5ArrivesInUtf8) {
    const TAnsiCodePageScope scope("Big5");
    TWebLabel label(nullptr);
    // 許 and 功 end in the byte of a backslash in Big5; the page gets the characters.
    label.SetCaption(WideToAnsi(u"許功蓋 <學生>"));
    EXPECT_EQ(label.HTML(), "<span>許功蓋 &lt;學生&gt;</span>");
    TWebEdit edit(nullptr);
    // In the bytes B3 5C 22 the middle one is a trail byte, not a backslash, so the quote after it
    // must still be escaped.
    edit.SetText(std::string("\xB3\x5C\x22", 3)); // 許 then a quote
    EXPECT_EQ(edit.HTML(), "<input type=\"text\" value=\"許&quot;\">");
    edit.SetText("\xA4 "); // a lead byte without its trail byte: shown, not raised
    // The lone lead byte turns into U+FFFD (EF BF BD), and the space after it survives instead of
    // being swallowed as a trail byte.
    EXPECT_EQ(edit.HTML(), "<input type=\"text\" value=\"\xEF\xBF\xBD \">");
}

TEST(WebControls, ANulCharacterBecomesTheReplacementCharacter) {
    const TAnsiCodePageScope scope("UTF-8");
    TWebEdit edit(nullptr);
    // The explicit length keeps all three characters; without it the string would end at the NUL.
    edit.SetText(std::string("a\0b", 3));
    // The literal is split because a hex escape takes every hex digit that follows, and b is one.
    EXPECT_EQ(edit.HTML(), "<input type=\"text\" value=\"a\xEF\xBF\xBD"
                           "b\">");
    EXPECT_EQ(HtmlEscape(std::string("\0", 1)), "\xEF\xBF\xBD");
}

TEST(WebControls, ReadOnlyEditsAndDisabledButtonsSaySo) {
    TWebEdit edit(nullptr);
    edit.SetReadOnly(true);
    EXPECT_EQ(edit.HTML(), "<input type=\"text\" value=\"\" readonly>");
    TWebButton button(nullptr);
    button.SetCaption("Post");
    button.SetEnabled(false);
    // Without a component name the button has no value attribute, while name stays the fixed
    // _button.
    EXPECT_EQ(button.HTML(), "<button type=\"submit\" name=\"_button\" disabled>Post</button>");
}

TEST(WebControls, PublishedPropertiesComeFromADescription) {
    const TAnsiCodePageScope scope("UTF-8");
    // Registration comes before ReadForm, which meets the control classes only as names in the
    // text.
    RegisterWebClasses();
    TWebPage page(nullptr);
    ReadForm(page, R"({ "class": "TWebPage", "name": "Page1", "components": [
        { "class": "TWebEdit", "name": "NameEdit", "properties": { "Text": "王 <小明>" } },
        { "class": "TWebLabel", "name": "NameLabel", "properties": { "Caption": "姓名 & \"稱呼\"" } } ] })");
    auto* edit = dynamic_cast<TWebEdit*>(page.FindComponent("NameEdit"));
    auto* label = dynamic_cast<TWebLabel*>(page.FindComponent("NameLabel"));
    // A missing component or one of another class gives null here, and ASSERT ends the test before
    // either pointer is used.
    ASSERT_TRUE(edit && label);
    EXPECT_EQ(edit->HTML(),
              "<input type=\"text\" name=\"NameEdit\" id=\"NameEdit\" value=\"王 &lt;小明&gt;\">");
    EXPECT_EQ(label->HTML(), "<span id=\"NameLabel\">姓名 &amp; &quot;稱呼&quot;</span>");
    const std::string written = WriteForm(page);
    // Escaping belongs to the HTML alone: the written description keeps the angle brackets as they
    // were set.
    EXPECT_NE(written.find("\"Text\": \"王 <小明>\""), std::string::npos) << written;
}

} // namespace
} // namespace velmo
