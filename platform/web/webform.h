// TWebForm: a page made of web controls (webctrls.h), read from a form description like a desktop form.
//
// The form owns its components. It renders them as one HTML page, in the order it owns them:
//   - a run of TWebButtons is one row of buttons;
//   - a TWebLabel followed by a TWebEdit is one labelled row of a table of fields (an edit without a label
//     before it gets a row of its own);
//   - any other TWebLabel is a heading;
//   - other components (datasets, data sources ...) render nothing.
// Above them stands the Message, when there is one (an error of the last request, shown once), and two
// hidden fields that every posting request must echo (webapp.h checks them): the session's token and the
// nonce of this rendering.
//
// A posted page comes back through Submit: the request's values become the edits' texts, as a user's
// typing does on a desktop form, then the clicked button's OnClick runs. An error that the click raises
// becomes the Message, and the edits keep the texts the request carried. The Message is the error's own
// text when it speaks to the user (a velmo::Exception, an engine's refusal); for a fault of the store or
// of the program (whose text may name hosts, ports and files) it is kFailedMessage, and the error's own
// text goes to the form's log.
//
// The page's style sheet and script are fixed texts (PageStyle, PageScript), so that the server can allow
// exactly them by their hashes and no other inline code.
//
// One thread uses a form at a time (the server's form thread, webserver.h).
#pragma once

#include "platform/web/formdata.h"
#include "platform/web/webctrls.h"

#include <functional>
#include <string>

namespace velmo {

// The hidden form fields that carry the session's token and the nonce of the rendering.
inline constexpr char kWebTokenField[] = "_token";
inline constexpr char kWebRenderField[] = "_render";

// The Message after a click failed for a reason the user cannot act on.
inline constexpr char kFailedMessage[] = "The request failed; the details are in the server's log.";

// Where a form and the application write what is for the server's operator only (a line of UTF-8 text).
using TWebLog = std::function<void(const std::string&)>;

class TWebForm : public TComponent {
    VELMO_CLASS(TWebForm, TComponent)

public:
    explicit TWebForm(TComponent* owner) : TComponent(owner) {}

    // Published: the page's title.
    const String& Caption() const { return caption_; }
    void SetCaption(const String& value) { caption_ = value; }

    // The error shown above the controls on the next page rendered (ANSI text; empty: none).
    const String& Message() const { return message_; }
    void SetMessage(const String& value) { message_ = value; }

    // The whole page (UTF-8) with `token` and `render` in its hidden fields; clears the Message, also
    // when rendering fails.
    std::string RenderPage(const std::string& token, const std::string& render);

    // What the page shows, as a text that changes whenever the record shown or its state does: a post
    // made from a page rendered before such a change is out of date (webapp.h). Empty here: nothing
    // changes behind a plain page.
    virtual std::string ShownState() const { return {}; }

    // Where Submit writes the details of a failed click (nothing is written while unset).
    void SetLog(TWebLog log) { log_ = std::move(log); }

    // The page's fixed style sheet and script (UTF-8), as they stand in every page.
    static const char* PageStyle();
    static const char* PageScript();

    // Applies one posted page (`fields` without the token, which the caller has checked): every edit's
    // text becomes the value posted under its Name, then the button named by the "_button" field is
    // clicked. Refused with EWebRequestError, before anything changes, when a field is repeated, names
    // no edit of the form, an edit's field is missing, the button is missing, unknown (400) or disabled
    // (409), or a value cannot be ANSI text (400). An exception out of the click becomes the Message (see
    // above).
    void Submit(const TFormFields& fields);

protected:
    // Runs before every rendering, to set what the page shows from the state behind it (buttons enabled,
    // edits read-only). Does nothing here.
    virtual void BeforeRender() {}

private:
    String caption_;
    String message_;
    TWebLog log_;
};

} // namespace velmo
