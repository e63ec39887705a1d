// Helpers for widget tests of any layer: start the window system headless, show and activate forms, send
// keys, text, input-method commits and clicks the way a user would, grab pixels, answer dialogs, and check
// that a test leaves no window behind. No Qt type appears here, so tests above the windowing layer use it
// without including Qt.
//
// The window system runs on Qt's offscreen platform unless QT_QPA_PLATFORM says otherwise. Focus and keys
// need an active window: show forms with ShowAndActivate before giving focus or typing.
#pragma once

#include "platform/ui/controls.h"
#include "platform/ui/dialogs.h"
#include "platform/ui/forms.h"

#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

namespace velmo::uitest {

// Starts the application (QT_QPA_PLATFORM=offscreen when unset). Idempotent.
void StartApplication();

// Shows `form`, activates it and waits (up to 5 s) until the window system reports it active. Answers
// whether it became active.
bool ShowAndActivate(TCustomForm& form);

// Handles waiting events, then deletes the widgets whose deletion was deferred.
void ProcessEvents();

// Polls `condition` while handling events, up to `timeoutMs`; answers its last value.
bool WaitUntil(const std::function<bool()>& condition, int timeoutMs = 5000);

// The top-level windows still there after ProcessEvents: visible ones and those of live controls, as
// "class 'title'". Empty when a test cleaned up.
std::vector<std::string> LeftoverWindows();

// Presses and releases virtual key `key` on the control's widget (or, without a control, on the widget
// with the focus), with the modifiers of `shift` (ssShift, ssCtrl, ssAlt).
void PressKey(TControl& control, Word key, TShiftState shift = {});
void PressKeyInFocus(Word key, TShiftState shift = {});
// Types `text` on the control's widget, one key event per UTF-16 unit, as a keyboard layout delivers
// characters (CJK ones included).
void TypeText(TControl& control, const WideString& text);
// Delivers `text` in one key event (what a keyboard that types several characters at once sends).
void TypeTextInOneKey(TControl& control, const WideString& text);
// Delivers an input-method commit of `text` to the control's widget.
void CommitInputMethod(TControl& control, const WideString& text);
// Presses and releases `button` at (x, y) of the control: through its window when the window is shown (Qt
// then picks the widget under the point and makes a right click's context-menu request), else on the
// control's widget directly.
void ClickMouse(TControl& control, int x, int y, TMouseButton button = mbLeft);

// The control with the focus, or nullptr.
TControl* FocusedControl();

// The control's current look, as the window system would draw it (caller owns the bitmap).
std::unique_ptr<TBitmap> Grab(TControl& control);
// What the control's window shows now over the control: the pixels last painted and flushed, not a
// fresh rendering, so stale parts show as they are (caller owns the bitmap). The window must be shown.
std::unique_ptr<TBitmap> GrabShown(TControl& control);
// Writes the control's look to a PNG file.
void SaveScreenshot(TControl& control, const std::string& fileName);

// Answers every dialog of the seam while it lives and records what was asked. Answers are taken in
// order from the queue; with an empty queue a message is answered mrCancel and a file dialog cancelled.
class TDialogRecorder {
public:
    TDialogRecorder();
    ~TDialogRecorder();
    TDialogRecorder(const TDialogRecorder&) = delete;
    TDialogRecorder& operator=(const TDialogRecorder&) = delete;

    void Answer(TModalResult result) { answers_.push_back(TDialogAnswer{result, {}, 1}); }
    void AnswerFile(const String& fileName, int filterIndex = 1) {
        answers_.push_back(TDialogAnswer{mrOk, fileName, filterIndex});
    }
    const std::vector<TDialogRequest>& Requests() const { return requests_; }

private:
    std::deque<TDialogAnswer> answers_;
    std::vector<TDialogRequest> requests_;
    std::unique_ptr<TDialogHandlerScope> scope_;
};

// A fixture that starts the application and, after each test, checks that no window is left behind.
class UiTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace velmo::uitest
