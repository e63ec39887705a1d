// TWebForm: a page made of web controls (webctrls.h), read from a form description like a desktop form.
//
// The form owns its components. It renders them as one HTML page, in the order it owns them:
//   - a run of TWebButtons is one row of buttons;
//   - a TWebLabel followed by a TWebEdit is one labelled row of a table of fields (an edit without a label
//     before it gets a row of its own);
//   - any other TWebLabel is a heading;
//   - other components (datasets, data sources ...) render nothing.
// Above them stands the Message, when there is one (an error of the last request, shown once), and a
// hidden field with the session's token, which every posting request must echo (webapp.h checks it).
//
// A posted page comes back through Submit: the request's values become the edits' texts, as a user's
// typing does on a desktop form, then the clicked button's OnClick runs. An error that the click raises is
// kept as the Message; the edits keep the texts the request carried.
//
// One thread uses a form at a time (the server's form thread, webserver.h).
#pragma once

#include "platform/web/formdata.h"
#include "platform/web/webctrls.h"

#include <string>

namespace velmo {

// The hidden form field that carries the session's token.
inline constexpr char kWebTokenField[] = "_token";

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

    // The whole page (UTF-8) with `token` in its hidden field; clears the Message once rendered.
    std::string RenderPage(const std::string& token);

    // Applies one posted page (`fields` without the token, which the caller has checked): every edit's
    // text becomes the value posted under its Name, then the button named by the "_button" field is
    // clicked. Refused with EWebRequestError, before anything changes, when a field is repeated, names
    // no edit of the form, an edit's field is missing, the button is missing, unknown (400) or disabled
    // (409), or a value cannot be ANSI text (400). An exception out of the click becomes the Message.
    void Submit(const TFormFields& fields);

protected:
    // Runs before every rendering, to set what the page shows from the state behind it (buttons enabled,
    // edits read-only). Does nothing here.
    virtual void BeforeRender() {}

private:
    String caption_;
    String message_;
};

} // namespace velmo
