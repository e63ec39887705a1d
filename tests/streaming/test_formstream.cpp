// Form descriptions: the loading order that components see, round trips through WriteForm, and the errors
// of wrong descriptions.
#include "platform/core/ansi.h"
#include "platform/core/classinfo.h"
#include "platform/core/collection.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/stringlist.h"
#include "platform/streaming/formstream.h"

#include <functional>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

namespace velmo {

// Descriptions spell these values by name and the error rows expect the type names in the
// messages, so renaming a value or a type means editing the JSON text and the expected fragments
// too. Each enumeration has three values, which the write error rows rely on when they cast 3 to a
// TProbeShape or set bit 5 of a style set.
VELMO_ENUM(TProbeShape, psCircle, psSquare, psTriangle);
VELMO_ENUM(TProbeStyle, pstBold, pstItalic, pstUnderline);
VELMO_ENUM(TProbeAlign, paLeft, paCenter, paRight);

namespace {

using TProbeStyles = TSet<TProbeStyle>;

// What the probes saw, in order: property sets, notices, Loaded calls, handler calls.
std::vector<std::string>& Log() {
    // One list for the whole program, created on the first call and shared by every probe class.
    // Entries from an earlier form would still be here, so the fixture empties it before and after
    // each test, and single tests clear it when they want to see just what follows.
    static std::vector<std::string> log;
    return log;
}

// " loading" and " reading" as the component's state has them at the time of the entry.
std::string StateOf(const TComponent& c) {
    // The order of the two words is fixed, loading before reading, because expected entries are
    // compared as whole strings. A component in both states gives " loading reading", one in
    // neither gives an empty string and leaves the entry without a suffix.
    std::string s;
    if (c.IsLoading()) s += " loading";
    if (c.ComponentState().Contains(csReading)) s += " reading";
    return s;
}

// Accepts null, so setters can log a cleared reference as "nil" without a check of their own.
std::string NameOf(const TComponent* c) {
    return c ? c->Name() : std::string("nil");
}

// Logs notices and Loaded for any probe component. A component still in its base constructor has no name
// yet when its insert notice goes out, so an insert is logged by the newcomer's position in the owner.
template <class Base> class TLogging : public Base {
public:
    using Base::Base;

    // Every insert or remove that reaches a probe becomes one entry, written in the name of the
    // listener. A remove can name the component that goes, since it still has its name at that
    // point; the failed-read test depends on those names.
    void Notification(TComponent* component, TOperation operation) override {
        if (operation == opInsert)
            Log().push_back(this->Name() + " hears insert [" + std::to_string(component->ComponentIndex()) +
                            "]" + StateOf(*this));
        else
            Log().push_back(this->Name() + " hears remove " + component->Name() + StateOf(*this));
        // The entry is pushed before the base class acts on the notice, so anything the base call
        // might log comes after it.
        Base::Notification(component, operation);
    }

    void Loaded() override {
        // Logged before the base call so that the entry shows the state in which Loaded was
        // entered. The loading-order test expects " loading" alone here: reading has ended,
        // loading has not.
        Log().push_back(this->Name() + " Loaded" + StateOf(*this));
        Base::Loaded();
    }

protected:
    // Builds "Name.what", then the state, then the extra text. With what "Link=Probe2" and extra "
    // +handler" on Probe1 during a read, the entry is "Probe1.Link=Probe2 loading reading
    // +handler".
    void Note(const std::string& what, const std::string& extra = "") {
        Log().push_back(this->Name() + "." + what + StateOf(*this) + extra);
    }
};

// The item class holds a pointer to a component and the component class owns items, so one of them
// has to be declared ahead. Item methods that need the complete component class are defined
// further down, after it.
class TProbeComponent;

// A sub-object with plain setters that do not log, so reading a Font leaves no trace in the log
// and tests check its values through the getters instead. Both the component and its items hold
// one by value.
class TProbeFont : public TPersistent {
    VELMO_CLASS(TProbeFont, TPersistent)

public:
    Integer Height() const { return height_; }
    void SetHeight(Integer v) { height_ = v; }
    const String& Name() const { return name_; }
    void SetName(const String& v) { name_ = v; }
    TColor Color() const { return color_; }
    void SetColor(TColor v) { color_ = v; }
    TProbeStyles Style() const { return style_; }
    void SetStyle(TProbeStyles v) { style_ = v; }

private:
    Integer height_ = -11;
    String name_ = "Sans";
    TColor color_ = clWindowText;
    TProbeStyles style_;
};

// Each default repeats the initial value of its field and the two must stay equal. The writer
// leaves out a value equal to the default, and the reader then keeps what the constructor set:
// with a field starting at -12 and a default of -11, a height of -11 would not be stored and would
// come back as -12.
VELMO_DEFINE_CLASS(TProbeFont, TPersistent) {
    c.Property("Height", &TProbeFont::Height, &TProbeFont::SetHeight).Default(-11);
    c.Property("Name", &TProbeFont::Name, &TProbeFont::SetName).Default("Sans");
    c.Property("Color", &TProbeFont::Color, &TProbeFont::SetColor).Default(clWindowText);
    c.Property("Style", &TProbeFont::Style, &TProbeFont::SetStyle).Default(TProbeStyles{});
}

// The deepest level of the descriptions: an item inside a collection inside an item. It gives the
// tests locations with two indexes, such as Form1.Probe1.Items[0].SubItems[1].Value.
class TProbeSubItem : public TCollectionItem {
    VELMO_CLASS(TProbeSubItem, TCollectionItem)

public:
    using TCollectionItem::TCollectionItem;
    const String& Text() const { return text_; }
    void SetText(const String& v) { text_ = v; }
    Integer Value() const { return value_; }
    void SetValue(Integer v) { value_ = v; }

private:
    String text_;
    Integer value_ = 0;
};

// Both properties have defaults, so an item stored as { "Value": 7 } reads back with an empty Text
// and is written again without one.
VELMO_DEFINE_CLASS(TProbeSubItem, TCollectionItem) {
    c.Property("Text", &TProbeSubItem::Text, &TProbeSubItem::SetText).Default("");
    c.Property("Value", &TProbeSubItem::Value, &TProbeSubItem::SetValue).Default(0);
}

// An item with a nested collection, a sub-object and a reference.
class TProbeItem : public TCollectionItem {
    VELMO_CLASS(TProbeItem, TCollectionItem)

public:
    // The nested collection is given this item as its owner and TProbeSubItem as the class of its
    // elements. That class argument is what the cast in SubItem relies on.
    explicit TProbeItem(TCollection* collection)
        : TCollectionItem(collection), subItems_(this, TProbeSubItem::StaticClass()) {}

    const String& Caption() const { return caption_; }
    void SetCaption(const String& v);
    Integer Width() const { return width_; }
    void SetWidth(Integer v) { width_ = v; }
    TProbeAlign Align() const { return align_; }
    void SetAlign(TProbeAlign v) { align_ = v; }
    const TCollection* SubItems() const { return &subItems_; }
    // The cast is unchecked and holds because the collection was constructed for TProbeSubItem.
    // The index has to be within the collection's count, which the round-trip test asserts before
    // it calls this.
    TProbeSubItem& SubItem(int i) const { return static_cast<TProbeSubItem&>(*subItems_.Items(i)); }
    // Returned as a pointer to const, and the property is registered with this getter and no
    // setter. A description therefore fills the font the item already holds instead of handing it
    // a new one.
    const TProbeFont* Font() const { return &font_; }
    TProbeFont& FontRef() { return font_; }
    TProbeComponent* Target() const;
    void SetTarget(TProbeComponent* v);

private:
    // Gives the item's place as the log shows it, for example "Probe2.Items[0]".
    std::string Where() const;

    String caption_;
    Integer width_ = 64;
    TProbeAlign align_ = paLeft;
    TOwnedCollection subItems_;
    TProbeFont font_;
    TComponentPtr<TProbeComponent> target_;
};

// A component with a published property of every kind.
class TProbeComponent : public TLogging<TComponent> {
    // The class info names TComponent as the parent although the C++ base is the logging template,
    // which declares no class info of its own.
    VELMO_CLASS(TProbeComponent, TComponent)

public:
    // The items collection gets this component as its owner. TProbeItem::Where follows that link
    // back to find the component's name, so a different owner here would turn the logged names
    // into "?".
    explicit TProbeComponent(TComponent* owner)
        : TLogging<TComponent>(owner), items_(this, TProbeItem::StaticClass()) {}
    // Called at the start of the most derived destructor, while the members still exist and
    // virtual calls still reach this class. Once the base destructors run, neither is true any
    // more.
    ~TProbeComponent() override { BeginDestroy(); }

    bool Enabled() const { return enabled_; }
    // Stores first and logs afterwards, like the other logging setters of this class. There is no
    // test for an unchanged value, so every call leaves an entry, and the handler suffix tells
    // whether OnClick was already assigned at that moment.
    void SetEnabled(bool v) {
        enabled_ = v;
        Note(std::string("Enabled=") + (v ? "true" : "false"), Handler());
    }
    Integer Count() const { return count_; }
    void SetCount(Integer v) {
        count_ = v;
        Note("Count=" + std::to_string(v), Handler());
    }
    double Ratio() const { return ratio_; }
    void SetRatio(double v) {
        ratio_ = v;
        Note("Ratio", Handler());
    }
    const String& Caption() const { return caption_; }
    void SetCaption(const String& v) {
        caption_ = v;
        Note("Caption=" + v, Handler());
    }
    const WideString& Title() const { return title_; }
    void SetTitle(const WideString& v) {
        title_ = v;
        Note("Title", Handler());
    }
    TColor Color() const { return color_; }
    void SetColor(TColor v) {
        color_ = v;
        Note("Color=" + std::to_string(v), Handler());
    }
    TProbeShape Shape() const { return shape_; }
    // The log shows the ordinal, not the name, since std::to_string receives the enumeration value
    // as a number.
    void SetShape(TProbeShape v) {
        shape_ = v;
        Note("Shape=" + std::to_string(v), Handler());
    }
    TProbeStyles Styles() const { return styles_; }
    void SetStyles(TProbeStyles v) {
        styles_ = v;
        Note("Styles", Handler());
    }
    const TBytes& Data() const { return data_; }
    void SetData(const TBytes& v) {
        data_ = v;
        Note("Data", Handler());
    }
    const TStrings* Lines() const { return &lines_; }
    // The contents go into the list the component already has. Lines() keeps returning the address
    // of that same member, whichever list was passed in.
    void SetLines(const TStrings& v) {
        lines_.Assign(&v);
        Note("Lines", Handler());
    }
    const TCollection* Items() const { return &items_; }
    TCollection& ItemsRef() { return items_; }
    // The unchecked cast holds because the constructor created the collection for TProbeItem.
    // Callers make sure that the index exists.
    TProbeItem& Item(int i) const { return static_cast<TProbeItem&>(*items_.Items(i)); }
    const TProbeFont* Font() const { return &font_; }
    // Lets a test change the font directly, without a description. The registered property uses
    // the const getter above.
    TProbeFont& FontRef() { return font_; }
    TProbeComponent* Link() const { return link_.get(); }
    // References are set after all components have been created and have their plain values, so in
    // a read this entry follows the Caption and Count entries. It is also where the loading-order
    // test sees the handler suffix appear.
    void SetLink(TProbeComponent* v) {
        link_ = v;
        Note("Link=" + NameOf(v), Handler());
    }
    // Any kind of value.
    const Variant& Datum() const { return datum_; }
    // Takes a variant of any type and stores it as it comes. The log entry has no value in it; the
    // variant test looks at the stored type and text instead.
    void SetDatum(const Variant& v) {
        datum_ = v;
        Note("Datum", Handler());
    }
    Integer Fail() const { return fail_; }
    // Throws before it stores, so a negative value leaves the old one in place; zero is accepted.
    // The exception is an EConvertError, and the error row expects it to leave ReadForm as an
    // EStreamError with "Form1.Probe1.Fail: " in front of the original text.
    void SetFail(Integer v) {
        if (v < 0) throw EConvertError("Fail cannot be negative");
        fail_ = v;
    }
    bool FailLoaded() const { return failLoaded_; }
    // Only arms the failure. The exception comes later, from Loaded, when the whole description
    // has already been read.
    void SetFailLoaded(bool v) { failLoaded_ = v; }

    // A public member, so assigning a handler does not pass through a logging setter. The log
    // shows it indirectly, through the suffix that Handler() adds to later entries.
    TEvent<TObject*> OnClick;

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override { return parent_.get(); }
    // The parent is kept apart from the owner: Probe2 in the loading test is owned by Form1 while
    // its parent is Panel1. The entry carries no handler suffix, unlike those of the property
    // setters.
    void SetParentComponent(TComponent* parent) override {
        parent_ = parent;
        Note("Parent=" + NameOf(parent));
    }

    // Logs and runs the base version first, then throws if asked to. This gives the tests an error
    // that belongs to a component as a whole, reported as "Form1.Probe1: " with no property name.
    void Loaded() override {
        TLogging<TComponent>::Loaded();
        if (failLoaded_) throw EComponentError("Probe refuses to load");
    }

private:
    // The leading space belongs to the result, because Note appends it directly behind the state.
    std::string Handler() const { return OnClick ? " +handler" : ""; }

    bool enabled_ = true;
    Integer count_ = 0;
    double ratio_ = 0.0;
    String caption_;
    WideString title_;
    TColor color_ = clWindow;
    TProbeShape shape_ = psCircle;
    TProbeStyles styles_;
    TBytes data_;
    TStringList lines_;
    TOwnedCollection items_;
    TProbeFont font_;
    TComponentPtr<TProbeComponent> link_;
    Variant datum_;
    Integer fail_ = 0;
    bool failLoaded_ = false;
    TComponentPtr<TComponent> parent_;
};

// The registration order is the order in which the writer stores properties, so moving a line here
// also means moving the key in the full description below. As with the font, each default has to
// match the initial value of its field.
VELMO_DEFINE_CLASS(TProbeComponent, TComponent) {
    c.Property("Enabled", &TProbeComponent::Enabled, &TProbeComponent::SetEnabled).Default(true);
    c.Property("Count", &TProbeComponent::Count, &TProbeComponent::SetCount).Default(0);
    c.Property("Ratio", &TProbeComponent::Ratio, &TProbeComponent::SetRatio).Default(0.0);
    c.Property("Caption", &TProbeComponent::Caption, &TProbeComponent::SetCaption).Default("");
    c.Property("Title", &TProbeComponent::Title, &TProbeComponent::SetTitle).Default(WideString());
    c.Property("Color", &TProbeComponent::Color, &TProbeComponent::SetColor).Default(clWindow);
    c.Property("Shape", &TProbeComponent::Shape, &TProbeComponent::SetShape).Default(psCircle);
    c.Property("Styles", &TProbeComponent::Styles, &TProbeComponent::SetStyles).Default(TProbeStyles{});
    // Has no default, so an empty value is stored as well: the writer test expects "Data": "" for
    // a component whose data was never set. This also means that every written probe has a
    // "properties" object.
    c.Property("Data", &TProbeComponent::Data, &TProbeComponent::SetData);
    // No default is given here either, yet an empty list is left out, as the expected text of the
    // writer test shows for both of its probes.
    c.Property("Lines", &TProbeComponent::Lines, &TProbeComponent::SetLines);
    // Getter only, as for Font on the next line: the collection belongs to the component and the
    // reader adds items to it. A setter would be needed only to replace the collection as a whole.
    c.Property("Items", &TProbeComponent::Items);
    c.Property("Font", &TProbeComponent::Font);
    // A reference is stored as the name of the component it points to. A null one is left out, and
    // a description may also give null to clear it.
    c.Property("Link", &TProbeComponent::Link, &TProbeComponent::SetLink);
    c.Property("Datum", &TProbeComponent::Datum, &TProbeComponent::SetDatum);
    c.Property("Fail", &TProbeComponent::Fail, &TProbeComponent::SetFail).Default(0);
    c.Property("FailLoaded", &TProbeComponent::FailLoaded, &TProbeComponent::SetFailLoaded).Default(false);
    // Ties the event to its signature. A handler method is accepted for it only if it takes a
    // single TObject*, which the wrong-signature row checks with ProbeValue.
    c.Event("OnClick", &TProbeComponent::OnClick);
}

// Follows the collection to its owner for the name and adds the item's current index. Without a
// collection, or with an owner of another class, the name part becomes "?", so the second item
// would read "?.Items[1]".
std::string TProbeItem::Where() const {
    // dynamic_cast of a null pointer gives null, so the missing collection and the owner of the
    // wrong class end in the same branch.
    const auto* owner =
        dynamic_cast<const TProbeComponent*>(Collection() ? Collection()->GetOwner() : nullptr);
    return (owner ? owner->Name() : std::string("?")) + ".Items[" + std::to_string(Index()) + "]";
}

// An item has no component state of its own, so the entry borrows that of the owning component.
// Without such an owner the suffix is left off.
void TProbeItem::SetCaption(const String& v) {
    caption_ = v;
    const auto* owner =
        dynamic_cast<const TProbeComponent*>(Collection() ? Collection()->GetOwner() : nullptr);
    Log().push_back(Where() + ".Caption=" + v + (owner ? StateOf(*owner) : ""));
}

TProbeComponent* TProbeItem::Target() const {
    return target_.get();
}

// Defined after TProbeComponent because passing v to NameOf converts it to a TComponent pointer,
// which needs the complete class. As with Link, a read calls this after all components exist.
void TProbeItem::SetTarget(TProbeComponent* v) {
    target_ = v;
    const auto* owner =
        dynamic_cast<const TProbeComponent*>(Collection() ? Collection()->GetOwner() : nullptr);
    Log().push_back(Where() + ".Target=" + NameOf(v) + (owner ? StateOf(*owner) : ""));
}

// With every value at its default, an item is written as an empty object and still counts: the { }
// in the full description has to come back as a second item. Its Font then disappears as a whole,
// since none of its properties differs.
VELMO_DEFINE_CLASS(TProbeItem, TCollectionItem) {
    c.Property("Caption", &TProbeItem::Caption, &TProbeItem::SetCaption).Default("");
    c.Property("Width", &TProbeItem::Width, &TProbeItem::SetWidth).Default(64);
    c.Property("Align", &TProbeItem::Align, &TProbeItem::SetAlign).Default(paLeft);
    c.Property("SubItems", &TProbeItem::SubItems);
    c.Property("Font", &TProbeItem::Font);
    c.Property("Target", &TProbeItem::Target, &TProbeItem::SetTarget);
}

// A container that other components are nested under.
class TProbePanel : public TLogging<TComponent> {
    // Has no events, so its entries never carry the handler suffix. Its class also serves as the
    // wrong target in the rows and tests that link a probe to Panel1.
    VELMO_CLASS(TProbePanel, TComponent)

public:
    using TLogging<TComponent>::TLogging;
    ~TProbePanel() override { BeginDestroy(); }

    const String& Caption() const { return caption_; }
    void SetCaption(const String& v) {
        caption_ = v;
        Note("Caption=" + v);
    }

    bool HasParent() const override { return true; }
    TComponent* GetParentComponent() const override { return parent_.get(); }
    // Records the parent only. Nesting in the written form follows these parent pointers, while
    // ownership stays with the form.
    void SetParentComponent(TComponent* parent) override {
        parent_ = parent;
        Note("Parent=" + NameOf(parent));
    }

private:
    String caption_;
    TComponentPtr<TComponent> parent_;
};

VELMO_DEFINE_CLASS(TProbePanel, TComponent) {
    c.Property("Caption", &TProbePanel::Caption, &TProbePanel::SetCaption).Default("");
}

// The form: the root of the descriptions, with the handler methods they name.
class TProbeForm : public TLogging<TComponent> {
    VELMO_CLASS(TProbeForm, TComponent)

public:
    // The owner defaults to null, so a test can keep a form as a local variable that dies at the
    // end of its scope.
    explicit TProbeForm(TComponent* owner = nullptr) : TLogging<TComponent>(owner) {}
    // The children are destroyed here, while the form's members and overrides still exist. Tests
    // create children with new and never delete them; they leave that to the form as the owner.
    ~TProbeForm() override {
        BeginDestroy();
        DestroyComponents();
    }

    const String& Caption() const { return caption_; }
    void SetCaption(const String& v) {
        caption_ = v;
        Note("Caption=" + v);
    }
    Integer Left() const { return left_; }
    void SetLeft(Integer v) {
        left_ = v;
        Note("Left=" + std::to_string(v));
    }
    TColor Color() const { return color_; }
    void SetColor(TColor v) {
        color_ = v;
        Note("Color=" + std::to_string(v));
    }
    TProbeComponent* ActiveProbe() const { return activeProbe_.get(); }
    // Set in the reference phase of a read, after every component has been created. That is why
    // its entry comes after those of Probe1, Panel1 and Probe2, although the description stores it
    // near the top.
    void SetActiveProbe(TProbeComponent* v) {
        activeProbe_ = v;
        Note("ActiveProbe=" + NameOf(v));
    }

    // Assigning it leaves no log entry, so the loading test checks it by its method name after the
    // read.
    TEvent<TObject*> OnCreate;

    // A null sender, or one that is not a component, is logged as "nil" because the cast then
    // gives null.
    void ProbeClick(TObject* sender) {
        const auto* c = dynamic_cast<const TComponent*>(sender);
        Log().push_back(Name() + ".ProbeClick(" + NameOf(c) + ")");
    }
    void FormCreate(TObject*) { Log().push_back(Name() + ".FormCreate"); }
    // Registered like the other handlers, but with an extra int parameter. It exists for the row
    // in which a description gives it to OnClick, whose signature does not match.
    void ProbeValue(TObject*, int) {}

private:
    String caption_;
    Integer left_ = 0;
    TColor color_ = clBtnFace;
    TComponentPtr<TProbeComponent> activeProbe_;
};

// The Handler lines make methods available to descriptions under the given names. A name that is
// not registered here is an error when an event refers to it, as the row with "NoSuchMethod"
// shows.
VELMO_DEFINE_CLASS(TProbeForm, TComponent) {
    c.Property("Caption", &TProbeForm::Caption, &TProbeForm::SetCaption).Default("");
    c.Property("Left", &TProbeForm::Left, &TProbeForm::SetLeft).Default(0);
    c.Property("Color", &TProbeForm::Color, &TProbeForm::SetColor).Default(clBtnFace);
    c.Property("ActiveProbe", &TProbeForm::ActiveProbe, &TProbeForm::SetActiveProbe);
    c.Event("OnCreate", &TProbeForm::OnCreate);
    c.Handler("ProbeClick", &TProbeForm::ProbeClick);
    c.Handler("FormCreate", &TProbeForm::FormCreate);
    c.Handler("ProbeValue", &TProbeForm::ProbeValue);
}

// Not a component: a description naming it as a component's class is wrong.
class TNotAComponent : public TPersistent {
    // The fixture registers it along with the component classes, so the reader can find the class
    // by name and has to reject it for what it is. Unregistered, it would only repeat the
    // unknown-class row.
    VELMO_CLASS(TNotAComponent, TPersistent)
};

VELMO_DEFINE_CLASS(TNotAComponent, TPersistent) {}

// Looks the name up in the root, which finds nested components too, because the form owns all of
// them whatever their parent. It throws instead of returning a reference to nothing, and gtest
// reports the exception as a failure of the test.
template <class T> T& Child(const TComponent& root, const std::string& name) {
    auto* c = dynamic_cast<T*>(root.FindComponent(name));
    if (!c) throw std::runtime_error("no " + name + " of the expected class");
    return *c;
}

class FormStream : public ::testing::Test {
protected:
    void SetUp() override {
        // Runs before every test, so the same classes are registered again and again within one
        // process. The item and font classes are missing on purpose of use: their owners create
        // them directly, and no description names them as a class.
        RegisterClasses({&TProbeForm::StaticClass(), &TProbeComponent::StaticClass(),
                         &TProbePanel::StaticClass(), &TNotAComponent::StaticClass()});
        // Needed although TearDown clears as well, because it makes each test start from an empty
        // log whatever ran before it.
        Log().clear();
    }
    void TearDown() override { Log().clear(); }

    // Descriptions hold non-ASCII text; the ANSI side is UTF-8 here unless a test says otherwise.
    TAnsiCodePageScope codePage_{"UTF-8"};
};

// --- Loading order ---------------------------------------------------------------------------------------

TEST_F(FormStream, LoadingFollowsTheStoredOrderAndDefersReferencesAndHandlers) {
    // Mixes references in both directions: ActiveProbe and Probe1.Link name a component that comes
    // later, Probe2.Link and the item's Target one that comes earlier. OnClick is stored ahead of
    // Caption and Link to show which of the two already sees the handler.
    const std::string description = R"({
      "class": "TProbeForm", "name": "Form1",
      "properties": { "Caption": "Main", "ActiveProbe": "Probe2", "OnCreate": "FormCreate", "Left": 10 },
      "components": [
        { "class": "TProbeComponent", "name": "Probe1",
          "properties": { "OnClick": "ProbeClick", "Caption": "one", "Link": "Probe2", "Count": 3 } },
        { "class": "TProbePanel", "name": "Panel1", "properties": { "Caption": "panel" },
          "components": [
            { "class": "TProbeComponent", "name": "Probe2",
              "properties": { "Link": "Probe1",
                              "Items": [ { "Caption": "a", "Target": "Probe1" } ] } } ] } ] })";
    TProbeForm form;
    ReadForm(form, description);

    const std::vector<std::string> expected = {
        // The root: named, then its own properties, all while loading.
        "Form1.Caption=Main loading reading",
        "Form1.Left=10 loading reading",
        // Each component is created into the root (everyone created before hears it), then gets its
        // parent and its properties while loading. The handler named before Caption is not set yet.
        "Form1 hears insert [0] loading reading",
        "Probe1.Parent=Form1 loading reading",
        "Probe1.Caption=one loading reading",
        "Probe1.Count=3 loading reading",
        "Form1 hears insert [1] loading reading",
        "Probe1 hears insert [1] loading reading",
        "Panel1.Parent=Form1 loading reading",
        "Panel1.Caption=panel loading reading",
        "Form1 hears insert [2] loading reading",
        "Probe1 hears insert [2] loading reading",
        "Panel1 hears insert [2] loading reading",
        "Probe2.Parent=Panel1 loading reading",
        "Probe2.Items[0].Caption=a loading reading",
        // Then references and handlers, the root's first, then in creation order: the forward reference
        // Probe1 -> Probe2 resolves, and Probe1's handler is set before its Link (their stored order).
        "Form1.ActiveProbe=Probe2 loading reading",
        "Probe1.Link=Probe2 loading reading +handler",
        "Probe2.Link=Probe1 loading reading",
        "Probe2.Items[0].Target=Probe1 loading reading",
        // Then Loaded, root first, once reading is over for everyone.
        "Form1 Loaded loading",
        "Probe1 Loaded loading",
        "Panel1 Loaded loading",
        "Probe2 Loaded loading",
    };
    // The whole log is compared, so an additional notice or a swapped pair fails the test as much
    // as a missing entry. OnCreate has no entry of its own and is checked at the end.
    EXPECT_EQ(Log(), expected);

    // Three and not two: Probe2 is stored under Panel1 but is owned by the form like the others.
    // The index follows the order of creation, a parent before its nested components.
    ASSERT_EQ(form.ComponentCount(), 3);
    EXPECT_EQ(form.Components(0)->Name(), "Probe1");
    EXPECT_EQ(form.Components(1)->Name(), "Panel1");
    EXPECT_EQ(form.Components(2)->Name(), "Probe2");
    // Loading and reading must both be over for the root and for each child; a flag left behind
    // would make later property changes look like part of a read.
    EXPECT_TRUE(form.ComponentState().Empty());
    for (int i = 0; i < form.ComponentCount(); ++i)
        EXPECT_TRUE(form.Components(i)->ComponentState().Empty()) << form.Components(i)->Name();
    auto& probe1 = Child<TProbeComponent>(form, "Probe1");
    auto& probe2 = Child<TProbeComponent>(form, "Probe2");
    EXPECT_EQ(probe1.Link(), &probe2);
    EXPECT_EQ(probe2.Link(), &probe1);
    // Nesting in the description decides the parent, so this is the panel and not the form.
    EXPECT_EQ(probe2.GetParentComponent(), &Child<TProbePanel>(form, "Panel1"));
    EXPECT_EQ(probe2.Item(0).Target(), &probe1);
    EXPECT_EQ(form.ActiveProbe(), &probe2);
    EXPECT_EQ(form.OnCreate.MethodName(), "FormCreate");
}

// --- Round trip ------------------------------------------------------------------------------------------

// Written in the writer's own order and leaving out what it leaves out, so that the first write must give
// back exactly this.
const char* const kFullDescription = R"({
  "class": "TProbeForm", "name": "Form1",
  "properties": { "Caption": "Main form", "Left": -20, "Color": "clSilver", "ActiveProbe": "Probe2",
                  "OnCreate": "FormCreate" },
  "components": [
    { "class": "TProbeComponent", "name": "Probe1",
      "properties": {
        "Enabled": false, "Count": 2147483647, "Ratio": 0.1, "Caption": "Grüße \"quoted\"\n",
        "Title": "日本語", "Color": 1193046, "Shape": "psTriangle", "Styles": ["pstBold", "pstUnderline"],
        "Data": "AAEC/w==", "Lines": ["first", "", "third line"],
        "Items": [
          { "Caption": "a", "Width": 10, "Align": "paRight",
            "SubItems": [ { "Text": "x", "Value": -1 }, { "Value": 7 } ],
            "Font": { "Height": -13, "Style": ["pstItalic"] }, "Target": "Probe2" },
          { } ],
        "Font": { "Name": "Mono", "Color": "clRed" },
        "Link": "Probe2", "OnClick": "ProbeClick" } },
    { "class": "TProbePanel", "name": "Panel1", "properties": { "Caption": "panel" },
      "components": [
        { "class": "TProbeComponent", "name": "Probe2",
          "properties": { "Color": -2147483623, "Data": "", "Link": "Probe1" },
          "components": [
            { "class": "TProbeComponent", "name": "Probe3", "properties": { "Data": "AQ==" } } ] }
      ] } ] })";

// Goes from text to form to text and again to a second form. The first comparison shows that
// nothing is lost or added against the description, the second that the written text is stable,
// and the getters that the values really arrived.
TEST_F(FormStream, RoundTripKeepsEveryKindOfValue) {
    TProbeForm first;
    ReadForm(first, kFullDescription);
    const std::string written = WriteForm(first);
    // Parsed before comparing, so white space does not matter. Ordered JSON keeps its keys in
    // sequence and compares them that way, which makes the order of the properties part of the
    // check.
    EXPECT_EQ(nlohmann::ordered_json::parse(written), nlohmann::ordered_json::parse(kFullDescription))
        << written;

    TProbeForm second;
    ReadForm(second, written);
    // This time the plain texts are compared, so layout and number format have to be the same as
    // well.
    EXPECT_EQ(WriteForm(second), written);

    // The values themselves, read back through the components' own getters.
    EXPECT_EQ(second.Name(), "Form1");
    EXPECT_EQ(second.Caption(), "Main form");
    EXPECT_EQ(second.Left(), -20);
    EXPECT_EQ(second.Color(), clSilver);
    auto& probe1 = Child<TProbeComponent>(second, "Probe1");
    auto& probe2 = Child<TProbeComponent>(second, "Probe2");
    auto& probe3 = Child<TProbeComponent>(second, "Probe3");
    auto& panel = Child<TProbePanel>(second, "Panel1");
    EXPECT_EQ(second.ActiveProbe(), &probe2);
    EXPECT_FALSE(probe1.Enabled());
    // The largest value of a 32-bit integer. One more, 2147483648, is an error row further down.
    EXPECT_EQ(probe1.Count(), 2147483647);
    // Compared exactly and not with a tolerance: the number has to be written with enough digits
    // to give the same double when read.
    EXPECT_EQ(probe1.Ratio(), 0.1);
    EXPECT_EQ(probe1.Caption(), "Grüße \"quoted\"\n");
    EXPECT_EQ(probe1.Title(), u"日本語");
    // 1193046 is 0x123456, and red sits in the lowest byte: red 0x56, green 0x34, blue 0x12.
    EXPECT_EQ(probe1.Color(), RGBColor(0x56, 0x34, 0x12));
    EXPECT_EQ(probe1.Shape(), psTriangle);
    EXPECT_EQ(probe1.Styles(), (TProbeStyles{pstBold, pstUnderline}));
    EXPECT_EQ(probe1.Data(), (TBytes{0x00, 0x01, 0x02, 0xFF}));
    EXPECT_TRUE(probe1.Lines()->Equals(TStringList{"first", "", "third line"}));
    ASSERT_EQ(probe1.Items()->Count(), 2);
    const TProbeItem& item0 = probe1.Item(0);
    EXPECT_EQ(item0.Caption(), "a");
    EXPECT_EQ(item0.Width(), 10);
    EXPECT_EQ(item0.Align(), paRight);
    ASSERT_EQ(item0.SubItems()->Count(), 2);
    EXPECT_EQ(item0.SubItem(0).Text(), "x");
    EXPECT_EQ(item0.SubItem(0).Value(), -1);
    // The stored item has no Text, so this is the value the item started with.
    EXPECT_EQ(item0.SubItem(1).Text(), "");
    EXPECT_EQ(item0.SubItem(1).Value(), 7);
    EXPECT_EQ(item0.Font()->Height(), -13);
    EXPECT_EQ(item0.Font()->Style(), TProbeStyles{pstItalic});
    EXPECT_EQ(item0.Target(), &probe2);
    // The second item was stored as { }, so it has to exist and keep the width its field starts
    // with.
    EXPECT_EQ(probe1.Item(1).Width(), 64);
    EXPECT_EQ(probe1.Item(1).SubItems()->Count(), 0);
    EXPECT_EQ(probe1.Font()->Name(), "Mono");
    EXPECT_EQ(probe1.Font()->Color(), clRed);
    // The description changes two properties of this font, and the height that it does not mention
    // stays at its initial value.
    EXPECT_EQ(probe1.Font()->Height(), -11);
    EXPECT_EQ(probe1.Link(), &probe2);
    EXPECT_EQ(probe1.OnClick.MethodName(), "ProbeClick");
    EXPECT_EQ(probe2.Color(), static_cast<TColor>(-2147483623)); // a system colour without a name
    EXPECT_EQ(probe2.Link(), &probe1);
    EXPECT_EQ(probe2.GetParentComponent(), &panel);
    // Probe3 is nested under another probe, not under a panel, so any component with children in
    // the description becomes their parent.
    EXPECT_EQ(probe3.GetParentComponent(), &probe2);
    EXPECT_EQ(probe3.Data(), TBytes{0x01});
    EXPECT_EQ(panel.GetParentComponent(), &second);
    EXPECT_EQ(panel.Caption(), "panel");
    EXPECT_EQ(second.OnCreate.MethodName(), "FormCreate");
    // Nothing points into the first form.
    EXPECT_NE(probe1.Link(), &Child<TProbeComponent>(first, "Probe2"));
}

TEST_F(FormStream, ColourNumbersOfNamedColoursAreWrittenByName) {
    // 255 is clRed; the signed and unsigned forms of a system colour are the same colour.
    TProbeForm form;
    // 2147483672 is 0x80000018, above the signed 32-bit range; the same bits read as signed are
    // -2147483624. Count would refuse such a number, a colour property takes it. CLYELLOW shows
    // that letter case in a colour name is ignored when reading, while the writer uses the
    // spelling clYellow.
    ReadForm(form, R"({ "class": "TProbeForm", "name": "Form1", "components": [
        { "class": "TProbeComponent", "name": "Probe1", "properties": { "Color": 255 } },
        { "class": "TProbeComponent", "name": "Probe2", "properties": { "Color": 2147483672 } },
        { "class": "TProbeComponent", "name": "Probe3", "properties": { "Color": "CLYELLOW" } } ] })");
    EXPECT_EQ(Child<TProbeComponent>(form, "Probe1").Color(), clRed);
    EXPECT_EQ(Child<TProbeComponent>(form, "Probe2").Color(), clInfoBk);
    EXPECT_EQ(Child<TProbeComponent>(form, "Probe3").Color(), clYellow);
    const auto written = nlohmann::ordered_json::parse(WriteForm(form));
    EXPECT_EQ(written["components"][0]["properties"]["Color"], "clRed");
    EXPECT_EQ(written["components"][1]["properties"]["Color"], "clInfoBk");
    EXPECT_EQ(written["components"][2]["properties"]["Color"], "clYellow");
}

// --- Writing ---------------------------------------------------------------------------------------------

TEST_F(FormStream, WriterLeavesOutDefaultsAndNestsComponentsUnderTheirParents) {
    // The form is built in code, without a read before it, so the result depends just on the
    // current values and parents.
    TProbeForm form;
    form.SetName("Form1");
    // Created before its parent, still stored under it.
    auto* nested = new TProbeComponent(&form);
    nested->SetName("Nested");
    nested->SetCount(5);
    nested->OnClick = [](TObject*) {}; // assigned in code: no method name to store
    auto* panel = new TProbePanel(&form);
    panel->SetName("Panel1");
    panel->SetParentComponent(&form);
    // From here on Nested belongs under Panel1 in the text. The panel was created after it, so the
    // writer cannot simply follow the order of creation from parent to child.
    nested->SetParentComponent(panel);
    // Never gets a parent, and is still written at the top level of the form next to Panel1.
    auto* plain = new TProbeComponent(&form);
    plain->SetName("Plain");
    plain->SetCaption(""); // equal to the default
    plain->SetData({0x10});
    plain->FontRef().SetHeight(-11); // still the default: the whole Font is left out

    // Panel1 has no "properties" key because it has nothing to store, and the form has none
    // either. "properties" comes before "components" in an entry. The text is compared as it
    // stands, so indentation and line breaks count too.
    const std::string expected = R"({
  "class": "TProbeForm",
  "name": "Form1",
  "components": [
    {
      "class": "TProbePanel",
      "name": "Panel1",
      "components": [
        {
          "class": "TProbeComponent",
          "name": "Nested",
          "properties": {
            "Count": 5,
            "Data": ""
          }
        }
      ]
    },
    {
      "class": "TProbeComponent",
      "name": "Plain",
      "properties": {
        "Data": "EA=="
      }
    }
  ]
})";
    EXPECT_EQ(WriteForm(form), expected);
}

struct TWriteErrorCase {
    // Becomes the last part of the test's name, where gtest accepts letters, digits and
    // underscores and wants each name once.
    const char* Name;
    // Spoils one thing in a form that could otherwise be written. The outsider is declared as a
    // plain TComponent, but the test creates a TProbeComponent, which is what the casts in the
    // rows rely on.
    std::function<void(TProbeForm&, TProbeComponent& probe, TComponent& outsider)> Arrange;
    // The location at the start of the message, from the form down to the property, with the colon
    // and the space behind it.
    const char* Prefix;
    // May stand anywhere in the message; it names what was wrong without fixing the full wording.
    const char* Fragment;
};

// Failing rows are shown by name.
void PrintTo(const TWriteErrorCase& row, std::ostream* os) {
    *os << row.Name;
}

// Combines the fixture's class registration, empty log and code page with access to the rows.
class FormStreamWriteErrors : public FormStream, public ::testing::WithParamInterface<TWriteErrorCase> {};

TEST_P(FormStreamWriteErrors, NameThePlace) {
    const TWriteErrorCase& row = GetParam();
    TProbeForm form;
    form.SetName("Form1");
    auto* probe = new TProbeComponent(&form);
    probe->SetName("Probe1");
    // A second form whose component has a name and an owner, so a link to it is wrong for just one
    // reason: it is not part of the form being written.
    TProbeForm otherForm;
    otherForm.SetName("Form2");
    auto* outsider = new TProbeComponent(&otherForm);
    outsider->SetName("Outsider");
    row.Arrange(form, *probe, *outsider);
    try {
        (void)WriteForm(form);
        // FAIL records the failure and returns from the test, so the handler below is not entered.
        // An exception of another class is not caught here and fails the test on its own.
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        const std::string message = e.what();
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the prefix.
        EXPECT_EQ(message.rfind(row.Prefix, 0), 0u) << message;
        EXPECT_NE(message.find(row.Fragment), std::string::npos) << message;
    }
}

INSTANTIATE_TEST_SUITE_P(
    FormStream, FormStreamWriteErrors,
    ::testing::Values(TWriteErrorCase{"ReferenceOutsideTheForm",
                                      [](TProbeForm&, TProbeComponent& p, TComponent& o) {
                                          // Valid because the outsider was created as a
                                          // TProbeComponent; the row sees it through a reference
                                          // to the base class.
                                          p.SetLink(static_cast<TProbeComponent*>(&o));
                                      },
                                      "Form1.Probe1.Link: ", "Outsider"},
                      TWriteErrorCase{"ReferenceToUnnamedComponent",
                                      [](TProbeForm& f, TProbeComponent& p, TComponent&) {
                                          // The new component belongs to the form, which also
                                          // frees it. The missing name is the one thing that
                                          // prevents the reference from being stored.
                                          p.SetLink(new TProbeComponent(&f));
                                      },
                                      "Form1.Probe1.Link: ", "without a name"},
                      TWriteErrorCase{"ReferenceInItemOutsideTheForm",
                                      [](TProbeForm&, TProbeComponent& p, TComponent& o) {
                                          // Adds a plain item first, so that the bad reference
                                          // sits in the second one and the message has to say
                                          // Items[1]. With a single item, an index stuck at 0
                                          // would go unnoticed.
                                          p.ItemsRef().Add();
                                          static_cast<TProbeItem*>(p.ItemsRef().Add())
                                              ->SetTarget(static_cast<TProbeComponent*>(&o));
                                      },
                                      "Form1.Probe1.Items[1].Target: ", "Outsider"},
                      TWriteErrorCase{"SetBitOutsideTheEnumeration",
                                      [](TProbeForm&, TProbeComponent& p, TComponent&) {
                                          // The enumeration has three values, so no name exists
                                          // for bit 5 and the set cannot be written as a list of
                                          // names.
                                          p.FontRef().SetStyle(TProbeStyles::FromBits(1u << 5));
                                      },
                                      "Form1.Probe1.Font.Style: ", "TProbeStyle"},
                      TWriteErrorCase{"EnumOrdinalOutsideTheEnumeration",
                                      [](TProbeForm&, TProbeComponent& p, TComponent&) {
                                          // One past the last of the three shapes, so there is no
                                          // name to store.
                                          p.SetShape(static_cast<TProbeShape>(3));
                                      },
                                      "Form1.Probe1.Shape: ", "TProbeShape"},
                      TWriteErrorCase{"NumberThatIsNotFinite",
                                      [](TProbeForm&, TProbeComponent& p, TComponent&) {
                                          // JSON has no notation for infinity, so the writer has
                                          // to refuse the value and name the property.
                                          p.SetRatio(std::numeric_limits<double>::infinity());
                                      },
                                      "Form1.Probe1.Ratio: ", "finite"}),
    [](const ::testing::TestParamInfo<TWriteErrorCase>& info) { return std::string(info.param.Name); });

// --- Handlers --------------------------------------------------------------------------------------------

TEST_F(FormStream, HandlerFromDescriptionCallsTheFormMethod) {
    TProbeForm form;
    ReadForm(form, R"({ "class": "TProbeForm", "name": "Form1", "properties": { "OnCreate": "FormCreate" },
        "components": [ { "class": "TProbeComponent", "name": "Probe1",
                          "properties": { "OnClick": "ProbeClick" } } ] })");
    auto& probe = Child<TProbeComponent>(form, "Probe1");
    // Drops the entries of the read, so the comparison below sees the two handler calls and
    // nothing else.
    Log().clear();
    // Called through the event as a component would do it, with the probe as the sender. The
    // method that runs belongs to the form, which is why the entry starts with Form1.
    probe.OnClick(&probe);
    form.OnCreate(&form);
    EXPECT_EQ(Log(), (std::vector<std::string>{"Form1.ProbeClick(Probe1)", "Form1.FormCreate"}));
    EXPECT_EQ(probe.OnClick.MethodName(), "ProbeClick");
    EXPECT_EQ(form.OnCreate.MethodName(), "FormCreate");
    // Searches the written text itself, so it depends on the single space that the writer puts
    // after the colon.
    EXPECT_NE(WriteForm(form).find(R"("OnClick": "ProbeClick")"), std::string::npos);
}

// A variant property keeps the kind of its value through a description: null, true or false, a whole
// number in 32 bits, another number, text; an Empty one is left out.
TEST_F(FormStream, VariantPropertiesKeepTheKindOfTheirValue) {
    struct Case {
        const char* json;
        TVarType type;
        std::string text; // ToString of the value read; "" to leave it unchecked
    };
    // The two whole numbers mark the boundary: -7 fits in 32 bits and stays an Integer, while
    // 4294967296 is 2 to the power of 32 and becomes a Double. Its text is not checked, and
    // neither is that of null.
    const std::vector<Case> cases{
        {"null", TVarType::Null, ""},
        {"true", TVarType::Boolean, "True"},
        {"-7", TVarType::Integer, "-7"},
        {"4294967296", TVarType::Double, ""},
        {"2.5", TVarType::Double, "2.5"},
        {"\"林 A\"", TVarType::WideString, "林 A"},
    };
    for (const Case& c : cases) {
        // Adds the JSON value to failure messages, since all cases run in the same loop.
        SCOPED_TRACE(c.json);
        TProbeForm form;
        const std::string description = std::string(R"({ "class": "TProbeForm", "name": "Form1",
            "components": [ { "class": "TProbeComponent", "name": "Probe1", "properties": { "Datum": )") +
                                        c.json + " } } ] }";
        ReadForm(form, description);
        const Variant& datum = Child<TProbeComponent>(form, "Probe1").Datum();
        EXPECT_EQ(datum.Type(), c.type);
        if (!c.text.empty()) {
            // ToString gives text in the ANSI code page and the expected text is UTF-8, so it is
            // converted first. The fixture sets that code page to UTF-8, which is what lets the
            // character outside ASCII survive.
            EXPECT_EQ(AnsiToUtf8(datum.ToString()), c.text);
        }
        const auto written = nlohmann::ordered_json::parse(WriteForm(form));
        // Compared as parsed values. The library compares a whole number and a floating-point one
        // by value, so 4294967296 matches even if the writer adds a fraction of zero.
        EXPECT_EQ(written["components"][0]["properties"]["Datum"], nlohmann::ordered_json::parse(c.json));
    }
    TProbeForm form;
    auto* probe = new TProbeComponent(&form);
    probe->SetName("Probe1");
    // The "properties" object is there because Data is always stored, so the check is really about
    // Datum being absent from it.
    EXPECT_FALSE(nlohmann::ordered_json::parse(WriteForm(form))["components"][0]["properties"].contains("Datum"));
    // Covers writing an 8-bit string. Read back it would be a WideString, as the last case above
    // shows for any JSON text.
    probe->SetDatum(Variant(String("8-bit")));
    EXPECT_EQ(nlohmann::ordered_json::parse(WriteForm(form))["components"][0]["properties"]["Datum"], "8-bit");
}

TEST_F(FormStream, NullClearsReferenceAndHandler) {
    TProbeForm form;
    auto* existing = new TProbeComponent(&form);
    existing->SetName("Existing");
    // The reference and the handler are set beforehand so that null has something to clear;
    // without this the checks would hold even if null were ignored.
    form.SetActiveProbe(existing);
    // The second argument gives the event a method name, as a read would, so the test can see that
    // the name is cleared together with the function.
    form.OnCreate = TEvent<TObject*>([](TObject*) {}, "FormCreate");
    ReadForm(form, R"({ "class": "TProbeForm", "name": "Form1",
                        "properties": { "ActiveProbe": null, "OnCreate": null } })");
    EXPECT_EQ(form.ActiveProbe(), nullptr);
    EXPECT_FALSE(form.OnCreate.Assigned());
    EXPECT_EQ(form.OnCreate.MethodName(), "");
    // Reading into a form keeps the components it already has.
    EXPECT_EQ(form.ComponentCount(), 1);
}

// --- Text and code pages ---------------------------------------------------------------------------------

TEST_F(FormStream, StringValuesCrossTheAnsiCodePage) {
    // Replaces the fixture's UTF-8 for the rest of this test. Reading now has to convert from the
    // UTF-8 of the description to single bytes, and writing has to convert back.
    TAnsiCodePageScope westernEuropean("windows-1252");
    TProbeForm form;
    ReadForm(form, R"({ "class": "TProbeForm", "name": "Form1", "components": [
        { "class": "TProbeComponent", "name": "Probe1",
          "properties": { "Caption": "café €", "Title": "日本", "Lines": ["Straße"] } } ] })");
    auto& probe = Child<TProbeComponent>(form, "Probe1");
    // In windows-1252 the accented e is the byte E9 and the euro sign is 80, one byte each, where
    // UTF-8 needs two and three.
    EXPECT_EQ(probe.Caption(), "caf\xE9 \x80");
    // The literal is split because a hexadecimal escape takes every hex digit that follows:
    // written in one piece, the e would become part of the escape.
    EXPECT_EQ(probe.Lines()->Get(0), "Stra\xDF"
                                     "e");
    // A wide string does not go through the code page, so characters that windows-1252 lacks are
    // kept here, although they are an error in Lines below.
    EXPECT_EQ(probe.Title(), u"日本");
    const auto written = nlohmann::ordered_json::parse(WriteForm(form));
    EXPECT_EQ(written["components"][0]["properties"]["Caption"], "café €");
    EXPECT_EQ(written["components"][0]["properties"]["Lines"][0], "Straße");
    EXPECT_EQ(written["components"][0]["properties"]["Title"], "日本");

    // A character the code page cannot hold is an error of that property.
    TProbeForm other;
    try {
        ReadForm(other, R"({ "class": "TProbeForm", "name": "Form1", "components": [
            { "class": "TProbeComponent", "name": "Probe1",
              "properties": { "Lines": ["ok", "日本"] } } ] })");
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        // The location includes the index of the line, 1 for the second, so the line before it was
        // accepted.
        EXPECT_EQ(std::string(e.what()).rfind("Form1.Probe1.Lines[1]: ", 0), 0u) << e.what();
    }
    // The probe had been created by the time its property failed, so it has to be gone again.
    EXPECT_EQ(other.ComponentCount(), 0);
}

// --- Errors ----------------------------------------------------------------------------------------------

// A form with a panel and one probe whose properties are `probeProperties`.
std::string WithProbe(const std::string& probeProperties) {
    // The argument is a complete JSON object, braces included. Panel1 is there so that a reference
    // can name an existing component of the wrong class.
    return R"({ "class": "TProbeForm", "name": "Form1", "components": [
        { "class": "TProbePanel", "name": "Panel1" },
        { "class": "TProbeComponent", "name": "Probe1", "properties": )" +
           probeProperties + " } ] }";
}

// A form with a panel, one good probe and then `component`.
std::string WithComponent(const std::string& component) {
    // The argument is one more entry for the list, after Probe1. That order lets a row use the
    // name "probe1" and collide with a component that already exists; names differing just in case
    // count as equal.
    return R"({ "class": "TProbeForm", "name": "Form1", "components": [
        { "class": "TProbePanel", "name": "Panel1" },
        { "class": "TProbeComponent", "name": "Probe1" }, )" +
           component + " ] }";
}

struct TReadErrorCase {
    const char* Name;
    // A std::string, unlike the other fields, because most rows build it with the two helpers
    // above.
    std::string Description;
    const char* Prefix;   // the message starts with this: the location
    const char* Fragment; // and names this
};

void PrintTo(const TReadErrorCase& row, std::ostream* os) {
    *os << row.Name;
}

class FormStreamReadErrors : public FormStream, public ::testing::WithParamInterface<TReadErrorCase> {};

// Every row starts from a fresh unnamed form and must leave it that way. The rows fail at
// different points, from the parser to Loaded, and the same checks apply to all of them.
TEST_P(FormStreamReadErrors, NameThePlaceAndLeaveNothingBehind) {
    const TReadErrorCase& row = GetParam();
    TProbeForm form;
    try {
        ReadForm(form, row.Description);
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        const std::string message = e.what();
        EXPECT_EQ(message.rfind(row.Prefix, 0), 0u) << message;
        EXPECT_NE(message.find(row.Fragment), std::string::npos) << message;
    }
    EXPECT_EQ(form.ComponentCount(), 0);
    EXPECT_FALSE(form.IsLoading());
    EXPECT_FALSE(form.ComponentState().Contains(csReading));
    // The name from the description is given to the root early in the read, so a failure has to
    // put the empty one back.
    EXPECT_EQ(form.Name(), "");
    // Matters most for the last row, which stores an ActiveProbe and then fails in the very
    // component it names.
    EXPECT_EQ(form.ActiveProbe(), nullptr);
}

// Locations use component names, not nesting: Probe2 inside Panel1 is "Form1.Probe2.Count".
// Indexes count from 0. A component without a name is shown by its class, as in
// "Form1.TProbeComponent: ", and a root that is no object by the class of the form being read. A
// property is spelled as the description has it, so a repeated "Caption" given as "caption" is
// reported in lower case. Text that cannot be parsed has no location, just a fixed opening.
INSTANTIATE_TEST_SUITE_P(
    FormStream, FormStreamReadErrors,
    ::testing::Values(
        TReadErrorCase{"BadJson", R"({ "class": "TProbeForm", "name": )",
                       "Form description is not valid JSON: ", "parse error"},
        // The JSON parser refuses a number past a double's range with an error of another kind.
        TReadErrorCase{"NumberBeyondRange", R"({ "class": "TProbeForm", "name": "Form1", "properties": { "Left": 1e99999 } })",
                       "Form description is not valid JSON: ", "number overflow"},
        TReadErrorCase{"TopLevelNotAnObject", "[1, 2]", "TProbeForm: ", "an array"},
        TReadErrorCase{"UnknownClass", WithComponent(R"({ "class": "TNoSuchThing", "name": "Thing1" })"),
                       "Form1.Thing1: ", "TNoSuchThing"},
        TReadErrorCase{"ClassThatIsNoComponent",
                       WithComponent(R"({ "class": "TNotAComponent", "name": "Thing1" })"),
                       "Form1.Thing1: ", "TNotAComponent"},
        TReadErrorCase{"WrongRootClass", R"({ "class": "TProbePanel", "name": "Form1" })",
                       "Form1: ", "TProbePanel"},
        TReadErrorCase{"MissingName", WithComponent(R"({ "class": "TProbeComponent" })"),
                       "Form1.TProbeComponent: ", "\"name\""},
        TReadErrorCase{"UnknownKey",
                       WithComponent(R"({ "class": "TProbeComponent", "name": "P2", "propertes": {} })"),
                       "Form1.P2: ", "propertes"},
        TReadErrorCase{"UnknownProperty", WithProbe(R"({ "Caption": "x", "Colour": "clRed" })"),
                       "Form1.Probe1.Colour: ", "unknown property"},
        TReadErrorCase{"UnknownRootProperty",
                       R"({ "class": "TProbeForm", "name": "Form1", "properties": { "Top": 1 } })",
                       "Form1.Top: ", "unknown property"},
        TReadErrorCase{"PropertyGivenTwice", WithProbe(R"({ "Caption": "x", "caption": "y" })"),
                       "Form1.Probe1.caption: ", "more than once"},
        TReadErrorCase{"UnknownEnumNameInItem",
                       WithProbe(R"({ "Items": [ { "Align": "paLeft" }, { "Align": "paJustify" } ] })"),
                       "Form1.Probe1.Items[1].Align: ", "unknown value 'paJustify' of TProbeAlign"},
        TReadErrorCase{"UnknownSetName", WithProbe(R"({ "Styles": ["pstBold", "pstStrike"] })"),
                       "Form1.Probe1.Styles[1]: ", "pstStrike"},
        TReadErrorCase{"UnknownColourNameInSubObject", WithProbe(R"({ "Font": { "Color": "clPuce" } })"),
                       "Form1.Probe1.Font.Color: ", "clPuce"},
        TReadErrorCase{"UnknownReference", WithProbe(R"({ "Link": "Probe9" })"),
                       "Form1.Probe1.Link: ", "Probe9"},
        TReadErrorCase{"ReferenceToWrongClass", WithProbe(R"({ "Link": "Panel1" })"),
                       "Form1.Probe1.Link: ", "TProbePanel"},
        TReadErrorCase{"UnknownReferenceInItem", WithProbe(R"({ "Items": [ { "Target": "Nobody" } ] })"),
                       "Form1.Probe1.Items[0].Target: ", "Nobody"},
        TReadErrorCase{"UnknownHandler", WithProbe(R"({ "OnClick": "NoSuchMethod" })"),
                       "Form1.Probe1.OnClick: ", "NoSuchMethod"},
        TReadErrorCase{"HandlerWithWrongSignature", WithProbe(R"({ "OnClick": "ProbeValue" })"),
                       "Form1.Probe1.OnClick: ", "ProbeValue"},
        TReadErrorCase{"StringForInteger", WithProbe(R"({ "Count": "3" })"),
                       "Form1.Probe1.Count: ", "string \"3\""},
        TReadErrorCase{"FractionForInteger",
                       WithProbe(R"({ "Items": [ { "SubItems": [ { "Value": 1 }, { "Value": 1.5 } ] } ] })"),
                       "Form1.Probe1.Items[0].SubItems[1].Value: ", "1.5"},
        TReadErrorCase{"IntegerAbove32Bits", WithProbe(R"({ "Count": 2147483648 })"),
                       "Form1.Probe1.Count: ", "32 bits"},
        TReadErrorCase{"IntegerBelow32Bits", WithProbe(R"({ "Count": -2147483649 })"),
                       "Form1.Probe1.Count: ", "32 bits"},
        TReadErrorCase{"NumberForBoolean", WithProbe(R"({ "Enabled": 1 })"),
                       "Form1.Probe1.Enabled: ", "true or false"},
        TReadErrorCase{"ObjectForStringList", WithProbe(R"({ "Lines": { "a": 1 } })"),
                       "Form1.Probe1.Lines: ", "an object"},
        TReadErrorCase{"BadBase64", WithProbe(R"({ "Data": "AAE=C" })"), "Form1.Probe1.Data: ", "base64"},
        TReadErrorCase{"DuplicateComponentName",
                       WithComponent(R"({ "class": "TProbeComponent", "name": "probe1" })"),
                       "Form1.probe1: ", "already exists"},
        TReadErrorCase{"InvalidComponentName",
                       WithComponent(R"({ "class": "TProbeComponent", "name": "1Probe" })"),
                       "Form1.1Probe: ", "not a valid component name"},
        TReadErrorCase{"SetterThatThrows", WithProbe(R"({ "Fail": -1 })"),
                       "Form1.Probe1.Fail: ", "Fail cannot be negative"},
        TReadErrorCase{"LoadedThatThrows", WithProbe(R"({ "FailLoaded": true })"),
                       "Form1.Probe1: ", "Probe refuses to load"},
        TReadErrorCase{"ErrorInNestedComponent",
                       R"({ "class": "TProbeForm", "name": "Form1", "properties": { "ActiveProbe": "Probe2" },
                            "components": [ { "class": "TProbePanel", "name": "Panel1", "components": [
                              { "class": "TProbeComponent", "name": "Probe2",
                                "properties": { "Count": true } } ] } ] })",
                       "Form1.Probe2.Count: ", "true"}),
    [](const ::testing::TestParamInfo<TReadErrorCase>& info) { return std::string(info.param.Name); });

TEST_F(FormStream, FailedReadFreesOnlyItsOwnComponentsLastFirst) {
    TProbeForm form;
    form.SetName("Main");
    // Created before the read, so it serves twice: it has to survive the failure, and it hears
    // each component of the read being removed.
    auto* existing = new TProbeComponent(&form);
    existing->SetName("Existing");
    try {
        // Link names a component of the wrong class. References are resolved after all components
        // have been created, so at the time of the error there are four to take back, one of them
        // nested.
        ReadForm(form, R"({ "class": "TProbeForm", "name": "Form1",
            "properties": { "ActiveProbe": "Probe2" },
            "components": [
              { "class": "TProbeComponent", "name": "Probe1" },
              { "class": "TProbePanel", "name": "Panel1", "components": [
                { "class": "TProbeComponent", "name": "Probe2" } ] },
              { "class": "TProbeComponent", "name": "Probe3", "properties": { "Link": "Panel1" } } ] })");
        FAIL() << "no error";
    } catch (const EStreamError& e) {
        // The full message is compared here, where the rows above check just its start and a
        // fragment.
        EXPECT_STREQ(e.what(),
                     "Form1.Probe3.Link: component 'Panel1' is a TProbePanel, not a TProbeComponent");
    }
    // Keeps what Existing heard, as the one listener that is there from beginning to end. The
    // expected entries have no state suffix, so the component must not be marked as loading while
    // others are read into its owner.
    std::vector<std::string> removals;
    for (const std::string& entry : Log())
        if (entry.rfind("Existing hears remove", 0) == 0) removals.push_back(entry);
    // The exact reverse of the order of creation, Probe1, Panel1, Probe2, Probe3. The nested
    // Probe2 therefore goes before the panel that is its parent.
    EXPECT_EQ(removals, (std::vector<std::string>{
                            "Existing hears remove Probe3",
                            "Existing hears remove Probe2",
                            "Existing hears remove Panel1",
                            "Existing hears remove Probe1",
                        }));
    ASSERT_EQ(form.ComponentCount(), 1);
    EXPECT_EQ(form.Components(0), existing);
    // The read had changed the name to Form1, as the location in the message shows, and the old
    // name has to return.
    EXPECT_EQ(form.Name(), "Main");
    EXPECT_FALSE(form.IsLoading());
    EXPECT_EQ(form.ActiveProbe(), nullptr);
    // Loaded never ran for a read that failed.
    for (const std::string& entry : Log())
        EXPECT_EQ(entry.find("Loaded"), std::string::npos) << entry;
}

} // namespace
} // namespace velmo

namespace velmo {
namespace {

// A stored string replaced before reading: in place, added where not stored, on the root or a nested
// component; a missing component or bad JSON raises.
TEST(WithStoredString, ReplacesOrAddsTheNamedComponentsProperty) {
    // These tests use no fixture and no registered classes: the function works on the JSON text,
    // and the class names in it do not have to exist. The source is written without white space,
    // as the result is expected to be.
    const std::string form = R"({"class":"TF","name":"F","properties":{"Caption":"F"},"components":[)"
                             R"({"class":"TP","name":"P","components":[)"
                             R"({"class":"TD","name":"D","properties":{"Active":true,"File":"a.XDB","N":1}}]}]})";
    // The first three fields are the arguments after the form, the last is the whole text expected
    // back.
    struct TCase {
        std::string component, property, value, expected;
    };
    // P has no "properties" yet, so the object is added at the end, behind "components", and the
    // other keys keep their places. In the row for F the quote in the value has to be escaped in
    // the result.
    const std::vector<TCase> cases = {
        {"D", "File", "學生.XDB",
         R"({"class":"TF","name":"F","properties":{"Caption":"F"},"components":[{"class":"TP","name":"P",)"
         R"("components":[{"class":"TD","name":"D","properties":{"Active":true,"File":"學生.XDB","N":1}}]}]})"},
        {"P", "Hint", "h",
         R"({"class":"TF","name":"F","properties":{"Caption":"F"},"components":[{"class":"TP","name":"P",)"
         R"("components":[{"class":"TD","name":"D","properties":{"Active":true,"File":"a.XDB","N":1}}],)"
         R"("properties":{"Hint":"h"}}]})"},
        {"F", "Caption", "x\"y",
         R"({"class":"TF","name":"F","properties":{"Caption":"x\"y"},"components":[{"class":"TP","name":"P",)"
         R"("components":[{"class":"TD","name":"D","properties":{"Active":true,"File":"a.XDB","N":1}}]}]})"},
    };
    // Every case starts from the same unchanged text, so the results do not build on each other.
    for (const TCase& c : cases)
        EXPECT_EQ(WithStoredString(form, c.component, c.property, c.value), c.expected) << c.component;
    EXPECT_THROW(WithStoredString(form, "Q", "File", "b"), EStreamError);
    EXPECT_THROW(WithStoredString("{", "D", "File", "b"), EStreamError);
    // The component D exists and the syntax is valid, but 1e99999 is beyond the range of a double.
    // The parser reports that with a different exception than a syntax error, and callers still
    // get an EStreamError.
    EXPECT_THROW(WithStoredString(R"({ "class": "T", "name": "D", "properties": { "Left": 1e99999 } })", "D", "File", "b"),
                 EStreamError);
}

} // namespace
} // namespace velmo
