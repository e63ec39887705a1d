// TMaskEdit: typed characters laid into the mask, and KeyPress consuming all but copy, cut and paste.
#include "platform/ui/forms.h"
#include "platform/ui/mask.h"
#include "tests/ui/uitest.h"

#include <QApplication>
#include <QClipboard>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmo {
namespace {

using uitest::UiTest;

// Records what its KeyPress chain sees after the masked edit's own handling.
class TProbeMaskEdit : public TMaskEdit {
public:
    using TMaskEdit::TMaskEdit;
    // One entry per KeyPress call, with '0' standing for a key that was cleared. A typed zero
    // would look the same, so the tests that read this field type no zero.
    std::u16string after;

protected:
    void KeyPress(char16_t& key) override {
        // The base runs first because it clears the key through the reference; recording before it
        // would show the key as pressed.
        TMaskEdit::KeyPress(key);
        after.push_back(key == 0 ? u'0' : key);
    }
};

class MaskEdit : public UiTest {
protected:
    void SetUp() override {
        UiTest::SetUp();
        // The form owns the edit, so edit_ is a plain pointer that dies with form_. The form is
        // shown and active before the focus is set, since keys go to the focused control.
        form_ = std::make_unique<TForm>(nullptr);
        edit_ = new TProbeMaskEdit(form_.get());
        edit_->SetParent(form_.get());
        ASSERT_TRUE(uitest::ShowAndActivate(*form_));
        edit_->SetFocus();
    }
    void TearDown() override {
        form_.reset();
        UiTest::TearDown();
    }

    std::unique_ptr<TForm> form_;
    TProbeMaskEdit* edit_ = nullptr;
};

struct TMaskCase {
    const char* name;
    const char* mask;
    std::u16string typed;
    const char* editText;
    const char* text;
};

void PrintTo(const TMaskCase& c, std::ostream* os) {
    *os << c.name;
}

class MaskTyping : public MaskEdit, public ::testing::WithParamInterface<TMaskCase> {};

TEST_P(MaskTyping, TypedCharactersFillTheEditablePositions) {
    const TMaskCase& c = GetParam();
    edit_->SetEditMask(c.mask);
    // Typing starts at the caret, so it is put on the first position of the mask.
    edit_->SetSelStart(0);
    uitest::TypeText(*edit_, c.typed);
    EXPECT_EQ(edit_->EditText(), c.editText);
    EXPECT_EQ(edit_->Text(), c.text);
}

// The mask's second field decides whether Text keeps the literals: "5551234" reads back as
// "555-1234" with 1 and as "5551234" with 0. The third is the blank shown by EditText, while Text
// gives a space: "12/__" against "12/  ". In "a1x2" the letters fit no digit position and are
// dropped, which leaves "12". After "<LL" lowers A and B, "<>" ends the case change, so C and D
// stay as typed.
INSTANTIATE_TEST_SUITE_P(
    Cases, MaskTyping,
    ::testing::Values(TMaskCase{"PhoneWithLiterals", "000-0000;1;_", u"5551234", "555-1234", "555-1234"},
                      TMaskCase{"LiteralsNotSaved", "000-0000;0;_", u"5551234", "555-1234", "5551234"},
                      TMaskCase{"PartlyFilled", "00/00;1;_", u"12", "12/__", "12/  "},
                      TMaskCase{"MisfitsDropped", "00;1;_", u"a1x2", "12", "12"},
                      TMaskCase{"UpperCased", ">LLL;1;_", u"abc", "ABC", "ABC"},
                      TMaskCase{"LowerCasedThenPlain", "<LL<>LL;1;_", u"ABCD", "abCD", "abCD"},
                      TMaskCase{"BlankCharacter", "9999;1;*", u"7", "7***", "7   "},
                      TMaskCase{"EscapedLiteral", "\\A00;1;_", u"12", "A12", "A12"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(MaskEdit, KeyPressSeesTheKeyClearedExceptCopyCutAndPaste) {
    edit_->SetEditMask("0000;1;_");
    edit_->SetSelStart(0);
    uitest::TypeText(*edit_, u"1");
    uitest::PressKey(*edit_, VK_BACK);
    uitest::PressKey(*edit_, VK_RETURN);
    uitest::PressKey(*edit_, VK_ESCAPE);
    uitest::PressKey(*edit_, 'C', {ssCtrl});
    uitest::PressKey(*edit_, 'X', {ssCtrl});
    uitest::PressKey(*edit_, 'V', {ssCtrl});
    uitest::PressKey(*edit_, 'A', {ssCtrl});
    // Typed 1, Backspace, Enter and Escape give four zeros, then come the control codes of Ctrl+C,
    // Ctrl+X and Ctrl+V, then a zero for Ctrl+A. The last "0" is a literal of its own because
    // "\x160" would be read as one longer escape.
    EXPECT_EQ(edit_->after, std::u16string(u"0000") + u"\x03\x18\x16" + u"0");
}

TEST_F(MaskEdit, WithoutAMaskItIsAPlainEdit) {
    uitest::TypeText(*edit_, u"a1");
    EXPECT_EQ(edit_->after, u"a1");
    EXPECT_EQ(edit_->Text(), "a1");
    EXPECT_FALSE(edit_->IsMasked());
}

TEST_F(MaskEdit, BackspaceAndDeleteBlankPositions) {
    edit_->SetEditMask("000-000;1;_");
    edit_->SetText("123-456");
    edit_->SetSelStart(4);
    uitest::PressKey(*edit_, VK_BACK); // the cursor skips the literal back to the 3
    EXPECT_EQ(edit_->EditText(), "12_-456");
    // Position 5 holds the 5. Delete blanks it in place, and the 6 behind it does not move up.
    edit_->SetSelStart(5);
    uitest::PressKey(*edit_, VK_DELETE);
    EXPECT_EQ(edit_->EditText(), "12_-4_6");
}

TEST_F(MaskEdit, PastedTextIsLaidIntoTheMask) {
    edit_->SetEditMask("000-0000;1;_");
    // The clipboard text has no dash, so the one in the result must come from the mask.
    QApplication::clipboard()->setText(QStringLiteral("5551234"));
    edit_->SetSelStart(0);
    edit_->SelectAll();
    uitest::PressKey(*edit_, 'V', {ssCtrl});
    EXPECT_EQ(edit_->Text(), "555-1234");
}

TEST_F(MaskEdit, SetTextAndChangingTheMaskKeepTheCharacters) {
    edit_->SetEditMask("00/00/0000;0;_");
    edit_->SetText("31122024");
    EXPECT_EQ(edit_->EditText(), "31/12/2024");
    // With 0 in the second field the slashes are not part of the text, so removing the mask leaves
    // the eight digits and not "31/12/2024".
    edit_->SetEditMask("");
    EXPECT_EQ(edit_->Text(), "31122024");
}

} // namespace
} // namespace velmo
