// The dialog seam: every modal question and file dialog of the suite goes through here.
//
// MessageDlg, MessageBox, ShowMessage and the Execute of TOpenDialog and TSaveDialog build a
// TDialogRequest and hand it to the installed dialog handler, whose TDialogAnswer they return. With no
// handler installed the real dialogs show (a Qt message box or file dialog, modal, running its own
// loop). Tests install a handler (TDialogHandlerScope) that answers at once, without an event loop, and
// records what was asked.
//
// File filters are given in the classic form, pairs of a description and patterns separated by "|",
// several patterns of one entry separated by ";":  "Data File(*.XDB)|*.XDB|All files(*.*)|*.*".
#pragma once

#include "platform/core/classinfo.h"
#include "platform/core/component.h"

#include <functional>
#include <vector>

namespace velmo {

VELMO_ENUM(TMsgDlgType, mtWarning, mtError, mtInformation, mtConfirmation, mtCustom);
VELMO_ENUM(TMsgDlgBtn, mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll,
           mbHelp);
using TMsgDlgButtons = TSet<TMsgDlgBtn>;

// The answers of modal dialogs and forms (ModalResult).
using TModalResult = int;
constexpr TModalResult mrNone = 0;
constexpr TModalResult mrOk = 1;
constexpr TModalResult mrCancel = 2;
constexpr TModalResult mrAbort = 3;
constexpr TModalResult mrRetry = 4;
constexpr TModalResult mrIgnore = 5;
constexpr TModalResult mrYes = 6;
constexpr TModalResult mrNo = 7;
constexpr TModalResult mrAll = 8;
constexpr TModalResult mrNoToAll = 9;
constexpr TModalResult mrYesToAll = 10;

// MessageBox flags: one button set, one icon, optionally which button is the default. The answer is
// the mrXxx value of the button chosen (IDOK == mrOk ...).
constexpr unsigned MB_OK = 0x0;
constexpr unsigned MB_OKCANCEL = 0x1;
constexpr unsigned MB_ABORTRETRYIGNORE = 0x2;
constexpr unsigned MB_YESNOCANCEL = 0x3;
constexpr unsigned MB_YESNO = 0x4;
constexpr unsigned MB_RETRYCANCEL = 0x5;
constexpr unsigned MB_ICONERROR = 0x10;
constexpr unsigned MB_ICONQUESTION = 0x20;
constexpr unsigned MB_ICONWARNING = 0x30;
constexpr unsigned MB_ICONINFORMATION = 0x40;
constexpr unsigned MB_DEFBUTTON1 = 0x000;
constexpr unsigned MB_DEFBUTTON2 = 0x100;
constexpr unsigned MB_DEFBUTTON3 = 0x200;
constexpr int IDOK = mrOk;
constexpr int IDCANCEL = mrCancel;
constexpr int IDABORT = mrAbort;
constexpr int IDRETRY = mrRetry;
constexpr int IDIGNORE = mrIgnore;
constexpr int IDYES = mrYes;
constexpr int IDNO = mrNo;

VELMO_ENUM(TDialogKind, dkMessage, dkOpenFile, dkSaveFile);

// Options of the file dialogs. The real dialogs heed two: a save dialog asks before replacing an existing
// file only with ofOverwritePrompt, and an open dialog takes only an existing file with ofFileMustExist
// (otherwise any name typed). The others are kept and passed on to the handler.
VELMO_ENUM(TOpenOption, ofReadOnly, ofOverwritePrompt, ofHideReadOnly, ofNoChangeDir, ofShowHelp,
           ofNoValidate, ofAllowMultiSelect, ofExtensionDifferent, ofPathMustExist, ofFileMustExist,
           ofCreatePrompt, ofShareAware, ofNoReadOnlyReturn, ofNoTestFileCreate, ofNoNetworkButton,
           ofNoLongNames, ofOldStyleDialog, ofNoDereferenceLinks, ofEnableIncludeNotify, ofEnableSizing);
using TOpenOptions = TSet<TOpenOption>;

// What the suite asks. Texts are UTF-16 whatever the caller passed (ANSI text is converted).
struct TDialogRequest {
    TDialogKind Kind = dkMessage;
    WideString Text;    // the message (dkMessage)
    WideString Caption; // the window title (a file dialog's Title)
    TMsgDlgType Type = mtInformation;
    TMsgDlgButtons Buttons;          // dkMessage: the buttons offered, in TMsgDlgBtn order
    TMsgDlgBtn DefaultButton = mbOK; // dkMessage
    String Filter;                   // file dialogs: the classic filter text
    int FilterIndex = 1;             // 1-based entry of Filter shown first
    String InitialDir;               // file dialogs
    String FileName;                 // file dialogs: the name proposed
    String DefaultExt;               // file dialogs: extension added to a name without one
    TOpenOptions Options{ofHideReadOnly, ofEnableSizing}; // file dialogs
};

struct TDialogAnswer {
    // dkMessage: the button chosen (mrYes ...); file dialogs: mrOk or mrCancel.
    TModalResult Result = mrCancel;
    // File dialogs: the file chosen.
    String FileName;
    int FilterIndex = 1;
};

// Answers requests instead of the real dialogs. Runs on the caller's stack, inside whatever event the
// caller is handling.
using TDialogHandler = std::function<TDialogAnswer(const TDialogRequest&)>;

// Installs `handler` (an empty one restores the real dialogs) and answers the previous handler.
TDialogHandler SetDialogHandler(TDialogHandler handler);

// Asks through the installed handler, or shows the real dialog.
TDialogAnswer ExecuteDialog(const TDialogRequest& request);

// Installs a handler for the scope's lifetime, then restores the previous one.
class TDialogHandlerScope {
public:
    explicit TDialogHandlerScope(TDialogHandler handler) : previous_(SetDialogHandler(std::move(handler))) {}
    ~TDialogHandlerScope() { SetDialogHandler(std::move(previous_)); }
    TDialogHandlerScope(const TDialogHandlerScope&) = delete;
    TDialogHandlerScope& operator=(const TDialogHandlerScope&) = delete;

private:
    TDialogHandler previous_;
};

// A message with a typed icon and a set of buttons; answers the mrXxx of the button chosen. The caption
// is the type's name ("Confirm", "Information", "Warning", "Error") unless given.
TModalResult MessageDlg(const String& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext = 0);
TModalResult MessageDlg(const WideString& message, TMsgDlgType type, TMsgDlgButtons buttons,
                        int helpContext = 0);
TModalResult MessageDlgCaption(const WideString& caption, const WideString& message, TMsgDlgType type,
                               TMsgDlgButtons buttons);
// A message box with MB_ flags; answers IDOK, IDYES ...
int MessageBox(const String& text, const String& caption, unsigned flags);
int MessageBox(const WideString& text, const WideString& caption, unsigned flags);
// An information message with an OK button.
void ShowMessage(const String& message);
void ShowMessage(const WideString& message);

// --- File dialogs --------------------------------------------------------------------------------------

// One entry of a classic filter: its description and its patterns ("*.XDB").
struct TFileFilter {
    String Description;
    std::vector<String> Patterns;
    friend bool operator==(const TFileFilter&, const TFileFilter&) = default;
};

// The entries of a classic filter text; a last description without patterns is dropped.
std::vector<TFileFilter> ParseFileFilter(const String& filter);


// A component that asks for a file to open. Execute answers true when the user chose one; FileName then
// holds it (with DefaultExt added when the name has no extension).
class TOpenDialog : public TComponent {
    VELMO_CLASS(TOpenDialog, TComponent)

public:
    explicit TOpenDialog(TComponent* owner) : TComponent(owner) {}

    const String& FileName() const { return fileName_; }
    void SetFileName(const String& value) { fileName_ = value; }
    const String& Filter() const { return filter_; }
    void SetFilter(const String& value) { filter_ = value; }
    Integer FilterIndex() const { return filterIndex_; }
    void SetFilterIndex(Integer value) { filterIndex_ = value; }
    const String& InitialDir() const { return initialDir_; }
    void SetInitialDir(const String& value) { initialDir_ = value; }
    const String& DefaultExt() const { return defaultExt_; }
    void SetDefaultExt(const String& value) { defaultExt_ = value; }
    const String& Title() const { return title_; }
    void SetTitle(const String& value) { title_ = value; }
    TOpenOptions Options() const { return options_; }
    void SetOptions(TOpenOptions value) { options_ = value; }

    virtual bool Execute();

protected:
    virtual TDialogKind Kind() const { return dkOpenFile; }

private:
    String fileName_;
    String filter_;
    Integer filterIndex_ = 1;
    String initialDir_;
    String defaultExt_;
    String title_;
    TOpenOptions options_{ofHideReadOnly, ofEnableSizing};
};

class TSaveDialog : public TOpenDialog {
    VELMO_CLASS(TSaveDialog, TOpenDialog)

public:
    using TOpenDialog::TOpenDialog;

protected:
    TDialogKind Kind() const override { return dkSaveFile; }
};

} // namespace velmo
