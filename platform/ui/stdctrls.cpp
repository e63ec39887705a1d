/*
 * Implements a self-drawn label and three controls over Qt widgets: a line edit, a push button and
 * a check box. The label measures and paints its caption on its own canvas, and is measured again
 * when caption, font or AutoSize changes. The other three create their widget in the constructor
 * and read text or check state back from it. Widget signals come in through Peer().Connect and end
 * in the virtual Change or Click, so subclass overrides take part.
 */
#include "platform/ui/stdctrls.h"

#include "platform/core/ansi.h"
#include "platform/ui/forms.h"
#include "platform/ui/peer_qt.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>

namespace velmo {

// --- TLabel --------------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TLabel, TGraphicControl) {
    // The defaults given here repeat the initial values of the fields in stdctrls.h; change the
    // two together.
    c.Property("Caption", &TLabel::Caption, &TLabel::SetCaption).Default("");
    c.Property("Alignment", &TLabel::Alignment, &TLabel::SetAlignment).Default(taLeftJustify);
    c.Property("AutoSize", &TLabel::AutoSize, &TLabel::SetAutoSize).Default(true);
    c.Property("Layout", &TLabel::Layout, &TLabel::SetLayout).Default(tlTop);
    c.Property("Transparent", &TLabel::Transparent, &TLabel::SetTransparent).Default(false);
}

TLabel::TLabel(TComponent* owner) : TGraphicControl(owner) {
    SetParentColor(true);
    AdjustSize();
}

void TLabel::SetAutoSize(bool value) {
    autoSize_ = value;
    AdjustSize();
}

void TLabel::SetAlignment(TAlignment value) {
    alignment_ = value;
    Invalidate();
}

void TLabel::SetLayout(TTextLayout value) {
    layout_ = value;
    Invalidate();
}

void TLabel::SetTransparent(bool value) {
    transparent_ = value;
    Invalidate();
}

void TLabel::TextChanged() {
    TGraphicControl::TextChanged();
    AdjustSize();
}

void TLabel::FontChanged() {
    TGraphicControl::FontChanged();
    AdjustSize();
}

void TLabel::AdjustSize() {
    if (!autoSize_) return;
    // TextWidth and TextHeight measure with the canvas font, so the label's font has to be copied
    // there first; otherwise a font change would leave the old size.
    Canvas()->Font()->Assign(Font());
    const WideString text = AnsiToWide(Caption());
    SetBounds(Left(), Top(), Canvas()->TextWidth(text), Canvas()->TextHeight(text));
}

void TLabel::Paint() {
    TCanvas& canvas = *Canvas();
    if (!transparent_) {
        canvas.Brush()->SetColor(Color());
        canvas.FillRect(ClientRect());
    }
    // A clear brush keeps the text from filling its own background, which a transparent label must
    // not do.
    canvas.Brush()->SetStyle(bsClear);
    if (!Enabled()) canvas.Font()->SetColor(clGrayText);
    const WideString text = AnsiToWide(Caption());
    const int tw = canvas.TextWidth(text);
    const int th = canvas.TextHeight(text);
    // In a label 100 pixels wide, a text of 40 starts at 0, 60 or 30 for left, right and centre. A
    // wider text gives a negative start: 40 in a width of 30 starts at -10 or -5 and loses its
    // left end.
    const int x = alignment_ == taLeftJustify    ? 0
                  : alignment_ == taRightJustify ? Width() - tw
                                                 : (Width() - tw) / 2;
    const int y = layout_ == tlTop ? 0 : layout_ == tlBottom ? Height() - th : (Height() - th) / 2;
    canvas.TextOut(x, y, text);
}

// --- TCustomEdit ---------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomEdit, TWinControl) {
    c.Property("AutoSelect", &TCustomEdit::AutoSelect, &TCustomEdit::SetAutoSelect).Default(true);
    c.Property("CharCase", &TCustomEdit::CharCase, &TCustomEdit::SetCharCase).Default(ecNormal);
    c.Property("ImeName", &TCustomEdit::ImeName, &TCustomEdit::SetImeName).Default("");
    c.Property("MaxLength", &TCustomEdit::MaxLength, &TCustomEdit::SetMaxLength).Default(0);
    c.Property("ReadOnly", &TCustomEdit::ReadOnly, &TCustomEdit::SetReadOnly).Default(false);
    c.Property("Text", &TCustomEdit::Text, &TCustomEdit::SetText).Default("");
    c.Event("OnChange", &TCustomEdit::OnChange);
}

VELMO_DEFINE_CLASS(TEdit, TCustomEdit) {}

TCustomEdit::TCustomEdit(TComponent* owner) : TCustomEdit(owner, MakePeer<QLineEdit>()) {}

// A subclass can bring its own peer, but its widget has to be a QLineEdit, since Init and the text
// methods reach it through LineEdit().
TCustomEdit::TCustomEdit(TComponent* owner, std::unique_ptr<TControlPeer> peer)
    : TWinControl(owner, std::move(peer)) {
    Init();
}

void TCustomEdit::Init() {
    SetColor(clWindow);
    SetTabStop(true);
    SetBounds(0, 0, 121, 24);
    Peer().Connect(LineEdit(), &QLineEdit::textChanged, [this] { Change(); });
}

QLineEdit* TCustomEdit::LineEdit() const {
    return Peer().WidgetAs<QLineEdit>();
}

String TCustomEdit::Text() const {
    return AnsiFromQString(LineEdit()->text());
}

void TCustomEdit::SetText(const String& value) {
    SetWideText(AnsiToWide(value));
}

WideString TCustomEdit::WideText() const {
    return WideFromQString(LineEdit()->text());
}

void TCustomEdit::SetWideText(const WideString& value) {
    QString text = ToQString(value);
    if (charCase_ == ecUpperCase) text = text.toUpper();
    if (charCase_ == ecLowerCase) text = text.toLower();
    // setText moves the cursor to the end and drops the selection and undo history, so an
    // unchanged text is not written. The comparison comes after the case conversion: with
    // ecUpperCase, setting "abc" over "ABC" does nothing.
    if (text != LineEdit()->text()) LineEdit()->setText(text);
}

void TCustomEdit::SetMaxLength(Integer value) {
    maxLength_ = std::max<Integer>(value, 0);
    // The widget would take a limit of 0 literally and hold no text, so no limit is passed as
    // 32767, QLineEdit's own default. A negative value such as -5 is stored as 0 first.
    LineEdit()->setMaxLength(maxLength_ > 0 ? maxLength_ : 32767);
}

void TCustomEdit::SetReadOnly(bool value) {
    readOnly_ = value;
    ApplyReadOnly();
}

void TCustomEdit::SetTextLocked(bool value) {
    textLocked_ = value;
    ApplyReadOnly();
}

void TCustomEdit::ApplyReadOnly() {
    // Both flags feed one widget state, so unlocking an edit that is also ReadOnly leaves it
    // read-only. The widget is touched only when the result differs.
    if (LineEdit()->isReadOnly() != !UserCanEdit()) LineEdit()->setReadOnly(!UserCanEdit());
}

void TCustomEdit::SetCharCase(TEditCharCase value) {
    charCase_ = value;
    // Writing the text back converts what is already there and raises OnChange if that alters it.
    // Returning to ecNormal does not bring back the earlier case.
    SetWideText(WideText());
}

int TCustomEdit::SelStart() const {
    // Without a selection selectionStart() is -1, so the cursor position stands in for it.
    return LineEdit()->hasSelectedText() ? LineEdit()->selectionStart() : LineEdit()->cursorPosition();
}

void TCustomEdit::SetSelStart(int value) {
    LineEdit()->setCursorPosition(value);
}

int TCustomEdit::SelLength() const {
    return static_cast<int>(LineEdit()->selectedText().size());
}

void TCustomEdit::SetSelLength(int value) {
    // The selection grows from the current start, so set SelStart before SelLength: 2 and then 3
    // selects units 2 to 4. Zero or less collapses the selection to its start; a negative length
    // given to setSelection would select backwards.
    const int start = SelStart();
    if (value <= 0)
        LineEdit()->setCursorPosition(start);
    else
        LineEdit()->setSelection(start, value);
}

void TCustomEdit::SelectAll() {
    LineEdit()->selectAll();
}

void TCustomEdit::Change() {
    OnChange(this);
}

void TCustomEdit::KeyPress(char16_t& key) {
    // The handler may free the edit: nothing of it is touched afterwards then.
    const std::weak_ptr<const void> alive = AliveToken();
    TWinControl::KeyPress(key);
    if (alive.expired()) return;
    // QLineEdit takes an input-method commit even while read-only.
    if (key >= 32 && !UserCanEdit()) key = 0;
    // Runs after the inherited call, so a character substituted by the handler is converted too,
    // and a key set to 0 stays swallowed.
    if (key >= 32 && charCase_ != ecNormal) {
        const QChar ch(key);
        key = (charCase_ == ecUpperCase ? ch.toUpper() : ch.toLower()).unicode();
    }
}

void TCustomEdit::DoEnter() {
    const std::weak_ptr<const void> alive = AliveToken();
    TWinControl::DoEnter();
    // The token is tested first because autoSelect_ is itself a member of the edit that may be
    // gone.
    if (!alive.expired() && autoSelect_) SelectAll();
}

// --- TButton -------------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TButton, TWinControl) {
    c.Property("Caption", &TButton::Caption, &TButton::SetCaption).Default("");
    c.Property("Cancel", &TButton::Cancel, &TButton::SetCancel).Default(false);
    c.Property("Default", &TButton::Default, &TButton::SetDefault).Default(false);
    c.Property("ModalResult", &TButton::ModalResult, &TButton::SetModalResult).Default(0);
}

TButton::TButton(TComponent* owner) : TWinControl(owner, MakePeer<QPushButton>()) {
    // Enter is the form's business (Default), not the widget's.
    Button()->setAutoDefault(false);
    SetTabStop(true);
    SetBounds(0, 0, 75, 25);
    Peer().Connect(Button(), &QPushButton::clicked, [this] { Click(); });
}

TButton::~TButton() = default;

QPushButton* TButton::Button() const {
    return Peer().WidgetAs<QPushButton>();
}

void TButton::SetDefault(bool value) {
    // Only recorded here; the widget is not told.
    default_ = value;
}
void TButton::SetCancel(bool value) {
    cancel_ = value;
}

void TButton::TextChanged() {
    TWinControl::TextChanged();
    Button()->setText(ToQString(Caption()));
}

void TButton::Click() {
    // The result is set before the inherited Click, so an OnClick handler can still replace it on
    // the form. It also means no member is read after the handler has run. A button outside a form
    // skips this step.
    if (modalResult_ != mrNone)
        if (TCustomForm* form = GetParentForm(this)) form->SetModalResult(modalResult_);
    TWinControl::Click();
}

// --- TCheckBox -----------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCheckBox, TWinControl) {
    c.Property("Caption", &TCheckBox::Caption, &TCheckBox::SetCaption).Default("");
    c.Property("AllowGrayed", &TCheckBox::AllowGrayed, &TCheckBox::SetAllowGrayed).Default(false);
    c.Property("State", &TCheckBox::State, &TCheckBox::SetState).Default(cbUnchecked);
}

TCheckBox::TCheckBox(TComponent* owner) : TWinControl(owner, MakePeer<QCheckBox>()) {
    SetTabStop(true);
    SetBounds(0, 0, 97, 17);
    // QCheckBox emits clicked for the user's clicks but not for setCheckState, so SetState calls
    // Click itself and neither path raises it twice.
    Peer().Connect(Box(), &QCheckBox::clicked, [this] { Click(); });
}

QCheckBox* TCheckBox::Box() const {
    return Peer().WidgetAs<QCheckBox>();
}

TCheckBoxState TCheckBox::State() const {
    switch (Box()->checkState()) {
    case Qt::Checked:
        return cbChecked;
    case Qt::PartiallyChecked:
        return cbGrayed;
    default:
        return cbUnchecked;
    }
}

void TCheckBox::SetState(TCheckBoxState value) {
    // Setting the present state again raises no OnClick.
    if (value == State()) return;
    // As a side effect AllowGrayed reads true from here on.
    if (value == cbGrayed) Box()->setTristate(true);
    Box()->setCheckState(value == cbChecked  ? Qt::Checked
                         : value == cbGrayed ? Qt::PartiallyChecked
                                             : Qt::Unchecked);
    // The widget already has the new state, so a handler reads the new value. Loading a
    // description sets the state silently.
    if (!IsLoading()) Click();
}

bool TCheckBox::AllowGrayed() const {
    return Box()->isTristate();
}
void TCheckBox::SetAllowGrayed(bool value) {
    Box()->setTristate(value);
}

void TCheckBox::TextChanged() {
    TWinControl::TextChanged();
    Box()->setText(ToQString(Caption()));
}

} // namespace velmo
