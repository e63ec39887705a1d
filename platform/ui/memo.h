// Multi-line edits: TCustomMemo and TMemo, over a QPlainTextEdit.
//
// Text and Lines. Text is the whole contents, lines separated by "\n". Lines is the contents as a list:
// one string per line of the text (a line break ends a line; the words that WordWrap carries over are
// not lines of their own); an empty memo has no lines, and a line break at the very end does not start
// another line. Lines reads and writes the widget, so it is always in step with what is shown; writing
// the whole property (SetLines) replaces the text.
//
// OnChange follows every change of the text: typing, pasting, SetText and changes through Lines.
//
// Keys go through the key pipeline (controls.h). With WantReturns (on by default) Enter types a line
// break and is not a dialog key; without it Enter is the form's (its Default button) and types nothing.
// With WantTabs (off by default) Tab types a tab instead of moving the focus.
//
// MaxLength (0: no limit) is the longest text the user can make, in characters (a line break counts
// one): typing and pasting stop there; SetText is not limited.
#pragma once

#include "platform/core/stringlist.h"
#include "platform/ui/controls.h"

#include <memory>

class QPlainTextEdit;

namespace velmo {

VELMO_ENUM(TScrollStyle, ssNone, ssHorizontal, ssVertical, ssBoth);

class TCustomMemo : public TWinControl {
    VELMO_CLASS(TCustomMemo, TWinControl)

public:
    explicit TCustomMemo(TComponent* owner);
    ~TCustomMemo() override;

    String Text() const override;
    void SetText(const String& value) override;
    WideString WideText() const;
    void SetWideText(const WideString& value);
    // Owned by the memo; lives as long as it does.
    TStrings* Lines() const { return lines_.get(); }
    void SetLines(const TStrings& value);

    Integer MaxLength() const;
    void SetMaxLength(Integer value);
    bool ReadOnly() const;
    void SetReadOnly(bool value);
    bool WordWrap() const { return wordWrap_; }
    void SetWordWrap(bool value);
    TScrollStyle ScrollBars() const { return scrollBars_; }
    void SetScrollBars(TScrollStyle value);
    bool WantReturns() const { return wantReturns_; }
    void SetWantReturns(bool value) { wantReturns_ = value; }
    bool WantTabs() const { return wantTabs_; }
    void SetWantTabs(bool value);
    // Stored for descriptions; the input method is the desktop's.
    const String& ImeName() const { return imeName_; }
    void SetImeName(const String& value) { imeName_ = value; }

    // The selection (UTF-16 units from the start of the text; a line break counts one).
    int SelStart() const;
    void SetSelStart(int value);
    int SelLength() const;
    void SetSelLength(int value);
    void SelectAll();
    void Clear() { SetText(""); }

    TNotifyEvent OnChange;

protected:
    TCustomMemo(TComponent* owner, std::unique_ptr<TControlPeer> peer);
    // Raises OnChange.
    virtual void Change();
    void KeyPress(char16_t& key) override;
    bool WantsKey(Word key) const override;
    bool FocusOnClick() const override { return true; }
    QPlainTextEdit* TextEdit() const;

private:
    void Init();

    std::unique_ptr<TStrings> lines_;
    bool wordWrap_ = true;
    TScrollStyle scrollBars_ = ssNone;
    bool wantReturns_ = true;
    bool wantTabs_ = false;
    String imeName_;
};

class TMemo : public TCustomMemo {
    VELMO_CLASS(TMemo, TCustomMemo)

public:
    using TCustomMemo::TCustomMemo;
};

} // namespace velmo
