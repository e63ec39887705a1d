// TMaskEdit: an edit whose text follows an edit mask.
//
// Mask text: "<mask>;<save literals>;<blank>", the last two fields optional. In <mask>:
//   0  a digit, required        9  a digit or blank
//   L  a letter, required       l  a letter or blank
//   A  a letter or digit, req.  a  a letter or digit, or blank
//   C  any character, required  c  any character or blank
//   #  a digit, "+" or "-", or blank
//   >  upper-cases the letters after it   <  lower-cases them   <>  ends either
//   \  makes the next character a literal
//   !  accepted and ignored (kept for stored masks)
// any other character is a literal, shown as it is and skipped by the cursor. <save literals> "0" leaves
// the literals out of Text (default "1": they are in); <blank> is the character shown for an empty
// position (default "_").
//
// While the mask is not empty the edit shows every position (blanks included) and handles typed
// characters itself, in overwrite mode: a character that fits the next editable position at or after
// the cursor is put there (with the position's case), the cursor moves to the following editable
// position; one that does not fit is dropped. Backspace blanks the editable position before the cursor,
// Delete the one under it (or every position of the selection). KeyPress then leaves the key cleared,
// so the widget and the rest of a KeyPress chain see 0, except for Ctrl+C (3), Ctrl+X (24) and Ctrl+V
// (22), which the widget handles; after a cut or paste the characters that fit are laid into the
// editable positions again, in order.
//
// Text answers the positions with blanks as spaces (literals left out when <save literals> is "0");
// EditText answers what is shown. SetText lays the characters of a value into the positions: one per
// position when literals are saved, else one per editable position. IsMasked is false for an empty
// mask, and the edit then behaves as a TEdit.
#pragma once

#include "platform/ui/stdctrls.h"

#include <vector>

namespace velmo {

class TMaskEdit : public TCustomEdit {
    VELMO_CLASS(TMaskEdit, TCustomEdit)

public:
    explicit TMaskEdit(TComponent* owner);

    const String& EditMask() const { return editMask_; }
    void SetEditMask(const String& value);
    bool IsMasked() const { return !positions_.empty(); }

    String Text() const override;
    void SetText(const String& value) override;
    // The text as shown, blanks included.
    String EditText() const;

protected:
    void KeyDown(Word& key, TShiftState shift) override;
    void KeyPress(char16_t& key) override;
    void Change() override;

private:
    enum class TSlot { Literal, Digit, DigitOrSign, Letter, AlphaNum, Any };
    enum class TCase { None, Upper, Lower };
    struct TPosition {
        TSlot Slot = TSlot::Literal;
        bool Required = false;
        TCase Case = TCase::None;
        char16_t Literal = 0;
    };

    bool Fits(const TPosition& p, char16_t ch) const;
    char16_t Cased(const TPosition& p, char16_t ch) const;
    int NextEditable(int from) const;
    int PreviousEditable(int before) const;
    WideString Shown() const;
    void Show(const WideString& shown, int cursor);
    WideString Empty() const;
    void LayOut(const WideString& chars, bool positional);

    String editMask_;
    std::vector<TPosition> positions_;
    bool saveLiterals_ = true;
    char16_t blank_ = u'_';
    bool reformatting_ = false;
};

} // namespace velmo
