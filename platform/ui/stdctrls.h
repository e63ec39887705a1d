// Standard controls: TLabel, TCustomEdit/TEdit, TButton, and TCheckBox (the small example of a control
// over a Qt widget class that README.md walks through).
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

class QLineEdit;
class QPushButton;
class QCheckBox;

namespace velmo {

VELMO_ENUM(TTextLayout, tlTop, tlCenter, tlBottom);

// A caption drawn on its parent. AutoSize (on by default) keeps the label as large as its caption in
// its font; Transparent leaves the background unpainted so the parent shows through.
class TLabel : public TGraphicControl {
    VELMO_CLASS(TLabel, TGraphicControl)

public:
    explicit TLabel(TComponent* owner);

    bool AutoSize() const { return autoSize_; }
    void SetAutoSize(bool value);
    TAlignment Alignment() const { return alignment_; }
    void SetAlignment(TAlignment value);
    TTextLayout Layout() const { return layout_; }
    void SetLayout(TTextLayout value);
    bool Transparent() const { return transparent_; }
    void SetTransparent(bool value);

protected:
    void Paint() override;
    void TextChanged() override;
    void FontChanged() override;

private:
    void AdjustSize();

    bool autoSize_ = true;
    TAlignment alignment_ = taLeftJustify;
    TTextLayout layout_ = tlTop;
    bool transparent_ = false;
};

VELMO_ENUM(TEditCharCase, ecNormal, ecUpperCase, ecLowerCase);

// A one-line text edit (QLineEdit). Text positions (SelStart, SelLength) count UTF-16 units of the
// text. OnChange follows every change of the text, by typing or by SetText.
class TCustomEdit : public TWinControl {
    VELMO_CLASS(TCustomEdit, TWinControl)

public:
    explicit TCustomEdit(TComponent* owner);

    String Text() const override;
    void SetText(const String& value) override;
    WideString WideText() const;
    void SetWideText(const WideString& value);

    // The longest text the user can type, in characters; 0 is no limit.
    Integer MaxLength() const { return maxLength_; }
    void SetMaxLength(Integer value);
    // The user cannot change the text (typing, deleting, pasting, cutting, input methods, dropping);
    // moving the cursor, selecting and copying still work, and code still sets the text.
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value);
    // Whether the user can change the text now: neither ReadOnly nor locked (SetTextLocked).
    bool UserCanEdit() const { return !readOnly_ && !textLocked_; }
    TEditCharCase CharCase() const { return charCase_; }
    void SetCharCase(TEditCharCase value);
    // Stored for descriptions; the input method is the desktop's.
    const String& ImeName() const { return imeName_; }
    void SetImeName(const String& value) { imeName_ = value; }
    bool AutoSelect() const { return autoSelect_; }
    void SetAutoSelect(bool value) { autoSelect_ = value; }

    int SelStart() const;
    void SetSelStart(int value);
    int SelLength() const;
    void SetSelLength(int value);
    void SelectAll();
    void Clear() { SetText(""); }

    TNotifyEvent OnChange;

protected:
    TCustomEdit(TComponent* owner, std::unique_ptr<TControlPeer> peer);
    // Raises OnChange.
    virtual void Change();
    void KeyPress(char16_t& key) override;
    void DoEnter() override;
    bool FocusOnClick() const override { return true; }
    QLineEdit* LineEdit() const;
    // Refuses the user's changes as ReadOnly does, for a subclass that decides it from state of its own
    // (a data-aware edit showing a field that must not change). Kept apart from ReadOnly, so that
    // neither undoes the other and a description never stores it.
    void SetTextLocked(bool value);

private:
    void Init();
    void ApplyReadOnly();

    bool readOnly_ = false;
    bool textLocked_ = false;
    Integer maxLength_ = 0;
    TEditCharCase charCase_ = ecNormal;
    String imeName_;
    bool autoSelect_ = true;
};

class TEdit : public TCustomEdit {
    VELMO_CLASS(TEdit, TCustomEdit)

public:
    using TCustomEdit::TCustomEdit;
};

// A push button (QPushButton). Clicking it runs Click: the form's ModalResult is set to the button's
// (when not mrNone), then OnClick. A Default button is clicked by Enter anywhere in its form, a Cancel
// button by Escape.
class TButton : public TWinControl {
    VELMO_CLASS(TButton, TWinControl)

public:
    explicit TButton(TComponent* owner);
    ~TButton() override;

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult value) { modalResult_ = value; }
    bool Default() const { return default_; }
    void SetDefault(bool value);
    bool Cancel() const { return cancel_; }
    void SetCancel(bool value);

    void Click() override;

protected:
    void TextChanged() override;
    bool FocusOnClick() const override { return true; }
    bool ClickFromWidget() const override { return true; }

private:
    QPushButton* Button() const;

    TModalResult modalResult_ = mrNone;
    bool default_ = false;
    bool cancel_ = false;
};

VELMO_ENUM(TCheckBoxState, cbUnchecked, cbChecked, cbGrayed);

// A check box (QCheckBox): the pattern for a control over a Qt widget class, kept small on purpose.
// Clicking it toggles Checked and raises OnClick; setting Checked in code also raises OnClick.
class TCheckBox : public TWinControl {
    VELMO_CLASS(TCheckBox, TWinControl)

public:
    explicit TCheckBox(TComponent* owner);

    bool Checked() const { return State() == cbChecked; }
    void SetChecked(bool value) { SetState(value ? cbChecked : cbUnchecked); }
    TCheckBoxState State() const;
    void SetState(TCheckBoxState value);
    bool AllowGrayed() const;
    void SetAllowGrayed(bool value);

protected:
    void TextChanged() override;
    bool FocusOnClick() const override { return true; }
    bool ClickFromWidget() const override { return true; }

private:
    QCheckBox* Box() const;
};

} // namespace velmo
