/*
 * Turns message and file questions into a TDialogRequest, gets one TDialogAnswer back and reduces
 * it to what the caller needs. Control runs through ExecuteDialog, which gives the request to the
 * handler held in InstalledHandler or, when that is empty, to one of two functions that build a
 * modal Qt dialog. The button table serves both directions, from requested buttons to Qt ones and
 * from the clicked Qt button to an mrXxx value. Filter text is split by ParseFileFilter before Qt
 * sees it, and TOpenDialog copies the answer into its own fields only after a confirmed choice.
 */
#include "platform/ui/dialogs.h"

#include "platform/core/ansi.h"
#include "platform/ui/peer_qt.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>

namespace velmo {

namespace {

// The single slot is built on first use, so SetDialogHandler works even when called while other
// statics are still being initialised. Access is not synchronised: keep dialogs and handler
// changes on one thread.
TDialogHandler& InstalledHandler() {
    static TDialogHandler handler;
    return handler;
}

struct TButtonMap {
    TMsgDlgBtn Button;
    QMessageBox::StandardButton Qt;
    TModalResult Result;
};

// Qt has no plain "All" button, so mbAll and mbYesToAll share YesToAll. Code that reads the table
// backwards must therefore also test which of the two was requested: with mbAll alone the click
// gives mrAll, with mbYesToAll alone mrYesToAll.
constexpr TButtonMap kButtons[] = {
    {mbYes, QMessageBox::Yes, mrYes},
    {mbNo, QMessageBox::No, mrNo},
    {mbOK, QMessageBox::Ok, mrOk},
    {mbCancel, QMessageBox::Cancel, mrCancel},
    {mbAbort, QMessageBox::Abort, mrAbort},
    {mbRetry, QMessageBox::Retry, mrRetry},
    {mbIgnore, QMessageBox::Ignore, mrIgnore},
    {mbAll, QMessageBox::YesToAll, mrAll},
    {mbNoToAll, QMessageBox::NoToAll, mrNoToAll},
    {mbYesToAll, QMessageBox::YesToAll, mrYesToAll},
    {mbHelp, QMessageBox::Help, mrNone},
};

TDialogAnswer ShowMessageBox(const TDialogRequest& r) {
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    switch (r.Type) {
    case mtWarning:
        icon = QMessageBox::Warning;
        break;
    case mtError:
        icon = QMessageBox::Critical;
        break;
    case mtInformation:
        icon = QMessageBox::Information;
        break;
    case mtConfirmation:
        icon = QMessageBox::Question;
        break;
    default:
        break;
    }
    QMessageBox box(icon, ToQString(r.Caption), ToQString(r.Text), QMessageBox::NoButton,
                    QApplication::activeWindow());
    // When both mbAll and mbYesToAll are requested, mbAll is passed over, so the shared Qt button
    // is added for one entry only.
    for (const TButtonMap& b : kButtons)
        if (r.Buttons.Contains(b.Button) && !(b.Button == mbAll && r.Buttons.Contains(mbYesToAll)))
            box.addButton(b.Qt);
    // This needs the buttons to be in the box already, hence a second pass. A default that was not
    // requested is ignored and the choice is left to Qt.
    for (const TButtonMap& b : kButtons)
        if (b.Button == r.DefaultButton && r.Buttons.Contains(b.Button)) box.setDefaultButton(b.Qt);
    const auto chosen = static_cast<QMessageBox::StandardButton>(box.exec());
    for (const TButtonMap& b : kButtons)
        if (b.Qt == chosen && r.Buttons.Contains(b.Button)) return TDialogAnswer{b.Result, {}, 1};
    // A result that matches no requested button counts as a cancel, even if the box had no Cancel
    // button.
    return TDialogAnswer{mrCancel, {}, 1};
}

// Linux file names are case-sensitive: a pattern matches its upper- and lower-case spellings.
QStringList QtNameFilters(const String& filter) {
    QStringList list;
    // One Qt filter comes out for each parsed entry, in the same order, so positions in this list
    // can be converted to and from the 1-based FilterIndex.
    for (const TFileFilter& f : ParseFileFilter(filter)) {
        QStringList patterns;
        for (const String& p : f.Patterns) {
            const QString q = ToQString(p);
            // "*.XDB" yields "*.XDB *.xdb", because its upper-case form is already in the list;
            // "*.Xdb" yields three patterns and "*.*" just one.
            for (const QString& variant : {q, q.toLower(), q.toUpper()})
                if (!patterns.contains(variant)) patterns.append(variant);
        }
        // Qt reads the patterns from the last pair of parentheses, so a description with its own
        // pair still works: "Data File(*.XDB)" becomes "Data File(*.XDB) (*.XDB *.xdb)".
        list.append(ToQString(f.Description) + QStringLiteral(" (") + patterns.join(QLatin1Char(' ')) +
                    QLatin1Char(')'));
    }
    return list;
}

TDialogAnswer ShowFileDialog(const TDialogRequest& r) {
    QFileDialog dialog(QApplication::activeWindow(), ToQString(r.Caption), ToQString(r.InitialDir));
    const bool save = r.Kind == dkSaveFile;
    dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    dialog.setFileMode(!save && r.Options.Contains(ofFileMustExist) ? QFileDialog::ExistingFile
                                                                    : QFileDialog::AnyFile);
    // Qt's option is the negative of ours: it switches the question off, so it is set when
    // ofOverwritePrompt is absent.
    dialog.setOption(QFileDialog::DontConfirmOverwrite, !r.Options.Contains(ofOverwritePrompt));
    const QStringList filters = QtNameFilters(r.Filter);
    if (!filters.isEmpty()) {
        dialog.setNameFilters(filters);
        // Clamping needs at least one filter, which the enclosing test ensures. With two filters,
        // a FilterIndex of 5 becomes 2 and selects element 1; 0 becomes 1 and selects element 0.
        const int index = std::clamp(r.FilterIndex, 1, static_cast<int>(filters.size()));
        dialog.selectNameFilter(filters[index - 1]);
    }
    if (!r.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(r.DefaultExt));
    if (!r.FileName.empty()) dialog.selectFile(ToQString(r.FileName));
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return TDialogAnswer{mrCancel, {}, 1};
    TDialogAnswer answer;
    answer.Result = mrOk;
    answer.FileName = AnsiFromQString(dialog.selectedFiles().first());
    // indexOf gives -1 for a filter that is not in the list, so FilterIndex is then 0. The clamp
    // above turns that into 1 if the value comes back in a later request.
    answer.FilterIndex = static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1;
    return answer;
}

WideString CaptionOf(TMsgDlgType type) {
    switch (type) {
    case mtWarning:
        return u"Warning";
    case mtError:
        return u"Error";
    case mtInformation:
        return u"Information";
    case mtConfirmation:
        return u"Confirm";
    default:
        return u"";
    }
}

} // namespace

TDialogHandler SetDialogHandler(TDialogHandler handler) {
    // The old handler is moved out before the slot is overwritten, so the caller owns it and can
    // reinstall it later, as TDialogHandlerScope does.
    TDialogHandler previous = std::move(InstalledHandler());
    InstalledHandler() = std::move(handler);
    return previous;
}

TDialogAnswer ExecuteDialog(const TDialogRequest& request) {
    if (const TDialogHandler& handler = InstalledHandler()) return handler(request);
    // Qt widgets need an application object, so this comes before either dialog is built. The
    // handler path returns earlier and does not reach it.
    EnsureQtApplication();
    return request.Kind == dkMessage ? ShowMessageBox(request) : ShowFileDialog(request);
}

TModalResult MessageDlgCaption(const WideString& caption, const WideString& message, TMsgDlgType type,
                               TMsgDlgButtons buttons) {
    TDialogRequest r;
    r.Kind = dkMessage;
    r.Text = message;
    r.Caption = caption;
    r.Type = type;
    r.Buttons = buttons.Empty() ? TMsgDlgButtons{mbOK} : buttons;
    // OK is preferred, then Yes. The last choice suits Abort/Retry/Ignore; for a set such as No
    // and Cancel it names a button that is not offered, and ShowMessageBox then sets no default.
    r.DefaultButton = r.Buttons.Contains(mbOK) ? mbOK : r.Buttons.Contains(mbYes) ? mbYes : mbRetry;
    return ExecuteDialog(r).Result;
}

// The unnamed last parameter is the help context, which is accepted but has no effect.
TModalResult MessageDlg(const WideString& message, TMsgDlgType type, TMsgDlgButtons buttons, int) {
    return MessageDlgCaption(CaptionOf(type), message, type, buttons);
}

TModalResult MessageDlg(const String& message, TMsgDlgType type, TMsgDlgButtons buttons, int helpContext) {
    return MessageDlg(AnsiToWide(message), type, buttons, helpContext);
}

int MessageBox(const WideString& text, const WideString& caption, unsigned flags) {
    // The vector keeps the buttons in the order the flags count them. The set in the request can't
    // tell which button is the second, so the default is looked up here.
    std::vector<TMsgDlgBtn> order;
    switch (flags & 0xF) {
    case MB_OKCANCEL:
        order = {mbOK, mbCancel};
        break;
    case MB_ABORTRETRYIGNORE:
        order = {mbAbort, mbRetry, mbIgnore};
        break;
    case MB_YESNOCANCEL:
        order = {mbYes, mbNo, mbCancel};
        break;
    case MB_YESNO:
        order = {mbYes, mbNo};
        break;
    case MB_RETRYCANCEL:
        order = {mbRetry, mbCancel};
        break;
    default:
        order = {mbOK};
        break;
    }
    TDialogRequest r;
    r.Kind = dkMessage;
    r.Text = text;
    r.Caption = caption;
    switch (flags & 0xF0) {
    case MB_ICONERROR:
        r.Type = mtError;
        break;
    case MB_ICONQUESTION:
        r.Type = mtConfirmation;
        break;
    case MB_ICONWARNING:
        r.Type = mtWarning;
        break;
    case MB_ICONINFORMATION:
        r.Type = mtInformation;
        break;
    default:
        r.Type = mtCustom;
        break;
    }
    for (TMsgDlgBtn b : order)
        r.Buttons.Include(b);
    // Bits 8 to 11 hold the zero-based default button. For MB_YESNO | MB_ICONQUESTION |
    // MB_DEFBUTTON2, 0x124, the low digit 4 picks Yes and No, 0x20 the question icon, and the
    // index 1 makes No the default. An index past the end falls back to the first button.
    const std::size_t defaultIndex = (flags >> 8) & 0xF;
    r.DefaultButton = order[defaultIndex < order.size() ? defaultIndex : 0];
    return ExecuteDialog(r).Result;
}

int MessageBox(const String& text, const String& caption, unsigned flags) {
    return MessageBox(AnsiToWide(text), AnsiToWide(caption), flags);
}

void ShowMessage(const WideString& message) {
    // With mtCustom, ShowMessageBox keeps NoIcon, so the box shows neither icon nor caption text.
    MessageDlgCaption(u"", message, mtCustom, TMsgDlgButtons{mbOK});
}
void ShowMessage(const String& message) {
    ShowMessage(AnsiToWide(message));
}

std::vector<TFileFilter> ParseFileFilter(const String& filter) {
    std::vector<String> parts;
    String part;
    for (char ch : filter) {
        if (ch == '|') {
            parts.push_back(part);
            part.clear();
        } else {
            part.push_back(ch);
        }
    }
    // The text after the last "|" has no separator to close it. Empty filter text thus gives one
    // empty part, which forms no pair and yields no entries.
    parts.push_back(part);
    std::vector<TFileFilter> result;
    for (std::size_t i = 0; i + 1 < parts.size(); i += 2) {
        TFileFilter f;
        f.Description = parts[i];
        String pattern;
        // The added ";" closes the last pattern, so no extra step is needed after the loop. Empty
        // pieces are dropped: "*.a; ;*.b" gives two patterns.
        for (char ch : parts[i + 1] + ";") {
            if (ch == ';') {
                const String trimmed = Trim(pattern);
                if (!trimmed.empty()) f.Patterns.push_back(trimmed);
                pattern.clear();
            } else {
                pattern.push_back(ch);
            }
        }
        result.push_back(f);
    }
    return result;
}

// --- TOpenDialog ---------------------------------------------------------------------------------------

VELMO_DEFINE_CLASS(TOpenDialog, TComponent) {
    // The defaults below equal the initial values of the fields in the class, so change both
    // together.
    c.Property("DefaultExt", &TOpenDialog::DefaultExt, &TOpenDialog::SetDefaultExt).Default("");
    c.Property("FileName", &TOpenDialog::FileName, &TOpenDialog::SetFileName).Default("");
    c.Property("Filter", &TOpenDialog::Filter, &TOpenDialog::SetFilter).Default("");
    c.Property("FilterIndex", &TOpenDialog::FilterIndex, &TOpenDialog::SetFilterIndex).Default(1);
    c.Property("InitialDir", &TOpenDialog::InitialDir, &TOpenDialog::SetInitialDir).Default("");
    c.Property("Options", &TOpenDialog::Options, &TOpenDialog::SetOptions)
        .Default(TOpenOptions{ofHideReadOnly, ofEnableSizing});
    c.Property("Title", &TOpenDialog::Title, &TOpenDialog::SetTitle).Default("");
}

VELMO_DEFINE_CLASS(TSaveDialog, TOpenDialog) {}

bool TOpenDialog::Execute() {
    TDialogRequest r;
    // Kind is virtual, which lets TSaveDialog reuse this whole method and differ only in the
    // request it sends.
    r.Kind = Kind();
    r.Caption = AnsiToWide(title_);
    r.Filter = filter_;
    r.FilterIndex = filterIndex_;
    r.InitialDir = initialDir_;
    r.FileName = fileName_;
    r.DefaultExt = defaultExt_;
    r.Options = options_;
    const TDialogAnswer answer = ExecuteDialog(r);
    // On a cancel, or an OK without a name, the fields keep their values from before the call.
    if (answer.Result != mrOk || answer.FileName.empty()) return false;
    fileName_ = answer.FileName;
    // A name without an extension gets the default one.
    const auto slash = fileName_.find_last_of("/\\");
    const auto dot = fileName_.find_last_of('.');
    // A dot before the last slash belongs to a directory. With DefaultExt "xdb", "/a.b/name" has
    // its dot at 2 and slash at 4 and becomes "/a.b/name.xdb"; "name.txt" is left alone. This also
    // covers names that come from a handler.
    if (!defaultExt_.empty() && (dot == String::npos || (slash != String::npos && dot < slash)))
        fileName_ += "." + defaultExt_;
    filterIndex_ = answer.FilterIndex;
    return true;
}

} // namespace velmo
