// Controls: TControl, TWinControl, TGraphicControl and TCustomControl.
//
// A control is a component that owns one window-system widget by composition (never by being one): the
// widget lives in a private peer (peer_qt.h) and the control reaches it only there, so no header of
// this layer includes Qt. The control holds the published state (bounds, visibility, colour, font,
// alignment, tab order) and the widget follows it.
//
// Parents and owners. `Owner` (the component model) decides who frees a control; `Parent` decides where
// it is shown. A TWinControl frees its child controls in its own destructor body, before its widget
// goes and before its own removal notice, whoever owns them; each child leaves its owner with the usual
// removal notice. (A form sends its own notice first: it marks everything it owns as destroying.)
//
// Freeing inside an event. A control may be freed from inside one of its own handlers (a key handler
// that closes its form), or its parent may be. The widget is then not deleted at once: it is hidden,
// cut off from the control and deleted later by the event loop (or when tests flush deferred
// deletions), and it takes no more input meanwhile.
//
// Alignment. A control with Align other than alNone is placed by its parent: in the parent's client
// rectangle (AdjustClientRect), first the alTop controls (top to bottom, by Top), then alBottom (bottom
// up), alLeft (by Left), alRight (right to left) and last alClient, which takes what remains. Invisible
// controls take no room. Alignment runs again when the parent's size changes or an aligned child's
// visibility, size or Align changes.
//
// Keys (TWinControl). A key press goes through the control before the widget sees it:
//  0. The form's shortcuts (below) may take the key first.
//  1. Tab, Enter and Escape are dialog keys when the control does not want them (WantsKey): Tab moves
//     the focus in tab order (Shift+Tab backwards), Enter clicks the focused button or the form's
//     Default button, Escape the form's Cancel button. A dialog key the form uses goes no further.
//  2. KeyDown(key, shift) with a virtual-key code (VK_*); the base raises OnKeyDown (after the form's
//     own KeyDown when the form has KeyPreview). Key 0 afterwards: the key is gone, the widget does not
//     see it and there is no KeyPress. A different key: the widget gets that key instead.
//  3. KeyPress(ch) for each character the key types, including Enter (13), Backspace (8), Escape (27)
//     and Ctrl+letter control characters (Ctrl+C 3, Ctrl+V 22, Ctrl+X 24); the base raises OnKeyPress.
//     Character 0 afterwards: the widget does not get it; a different character: the widget gets that.
//  Typed text of several characters (CJK keyboards) and input-method commits give one KeyPress per
//  UTF-16 unit. KeyUp/OnKeyUp follow key releases. A handler may free the control: what follows stops.
//  A handler that raises (KeyDown, KeyPress, KeyUp, their On* events, a dialog key's click) ends the key
//  there: the exception is reported, the widget does not get the key, no KeyPress follows a KeyDown that
//  raised, and the characters after one whose KeyPress raised are not offered (nor typed). Raising EAbort
//  (Abort(), exception.h) is how a handler ends a key silently: the application reports nothing for it.
//
// Shortcuts. Before anything else, a key pressed in a form (KeyPreview or not) is offered to the
// form's windowed controls as a shortcut (TCustomForm::IsShortCut): each is asked in the form's tab order
// whether it claims the key (ClaimShortCut); the first that claims it for the focused control (one it
// serves) is chosen, else the first that claims it at all. Only the chosen one runs it (ShortCut): when
// it answers true, or raises, the key ends there; otherwise the key goes on through the steps above.
//
// Focus and tab order. TabOrder is the control's position among its parent's windowed children; setting
// it moves the control there and renumbers the siblings (a value past the end puts it last). The Tab key
// follows GetTabOrderList of the form: its controls in tab order, each followed by its own children's
// list (depth first), skipping controls that cannot take the focus or have TabStop false. OnEnter and
// OnExit follow focus moves within a window; a window losing activation keeps its focused control.
//
// Painting. TGraphicControl and TCustomControl draw themselves in a virtual Paint on their Canvas,
// which is bound to the widget while Paint runs, with the control's Font and Color set on it first. A
// Paint may move, size, invalidate and repaint controls, itself included (a grid cell that widens its
// column): nothing is painted inside a paint. Repaint then waits as Invalidate does, and everything asked
// for is painted in one pass right after the paint under way, so the window ends up showing what a full
// repaint shows.
//
// Errors. An exception escaping an event handler or Paint is not passed on into the window system: the
// application reports it (TApplication::HandleException: a message box through the dialog seam), except
// EAbort, which ends the handler silently (mouse handlers, signals and paints alike).
#pragma once

#include "platform/core/component.h"
#include "platform/core/event.h"
#include "platform/core/exception.h"
#include "platform/ui/graphics.h"

#include <memory>
#include <vector>

namespace velmo {

class TControlPeer;
class TWidgetFilter;

// What a control answers when its form offers it a key as a shortcut.
enum class TShortCutClaim {
    None,            // not one of its shortcuts
    Claimed,         // one of its shortcuts
    ClaimedForFocus, // one of its shortcuts, and the control serves the focused control: it comes first
};
class TWinControl;
class TPopupMenu;
class TCustomForm;

VELMO_ENUM(TAlign, alNone, alTop, alBottom, alLeft, alRight, alClient);
VELMO_ENUM(TAlignment, taLeftJustify, taRightJustify, taCenter);
VELMO_ENUM(TMouseButton, mbLeft, mbRight, mbMiddle);
VELMO_ENUM(TShiftStateFlag, ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble);
using TShiftState = TSet<TShiftStateFlag>;

using TNotifyEvent = TEvent<TObject*>;
using TKeyEvent = TEvent<TObject*, Word&, TShiftState>;
using TKeyPressEvent = TEvent<TObject*, char16_t&>;
using TMouseEvent = TEvent<TObject*, TMouseButton, TShiftState, int, int>;
using TMouseMoveEvent = TEvent<TObject*, TShiftState, int, int>;

// Virtual-key codes as KeyDown and KeyUp see them. Letters are 'A'..'Z' and digits '0'..'9' whatever
// the shift state.
constexpr Word VK_BACK = 8;
constexpr Word VK_TAB = 9;
constexpr Word VK_RETURN = 13;
constexpr Word VK_SHIFT = 16;
constexpr Word VK_CONTROL = 17;
constexpr Word VK_MENU = 18; // Alt
constexpr Word VK_PAUSE = 19;
constexpr Word VK_CAPITAL = 20;
constexpr Word VK_ESCAPE = 27;
constexpr Word VK_SPACE = 32;
constexpr Word VK_PRIOR = 33;
constexpr Word VK_NEXT = 34;
constexpr Word VK_END = 35;
constexpr Word VK_HOME = 36;
constexpr Word VK_LEFT = 37;
constexpr Word VK_UP = 38;
constexpr Word VK_RIGHT = 39;
constexpr Word VK_DOWN = 40;
constexpr Word VK_INSERT = 45;
constexpr Word VK_DELETE = 46;
constexpr Word VK_APPS = 93;
constexpr Word VK_NUMPAD0 = 96; // VK_NUMPAD0 + n for keypad digit n
constexpr Word VK_MULTIPLY = 106;
constexpr Word VK_ADD = 107;
constexpr Word VK_SUBTRACT = 109;
constexpr Word VK_DECIMAL = 110;
constexpr Word VK_DIVIDE = 111;
constexpr Word VK_F1 = 112; // VK_F1 + n - 1 for Fn, up to F12 (123)
constexpr Word VK_F12 = 123;

// A call the control's state does not allow (focusing a hidden control ...).
class EInvalidOperation : public Exception {
    using Exception::Exception;
};

class TControl : public TComponent {
    VELMO_CLASS(TControl, TComponent)

public:
    // A control over a plain widget.
    explicit TControl(TComponent* owner);
    ~TControl() override;

    int Left() const { return left_; }
    int Top() const { return top_; }
    int Width() const { return width_; }
    int Height() const { return height_; }
    void SetLeft(int value) { SetBounds(value, top_, width_, height_); }
    void SetTop(int value) { SetBounds(left_, value, width_, height_); }
    void SetWidth(int value) { SetBounds(left_, top_, value, height_); }
    void SetHeight(int value) { SetBounds(left_, top_, width_, value); }
    // Moves and sizes the control in its parent's client coordinates (negative sizes count as 0).
    virtual void SetBounds(int left, int top, int width, int height);
    TRect BoundsRect() const { return Bounds(left_, top_, width_, height_); }
    void SetBoundsRect(const TRect& r) { SetBounds(r.Left, r.Top, r.Width(), r.Height()); }
    // The drawable area; equal to the control's size (frames of windows belong to the window system).
    virtual int ClientWidth() const { return width_; }
    virtual int ClientHeight() const { return height_; }
    void SetClientWidth(int value);
    void SetClientHeight(int value);
    TRect ClientRect() const { return Rect(0, 0, ClientWidth(), ClientHeight()); }
    TPoint ClientToScreen(TPoint p) const;
    TPoint ScreenToClient(TPoint p) const;

    // The windowed control the control is shown in, or nullptr. Re-parenting keeps Visible.
    TWinControl* Parent() const { return parent_; }
    virtual void SetParent(TWinControl* parent);

    bool Visible() const { return visible_; }
    virtual void SetVisible(bool value);
    void Show() { SetVisible(true); }
    void Hide() { SetVisible(false); }
    // Visible, and so are the parents up to a visible form.
    bool Showing() const;
    bool Enabled() const { return enabled_; }
    virtual void SetEnabled(bool value);

    TColor Color() const { return color_; }
    void SetColor(TColor value);
    bool ParentColor() const { return parentColor_; }
    void SetParentColor(bool value);
    // Owned by the control. Changing it sets ParentFont to false.
    TFont* Font() const { return font_.get(); }
    bool ParentFont() const { return parentFont_; }
    void SetParentFont(bool value);

    const String& Hint() const { return hint_; }
    void SetHint(const String& value);
    bool ShowHint() const { return showHint_; }
    void SetShowHint(bool value);

    TAlign Align() const { return align_; }
    void SetAlign(TAlign value);

    // The control's text: its caption (labels, panels, buttons, forms) or its contents (edits).
    virtual String Text() const { return text_; }
    virtual void SetText(const String& value);
    String Caption() const { return Text(); }
    void SetCaption(const String& value) { SetText(value); }

    // Not owned: the menu is watched and the property reads nullptr once the menu is freed.
    TPopupMenu* PopupMenu() const;
    void SetPopupMenu(TPopupMenu* menu);

    // Asks for a repaint when the window system next draws (Invalidate), or at once (Repaint; while a
    // control paints, right after that paint instead: see the header comment).
    void Invalidate();
    void Repaint();
    void Refresh() { Repaint(); }
    // Puts the control above (or below) its siblings.
    virtual void BringToFront();
    void SendToBack();

    // Raises OnClick; button-like controls call it when they are clicked, others on a left-button
    // release over the control after a press on it.
    virtual void Click();

    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TNotifyEvent OnResize;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;
    TMouseMoveEvent OnMouseMove;

    TComponent* GetParentComponent() const override;
    bool HasParent() const override { return true; }
    void SetParentComponent(TComponent* parent) override;
    void Notification(TComponent* component, TOperation operation) override;
    void Loaded() override;

    // The peer holding the widget; for the layer's own sources and tests (peer_qt.h).
    TControlPeer& Peer() const { return *peer_; }

protected:
    // A control over the widget of `peer` (made with MakePeer<QtWidgetClass>() in a source file).
    TControl(TComponent* owner, std::unique_ptr<TControlPeer> peer);

    // Runs before the control handles what the user does to it: a key, an input-method commit, a mouse
    // button pressed on it, a drag entering it (ahead of the dialog keys, KeyDown, KeyPress, MouseDown
    // and the widget). A control whose answer to input depends on outside state brings itself up to
    // date here. The default does nothing.
    virtual void BeforeUserInput() {}
    virtual void MouseDown(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseUp(TMouseButton button, TShiftState shift, int x, int y);
    virtual void MouseMove(TShiftState shift, int x, int y);
    virtual void DblClick();
    // Runs after the control's size changed; the base raises OnResize.
    virtual void Resize();
    // Painted controls draw here on PaintCanvas(); the default draws nothing.
    virtual void Paint() {}
    // The canvas Paint draws on, or nullptr for a control whose widget paints itself.
    virtual TCanvas* PaintCanvas() const { return nullptr; }
    // True for controls whose widget reports clicks itself (buttons): a mouse release then does not
    // click them a second time.
    virtual bool ClickFromWidget() const { return false; }
    // Hooks after a property changed; overrides call the inherited one.
    virtual void TextChanged();
    virtual void FontChanged();
    virtual void ColorChanged();
    virtual void VisibleChanged();
    virtual void EnabledChanged();
    // The colour Color means on the widget when a control shows its parent's colour.
    void ApplyParentFontAndColor();

    // Asks the parent to align its children again (when this control is aligned).
    void RequestParentAlign();

private:
    friend class TWinControl;
    friend class TWidgetFilter;
    friend class TControlPeer;
    friend class TCustomForm;

    void Init();
    void SizeChanged();
    // The window system resized or moved the widget (a form the user resized).
    void WidgetGeometryChanged(int left, int top, int width, int height);
    void ApplyWidgetVisible();
    void FontOnChange();
    // The widget takes the control's font; its palette the font's colour and Color.
    void ApplyFont();
    void ApplyPalette();

    std::unique_ptr<TControlPeer> peer_;
    TWinControl* parent_ = nullptr;
    int left_ = 0;
    int top_ = 0;
    int width_ = 0;
    int height_ = 0;
    bool visible_ = true;
    bool enabled_ = true;
    TColor color_ = clBtnFace;
    bool parentColor_ = false;
    std::unique_ptr<TFont> font_;
    bool parentFont_ = true;
    bool applyingParentFont_ = false;
    String hint_;
    bool showHint_ = false;
    TAlign align_ = alNone;
    String text_;
    TComponentPtr<TPopupMenu> popupMenu_;
    bool mousePressed_ = false;
};

class TWinControl : public TControl {
    VELMO_CLASS(TWinControl, TControl)

public:
    explicit TWinControl(TComponent* owner);
    ~TWinControl() override;

    // Child controls in insertion order (the latest added or brought to front is last, drawn on top).
    int ControlCount() const { return static_cast<int>(controls_.size()); }
    TControl* Controls(int index) const;
    bool ContainsControl(const TControl* control) const;

    bool TabStop() const { return tabStop_; }
    void SetTabStop(bool value);
    // This control's position in its parent's tab order (0-based), or -1 without a parent.
    int TabOrder() const;
    void SetTabOrder(int value);
    // Appends this control's windowed children in tab order, each followed by its own list.
    void GetTabOrderList(std::vector<TWinControl*>& list) const;
    // The next (or previous) control after `current` in this control's tab order list that can take
    // the focus (and has TabStop, when `checkTabStop`); wraps around; nullptr when there is none.
    // `current` nullptr starts at the beginning (or end).
    TWinControl* FindNextControl(TWinControl* current, bool goForward, bool checkTabStop) const;
    // Focuses FindNextControl(current, ...), if there is one.
    void SelectNext(TWinControl* current, bool goForward, bool checkTabStop);

    // Visible and enabled, and so are the parents.
    virtual bool CanFocus() const;
    // The control takes the keyboard focus at all: by the Tab key (TabStop) or by a click (edits,
    // buttons, lists ...). A container such as a panel does not, though SetFocus would give it the focus.
    bool TakesFocus() const { return tabStop_ || FocusOnClick(); }
    bool Focused() const;
    // Gives the control the focus; raises EInvalidOperation when it cannot take it.
    virtual void SetFocus();

    // Moves the non-aligned children by (dx, dy): scrolls the contents. Aligned children stay where
    // alignment put them.
    void ScrollBy(int dx, int dy);
    // Moves the pixels the control shows inside `rect` (client coordinates) by (dx, dy) instead of
    // painting them again: the window first draws whatever is pending, so what moves is what it shows;
    // what the move uncovers inside `rect` is repainted with the next update. Children are not moved: the
    // caller makes sure each child in `rect` then shows what moved over it, or invalidates it. Inside a
    // paint, or while the control is not shown, `rect` is only invalidated; answers whether pixels moved.
    bool ScrollPixels(int dx, int dy, const TRect& rect);
    // Places the aligned children (see the header comment). Runs by itself when needed.
    void Realign();
    void DisableAlign() { ++alignDisabled_; }
    void EnableAlign();

    TNotifyEvent OnEnter;
    TNotifyEvent OnExit;
    TKeyEvent OnKeyDown;
    TKeyEvent OnKeyUp;
    TKeyPressEvent OnKeyPress;

protected:
    TWinControl(TComponent* owner, std::unique_ptr<TControlPeer> peer);

    // See the header comment: the key pipeline. Bases raise OnKeyDown / OnKeyUp / OnKeyPress.
    virtual void KeyDown(Word& key, TShiftState shift);
    virtual void KeyUp(Word& key, TShiftState shift);
    virtual void KeyPress(char16_t& key);
    // True when the control handles the dialog key itself (VK_TAB, VK_RETURN, VK_ESCAPE).
    virtual bool WantsKey(Word key) const;
    // Shortcuts (see the header comment). `focused` is the control the key was pressed in (the form
    // itself when nothing in it has the focus). The defaults claim nothing.
    virtual TShortCutClaim ClaimShortCut(Word key, TShiftState shift, const TWinControl* focused) const;
    // Runs the action of a shortcut this control claimed and was chosen for; answers false when it cannot
    // run now, and the key then goes on as if there were no shortcut.
    virtual bool ShortCut(Word key, TShiftState shift);
    virtual void DoEnter();
    virtual void DoExit();
    // The area aligned children fill; the default is the client rectangle.
    virtual void AdjustClientRect(TRect& rect) const;
    // Whether a click gives the control the focus even when TabStop is false (edits, buttons).
    virtual bool FocusOnClick() const { return false; }
    // Runs after a child control was added, removed, moved, sized, shown or hidden; `child` is nullptr
    // after several changed at once (ScrollBy, Realign). The default does nothing: a child that is not
    // aligned moves without its parent or siblings doing any work.
    virtual void ChildChanged(TControl* child);
    void UpdateFocusPolicy();
    void FontChanged() override;
    void ColorChanged() override;

private:
    friend class TControl;
    friend class TWidgetFilter;
    friend class TCustomForm;

    void InsertControl(TControl* control);
    void RemoveControl(TControl* control);
    void SortTabOrderAfterLoading();

    std::vector<TControl*> controls_;
    std::vector<TWinControl*> tabList_;
    bool tabStop_ = false;
    int pendingTabOrder_ = -1;
    bool tabOrderPending_ = false;
    bool aligning_ = false;
    int alignDisabled_ = 0;
    // ScrollBy and Realign report their children's changes once, at the end.
    bool holdChildChanges_ = false;
};

// A control without a focus of its own, drawn by Paint on its Canvas (labels, bevels, speed buttons).
class TGraphicControl : public TControl {
    VELMO_CLASS(TGraphicControl, TControl)

public:
    explicit TGraphicControl(TComponent* owner);
    ~TGraphicControl() override;
    // Owned by the control; bound to the widget while Paint runs, measures text at any time.
    TCanvas* Canvas() const { return canvas_.get(); }

protected:
    TCanvas* PaintCanvas() const override { return canvas_.get(); }

private:
    std::unique_ptr<TCanvas> canvas_;
};

// A windowed control drawn by Paint on its Canvas (panels, the record grid's cells).
class TCustomControl : public TWinControl {
    VELMO_CLASS(TCustomControl, TWinControl)

public:
    explicit TCustomControl(TComponent* owner);
    ~TCustomControl() override;
    TCanvas* Canvas() const { return canvas_.get(); }

protected:
    TCustomControl(TComponent* owner, std::unique_ptr<TControlPeer> peer);
    TCanvas* PaintCanvas() const override { return canvas_.get(); }

private:
    std::unique_ptr<TCanvas> canvas_;
};

// The form `control` is on (itself if it is one), or nullptr.
TCustomForm* GetParentForm(const TControl* control);

} // namespace velmo
