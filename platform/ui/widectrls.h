// The Unicode twins: TPanelW, TLabelW, TEditW, TButtonW, TCheckBoxW, TComboBoxW and TMemoW.
//
// Each twin is the control of the same name without the W, with its text held in UTF-16: WideText (and
// WideCaption, the same text under its caption name) reads and writes it without a trip through the ANSI
// code page, so a twin shows and gives back any text, CJK characters outside the code page and characters
// outside the BMP included. The ANSI Text/Caption of a twin convert through the ANSI code page (ansi.h):
// reading raises EEncodingError when the text holds a character the code page lacks.
//
// Published. The Caption (panel, label, button, check box) or Text (edit, combo box, memo) property is
// published as a WideString, so form descriptions store it in UTF-8 whatever the ANSI code page. A combo
// box's published Items are the ANSI list of TCustomComboBox (see TComboBoxW).
//
// Keys. The twins go through the layer's key pipeline (controls.h) like any control: KeyPress sees each
// UTF-16 unit as a char16_t, a character outside the BMP as its two surrogates.
//
// Every twin implements IWideText, so code above the layer can read and write the text of any of them
// without knowing which one it holds (`dynamic_cast<IWideText*>(control)`).
#pragma once

#include "platform/ui/combo.h"
#include "platform/ui/controls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/memo.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/widestrings.h"

namespace velmo {

// The UTF-16 text of a Unicode control: its caption or its contents.
class IWideText {
public:
    virtual WideString WideText() const = 0;
    virtual void SetWideText(const WideString& value) = 0;
    WideString WideCaption() const { return WideText(); }
    void SetWideCaption(const WideString& value) { SetWideText(value); }

protected:
    ~IWideText() = default;
};

// A panel whose caption is UTF-16 text; bevels, border and alignment as TCustomPanel.
class TPanelW : public TCustomPanel, public IWideText {
    VELMO_CLASS(TPanelW, TCustomPanel)

public:
    explicit TPanelW(TComponent* owner);

    WideString WideText() const override { return caption_; }
    void SetWideText(const WideString& value) override;
    String Text() const override;
    void SetText(const String& value) override;

protected:
    void Paint() override;

private:
    WideString caption_;
    // True while the panel's inherited painting runs: the base must not draw (or convert) the caption.
    bool hideCaptionFromBase_ = false;
};

// A label whose caption is UTF-16 text; AutoSize, Alignment, Layout and Transparent as TLabel.
class TLabelW : public TLabel, public IWideText {
    VELMO_CLASS(TLabelW, TLabel)

public:
    explicit TLabelW(TComponent* owner);

    WideString WideText() const override { return caption_; }
    void SetWideText(const WideString& value) override;
    String Text() const override;
    void SetText(const String& value) override;
    // Replaces TLabel::SetAutoSize, which would measure the caption through the ANSI code page.
    void SetAutoSize(bool value);

protected:
    void Paint() override;
    void FontChanged() override;

private:
    // Sizes the label to its caption when AutoSize is on.
    void AdjustToCaption();

    WideString caption_;
    // True while inherited code that reads the caption runs: it sees an empty one, and this class does
    // the measuring and drawing of the real caption in UTF-16.
    bool hideCaptionFromBase_ = false;
};

// A one-line edit whose Text property is UTF-16 text (TCustomEdit::WideText).
class TEditW : public TCustomEdit, public IWideText {
    VELMO_CLASS(TEditW, TCustomEdit)

public:
    using TCustomEdit::TCustomEdit;

    WideString WideText() const override { return TCustomEdit::WideText(); }
    void SetWideText(const WideString& value) override { TCustomEdit::SetWideText(value); }
};

// A push button whose caption is UTF-16 text; ModalResult, Default and Cancel as TButton.
class TButtonW : public TButton, public IWideText {
    VELMO_CLASS(TButtonW, TButton)

public:
    using TButton::TButton;

    WideString WideText() const override;
    void SetWideText(const WideString& value) override;
    String Text() const override;
    void SetText(const String& value) override;

protected:
    // The caption lives in the widget; TButton's own hook would copy the ANSI caption over it.
    void TextChanged() override { TWinControl::TextChanged(); }
};

// A check box whose caption is UTF-16 text; State and AllowGrayed as TCheckBox.
class TCheckBoxW : public TCheckBox, public IWideText {
    VELMO_CLASS(TCheckBoxW, TCheckBox)

public:
    using TCheckBox::TCheckBox;

    WideString WideText() const override;
    void SetWideText(const WideString& value) override;
    String Text() const override;
    void SetText(const String& value) override;

protected:
    void TextChanged() override { TWinControl::TextChanged(); }
};

// A combo box (TCustomComboBox: styles, items, AutoComplete, events) whose Text property is UTF-16 text.
// ItemsW is the widget's list in UTF-16: items added there or through Items show alike in the list, and
// ItemIndex and AutoComplete work on them whatever characters they hold. Items is the same list through
// the ANSI code page, raising EEncodingError for an item the code page lacks; descriptions store Items
// as string arrays through the ANSI code page, lossless while it is UTF-8.
class TComboBoxW : public TCustomComboBox, public IWideText {
    VELMO_CLASS(TComboBoxW, TCustomComboBox)

public:
    using TCustomComboBox::TCustomComboBox;

    // Owned by the combo box; lives as long as it does.
    TWideStrings* ItemsW() const { return WideItems(); }
    // Replaces the items with those of `value` (Assign).
    void SetItemsW(const TWideStrings& value);

    WideString WideText() const override { return TCustomComboBox::WideText(); }
    // While a description loads into a csDropDownList box, the text waits for the items (Loaded).
    void SetWideText(const WideString& value) override;
    void Loaded() override;

private:
    WideString pendingText_;
    bool textPending_ = false;
};

// A multi-line edit (TCustomMemo) whose text is UTF-16. Descriptions store its contents as the WideString
// property Text ("\n" between lines), so they keep every character whatever the ANSI code page; a stored
// Lines array (as TMemo's descriptions have it) is still read.
class TMemoW : public TCustomMemo, public IWideText {
    VELMO_CLASS(TMemoW, TCustomMemo)

public:
    using TCustomMemo::TCustomMemo;

    WideString WideText() const override { return TCustomMemo::WideText(); }
    void SetWideText(const WideString& value) override { TCustomMemo::SetWideText(value); }
};

// Registers the Unicode twins and the drive, directory and file lists (filectrl.h) for form
// descriptions. Idempotent; RegisterStandardClasses calls it.
void RegisterWideAndFileClasses();

} // namespace velmo
