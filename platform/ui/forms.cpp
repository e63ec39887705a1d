/*
 * Maps forms onto Qt top-level windows and runs the application around them. A form's border,
 * size, title and visibility are kept in its own fields and pushed to the peer widget, and showing
 * a form also places it and gives it a focused control. Events travel the other way through the
 * peer host, which the application's constructor installs and which turns focus, activation, close
 * and key reports into calls on the form concerned. Handlers may free the form they run for, so
 * several paths hold an alive token or a watching pointer across the call. A modal form runs a
 * nested event loop that ends when a result is set, the form is destroyed or the application
 * terminates.
 */
#include "platform/ui/forms.h"

#include "platform/core/ansi.h"
#include "platform/ui/buttons.h"
#include "platform/ui/combo.h"
#include "platform/ui/comctrls.h"
#include "platform/ui/extctrls.h"
#include "platform/ui/groups.h"
#include "platform/ui/listbox.h"
#include "platform/ui/mask.h"
#include "platform/ui/memo.h"
#include "platform/ui/menus.h"
#include "platform/ui/peer_qt.h"
#include "platform/ui/scrollbar.h"
#include "platform/ui/scrolling.h"
#include "platform/ui/stdctrls.h"
#include "platform/ui/widectrls.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTimer>

namespace velmo {

// The Qt state of a form: the nested loop of ShowModal while it runs.
class TFormPeerState {
public:
    // The loop is a local variable of ShowModal; the QPointer turns null when that loop is
    // destroyed, so a later quit is skipped instead of reaching a dead object.
    QPointer<QEventLoop> modalLoop;
};

// --- TCustomForm ---------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TCustomForm, TWinControl) {
    // The defaults given here repeat the starting values of the fields in the header, and that of
    // Visible repeats the constructor's, so each pair has to change together.
    c.Property("BorderIcons", &TCustomForm::BorderIcons, &TCustomForm::SetBorderIcons)
        .Default(TBorderIcons{biSystemMenu, biMinimize, biMaximize});
    c.Property("BorderStyle", &TCustomForm::BorderStyle, &TCustomForm::SetBorderStyle).Default(bsSizeable);
    c.Property("Caption", &TCustomForm::Caption, &TCustomForm::SetCaption).Default("");
    c.Property("ClientHeight", &TCustomForm::ClientHeight, &TCustomForm::SetClientHeight);
    c.Property("ClientWidth", &TCustomForm::ClientWidth, &TCustomForm::SetClientWidth);
    c.Property("KeyPreview", &TCustomForm::KeyPreview, &TCustomForm::SetKeyPreview).Default(false);
    c.Property("PixelsPerInch", &TCustomForm::DescriptionPixelsPerInch,
               &TCustomForm::SetDescriptionPixelsPerInch)
        .Default(PixelsPerInch);
    c.Property("Position", &TCustomForm::Position, &TCustomForm::SetPosition).Default(poDesigned);
    c.Property("TextHeight", &TCustomForm::TextHeight, &TCustomForm::SetTextHeight).Default(0);
    c.Property("Visible", &TCustomForm::Visible, &TCustomForm::SetVisible).Default(false);
    c.Property("WindowState", &TCustomForm::WindowState, &TCustomForm::SetWindowState).Default(wsNormal);
    c.Event("OnActivate", &TCustomForm::OnActivate);
    c.Event("OnClose", &TCustomForm::OnClose);
    c.Event("OnCloseQuery", &TCustomForm::OnCloseQuery);
    c.Event("OnCreate", &TCustomForm::OnCreate);
    c.Event("OnDeactivate", &TCustomForm::OnDeactivate);
    c.Event("OnHide", &TCustomForm::OnHide);
    c.Event("OnShow", &TCustomForm::OnShow);
}

VELMO_DEFINE_CLASS(TForm, TCustomForm) {}

TCustomForm::TCustomForm(TComponent* owner) : TWinControl(owner), state_(std::make_unique<TFormPeerState>()) {
    RegisterStandardClasses();
    // Written straight to the field, so that construction does not go through VisibleChanged and
    // raise OnHide.
    visible_ = false;
    ApplyWindowFlags();
    SetBounds(0, 0, 320, 240);
}

TCustomForm::~TCustomForm() {
    BeginDestroy();
    // Freeing a modal form ends its loop here. ShowModal, still on the stack, then finds its token
    // expired and answers mrCancel without touching the form again.
    if (state_->modalLoop) state_->modalLoop->quit();
}

// Rebuilds the whole set of flags from the border style and icons each time, so either setter can
// call it in any order. With the default icons, bsSizeable gets system menu, close, minimize and
// maximize buttons, while bsDialog gets only the system menu and close button.
void TCustomForm::ApplyWindowFlags() {
    QWidget* widget = Peer().Widget();
    Qt::WindowFlags flags = Qt::Window;
    switch (borderStyle_) {
    case bsNone:
        flags |= Qt::FramelessWindowHint;
        break;
    case bsDialog:
        // Assigned rather than added: Qt::Dialog, like Qt::Tool below, already contains the
        // Qt::Window bit.
        flags = Qt::Dialog;
        break;
    case bsToolWindow:
    case bsSizeToolWin:
        flags = Qt::Tool;
        break;
    default:
        break;
    }
    if (borderStyle_ != bsNone) {
        // CustomizeWindowHint switches off Qt's default decorations, so only the buttons whose
        // hints are added below are asked for.
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (borderIcons_.Contains(biSystemMenu))
            flags |= Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint;
        // This decides only about the minimize and maximize buttons. It includes bsSingle, whose
        // size ApplySizeConstraint nevertheless fixes, and leaves out bsSizeToolWin, which the
        // user can resize.
        const bool sizeable = borderStyle_ == bsSizeable || borderStyle_ == bsSingle;
        if (sizeable && borderIcons_.Contains(biMinimize)) flags |= Qt::WindowMinimizeButtonHint;
        if (sizeable && borderIcons_.Contains(biMaximize)) flags |= Qt::WindowMaximizeButtonHint;
        if (borderIcons_.Contains(biHelp)) flags |= Qt::WindowContextHelpButtonHint;
    }
    // Must be read before setWindowFlags, because Qt hides a widget whose flags change; a window
    // that was showing has to be shown again afterwards.
    const bool wasVisible = widget->isVisible();
    widget->setWindowFlags(flags);
    ApplySizeConstraint();
    if (wasVisible) widget->show();
}

void TCustomForm::ApplySizeConstraint() {
    QWidget* widget = Peer().Widget();
    if (borderStyle_ == bsSizeable || borderStyle_ == bsSizeToolWin) {
        // Both limits are reset because an earlier fixed style may have left the minimum and
        // maximum at one size.
        widget->setMinimumSize(0, 0);
        widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else {
        widget->setFixedSize(Width(), Height());
    }
}

void TCustomForm::SetBounds(int left, int top, int width, int height) {
    // A fixed size would hold the window at the old one.
    QWidget* widget = Peer().Widget();
    // For example, a bsDialog form of 320 by 240 has both limits at that size. Moving it to 500 by
    // 300 lifts them, lets the base class store and apply the new bounds, and then fixes the
    // window at 500 by 300.
    widget->setMinimumSize(0, 0);
    widget->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    TWinControl::SetBounds(left, top, width, height);
    ApplySizeConstraint();
}

void TCustomForm::SetBorderStyle(TFormBorderStyle value) {
    borderStyle_ = value;
    ApplyWindowFlags();
}

void TCustomForm::SetBorderIcons(TBorderIcons value) {
    borderIcons_ = value;
    ApplyWindowFlags();
}

void TCustomForm::SetWindowState(TWindowState value) {
    windowState_ = value;
    // A hidden form only remembers the state; VisibleChanged applies it when the form is shown, so
    // setting it here does not make the window appear.
    if (!Visible()) return;
    QWidget* widget = Peer().Widget();
    if (value == wsMinimized)
        widget->showMinimized();
    else if (value == wsMaximized)
        widget->showMaximized();
    else
        widget->showNormal();
}

void TCustomForm::TextChanged() {
    TWinControl::TextChanged();
    Peer().Widget()->setWindowTitle(ToQString(Caption()));
}

void TCustomForm::SetVisible(bool value) {
    TWinControl::SetVisible(value);
}

void TCustomForm::VisibleChanged() {
    TWinControl::VisibleChanged();
    QWidget* widget = Peer().Widget();
    if (!Visible()) {
        widget->hide();
        OnHide(this);
        return;
    }
    // Placed before the widget is shown, so the window does not appear in one spot and jump to
    // another.
    if (!placed_) PlaceOnScreen();
    if (windowState_ == wsMaximized)
        widget->showMaximized();
    else if (windowState_ == wsMinimized)
        widget->showMinimized();
    else
        widget->show();
    // The form starts with its active control, or the first one in tab order, focused.
    TWinControl* target = activeControl_.get();
    // A remembered control that cannot take the focus now, say because it has been disabled since,
    // gives way to the first one in tab order.
    if (!target || !target->CanFocus()) target = FindNextControl(nullptr, true, true);
    // Cleared so that ActiveControlFocused sees a change. If the target were still recorded as
    // active, it would return early and the control's DoEnter would not run when the form is shown
    // again.
    activeControl_ = nullptr;
    if (target) target->SetFocus();
    // Comes last, so an OnShow handler finds the window placed, shown and focused, and may move
    // the focus elsewhere.
    DoShow();
}

void TCustomForm::DoShow() {
    OnShow(this);
}

void TCustomForm::PlaceOnScreen() {
    // Set whatever the position is, so placement happens only at the first showing; a Position
    // assigned later does not move the form.
    placed_ = true;
    if (position_ != poScreenCenter && position_ != poDesktopCenter && position_ != poMainFormCenter &&
        position_ != poOwnerFormCenter)
        return;
    TRect area = Bounds(0, 0, 0, 0);
    TCustomForm* main = Application->MainForm();
    // Both form-centred positions use the main form. When there is none, or this form is the main
    // form, the primary screen's available area is used instead.
    if ((position_ == poMainFormCenter || position_ == poOwnerFormCenter) && main && main != this) {
        area = main->BoundsRect();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        // The virtual geometry spans the whole desktop across its screens, while the available
        // geometry leaves out areas such as a taskbar.
        const QRect g =
            position_ == poDesktopCenter ? screen->virtualGeometry() : screen->availableGeometry();
        area = Bounds(g.x(), g.y(), g.width(), g.height());
    }
    // A form of 320 by 240 in an area of 1920 by 1040 at the origin lands at left (1920 - 320) / 2
    // = 800 and top (1040 - 240) / 2 = 400.
    SetBounds(area.Left + (area.Width() - Width()) / 2, area.Top + (area.Height() - Height()) / 2, Width(),
              Height());
}

void TCustomForm::Show() {
    SetVisible(true);
    BringToFront();
}

void TCustomForm::BringToFront() {
    QWidget* widget = Peer().Widget();
    widget->raise();
    if (widget->isVisible()) widget->activateWindow();
}

bool TCustomForm::Active() const {
    return Peer().Widget()->isActiveWindow();
}

TModalResult TCustomForm::ShowModal() {
    // A form that is already modal is refused too, since a second call would overwrite the result
    // and loop of the first.
    if (modal_ || Visible()) throw EInvalidOperation("Cannot make a visible window modal");
    std::weak_ptr<const void> alive = AliveToken();
    QWidget* widget = Peer().Widget();
    modal_ = true;
    // Reset before Show, so that a result left from an earlier run is dropped but one set by an
    // OnShow handler counts. In that case the nested loop is not started at all.
    modalResult_ = mrNone;
    // Has to precede Show: Qt applies a changed modality only when the window is next shown.
    widget->setWindowModality(Qt::ApplicationModal);
    Show();
    if (modalResult_ == mrNone && !alive.expired()) {
        QEventLoop loop;
        state_->modalLoop = &loop;
        loop.exec(QEventLoop::DialogExec);
    }
    // The form may have been freed while its loop ran.
    if (alive.expired()) return mrCancel;
    state_->modalLoop = nullptr;
    // The loop can also end without a result, as when Terminate exits the running event loops;
    // that counts as a cancel.
    const TModalResult result = modalResult_ == mrNone ? mrCancel : modalResult_;
    modal_ = false;
    SetVisible(false);
    widget->setWindowModality(Qt::NonModal);
    return result;
}

void TCustomForm::SetModalResult(TModalResult value) {
    modalResult_ = value;
    // Setting mrNone leaves the loop running. Before the loop exists there is nothing to quit, and
    // ShowModal checks the stored value itself.
    if (modal_ && value != mrNone && state_->modalLoop) state_->modalLoop->quit();
}

bool TCustomForm::CloseQuery() {
    // Closing is allowed unless an OnCloseQuery handler changes the flag.
    bool canClose = true;
    OnCloseQuery(this, canClose);
    return canClose;
}

void TCustomForm::DoClose(TCloseAction& action) {
    OnClose(this, action);
}

void TCustomForm::Close() {
    if (!CloseQuery()) return;
    TCloseAction action = caHide;
    // An OnClose handler may free the form, so the token is taken before the call and checked
    // before any member is used again.
    std::weak_ptr<const void> alive = AliveToken();
    DoClose(action);
    if (alive.expired() || action == caNone) return;
    // Tested first, so a modal form only ends its loop with mrCancel, replacing any result set
    // earlier, and leaves the hiding to ShowModal.
    if (modal_) {
        SetModalResult(mrCancel);
    } else if (Application->MainForm() == this) {
        Application->Terminate();
    } else if (action == caMinimize) {
        Peer().Widget()->showMinimized();
        return;
    } else {
        SetVisible(false);
    }
    if (action == caFree) Application->ReleaseForm(this);
}

TButton* TCustomForm::DefaultButton() const {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    for (TWinControl* c : list)
        if (auto* button = dynamic_cast<TButton*>(c); button && button->Default() && button->Showing())
            return button;
    return nullptr;
}

// Picks one control by two levels of claim. A claim for the focus wins at once, even over a plain
// claim earlier in tab order; otherwise the first plain claim is taken. If the first control
// answers Claimed and the third ClaimedForFocus, the third gets the key. Only the chosen control
// is asked to run it, and if it declines, no other is tried.
bool TCustomForm::IsShortCut(Word key, TShiftState shift, const TWinControl* focused) {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    TWinControl* chosen = nullptr;
    for (TWinControl* c : list) {
        const TShortCutClaim claim = c->ClaimShortCut(key, shift, focused);
        if (claim == TShortCutClaim::ClaimedForFocus) {
            chosen = c;
            break;
        }
        if (claim == TShortCutClaim::Claimed && !chosen) chosen = c;
    }
    return chosen && chosen->ShortCut(key, shift);
}

TButton* TCustomForm::CancelButton() const {
    std::vector<TWinControl*> list;
    GetTabOrderList(list);
    for (TWinControl* c : list)
        if (auto* button = dynamic_cast<TButton*>(c); button && button->Cancel() && button->Showing())
            return button;
    return nullptr;
}

void TCustomForm::SetActiveControl(TWinControl* control) {
    // A control that cannot take the focus yet is just remembered, and VisibleChanged tries it
    // when the form is shown. Null clears the remembered control.
    if (control && Showing() && control->CanFocus()) {
        control->SetFocus();
        return;
    }
    activeControl_ = control;
}

void TCustomForm::ActiveControlFocused(TWinControl* control) {
    TWinControl* previous = activeControl_.get();
    // Focus coming back to the same control, for instance when the window is activated again,
    // causes no exit and enter pair.
    if (previous == control) return;
    // Recorded before the handlers run, so they already see the new control as ActiveControl. The
    // exit handler may free that control, hence the token check before DoEnter.
    activeControl_ = control;
    std::weak_ptr<const void> alive = control->AliveToken();
    if (previous) previous->DoExit();
    if (!alive.expired()) control->DoEnter();
}

void TCustomForm::WindowActivation(bool active) {
    if (active)
        OnActivate(this);
    else
        OnDeactivate(this);
}

void TCustomForm::Loaded() {
    TWinControl::Loaded();
    OnCreate(this);
}

void TCustomForm::Notification(TComponent* component, TOperation operation) {
    TWinControl::Notification(component, operation);
}

// --- What the widget peer asks of forms ----------------------------------------------------------------

// The forms' side of the peer (peer_qt.h): installed with the application, as long as the process lives.
class TFormsPeerHost final : public IPeerHost {
public:
    void ReportHandlerError(TObject* sender, std::exception_ptr error) override {
        Application->HandleException(sender, error);
    }

    void FocusEntered(TWinControl& control) override {
        // The form itself taking the focus is ignored, so ActiveControl keeps naming a control
        // inside it.
        if (TCustomForm* form = GetParentForm(&control); form && form != &control) form->ActiveControlFocused(&control);
    }

    bool HasContextMenu(const TControl& control) override {
        const TPopupMenu* menu = control.PopupMenu();
        return menu && menu->AutoPopup();
    }

    void ShowContextMenu(TControl& control, int x, int y) override {
        TPopupMenu* menu = control.PopupMenu();
        // Relies on HasContextMenu having answered true, as the menu is used without a null check.
        // The popup component is set before Popup so that it is known while the menu is open.
        menu->SetPopupComponent(&control);
        menu->Popup(x, y);
    }

    bool IsFormWindow(const TControl& control) override { return dynamic_cast<const TCustomForm*>(&control) != nullptr; }
    // The cast is unchecked: this and WindowActivated may be called only for controls that
    // IsFormWindow accepts.
    void WindowCloseRequested(TControl& form) override { static_cast<TCustomForm&>(form).Close(); }
    void WindowActivated(TControl& form, bool active) override {
        static_cast<TCustomForm&>(form).WindowActivation(active);
    }

    // Answers true when the key was used up. Tab moves the focus, backwards with Shift, and is
    // left alone with Ctrl or Alt; Return and Escape count only without modifiers, and any other
    // key is declined.
    bool NavigationKey(TWinControl& control, Word key, TShiftState shift) override {
        TCustomForm* form = GetParentForm(&control);
        if (!form) return false;
        if (key == VK_TAB) {
            if (shift.Contains(ssCtrl) || shift.Contains(ssAlt)) return false;
            TWinControl* next = form->FindNextControl(&control, !shift.Contains(ssShift), true);
            if (!next) return false;
            next->SetFocus();
            return true;
        }
        if (!shift.Empty()) return false;
        TButton* button = nullptr;
        if (key == VK_RETURN) {
            // A focused button takes Return ahead of the default button, so Return on a focused
            // Cancel button clicks that one.
            button = dynamic_cast<TButton*>(&control);
            if (!button) button = form->DefaultButton();
        } else if (key == VK_ESCAPE) {
            button = form->CancelButton();
        }
        // The button searches check Showing but not Enabled. A disabled default button therefore
        // leaves the key unused, and no later candidate is looked for.
        if (!button || !button->Showing() || !button->Enabled()) return false;
        button->Click();
        return true;
    }

    bool RunShortCut(TWinControl& control, Word key, TShiftState shift) override {
        TCustomForm* form = GetParentForm(&control);
        return form && form->IsShortCut(key, shift, &control);
    }

    TWinControl* KeyPreviewOf(TWinControl& control) override {
        TCustomForm* form = GetParentForm(&control);
        // Null when the form itself has the focus, since a preview would offer it its own key.
        return form && form != &control && form->KeyPreview() ? form : nullptr;
    }
};

// --- TApplication --------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TApplication, TComponent) {}

TApplication* const Application = new TApplication(nullptr);

TApplication::TApplication(TComponent* owner) : TComponent(owner) {
    // Local to the constructor so that it exists by the time it is installed: Application is built
    // during static initialization, before main runs.
    static TFormsPeerHost host;
    SetPeerHost(&host);
}

TApplication::~TApplication() = default;

void TApplication::Initialize() {
    EnsureQtApplication();
    RegisterStandardClasses();
}

void TApplication::FormCreated(TCustomForm* form) {
    // Later forms do not replace a main form that is already held.
    if (!mainForm_) mainForm_ = form;
}

void TApplication::Run() {
    Initialize();
    if (TCustomForm* main = mainForm_.get(); main && !terminated_) main->Show();
    // Checked again because showing the form runs handlers that may call Terminate or free it. An
    // exit requested before exec starts has no effect in Qt, so exec would otherwise wait for an
    // end that had already been asked for.
    if (!terminated_ && mainForm_) QApplication::exec();
    // The forms go while the window system is still up.
    DestroyComponents();
    // No event loop runs any more to carry out deferred deletions, so they are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TApplication::ProcessMessages() {
    EnsureQtApplication();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    // Widgets whose deletion waited for the end of an event go now, unless an event is still running.
    if (!InEventDelivery()) QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void TApplication::Terminate() {
    // Remembered as well as passed to Qt, so that a call made before Run starts its loop still
    // counts.
    terminated_ = true;
    if (QCoreApplication::instance()) QCoreApplication::exit(0);
}

void TApplication::ReleaseForm(TCustomForm* form) {
    EnsureQtApplication();
    // The timer holds a watching pointer, not a raw one. If the form is freed first, for example
    // with its owner, the pointer is null and the delete does nothing; releasing a form twice is
    // harmless for the same reason.
    TComponentPtr<TCustomForm> watched(form);
    QTimer::singleShot(0, qApp, [watched] { delete watched.get(); });
}

namespace {

WideString ExceptionText(const std::exception& error) {
    const std::string text = error.what();
    try {
        return AnsiToWide(text);
    } catch (const std::exception&) {
        // Not text of the code page: shown byte by byte rather than not at all.
        return WideString(text.begin(), text.end());
    }
}

} // namespace

// Rethrows the stored exception to sort it by type. The EAbort clause must stay ahead of the
// std::exception one, because clauses are tried in order.
void TApplication::HandleException(TObject* sender, std::exception_ptr error) {
    if (!error) return;
    try {
        std::rethrow_exception(error);
    } catch (const EAbort&) {
        // Silent by design: whoever raised it has said all there is to say.
    } catch (const std::exception& e) {
        if (OnException)
            OnException(sender, e);
        else
            ShowException(e);
    } catch (...) {
        // OnException and ShowException both take a std::exception, so a thrown value of any other
        // type is replaced by one with a fixed text.
        const std::runtime_error unknown("An unknown error occurred");
        if (OnException)
            OnException(sender, unknown);
        else
            ShowException(unknown);
    }
}

void TApplication::ShowException(const std::exception& error) {
    const WideString caption = title_.empty() ? WideString(u"Error") : AnsiToWide(title_);
    MessageDlgCaption(caption, ExceptionText(error), mtError, TMsgDlgButtons{mbOK});
}

void RegisterStandardClasses() {
    // The static's initializer runs once, at the first call, however many forms are constructed
    // later.
    static const bool registered = [] {
        RegisterClasses({&TForm::StaticClass(), &TPanel::StaticClass(), &TLabel::StaticClass(),
                         &TEdit::StaticClass(), &TMaskEdit::StaticClass(), &TButton::StaticClass(),
                         &TCheckBox::StaticClass(), &TPopupMenu::StaticClass(), &TOpenDialog::StaticClass(),
                         &TSaveDialog::StaticClass()});
        // Lists, groups, memos, picture buttons, up-downs, scroll bars, bevels, splitters, menu items,
        // scrolling containers.
        RegisterClasses({&TComboBox::StaticClass(), &TListBox::StaticClass(), &TGroupBox::StaticClass(),
                         &TRadioGroup::StaticClass(), &TMemo::StaticClass(), &TBitBtn::StaticClass(),
                         &TSpeedButton::StaticClass(), &TUpDown::StaticClass(), &TScrollBar::StaticClass(),
                         &TBevel::StaticClass(), &TSplitter::StaticClass(), &TMenuItem::StaticClass(),
                         &TScrollingWinControl::StaticClass()});
        return true;
    }();
    (void)registered;
    // Outside the guard above, so it runs on each call and has to cope with being repeated.
    RegisterWideAndFileClasses();
}

} // namespace velmo
