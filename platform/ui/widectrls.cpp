/*
 * Gives the standard controls UTF-16 text and registers them for form descriptions. The panel and
 * label keep the caption in a field of their own, the button and check box keep it in the Qt
 * widget, and the edit, combo box and memo use the wide text of their base class. Panel and label
 * let the base paint with the caption hidden, then draw the real one over it. The ANSI setters
 * convert and pass on to SetWideText.
 */
#include "platform/ui/widectrls.h"

#include "platform/core/ansi.h"
#include "platform/core/flagscope.h"
#include "platform/ui/filectrl.h"
#include "platform/ui/peer_qt.h"

#include <QCheckBox>
#include <QPushButton>

namespace velmo {

VELMO_DEFINE_CLASS(TPanelW, TCustomPanel) {
    c.Property("Caption", &TPanelW::WideText, &TPanelW::SetWideText).Default(WideString());
}

VELMO_DEFINE_CLASS(TLabelW, TLabel) {
    c.Property("Caption", &TLabelW::WideText, &TLabelW::SetWideText).Default(WideString());
    // Published again because SetAutoSize is not virtual: the entry made for TLabel calls TLabel's
    // setter, which knows nothing of the wide caption.
    c.Property("AutoSize", &TLabelW::AutoSize, &TLabelW::SetAutoSize).Default(true);
}

VELMO_DEFINE_CLASS(TEditW, TCustomEdit) {
    c.Property("Text", &TEditW::WideText, &TEditW::SetWideText).Default(WideString());
}

VELMO_DEFINE_CLASS(TButtonW, TButton) {
    c.Property("Caption", &TButtonW::WideText, &TButtonW::SetWideText).Default(WideString());
}

VELMO_DEFINE_CLASS(TCheckBoxW, TCheckBox) {
    c.Property("Caption", &TCheckBoxW::WideText, &TCheckBoxW::SetWideText).Default(WideString());
}

VELMO_DEFINE_CLASS(TComboBoxW, TCustomComboBox) {
    c.Property("Text", &TComboBoxW::WideText, &TComboBoxW::SetWideText).Default(WideString());
}

// Text carries the contents; Lines is still read from descriptions that have it, but never written, so
// that a description holds the contents once and in UTF-16's full range.
VELMO_DEFINE_CLASS(TMemoW, TCustomMemo) {
    c.Property(
        "Lines", [](const TMemoW&) -> TStrings* { return nullptr; },
        [](TMemoW& memo, const TStrings& lines) { memo.SetLines(lines); });
    c.Property("Text", &TMemoW::WideText, &TMemoW::SetWideText).Default(WideString());
}

void RegisterWideAndFileClasses() {
    // The static's initialiser runs on the first call only, which makes repeated calls harmless.
    static const bool registered = [] {
        RegisterClasses({&TPanelW::StaticClass(), &TLabelW::StaticClass(), &TEditW::StaticClass(),
                         &TButtonW::StaticClass(), &TCheckBoxW::StaticClass(), &TComboBoxW::StaticClass(),
                         &TMemoW::StaticClass(), &TDriveComboBox::StaticClass(),
                         &TDirectoryListBox::StaticClass(), &TFileListBox::StaticClass()});
        return true;
    }();
    (void)registered;
}

namespace {

// Where text of `width` x `height` pixels starts in `rect`, placed as a label places its caption.
TPoint TextOrigin(const TRect& rect, int width, int height, TAlignment alignment, TTextLayout layout) {
    // In a rect from 10 to 110, a text 40 wide starts at 10, 70 or 40 for left, right and centre.
    // Text larger than the rect starts before its edge when centred or aligned to the far side.
    const int x = alignment == taLeftJustify    ? rect.Left
                  : alignment == taRightJustify ? rect.Right - width
                                                : rect.Left + (rect.Width() - width) / 2;
    const int y = layout == tlTop      ? rect.Top
                  : layout == tlBottom ? rect.Bottom - height
                                       : rect.Top + (rect.Height() - height) / 2;
    return Point(x, y);
}

} // namespace

// --- TPanelW ---------------------------------------------------------------------------------------------

TPanelW::TPanelW(TComponent* owner) : TCustomPanel(owner) {}

void TPanelW::SetWideText(const WideString& value) {
    if (value == caption_) return;
    caption_ = value;
    TextChanged();
}

String TPanelW::Text() const {
    // While hidden, the caption is not converted at all, so painting cannot raise an encoding
    // error for characters the code page lacks.
    return hideCaptionFromBase_ ? String() : WideToAnsi(caption_);
}

void TPanelW::SetText(const String& value) {
    SetWideText(AnsiToWide(value));
}

void TPanelW::Paint() {
    {
        // Background, bevels and border as any panel; the caption is drawn here, in UTF-16.
        TFlagScope hide(hideCaptionFromBase_);
        // The inner block ends the hiding before the real caption is drawn.
        TCustomPanel::Paint();
    }
    if (caption_.empty()) return;
    TCanvas& canvas = *Canvas();
    TRect rect = ClientRect();
    // The caption is aligned within, and clipped to, what AdjustClientRect leaves of the client
    // area.
    AdjustClientRect(rect);
    canvas.Brush()->SetStyle(bsClear);
    const TPoint at =
        TextOrigin(rect, canvas.TextWidth(caption_), canvas.TextHeight(caption_), Alignment(), tlCenter);
    canvas.TextRect(rect, at.X, at.Y, caption_);
}

// --- TLabelW ---------------------------------------------------------------------------------------------

TLabelW::TLabelW(TComponent* owner) : TLabel(owner) {}

void TLabelW::SetWideText(const WideString& value) {
    if (value == caption_) return;
    caption_ = value;
    // TLabel's own hook would measure the ANSI caption; the label is measured here instead.
    TGraphicControl::TextChanged();
    AdjustToCaption();
}

String TLabelW::Text() const {
    return hideCaptionFromBase_ ? String() : WideToAnsi(caption_);
}

void TLabelW::SetText(const String& value) {
    SetWideText(AnsiToWide(value));
}

void TLabelW::SetAutoSize(bool value) {
    {
        TFlagScope hide(hideCaptionFromBase_);
        // The base stores the flag and, when it is on, sizes the label to an empty caption;
        // AdjustToCaption then corrects the size.
        TLabel::SetAutoSize(value);
    }
    AdjustToCaption();
}

void TLabelW::FontChanged() {
    // Skips TLabel's override on purpose, as it would measure the ANSI caption.
    TGraphicControl::FontChanged();
    AdjustToCaption();
}

void TLabelW::AdjustToCaption() {
    if (!AutoSize()) return;
    Canvas()->Font()->Assign(Font());
    SetBounds(Left(), Top(), Canvas()->TextWidth(caption_), Canvas()->TextHeight(caption_));
}

void TLabelW::Paint() {
    {
        // The label's background (or none, when transparent) and its font colour; the caption follows.
        TFlagScope hide(hideCaptionFromBase_);
        // The base leaves the brush clear and, for a disabled label, the font grey. The drawing
        // below relies on both, so do not reset the canvas in between.
        TLabel::Paint();
    }
    TCanvas& canvas = *Canvas();
    const TPoint at = TextOrigin(ClientRect(), canvas.TextWidth(caption_), canvas.TextHeight(caption_),
                                 Alignment(), Layout());
    canvas.TextOut(at.X, at.Y, caption_);
}

// --- TButtonW and TCheckBoxW -------------------------------------------------------------------------------

WideString TButtonW::WideText() const {
    return WideFromQString(Peer().WidgetAs<QPushButton>()->text());
}

void TButtonW::SetWideText(const WideString& value) {
    Peer().WidgetAs<QPushButton>()->setText(ToQString(value));
    // Safe for the text just set, because this class overrides TextChanged to pass over TButton's
    // copy of the ANSI caption into the widget.
    TextChanged();
}

String TButtonW::Text() const {
    return WideToAnsi(WideText());
}

void TButtonW::SetText(const String& value) {
    SetWideText(AnsiToWide(value));
}

WideString TCheckBoxW::WideText() const {
    return WideFromQString(Peer().WidgetAs<QCheckBox>()->text());
}

void TCheckBoxW::SetWideText(const WideString& value) {
    Peer().WidgetAs<QCheckBox>()->setText(ToQString(value));
    // Reaches TWinControl's hook directly, as for the button, so the wide text stays in the
    // widget.
    TextChanged();
}

String TCheckBoxW::Text() const {
    return WideToAnsi(WideText());
}

void TCheckBoxW::SetText(const String& value) {
    SetWideText(AnsiToWide(value));
}

// --- TComboBoxW and TMemoW --------------------------------------------------------------------------------

void TComboBoxW::SetItemsW(const TWideStrings& value) {
    WideItems()->Assign(&value);
}

void TComboBoxW::SetWideText(const WideString& value) {
    // If Text "B" is read before the items, there is nothing to select yet, so it is put aside; a
    // later text replaces it. The separate flag lets an empty text wait too.
    if (IsLoading() && Style() == csDropDownList) {
        pendingText_ = value;
        textPending_ = true;
        return;
    }
    TCustomComboBox::SetWideText(value);
}

void TComboBoxW::Loaded() {
    // The inherited call has to come first: while IsLoading still holds, SetWideText would only
    // put a drop-down list's text aside again.
    TCustomComboBox::Loaded();
    if (!textPending_) return;
    textPending_ = false;
    SetWideText(pendingText_);
}

} // namespace velmo
