/*
 * Publishes the properties and events of the web controls and turns each control into one HTML
 * element. The HTML methods are const: they read the fields the setters filled and return a new
 * string, which a page joins into its markup. Component text goes through HtmlEscape, which
 * converts ANSI to UTF-8 and passes the result to HtmlEscapeUtf8 for the escaping itself.
 */
#include "platform/web/webctrls.h"

#include "platform/core/ansi.h"
#include "platform/core/classinfo.h"

namespace velmo {

VELMO_DEFINE_CLASS(TWebEdit, TComponent) {
    c.Property("Text", &TWebEdit::Text, &TWebEdit::SetText).Default("");
    c.Property("ReadOnly", &TWebEdit::ReadOnly, &TWebEdit::SetReadOnly).Default(false);
}

VELMO_DEFINE_CLASS(TWebLabel, TComponent) {
    c.Property("Caption", &TWebLabel::Caption, &TWebLabel::SetCaption).Default("");
}

VELMO_DEFINE_CLASS(TWebButton, TComponent) {
    c.Property("Caption", &TWebButton::Caption, &TWebButton::SetCaption).Default("");
    c.Property("Enabled", &TWebButton::Enabled, &TWebButton::SetEnabled).Default(true);
    c.Property("Confirm", &TWebButton::Confirm, &TWebButton::SetConfirm).Default("");
    c.Event("OnClick", &TWebButton::OnClick);
}

void RegisterWebClasses() {
    // The initializer of a local static runs once, on the first call, even when threads race;
    // later calls skip the registration.
    static const bool registered = [] {
        RegisterClasses({&TWebEdit::StaticClass(), &TWebLabel::StaticClass(), &TWebButton::StaticClass()});
        return true;
    }();
    (void)registered;
}

std::string HtmlEscape(const String& text) {
    // Converted first: the page is UTF-8, where a byte below 0x80 is always a character of its own, so
    // escaping byte by byte is safe (in a double-byte code page a trail byte can look like ASCII).
    return HtmlEscapeUtf8(AnsiToUtf8Shown(text));
}

std::string HtmlEscapeUtf8(const std::string& text) {
    const std::string utf8 = Utf8Shown(text);
    std::string out;
    // An eighth extra is only a first guess, 90 bytes for 80; longer results still grow the
    // string.
    out.reserve(utf8.size() + utf8.size() / 8);
    for (const char c : utf8) {
        switch (c) {
        // Output is never scanned again, so the ampersand of an inserted entity is not escaped
        // twice.
        case '&':
            out += "&amp;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        case '"':
            out += "&quot;";
            break;
        case '\'':
            out += "&#39;";
            break;
        case '\0':
            out += "\xEF\xBF\xBD"; // U+FFFD
            break;
        default:
            out += c;
        }
    }
    return out;
}

namespace {

// ` name="value"`, or nothing for an empty value.
std::string Attribute(const char* name, const String& value) {
    if (value.empty()) return {};
    return std::string(" ") + name + "=\"" + HtmlEscape(value) + "\"";
}

} // namespace

std::string TWebEdit::HTML() const {
    // The value is written without Attribute, so an empty text still gives an explicit empty
    // value.
    return "<input type=\"text\"" + Attribute("name", Name()) + Attribute("id", Name()) + " value=\"" +
           HtmlEscape(text_) + "\"" + (readOnly_ ? " readonly" : "") + ">";
}

std::string TWebLabel::HTML() const {
    return "<span" + Attribute("id", Name()) + ">" + HtmlEscape(caption_) + "</span>";
}

std::string TWebButton::HTML() const {
    return std::string("<button type=\"submit\" name=\"") + kWebButtonField + "\"" + Attribute("value", Name()) +
           Attribute("data-confirm", confirm_) + (enabled_ ? "" : " disabled") + ">" + HtmlEscape(caption_) +
           "</button>";
}

} // namespace velmo
