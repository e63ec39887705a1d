/*
 * Makes a line edit follow an input mask. SetEditMask turns the mask into positions_, one entry
 * for each character shown, either a fixed literal or a slot for one typed character. The widget
 * then holds text of exactly that length, with blank_ in the unfilled slots, so an index into the
 * text is also an index into positions_. Key handling edits a copy of the shown text and writes it
 * back through Show, and Change restores the length when a cut or paste has altered it. Text and
 * SetText convert between the shown form and the value callers use.
 */
#include "platform/ui/mask.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QChar>
#include <QLineEdit>
#include <algorithm>

namespace velmo {

VELMO_DEFINE_CLASS(TMaskEdit, TCustomEdit) {
    // Text (published by TCustomEdit) reaches the masked Text and SetText; a text read before the mask
    // is laid into the mask when the mask arrives.
    c.Property("EditMask", &TMaskEdit::EditMask, &TMaskEdit::SetEditMask).Default("");
}

TMaskEdit::TMaskEdit(TComponent* owner) : TCustomEdit(owner) {}

// Parses the mask and lays the old text into it again. An unmasked "12/34" read before the mask
// "00/00" arrives is kept whole: the digits land in the slots and the slash falls on its literal.
void TMaskEdit::SetEditMask(const String& value) {
    // Must come first, because the masked Text reads the positions, blank and literal setting of
    // the old mask, all replaced below.
    const String previousText = IsMasked() ? Text() : TCustomEdit::Text();
    editMask_ = value;
    positions_.clear();
    saveLiterals_ = true;
    blank_ = u'_';

    // "<mask>;<save literals>;<blank>": the fields are split at the last two ";" that follow the mask.
    WideString mask = AnsiToWide(value);
    std::vector<WideString> fields;
    {
        WideString field;
        bool escaped = false;
        // Each unescaped ";" starts a new field, and fields after the third are not used. An
        // escape keeps its backslash here so that the loop over the body can still tell a literal
        // from a slot: "00\;00;0;*" gives the body "00\;00", literals not saved, and "*" as the
        // blank.
        for (char16_t ch : mask) {
            if (escaped) {
                field.push_back(u'\\');
                field.push_back(ch);
                escaped = false;
            } else if (ch == u'\\') {
                escaped = true;
            } else if (ch == u';') {
                fields.push_back(field);
                field.clear();
            } else {
                field.push_back(ch);
            }
        }
        if (escaped) field.push_back(u'\\');
        fields.push_back(field);
    }
    // A missing or empty field keeps the default, and only "0" turns the saving of literals off.
    if (fields.size() >= 2 && !fields[1].empty()) saveLiterals_ = fields[1] != u"0";
    if (fields.size() >= 3 && !fields[2].empty()) blank_ = fields[2][0];

    TCase caseMode = TCase::None;
    const WideString& body = fields[0];
    // Each pass either adds one position or, for a character that only controls the mask,
    // continues without one. ">" and "<" set the case for the positions after them: ">LL<LL" shows
    // two upper-case letters, then two lower-case ones.
    for (std::size_t i = 0; i < body.size(); ++i) {
        const char16_t ch = body[i];
        TPosition p;
        p.Case = caseMode;
        switch (ch) {
        case u'0':
            p.Slot = TSlot::Digit, p.Required = true;
            break;
        case u'9':
            p.Slot = TSlot::Digit;
            break;
        case u'#':
            p.Slot = TSlot::DigitOrSign;
            break;
        case u'L':
            p.Slot = TSlot::Letter, p.Required = true;
            break;
        case u'l':
            p.Slot = TSlot::Letter;
            break;
        case u'A':
            p.Slot = TSlot::AlphaNum, p.Required = true;
            break;
        case u'a':
            p.Slot = TSlot::AlphaNum;
            break;
        case u'C':
            p.Slot = TSlot::Any, p.Required = true;
            break;
        case u'c':
            p.Slot = TSlot::Any;
            break;
        case u'!':
            continue;
        case u'>':
            if (i + 1 < body.size() && body[i + 1] == u'<') {
                caseMode = TCase::None;
                ++i;
            } else {
                caseMode = TCase::Upper;
            }
            continue;
        case u'<':
            caseMode = TCase::Lower;
            continue;
        case u'\\':
            // A backslash at the very end has nothing to escape and becomes a literal itself.
            if (i + 1 < body.size()) ++i;
            p.Literal = body[i];
            break;
        default:
            p.Literal = ch;
            break;
        }
        positions_.push_back(p);
    }
    if (IsMasked())
        SetText(previousText);
    else
        TCustomEdit::SetText(previousText);
}

// Decides whether a typed or assigned character may fill the slot. Digit slots take ASCII digits
// only, while letter slots follow Unicode. A literal accepts nothing, so input cannot overwrite
// it.
bool TMaskEdit::Fits(const TPosition& p, char16_t ch) const {
    const QChar q(ch);
    switch (p.Slot) {
    case TSlot::Digit:
        return ch >= u'0' && ch <= u'9';
    case TSlot::DigitOrSign:
        return (ch >= u'0' && ch <= u'9') || ch == u'+' || ch == u'-';
    case TSlot::Letter:
        return q.isLetter();
    case TSlot::AlphaNum:
        return q.isLetterOrNumber();
    case TSlot::Any:
        return q.isPrint();
    case TSlot::Literal:
        return false;
    }
    return false;
}

// Maps one character to one character, so the text keeps the mask's length.
char16_t TMaskEdit::Cased(const TPosition& p, char16_t ch) const {
    if (p.Case == TCase::Upper) return QChar(ch).toUpper().unicode();
    if (p.Case == TCase::Lower) return QChar(ch).toLower().unicode();
    return ch;
}

// The search includes `from` itself. In "00/00", starting at 2 gives 3, past the slash; -1 means
// no slot is left.
int TMaskEdit::NextEditable(int from) const {
    for (int i = std::max(from, 0); i < static_cast<int>(positions_.size()); ++i)
        if (positions_[static_cast<std::size_t>(i)].Slot != TSlot::Literal) return i;
    return -1;
}

// The search excludes `before`, as a backspace needs: in "00/00", 3 gives 1.
int TMaskEdit::PreviousEditable(int before) const {
    for (int i = std::min(before, static_cast<int>(positions_.size())) - 1; i >= 0; --i)
        if (positions_[static_cast<std::size_t>(i)].Slot != TSlot::Literal) return i;
    return -1;
}

// The text with no slot filled: "00/00" gives "__/__" with the default blank.
WideString TMaskEdit::Empty() const {
    WideString shown;
    for (const TPosition& p : positions_)
        shown.push_back(p.Slot == TSlot::Literal ? p.Literal : blank_);
    return shown;
}

// Callers index positions_ and this text with the same number, so a text of another length is
// answered with the empty mask.
WideString TMaskEdit::Shown() const {
    WideString shown = WideText();
    WideString empty = Empty();
    // The widget's text always has the mask's length, except right after a cut or paste (Change).
    if (shown.size() != empty.size()) return empty;
    return shown;
}

void TMaskEdit::Show(const WideString& shown, int cursor) {
    // Tells Change that this write is the mask's own and not a cut or paste to be laid out again.
    reformatting_ = true;
    SetWideText(shown);
    reformatting_ = false;
    LineEdit()->setCursorPosition(std::clamp(cursor, 0, static_cast<int>(shown.size())));
}

// Starts from the empty mask and fills in what fits. With `positional`, character i belongs to
// position i, and one that does not fit leaves its slot blank. Otherwise the characters go to the
// slots in turn: in "00/00", "1234" becomes "12/34".
void TMaskEdit::LayOut(const WideString& chars, bool positional) {
    WideString shown = Empty();
    if (positional) {
        for (std::size_t i = 0; i < positions_.size() && i < chars.size(); ++i) {
            const TPosition& p = positions_[i];
            if (p.Slot != TSlot::Literal && Fits(p, chars[i])) shown[i] = Cased(p, chars[i]);
        }
    } else {
        std::size_t next = 0;
        for (char16_t ch : chars) {
            const int at = NextEditable(static_cast<int>(next));
            if (at < 0) break;
            const TPosition& p = positions_[static_cast<std::size_t>(at)];
            // A space or blank skips a slot, so "1 34" becomes "1_/34". A character that does not
            // fit is dropped below without using up a slot.
            if (ch == u' ' || ch == blank_) {
                next = static_cast<std::size_t>(at) + 1;
            } else if (Fits(p, ch)) {
                shown[static_cast<std::size_t>(at)] = Cased(p, ch);
                next = static_cast<std::size_t>(at) + 1;
            }
        }
    }
    Show(shown, 0);
}

String TMaskEdit::EditText() const {
    return IsMasked() ? WideToAnsi(Shown()) : TCustomEdit::Text();
}

// Unfilled slots become spaces, which holds later characters in place when the value is set again.
// "1_/34" reads as "1 /34" with literals saved and as "1 34" without.
String TMaskEdit::Text() const {
    if (!IsMasked()) return TCustomEdit::Text();
    const WideString shown = Shown();
    WideString text;
    for (std::size_t i = 0; i < positions_.size(); ++i) {
        const TPosition& p = positions_[i];
        if (p.Slot == TSlot::Literal) {
            if (saveLiterals_) text.push_back(p.Literal);
        } else {
            text.push_back(shown[i] == blank_ ? u' ' : shown[i]);
        }
    }
    return WideToAnsi(text);
}

void TMaskEdit::SetText(const String& value) {
    if (!IsMasked()) {
        TCustomEdit::SetText(value);
        return;
    }
    // The layout has to match what Text returns: with literals saved the value lines up with the
    // mask one to one, without them it holds slot characters only.
    LayOut(AnsiToWide(value), saveLiterals_);
}

void TMaskEdit::KeyDown(Word& key, TShiftState shift) {
    // The base call can run handlers that destroy this edit, so no member is touched until the
    // token shows it still exists.
    const std::weak_ptr<const void> alive = AliveToken();
    TCustomEdit::KeyDown(key, shift);
    if (alive.expired()) return;
    // Tested after the base call, so a handler that changed the key is respected.
    if (key != VK_DELETE || !IsMasked() || !UserCanEdit()) return;
    WideString shown = Shown();
    const int start = SelStart();
    // Without a selection, Delete blanks the one character after the cursor. Characters further on
    // do not move up, and literals stay.
    const int end = SelLength() > 0 ? start + SelLength() : start + 1;
    for (int i = start; i < end && i < static_cast<int>(shown.size()); ++i)
        if (positions_[static_cast<std::size_t>(i)].Slot != TSlot::Literal)
            shown[static_cast<std::size_t>(i)] = blank_;
    Show(shown, start);
    // Marks the key as handled; the widget's own delete would shorten the text.
    key = 0;
}

void TMaskEdit::KeyPress(char16_t& key) {
    const std::weak_ptr<const void> alive = AliveToken();
    TCustomEdit::KeyPress(key);
    if (alive.expired()) return;
    if (!IsMasked() || key == 0) return;
    // Copy, cut and paste stay the widget's; Change lays pasted text into the mask afterwards.
    if (key == 3 || key == 22 || key == 24) return;
    const char16_t ch = key;
    // Cleared before the edit check, so a masked edit that cannot be changed swallows the key too.
    // Letting the widget insert it would break the fixed length.
    key = 0;
    if (!UserCanEdit()) return;
    WideString shown = Shown();
    int cursor = SelStart();
    // Blanks the selection in the copy only. If the typed character is refused further down, the
    // method returns without Show and the selected text survives.
    if (SelLength() > 0) {
        for (int i = cursor; i < cursor + SelLength() && i < static_cast<int>(shown.size()); ++i)
            if (positions_[static_cast<std::size_t>(i)].Slot != TSlot::Literal)
                shown[static_cast<std::size_t>(i)] = blank_;
        if (ch == u'\b') {
            Show(shown, cursor);
            return;
        }
    }
    if (ch == u'\b') {
        // Backspace steps over literals: in "12/34" with the cursor at 3 it blanks the 2, giving
        // "1_/34" with the cursor at 1.
        const int at = PreviousEditable(cursor);
        if (at < 0) return;
        shown[static_cast<std::size_t>(at)] = blank_;
        Show(shown, at);
        return;
    }
    if (ch < 32) {
        Show(shown, cursor);
        return;
    }
    const int at = NextEditable(cursor);
    if (at < 0) return;
    const TPosition& p = positions_[static_cast<std::size_t>(at)];
    if (!Fits(p, ch)) return;
    shown[static_cast<std::size_t>(at)] = Cased(p, ch);
    // Moves on to the next slot, past literals: typing the second digit of "00/00" puts the cursor
    // at 3. After the last slot it goes to the end.
    const int next = NextEditable(at + 1);
    Show(shown, next < 0 ? static_cast<int>(shown.size()) : next);
}

void TMaskEdit::Change() {
    // A length other than the mask's is the sign that the widget changed the text itself.
    if (IsMasked() && !reformatting_ && WideText().size() != positions_.size()) {
        // A cut or paste changed the widget's text directly: its characters that fit are laid out again.
        const WideString text = WideText();
        WideString chars;
        for (char16_t ch : text)
            if (ch != blank_) chars.push_back(ch);
        WideString literalsRemoved;
        // Drops each character that equals any of the mask's literals, wherever it stands, so
        // literals left in the text do not get in the way. Cutting "2/" from "12/34" leaves "134",
        // which is laid out as "13/4_".
        for (char16_t ch : chars) {
            const bool isLiteral = std::any_of(positions_.begin(), positions_.end(), [&](const TPosition& p) {
                return p.Slot == TSlot::Literal && p.Literal == ch;
            });
            if (!isLiteral) literalsRemoved.push_back(ch);
        }
        LayOut(literalsRemoved, false);
        // The base Change is skipped for this unfinished text; a Change during LayOut's own write
        // finds reformatting_ set and goes on to the base.
        return;
    }
    TCustomEdit::Change();
}

} // namespace velmo
