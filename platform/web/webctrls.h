// Web-page controls: TWebEdit, TWebLabel and TWebButton, components that render themselves as HTML for a
// page.
//
// Values are ANSI text (String, as everywhere in the component model); HTML() answers UTF-8 text, the
// values converted from the ANSI code page, bytes the code page does not define shown as U+FFFD (a
// damaged value must not make a page fail). Every value is escaped for the place it lands in, so no value can end an attribute or start
// markup: & < > " ' become &amp; &lt; &gt; &quot; &#39;, and U+0000, which HTML cannot carry, becomes
// U+FFFD. The component's Name names the control on the page: the edit's form field name and id, the
// label's id, the button's value (each left out while the Name is empty).
//
// A page (webform.h) puts the controls' HTML inside its own markup and routes a request's values and
// clicks back to them.
#pragma once

#include "platform/core/component.h"
#include "platform/core/event.h"

#include <string>

namespace velmo {

// `text` (ANSI) as UTF-8 with the characters above escaped: fit for element content and for attribute
// values in double or single quotes. Never raises: invalid bytes become U+FFFD.
std::string HtmlEscape(const String& text);
// The same for UTF-8 text.
std::string HtmlEscapeUtf8(const std::string& utf8);

// A one-line text field: <input type="text" name="Name" id="Name" value="Text">, with `readonly` while
// ReadOnly is set (the browser still sends its value back, unchanged).
class TWebEdit : public TComponent {
    VELMO_CLASS(TWebEdit, TComponent)

public:
    explicit TWebEdit(TComponent* owner) : TComponent(owner) {}

    const String& Text() const { return text_; }
    void SetText(const String& value) { text_ = value; }
    bool ReadOnly() const { return readOnly_; }
    void SetReadOnly(bool value) { readOnly_ = value; }

    std::string HTML() const;

private:
    String text_;
    bool readOnly_ = false;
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

using TWebClickEvent = TEvent<TObject*>;

// A push button that submits the page: <button type="submit" name="_button" value="Name">Caption</button>,
// `disabled` while not Enabled. With a Confirm text the browser asks that question first and submits only
// when the user agrees (the page's script reads it from the data-confirm attribute).
class TWebButton : public TComponent {
    VELMO_CLASS(TWebButton, TComponent)

public:
    explicit TWebButton(TComponent* owner) : TComponent(owner) {}

    const String& Caption() const { return caption_; }
    void SetCaption(const String& value) { caption_ = value; }
    bool Enabled() const { return enabled_; }
    void SetEnabled(bool value) { enabled_ = value; }
    const String& Confirm() const { return confirm_; }
    void SetConfirm(const String& value) { confirm_ = value; }

    // Raised by the page when a request clicks this button; the Sender is the button.
    TWebClickEvent OnClick;
    void Click() { OnClick(this); }

    std::string HTML() const;

private:
    String caption_;
    bool enabled_ = true;
    String confirm_;
};

// The form field that names the clicked button.
inline constexpr char kWebButtonField[] = "_button";

// Registers TWebEdit, TWebLabel and TWebButton for form descriptions. Idempotent.
void RegisterWebClasses();

} // namespace velmo
