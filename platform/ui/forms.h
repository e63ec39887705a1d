// Forms and the application.
//
// A TForm is a top-level window. A form class of the suite derives from TForm and, in its constructor,
// reads its description: `ReadForm(*this, description)` (platform/streaming). Components of the
// description are owned by the form; controls nested in the description get their parent from it. The
// form class registers its handler methods with c.Handler so the description can name them; OnCreate
// runs when the description has been read (from Loaded).
//
// Sizes. Width/Height and ClientWidth/ClientHeight are the same: the window's content area. The frame
// and title bar belong to the window system and are not counted.
//
// Showing. Show makes the window visible (OnShow); ShowModal shows it modal and runs a nested event loop
// until ModalResult is set (a button with a ModalResult does it), then hides the form and answers the
// result. Close asks OnCloseQuery, then runs OnClose with an action (caHide by default; caFree frees the
// form later, outside the handler; caNone keeps it open); closing the main form ends Application.Run.
// The window system's close button calls Close.
//
// TApplication: one instance, `Application`, living as long as the process. Initialize starts the window
// system (QApplication; under tests QT_QPA_PLATFORM=offscreen); CreateForm creates a form owned by the
// application, the first one becoming the main form; Run shows the main form and runs the event loop
// until the main form closes or Terminate is called, then frees the application's forms while the window
// system is still up. HandleException reports an exception that escaped an event handler: OnException
// if assigned, else a message box (through the dialog seam) with the exception's text. An EAbort
// (exception.h) is reported by neither: it is the silent exception.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"

#include <exception>
#include <memory>
#include <utility>

namespace velmo {

class TButton;
class TFormPeerState;

VELMO_ENUM(TFormBorderStyle, bsNone, bsSingle, bsSizeable, bsDialog, bsToolWindow, bsSizeToolWin);
VELMO_ENUM(TBorderIcon, biSystemMenu, biMinimize, biMaximize, biHelp);
using TBorderIcons = TSet<TBorderIcon>;
VELMO_ENUM(TPosition, poDesigned, poDefault, poDefaultPosOnly, poDefaultSizeOnly, poScreenCenter,
           poDesktopCenter, poMainFormCenter, poOwnerFormCenter);
VELMO_ENUM(TCloseAction, caNone, caHide, caFree, caMinimize);
VELMO_ENUM(TWindowState, wsNormal, wsMinimized, wsMaximized);

using TCloseEvent = TEvent<TObject*, TCloseAction&>;
using TCloseQueryEvent = TEvent<TObject*, bool&>;

class TCustomForm : public TWinControl {
    VELMO_CLASS(TCustomForm, TWinControl)

public:
    explicit TCustomForm(TComponent* owner);
    ~TCustomForm() override;

    // bsSizeable and bsSizeToolWin let the user resize the window; the other styles keep the size the
    // form is given (code may still change it).
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    void SetBorderStyle(TFormBorderStyle value);
    TBorderIcons BorderIcons() const { return borderIcons_; }
    void SetBorderIcons(TBorderIcons value);
    TPosition Position() const { return position_; }
    void SetPosition(TPosition value) { position_ = value; }
    TWindowState WindowState() const { return windowState_; }
    void SetWindowState(TWindowState value);
    bool KeyPreview() const { return keyPreview_; }
    void SetKeyPreview(bool value) { keyPreview_ = value; }
    // Stored by descriptions; sizes are in pixels whatever they say.
    Integer DescriptionPixelsPerInch() const { return pixelsPerInch_; }
    void SetDescriptionPixelsPerInch(Integer value) { pixelsPerInch_ = value; }
    Integer TextHeight() const { return textHeight_; }
    void SetTextHeight(Integer value) { textHeight_ = value; }

    // The control with the focus in this form (or the one that gets it when the form is shown).
    TWinControl* ActiveControl() const { return activeControl_.get(); }
    void SetActiveControl(TWinControl* control);
    bool Active() const;

    void SetVisible(bool value) override;
    void SetBounds(int left, int top, int width, int height) override;
    void Show();
    // Shows the form modal and answers its ModalResult once set; raises EInvalidOperation when the form
    // is already showing.
    TModalResult ShowModal();
    void Close();
    bool CloseQuery();
    // Brings the window to the front and asks the window system to activate it.
    void BringToFront() override;

    TModalResult ModalResult() const { return modalResult_; }
    void SetModalResult(TModalResult value);

    // The buttons Enter and Escape click: the first showing button in tab order whose Default (Cancel)
    // is true, or nullptr.
    TButton* DefaultButton() const;
    TButton* CancelButton() const;

    // Offers a key pressed in this form, in `focused`, to the form's controls as a shortcut (controls.h:
    // Shortcuts) and answers whether the chosen control ran it. The key pipeline calls it for every key.
    bool IsShortCut(Word key, TShiftState shift, const TWinControl* focused);

    void Loaded() override;
    void Notification(TComponent* component, TOperation operation) override;

    TNotifyEvent OnCreate;
    TNotifyEvent OnShow;
    TNotifyEvent OnHide;
    TNotifyEvent OnActivate;
    TNotifyEvent OnDeactivate;
    TCloseEvent OnClose;
    TCloseQueryEvent OnCloseQuery;

protected:
    void TextChanged() override;
    void VisibleChanged() override;
    virtual void DoShow();
    virtual void DoClose(TCloseAction& action);

private:
    friend class TWinControl;
    friend class TFormsPeerHost; // what the widget peer asks of forms (forms.cpp)
    friend class TApplication;

    void ApplyWindowFlags();
    // Fixes the window's size to the form's for a border the user cannot resize; frees it otherwise.
    void ApplySizeConstraint();
    void PlaceOnScreen();
    void ActiveControlFocused(TWinControl* control);
    void WindowActivation(bool active);

    TFormBorderStyle borderStyle_ = bsSizeable;
    TBorderIcons borderIcons_{biSystemMenu, biMinimize, biMaximize};
    TPosition position_ = poDesigned;
    TWindowState windowState_ = wsNormal;
    bool keyPreview_ = false;
    Integer pixelsPerInch_ = PixelsPerInch;
    Integer textHeight_ = 0;
    TComponentPtr<TWinControl> activeControl_;
    TModalResult modalResult_ = mrNone;
    bool modal_ = false;
    bool placed_ = false;
    std::unique_ptr<TFormPeerState> state_;
};

class TForm : public TCustomForm {
    VELMO_CLASS(TForm, TCustomForm)

public:
    explicit TForm(TComponent* owner) : TCustomForm(owner) {}
};

using TExceptionEvent = TEvent<TObject*, const std::exception&>;

class TApplication : public TComponent {
    VELMO_CLASS(TApplication, TComponent)

public:
    explicit TApplication(TComponent* owner);
    ~TApplication() override;

    // Starts the window system and registers the layer's classes for form descriptions.
    void Initialize();
    // Creates a form of class F owned by the application (constructed from the application and `args`)
    // and stores it in `*reference` (if given); the first form created becomes the main form.
    template <class F, class... Args> F* CreateForm(F** reference = nullptr, Args&&... args) {
        Initialize();
        auto* form = new F(this, std::forward<Args>(args)...);
        if (reference) *reference = form;
        FormCreated(form);
        return form;
    }
    TCustomForm* MainForm() const { return mainForm_.get(); }

    // Shows the main form and runs the event loop until it closes or Terminate is called; then frees
    // the application's forms.
    void Run();
    // Handles the events waiting now, without waiting for more.
    void ProcessMessages();
    // Ends Run (and any ShowModal loop) at the next chance.
    void Terminate();
    bool Terminated() const { return terminated_; }

    const String& Title() const { return title_; }
    void SetTitle(const String& value) { title_ = value; }

    // Reports an exception that escaped an event handler (see the header comment).
    void HandleException(TObject* sender, std::exception_ptr error);
    // Shows the exception's text in an error message box.
    void ShowException(const std::exception& error);

    // Frees `form` once the current event is over (what a caFree close does).
    void ReleaseForm(TCustomForm* form);

    TExceptionEvent OnException;

private:
    void FormCreated(TCustomForm* form);

    TComponentPtr<TCustomForm> mainForm_;
    String title_;
    bool terminated_ = false;
};

// The application object; it lives until the process ends.
extern TApplication* const Application;

// Registers the layer's component classes (controls, dialogs, menus) for form descriptions. Idempotent;
// TApplication::Initialize and TCustomForm's constructor call it.
void RegisterStandardClasses();

} // namespace velmo
