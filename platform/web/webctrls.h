// Web-page controls: TWebEdit and TWebLabel, components that render themselves as HTML for a page.
//
// Values are ANSI text (String, as everywhere in the component model); HTML() answers UTF-8 text, the
// values converted from the ANSI code page (ansi.h: EEncodingError for bytes the code page does not
// define). Every value is escaped for the place it lands in, so no value can end an attribute or start
// markup: & < > " ' become &amp; &lt; &gt; &quot; &#39;, and U+0000, which HTML cannot carry, becomes
// U+FFFD. The component's Name names the control on the page: the edit's form field name, the label's id
// (left out while the Name is empty).
//
// Serving a page is not here; a page puts the controls' HTML inside its own markup.
#pragma once

#include "platform/core/component.h"

#include <string>

namespace velmo {

// `text` (ANSI) as UTF-8 with the characters above escaped: fit for element content and for attribute
// values in double or single quotes.
std::string HtmlEscape(const String& text);

// A one-line text field: <input type="text" name="Name" value="Text">.
class TWebEdit : public TComponent {
    VELMO_CLASS(TWebEdit, TComponent)

public:
    explicit TWebEdit(TComponent* owner) : TComponent(owner) {}

    const String& Text() const { return text_; }
    void SetText(const String& value) { text_ = value; }

    std::string HTML() const;

private:
    String text_;
};

// A caption on the page: <span id="Name">Caption</span>.
class TWebLabel : public TComponent {
    VELMO_CLASS(TWebLabel, TComponent)

public:
    explicit TWebLabel(TComponent* owner) : TComponent(owner) {}

    const String& Caption() const { return caption_; }
    void SetCaption(const String& value) { caption_ = value; }

    std::string HTML() const;

private:
    String caption_;
};

// Registers TWebEdit and TWebLabel for form descriptions. Idempotent.
void RegisterWebClasses();

} // namespace velmo
