/*
 * Renders a form's controls as one HTML page and applies the page when it is posted back.
 * RenderPage walks the components in order, grouping neighbours into button rows and field tables.
 * Submit first has CheckPost turn the raw fields into converted texts and a button, then stores
 * the texts and clicks. The two directions meet in message_: a failed click fills it, and the next
 * rendering shows and clears it.
 */
#include "platform/web/webform.h"

#include "platform/core/ansi.h"

#include <map>
#include <set>

namespace velmo {

VELMO_DEFINE_CLASS(TWebForm, TComponent) {
    c.Property("Caption", &TWebForm::Caption, &TWebForm::SetCaption).Default("");
}

namespace {

// The page's own look; no value of a control lands in it.
constexpr char kStyleSheet[] = R"css(
body { font-family: "Noto Sans CJK TC", "Noto Sans", sans-serif; background: #eef1f5; color: #1d2733; margin: 0; }
form { max-width: 44rem; margin: 2rem auto; background: #fff; border: 1px solid #c8d0da; border-radius: 6px;
       padding: 1.25rem 1.5rem 1.5rem; box-shadow: 0 1px 4px rgba(0, 0, 0, .08); }
.buttons { display: flex; flex-wrap: wrap; gap: .35rem; padding-bottom: .9rem; border-bottom: 1px solid #dde3ea; }
button { font: inherit; padding: .3rem .8rem; border: 1px solid #9aa8b8; border-radius: 4px; background: #f6f8fa;
         cursor: pointer; }
button:hover:enabled { background: #e4ebf3; }
button:disabled { color: #a3adb8; border-color: #d3d9e0; cursor: default; }
h1 { font-size: 1.6rem; margin: 1rem 0 .5rem; min-height: 2.2rem; }
.message { background: #fdecea; border: 1px solid #e0a39d; color: #8a1c12; padding: .5rem .75rem; border-radius: 4px;
           white-space: pre-line; margin: .9rem 0 0; }
table.fields { border-collapse: collapse; width: 100%; }
table.fields th { text-align: right; font-weight: normal; color: #4a5868; padding: .3rem .8rem .3rem 0;
                  width: 5rem; white-space: nowrap; }
table.fields td { padding: .3rem 0; }
input[type=text] { font: inherit; width: 100%; box-sizing: border-box; padding: .3rem .45rem; border: 1px solid #b4bfcc;
                   border-radius: 4px; }
input[readonly] { background: #f4f6f8; border-color: #dde3ea; }
)css";

// Asks the question of a button's data-confirm attribute before it submits; reads no other value.
constexpr char kScript[] = R"js(
document.querySelectorAll('button[data-confirm]').forEach(function (b) {
  b.addEventListener('click', function (e) { if (!window.confirm(b.dataset.confirm)) e.preventDefault(); });
});
)js";

// The posted values, checked: each field once, each an edit of `form` or the button field.
struct TCheckedPost {
    // Keyed by the form's own edits, which are not owned here; the texts are already converted to
    // ANSI.
    std::map<TWebEdit*, String> texts;
    TWebButton* button = nullptr;
};

// Validates the whole post without changing the form, so a refusal thrown at any point leaves
// every edit as it was. The first loop resolves names to components, the second finds edits the
// post left out, and the button is judged last.
TCheckedPost CheckPost(const TComponent& form, const TFormFields& fields) {
    TCheckedPost post;
    std::set<std::string> seen;
    for (const auto& [name, value] : fields) {
        // insert reports false in second when the name was already there, so a repeat is refused
        // before its value is looked at.
        if (!seen.insert(name).second)
            throw EWebRequestError(400, "Malformed request: the field '" + name + "' is repeated.");
        if (name == kWebButtonField) {
            // The cast gives null both for an unknown name and for a component of another type, so
            // one test covers both.
            post.button = dynamic_cast<TWebButton*>(form.FindComponent(Utf8ToAnsi(value)));
            if (!post.button) throw EWebRequestError(400, "Malformed request: no button '" + value + "' on this page.");
            continue;
        }
        auto* edit = dynamic_cast<TWebEdit*>(form.FindComponent(Utf8ToAnsi(name)));
        if (!edit) throw EWebRequestError(400, "Malformed request: no field '" + name + "' on this page.");
        try {
            post.texts[edit] = Utf8ToAnsi(value);
        } catch (const EEncodingError&) {
            throw EWebRequestError(400, "The value of '" + name + "' cannot be stored in this code page.");
        }
    }
    // Browsers post a text input even when it is empty, so an edit without an entry means an
    // incomplete post, not an empty value.
    for (int i = 0; i < form.ComponentCount(); ++i) {
        if (auto* edit = dynamic_cast<TWebEdit*>(form.Components(i)); edit && !post.texts.count(edit))
            throw EWebRequestError(400, "Malformed request: the field '" + AnsiToUtf8(edit->Name()) + "' is missing.");
    }
    if (!post.button) throw EWebRequestError(400, "Malformed request: no button was clicked.");
    // Tests the button's state at the time of the post, which may differ from the page the user
    // saw; hence 409, a conflict, rather than 400.
    if (!post.button->Enabled())
        throw EWebRequestError(409, "The button '" + AnsiToUtf8(post.button->Caption()) + "' is not enabled now.");
    return post;
}

} // namespace

const char* TWebForm::PageStyle() {
    return kStyleSheet;
}

const char* TWebForm::PageScript() {
    return kScript;
}

void TWebForm::Submit(const TFormFields& fields) {
    const TCheckedPost post = CheckPost(*this, fields);
    // All texts are stored before the click, so the handler sees the complete post whichever edit
    // it reads.
    for (const auto& [edit, text] : post.texts) edit->SetText(text);
    const auto failed = [this](const char* what) {
        // Calling an empty std::function would throw, so an unset log is skipped.
        if (log_) log_(std::string("A click on '") + AnsiToUtf8Shown(Name()) + "' failed: " + Utf8Shown(what));
        message_ = kFailedMessage;
    };
    // Handlers are tried from top to bottom, so an engine error is sorted by IsRefusal() before
    // the broader handlers can take it.
    try {
        post.button->Click();
    } catch (const EEngineError& error) {
        if (error.IsRefusal())
            message_ = error.what();
        else
            failed(error.what());
    } catch (const Exception& error) {
        message_ = error.what();
    } catch (const std::exception& error) {
        failed(error.what());
    }
}

std::string TWebForm::RenderPage(const std::string& token, const std::string& render) {
    // Holds a reference to message_, so its destructor empties the member itself on return or on a
    // throw. It is declared before BeforeRender so that an exception from there is covered too.
    struct TClearMessage {
        String& message;
        ~TClearMessage() { message.clear(); }
    } clearMessage{message_};
    // Must come before any control is rendered, or its changes would miss this page.
    BeforeRender();
    std::string page = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\">"
                       "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\"><title>" +
                       HtmlEscape(caption_) + "</title><style>" + kStyleSheet + "</style></head>\n<body>\n" +
                       "<form method=\"post\" action=\"/\" autocomplete=\"off\">\n";
    // Both values are UTF-8 already, so they skip the ANSI conversion of HtmlEscape.
    for (const auto& [name, value] : {std::pair{kWebTokenField, &token}, std::pair{kWebRenderField, &render}})
        page += std::string("<input type=\"hidden\" name=\"") + name + "\" value=\"" + HtmlEscapeUtf8(*value) + "\">\n";
    const int count = ComponentCount();
    bool inButtons = false;
    bool inTable = false;
    // Each argument says whether that kind of run may stay open: (true, false) before a button
    // ends a table but keeps a button row going.
    const auto closeRuns = [&](bool buttons, bool table) {
        if (inButtons && !buttons) page += "</div>\n";
        if (inTable && !table) page += "</table>\n";
        inButtons = inButtons && buttons;
        inTable = inTable && table;
    };
    bool messageShown = false;
    // Called before each field row and heading, so the message lands below any leading buttons;
    // the flag keeps it to one place.
    const auto showMessage = [&] {
        if (messageShown) return;
        messageShown = true;
        if (!message_.empty()) page += "<p class=\"message\" role=\"alert\">" + HtmlEscape(message_) + "</p>\n";
    };
    for (int i = 0; i < count; ++i) {
        TComponent* component = Components(i);
        if (auto* button = dynamic_cast<TWebButton*>(component)) {
            closeRuns(true, false);
            if (!inButtons) page += "<div class=\"buttons\">";
            inButtons = true;
            page += button->HTML();
            continue;
        }
        auto* label = dynamic_cast<TWebLabel*>(component);
        auto* edit = dynamic_cast<TWebEdit*>(component);
        // A label looks one component ahead. With label, edit, label, the first two form one row,
        // and the last, having no successor, becomes a heading.
        if (label && i + 1 < count) edit = dynamic_cast<TWebEdit*>(Components(i + 1));
        if (edit) {
            closeRuns(false, true);
            showMessage();
            if (!inTable) page += "<table class=\"fields\">\n";
            inTable = true;
            page += "<tr><th>";
            if (label) page += "<label for=\"" + HtmlEscape(edit->Name()) + "\">" + label->HTML() + "</label>";
            page += "</th><td>" + edit->HTML() + "</td></tr>\n";
            // The edit after the label is already rendered; stepping over it keeps it from getting
            // a second row.
            if (label) ++i;
            continue;
        }
        if (label) {
            closeRuns(false, false);
            showMessage();
            page += "<h1>" + label->HTML() + "</h1>\n";
        }
    }
    // Closes a run that reached the last component; the message then still appears on a page with
    // no fields or headings.
    closeRuns(false, false);
    showMessage();
    // The script follows the form because it looks up the buttons as it runs, when they must
    // already be parsed. It is inserted unescaped and unpadded, since a hash of PageScript() has
    // to match the element's exact content.
    page += std::string("</form>\n<script>") + kScript + "</script>\n</body></html>\n";
    return page;
}

} // namespace velmo
