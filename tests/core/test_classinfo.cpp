// Class descriptions: published properties, enumerations, handlers and the class registry.
#include <gtest/gtest.h>

#include "platform/core/classinfo.h"
#include "platform/core/collection.h"
#include "platform/core/component.h"
#include "platform/core/exception.h"
#include "platform/core/stringlist.h"

namespace velmo {

// Ordinals count up from zero in list order: PA_Left is 0, PA_Center 1 and PA_Right 2. The tests
// below rely on this when they write 2 to Align and look up the name of 1.
VELMO_ENUM(TProbeAlign, PA_Left, PA_Center, PA_Right);
// In a set each ordinal is a bit position, so psBold is bit 0, psItalic bit 1 and psUnderline bit
// 2.
VELMO_ENUM(TProbeStyle, psBold, psItalic, psUnderline);

namespace {

// Parent half of the pair: the derived probe inherits Width as published here and publishes Color
// a second time, which lets the tests tell the two cases apart.
class TProbeBase : public TComponent {
    VELMO_CLASS(TProbeBase, TComponent)

public:
    using TComponent::TComponent;
    int Width() const { return width_; }
    void SetWidth(int v) { width_ = v; }
    TColor Color() const { return color_; }
    void SetColor(TColor v) { color_ = v; }

private:
    int width_ = 64;
    TColor color_ = clSilver;
};

// Publishes one property for each kind the tests tell apart. The kind is not stated when a
// property is registered; it follows from the type the getter returns, so changing a getter's
// return type changes what the table of kinds expects.
class TProbeDerived : public TProbeBase {
    VELMO_CLASS(TProbeDerived, TProbeBase)

public:
    using TProbeBase::TProbeBase;
    bool Active() const { return active_; }
    void SetActive(bool v) { active_ = v; }
    TProbeAlign Align() const { return align_; }
    void SetAlign(TProbeAlign v) { align_ = v; }
    TSet<TProbeStyle> Styles() const { return styles_; }
    void SetStyles(TSet<TProbeStyle> v) { styles_ = v; }
    // The getter hands out the list itself, and the cast is needed because the member is const
    // inside a const method. The setter copies the contents instead, so a caller's list is never
    // kept.
    TStrings* Lines() const { return const_cast<TStringList*>(&lines_); }
    void SetLines(const TStrings& v) { lines_.Assign(&v); }
    TProbeBase* Link() const { return link_; }
    void SetLink(TProbeBase* v) { link_ = v; }
    TCollection* Items() const { return const_cast<TCollection*>(&items_); }
    // The reference parameter is how a handler returns a value to the code that raised the event.
    TEvent<TObject*, String&> OnValue;

private:
    bool active_ = false;
    TProbeAlign align_ = PA_Left;
    TSet<TProbeStyle> styles_;
    TStringList lines_;
    TProbeBase* link_ = nullptr;
    TCollection items_{TCollectionItem::StaticClass()};
};

VELMO_DEFINE_CLASS(TProbeBase, TComponent) {
    c.Property("Width", &TProbeBase::Width, &TProbeBase::SetWidth).Default(64);
    c.Property("Color", &TProbeBase::Color, &TProbeBase::SetColor).Default(clSilver);
}

VELMO_DEFINE_CLASS(TProbeDerived, TProbeBase) {
    c.Property("Active", &TProbeDerived::Active, &TProbeDerived::SetActive);
    // Publishing the name again replaces the default from the parent, clSilver, with clWhite; the
    // accessors are still the ones inherited from TProbeBase.
    c.Property("Color", &TProbeDerived::Color, &TProbeDerived::SetColor).Default(clWhite); // published again
    c.Property("Align", &TProbeDerived::Align, &TProbeDerived::SetAlign).Default(PA_Left);
    c.Property("Styles", &TProbeDerived::Styles, &TProbeDerived::SetStyles);
    c.Property("Lines", &TProbeDerived::Lines, &TProbeDerived::SetLines);
    // The getter returns TProbeBase*, and that pointer type is where the property's RefClass comes
    // from.
    c.Property("Link", &TProbeDerived::Link, &TProbeDerived::SetLink);
    // Registered with a getter alone; the collection is reached through the pointer and changed in
    // place.
    c.Property("Items", &TProbeDerived::Items);
    c.Event("OnValue", &TProbeDerived::OnValue);
}

// Supplies handlers of two signatures: ValueHandler matches OnValue, while ClickHandler lacks the
// String& and so must be turned down.
class TProbeForm : public TComponent {
    VELMO_CLASS(TProbeForm, TComponent)

public:
    using TComponent::TComponent;
    // Writing the form's own name into the value shows which instance the handler was bound to.
    void ValueHandler(TObject*, String& value) { value = "from " + Name(); }
    void ClickHandler(TObject*) {}
};

VELMO_DEFINE_CLASS(TProbeForm, TComponent) {
    c.Handler("ValueHandler", &TProbeForm::ValueHandler);
    c.Handler("ClickHandler", &TProbeForm::ClickHandler);
}

// Two names come from the parent and seven from the derived class. Color stays second, at the
// parent's position, although the derived class publishes it after Active.
TEST(ClassInfo, PropertiesListTheParentsFirstAndAPropertyPublishedAgainKeepsItsPlace) {
    std::vector<std::string> names;
    for (const TPropInfo* p : TProbeDerived::StaticClass().Properties()) names.push_back(p->Name);
    EXPECT_EQ(names, (std::vector<std::string>{"Width", "Color", "Active", "Align", "Styles", "Lines", "Link",
                                               "Items", "OnValue"}));
    // Property lookup ignores letter case: "color" finds Color.
    const TPropInfo* color = TProbeDerived::StaticClass().FindProperty("color");
    ASSERT_NE(color, nullptr);
    // The default is held as an integer Variant, so the colour is cast before comparing; the
    // derived default wins over the parent's.
    EXPECT_EQ(color->DefaultValue, Variant(static_cast<Integer>(clWhite)));
    EXPECT_EQ(TProbeDerived::StaticClass().FindProperty("Missing"), nullptr);
    EXPECT_TRUE(TProbeDerived::StaticClass().InheritsFrom(TComponent::StaticClass()));
    EXPECT_FALSE(TProbeBase::StaticClass().InheritsFrom(TProbeDerived::StaticClass()));
}

TEST(ClassInfo, KindsFollowTheGetterTypesAndAccessorsReachTheObject) {
    struct Case {
        const char* name;
        TPropKind kind;
    };
    const Case cases[] = {
        {"Width", TPropKind::Integer}, {"Color", TPropKind::Color},        {"Active", TPropKind::Boolean},
        {"Align", TPropKind::Enum},    {"Styles", TPropKind::Set},         {"Lines", TPropKind::Strings},
        {"Link", TPropKind::Component}, {"Items", TPropKind::Collection}, {"OnValue", TPropKind::Event},
    };
    const TClassInfo& cls = TProbeDerived::StaticClass();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(cls.FindProperty(c.name)->Kind, c.kind);
    }

    TProbeDerived probe(nullptr);
    // Enumerations are written by ordinal: 2 selects PA_Right.
    cls.FindProperty("Align")->SetValue(probe, Variant(2));
    EXPECT_EQ(probe.Align(), PA_Right);
    EXPECT_EQ(cls.FindProperty("Align")->Enum->Name(1), "PA_Center");
    EXPECT_EQ(cls.FindProperty("Align")->Enum->Ordinal("PA_Right"), 2);
    // Unlike property names, enumeration names must match in letter case; an unknown name gives an
    // empty optional, not an ordinal.
    EXPECT_FALSE(cls.FindProperty("Align")->Enum->Ordinal("pa_right").has_value());

    // Sets are written as a bit mask: 0b101 has bits 0 and 2 set, which gives psBold and
    // psUnderline without psItalic.
    cls.FindProperty("Styles")->SetValue(probe, Variant(0b101));
    EXPECT_EQ(probe.Styles(), (TSet<TProbeStyle>{psBold, psUnderline}));

    TStringList lines{"0 - 男", "1 - 女"};
    cls.FindProperty("Lines")->SetStrings(probe, lines);
    EXPECT_TRUE(probe.Lines()->Equals(lines));

    TProbeBase other(nullptr);
    cls.FindProperty("Link")->SetComponent(probe, &other);
    EXPECT_EQ(probe.Link(), &other);
    // Comparing addresses works because StaticClass returns the same description object on every
    // call.
    EXPECT_EQ(cls.FindProperty("Link")->RefClass, &TProbeBase::StaticClass());
    EXPECT_EQ(cls.FindProperty("Items")->GetObject(probe), probe.Items());
}

TEST(ClassInfo, HandlersBindToOneFormAndOnlyToEventsOfTheSameSignature) {
    TProbeForm form(nullptr);
    form.SetName("Form1");
    // Declared after its owner, so it is destroyed first and leaves the form's list. In the other
    // order the form would delete a component that lives on the stack.
    TProbeDerived probe(&form);
    const TPropInfo* event = TProbeDerived::StaticClass().FindProperty("OnValue");

    const THandlerInfo* good = TProbeForm::StaticClass().FindHandler("ValueHandler");
    ASSERT_NE(good, nullptr);
    // Bind ties the method to this form, and SetHandler accepts it only when the signature fits.
    // The name is passed along because the event reports it later through HandlerName.
    EXPECT_TRUE(event->SetHandler(probe, good->Bind(form), good->Name));
    String value;
    probe.OnValue(&probe, value);
    EXPECT_EQ(value, "from Form1");
    EXPECT_EQ(event->HandlerName(probe), "ValueHandler");

    const THandlerInfo* wrong = TProbeForm::StaticClass().FindHandler("ClickHandler");
    // ClickHandler takes no String&, so the result is false and the handler assigned above
    // remains.
    EXPECT_FALSE(event->SetHandler(probe, wrong->Bind(form), wrong->Name));
    EXPECT_TRUE(probe.OnValue.Assigned()); // a refused handler changes nothing

    // An empty std::any is a valid request to clear the event, so this returns true, unlike the
    // refusal above.
    EXPECT_TRUE(event->SetHandler(probe, std::any(), ""));
    EXPECT_FALSE(probe.OnValue.Assigned());
    // Handler lookup respects letter case, in contrast to property lookup.
    EXPECT_EQ(TProbeForm::StaticClass().FindHandler("valuehandler"), nullptr);
}

TEST(ClassInfo, RegistryFindsClassesByNameAndRefusesADifferentClassOfTheSameName) {
    // TProbeBase has to be registered here for the impostor below to clash with it.
    RegisterClasses({&TProbeBase::StaticClass(), &TProbeDerived::StaticClass()});
    RegisterClass(TProbeBase::StaticClass()); // again: nothing happens
    EXPECT_EQ(FindClass("TProbeDerived"), &TProbeDerived::StaticClass());
    EXPECT_EQ(FindClass("TNoSuchClass"), nullptr);

    // Shares only the name with the registered class. Registering the same description twice is
    // harmless, but a second description under that name raises. Built from a name and a parent
    // alone, it also cannot create components, which the last check relies on.
    static TClassInfo impostor("TProbeBase", &TComponent::StaticClass());
    EXPECT_THROW(RegisterClass(impostor), EComponentError);

    TComponent owner(nullptr);
    // The new component belongs to owner, which frees it at the end of the test.
    TComponent* made = FindClass("TProbeDerived")->CreateComponent(&owner);
    EXPECT_EQ(made->ClassName(), "TProbeDerived");
    EXPECT_EQ(made->Owner(), &owner);
    EXPECT_THROW(impostor.CreateComponent(&owner), EComponentError);
}

TEST(ClassInfo, EventsCallOnlyAssignedHandlers) {
    TEvent<int&> event;
    int value = 1;
    EXPECT_FALSE(event);
    event(value); // nothing assigned: nothing happens
    event = [](int& v) { v = 7; };
    ASSERT_TRUE(event);
    event(value);
    EXPECT_EQ(value, 7);
    // A lambda is assigned without a name, so the event is set while its method name stays empty.
    EXPECT_TRUE(event.MethodName().empty());
    event.Clear();
    EXPECT_FALSE(event.Assigned());
}

} // namespace
} // namespace velmo
