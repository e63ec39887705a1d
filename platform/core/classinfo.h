// Class descriptions: the published side of a class, which form descriptions read and write.
//
// A TClassInfo names a class, links to its parent's description, knows how to create an instance (a
// component from its owner, a collection item from its collection) and lists the class's published
// properties in declaration order. Properties of the parent come first; a class may publish a parent's
// property again under the same name, which replaces it in place.
//
// A class declares its description with VELMO_CLASS (object.h) and defines it in its source file:
//
//     VELMO_DEFINE_CLASS(TVelmoDataSet, TComponent) {
//         c.Property("Active", &TVelmoDataSet::Active, &TVelmoDataSet::SetActive).Default(false);
//         c.Property("AccessFile", &TVelmoDataSet::AccessFile, &TVelmoDataSet::SetAccessFile);
//         c.Property("FilterCommand", &TVelmoDataSet::FilterCommand, &TVelmoDataSet::SetFilterCommand);
//         c.Event("OnChange", &TVelmoDataSet::OnChange);
//     }
//
// The kind of a property follows from the getter's type:
//   bool -> Boolean, Integer/int -> Integer, double -> Double, String -> String, WideString ->
//   WideString, TColor -> Color, an enumeration declared with VELMO_ENUM -> Enum, TSet<E> -> Set,
//   TBytes -> Binary, a TStrings* -> Strings (the setter takes const TStrings&), a TCollection* ->
//   Collection (no setter: items are added to the collection itself), a TComponent-derived T* ->
//   Component reference (setter takes T*), any other TPersistent* -> Object (its own properties are
//   stored nested; no setter). Events are TEvent members.
//
// Classes that form descriptions create by name are registered with RegisterClass.
#pragma once

#include <any>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <typeinfo>
#include <vector>

#include "platform/core/color.h"
#include "platform/core/event.h"
#include "platform/core/object.h"
#include "platform/core/variant.h"

namespace velmo {

class TComponent;
class TCollection;
class TCollectionItem;
class TStrings;

using TBytes = std::vector<std::uint8_t>;

// --- Enumerations -------------------------------------------------------------------------------------

// The names of an enumeration's values, by ordinal (0, 1, 2 ...).
class TEnumInfo {
public:
    // `names` is the comma-separated list of value names, as VELMO_ENUM stringizes it.
    TEnumInfo(std::string typeName, const char* names);
    const std::string& TypeName() const { return typeName_; }
    int Count() const { return static_cast<int>(names_.size()); }
    const std::string& Name(int ordinal) const;
    // The ordinal of a value name (exact spelling), or nothing.
    std::optional<int> Ordinal(const std::string& name) const;

private:
    std::string typeName_;
    std::vector<std::string> names_;
};

template <class E>
struct TEnumTraits; // specialised by VELMO_ENUM: static const TEnumInfo& Info();

template <class E, class = void>
struct IsPublishedEnum : std::false_type {};
template <class E>
struct IsPublishedEnum<E, std::void_t<decltype(TEnumTraits<E>::Info())>> : std::true_type {};

// Declares an enumeration whose value names are known to form descriptions, inside namespace velmo:
//     VELMO_ENUM(TColumnAlignType, CA_Left, CA_Center, CA_Right)
// Values are consecutive from 0; give no explicit values.
#define VELMO_ENUM(Name, ...)                                                                        \
    enum Name { __VA_ARGS__ };                                                                       \
    template <>                                                                                      \
    struct TEnumTraits<Name> {                                                                       \
        static const ::velmo::TEnumInfo& Info() {                                                    \
            static const ::velmo::TEnumInfo info(#Name, #__VA_ARGS__);                               \
            return info;                                                                             \
        }                                                                                            \
    }

// --- Properties ---------------------------------------------------------------------------------------

enum class TPropKind {
    Boolean,
    Integer,
    Double,
    String,
    WideString,
    Color,
    Enum,
    Set,
    Binary,
    Strings,
    Collection,
    Object,
    Component,
    Event,
    Variant,
};

const char* PropKindName(TPropKind kind);

// One published property. Which accessors are set depends on the kind:
//   scalar kinds (Boolean ... Set): GetValue/SetValue with a Variant (Enum: ordinal as Integer; Set:
//     bit mask as Integer; Color: Integer); Binary: GetBytes/SetBytes;
//   Strings: GetObject answers the list, SetStrings copies a list into the property through its setter;
//   Collection and Object: GetObject answers the sub-object;
//   Component: GetComponent/SetComponent; RefClass is the class the referenced component must be;
//   Event: HandlerName/HandlerAssigned read the event, SetHandler assigns a bound handler (see
//     THandlerInfo) and answers false when its signature does not match the event's;
//   Variant: GetValue/SetValue with the value as it is, of any kind (a description stores null, true or
//     false, a number or a string).
struct TPropInfo {
    std::string Name;
    TPropKind Kind = TPropKind::Integer;
    const TEnumInfo* Enum = nullptr;
    const TClassInfo* RefClass = nullptr;
    std::optional<Variant> DefaultValue;
    // The C++ type of an event's handler, for error messages.
    std::string EventSignature;

    std::function<Variant(const TObject&)> GetValue;
    std::function<void(TObject&, const Variant&)> SetValue;
    std::function<TBytes(const TObject&)> GetBytes;
    std::function<void(TObject&, const TBytes&)> SetBytes;
    std::function<TObject*(const TObject&)> GetObject;
    std::function<void(TObject&, const TStrings&)> SetStrings;
    std::function<TComponent*(const TObject&)> GetComponent;
    std::function<void(TObject&, TComponent*)> SetComponent;
    std::function<std::string(const TObject&)> HandlerName;
    std::function<bool(const TObject&)> HandlerAssigned;
    std::function<bool(TObject&, const std::any&, const std::string&)> SetHandler;

    // A form description leaves out a value equal to the default. Takes the property's own type
    // (an enumeration value, a colour, a set ...).
    template <class T>
    TPropInfo& Default(const T& value);
};

// A method of a form class that form descriptions name as an event handler. `Bind` makes a handler
// bound to one form instance: a std::function<void(Args...)> wrapped in std::any.
struct THandlerInfo {
    std::string Name;
    std::string Signature;
    std::function<std::any(TObject&)> Bind;
};

// --- Class descriptions -------------------------------------------------------------------------------

class TClassInfo {
public:
    TClassInfo(std::string name, const TClassInfo* parent);
    TClassInfo(const TClassInfo&) = delete;
    TClassInfo& operator=(const TClassInfo&) = delete;

    const std::string& Name() const { return name_; }
    const TClassInfo* Parent() const { return parent_; }
    bool InheritsFrom(const TClassInfo& other) const;

    // Published properties, the parent's first.
    std::vector<const TPropInfo*> Properties() const;
    // Finds a published property by name, without regard to ASCII letter case.
    const TPropInfo* FindProperty(const std::string& name) const;
    // Finds a handler method by name (exact), here or in a parent class.
    const THandlerInfo* FindHandler(const std::string& name) const;

    bool CanCreateComponent() const { return static_cast<bool>(createComponent_); }
    bool CanCreateItem() const { return static_cast<bool>(createItem_); }
    // Creates a component of this class owned by `owner` (nullptr allowed); the owner frees it, or the
    // caller does when there is no owner. Raises EComponentError for an abstract class.
    TComponent* CreateComponent(TComponent* owner) const;
    // Creates an item of this class in `collection`, which owns it.
    TCollectionItem* CreateItem(TCollection* collection) const;

    // Used by TClassBuilder.
    std::vector<TPropInfo> OwnProperties;
    std::vector<THandlerInfo> Handlers;
    std::function<TComponent*(TComponent*)> createComponent_;
    std::function<TCollectionItem*(TCollection*)> createItem_;

private:
    std::string name_;
    const TClassInfo* parent_;
};

// Makes `cls` known to form descriptions by its name. Registering the same class again does nothing;
// another class of the same name raises EComponentError.
void RegisterClass(const TClassInfo& cls);
void RegisterClasses(std::initializer_list<const TClassInfo*> classes);
// The registered class of that name (exact spelling), or nullptr.
const TClassInfo* FindClass(const std::string& name);

// --- Building descriptions ----------------------------------------------------------------------------

namespace detail {

template <class T>
using Bare = std::remove_cv_t<std::remove_reference_t<T>>;

template <class T>
struct IsTSet : std::false_type {};
template <class E>
struct IsTSet<TSet<E>> : std::true_type {
    using Enum = E;
};

template <class F, class C>
using GetterResult = Bare<std::invoke_result_t<F, const C&>>;

// A property value as the scalar accessors carry it.
template <class V>
Variant ToPropVariant(const V& v) {
    if constexpr (std::is_same_v<V, bool> || std::is_same_v<V, String> || std::is_same_v<V, WideString> ||
                  std::is_same_v<V, Variant>) {
        return Variant(v);
    } else if constexpr (std::is_convertible_v<V, String>) {
        return Variant(String(v));
    } else if constexpr (std::is_convertible_v<V, WideString>) {
        return Variant(WideString(v));
    } else if constexpr (IsTSet<V>::value) {
        return Variant(static_cast<Integer>(v.Bits()));
    } else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>) {
        return Variant(static_cast<Integer>(v));
    } else {
        return Variant(static_cast<double>(v));
    }
}

template <class C, class... Args>
std::string SignatureOf() {
    std::string s = "void(";
    ((s += typeid(Args).name(), s += ","), ...);
    if (s.back() == ',') s.pop_back();
    return s + ")";
}

} // namespace detail

template <class C>
class TClassBuilder {
public:
    explicit TClassBuilder(TClassInfo& info) : info_(info) {
        if constexpr (!std::is_abstract_v<C> && std::is_base_of_v<TComponent, C> &&
                      std::is_constructible_v<C, TComponent*>) {
            info_.createComponent_ = [](TComponent* owner) -> TComponent* { return new C(owner); };
        }
        if constexpr (!std::is_abstract_v<C> && std::is_base_of_v<TCollectionItem, C> &&
                      std::is_constructible_v<C, TCollection*>) {
            info_.createItem_ = [](TCollection* collection) -> TCollectionItem* { return new C(collection); };
        }
    }

    // A property read by `getter` and written by `setter` (member function pointers or callables
    // taking const C& and C&, value). Sub-object kinds (Collection, Object) take no setter.
    template <class G, class S>
    TPropInfo& Property(std::string name, G getter, S setter) {
        using V = detail::GetterResult<G, C>;
        TPropInfo& p = Add(std::move(name));
        if constexpr (std::is_pointer_v<V>) {
            using T = std::remove_cv_t<std::remove_pointer_t<V>>;
            if constexpr (std::is_base_of_v<TStrings, T>) {
                p.Kind = TPropKind::Strings;
                p.GetObject = ObjectGetter(getter);
                p.SetStrings = [setter](TObject& o, const TStrings& v) { std::invoke(setter, Self(o), v); };
            } else if constexpr (std::is_base_of_v<TComponent, T>) {
                p.Kind = TPropKind::Component;
                p.RefClass = &T::StaticClass();
                p.GetComponent = [getter](const TObject& o) -> TComponent* {
                    return std::invoke(getter, Self(o));
                };
                p.SetComponent = [setter](TObject& o, TComponent* v) {
                    std::invoke(setter, Self(o), static_cast<T*>(v));
                };
            } else {
                static_assert(sizeof(T) == 0, "this pointer type needs Property(name, getter) without setter");
            }
        } else {
            SetScalar<V>(p, getter, setter);
        }
        return p;
    }

    // A sub-object property: a TCollection or another TPersistent whose properties are stored nested.
    template <class G>
    TPropInfo& Property(std::string name, G getter) {
        using V = detail::GetterResult<G, C>;
        static_assert(std::is_pointer_v<V>, "a property without setter must answer a sub-object pointer");
        using T = std::remove_cv_t<std::remove_pointer_t<V>>;
        TPropInfo& p = Add(std::move(name));
        p.Kind = std::is_base_of_v<TCollection, T> ? TPropKind::Collection : TPropKind::Object;
        static_assert(std::is_base_of_v<TPersistent, T> && !std::is_base_of_v<TStrings, T> &&
                          !std::is_base_of_v<TComponent, T>,
                      "sub-object properties hold collections or other persistent objects");
        p.GetObject = ObjectGetter(getter);
        return p;
    }

    // An event: a TEvent<Args...> data member.
    template <class... Args>
    TPropInfo& Event(std::string name, TEvent<Args...> C::*member) {
        using E = TEvent<Args...>;
        TPropInfo& p = Add(std::move(name));
        p.Kind = TPropKind::Event;
        p.EventSignature = detail::SignatureOf<C, Args...>();
        p.HandlerName = [member](const TObject& o) { return (Self(o).*member).MethodName(); };
        p.HandlerAssigned = [member](const TObject& o) { return (Self(o).*member).Assigned(); };
        p.SetHandler = [member](TObject& o, const std::any& bound, const std::string& method) {
            if (!bound.has_value()) {
                Self(o).*member = E();
                return true;
            }
            const auto* fn = std::any_cast<typename E::Handler>(&bound);
            if (!fn) return false;
            Self(o).*member = E(*fn, method);
            return true;
        };
        return p;
    }

    // A method of a form class that descriptions may name as a handler.
    template <class... Args>
    void Handler(std::string name, void (C::*method)(Args...)) {
        THandlerInfo h;
        h.Name = std::move(name);
        h.Signature = detail::SignatureOf<C, Args...>();
        h.Bind = [method](TObject& form) -> std::any {
            C* self = &static_cast<C&>(form);
            return std::function<void(Args...)>(
                [self, method](Args... args) { (self->*method)(std::forward<Args>(args)...); });
        };
        info_.Handlers.push_back(std::move(h));
    }

private:
    static C& Self(TObject& o) { return static_cast<C&>(o); }
    static const C& Self(const TObject& o) { return static_cast<const C&>(o); }

    TPropInfo& Add(std::string name) {
        info_.OwnProperties.emplace_back();
        info_.OwnProperties.back().Name = std::move(name);
        return info_.OwnProperties.back();
    }

    template <class G>
    static std::function<TObject*(const TObject&)> ObjectGetter(G getter) {
        return [getter](const TObject& o) -> TObject* {
            return const_cast<TObject*>(static_cast<const TObject*>(std::invoke(getter, Self(o))));
        };
    }

    template <class V, class G, class S>
    static void SetScalar(TPropInfo& p, G getter, S setter) {
        if constexpr (std::is_same_v<V, TBytes>) {
            p.Kind = TPropKind::Binary;
            p.GetBytes = [getter](const TObject& o) { return TBytes(std::invoke(getter, Self(o))); };
            p.SetBytes = [setter](TObject& o, const TBytes& v) { std::invoke(setter, Self(o), v); };
            return;
        } else {
            p.GetValue = [getter](const TObject& o) { return detail::ToPropVariant(V(std::invoke(getter, Self(o)))); };
            p.SetValue = [setter](TObject& o, const Variant& v) { std::invoke(setter, Self(o), FromVariant<V>(v)); };
            if constexpr (std::is_same_v<V, bool>) {
                p.Kind = TPropKind::Boolean;
            } else if constexpr (std::is_same_v<V, TColor>) {
                p.Kind = TPropKind::Color;
            } else if constexpr (std::is_enum_v<V>) {
                static_assert(IsPublishedEnum<V>::value, "declare the enumeration with VELMO_ENUM");
                p.Kind = TPropKind::Enum;
                p.Enum = &TEnumTraits<V>::Info();
            } else if constexpr (detail::IsTSet<V>::value) {
                using E = typename detail::IsTSet<V>::Enum;
                p.Kind = TPropKind::Set;
                p.Enum = &TEnumTraits<E>::Info();
            } else if constexpr (std::is_integral_v<V>) {
                p.Kind = TPropKind::Integer;
            } else if constexpr (std::is_floating_point_v<V>) {
                p.Kind = TPropKind::Double;
            } else if constexpr (std::is_same_v<V, String>) {
                p.Kind = TPropKind::String;
            } else if constexpr (std::is_same_v<V, WideString>) {
                p.Kind = TPropKind::WideString;
            } else if constexpr (std::is_same_v<V, Variant>) {
                p.Kind = TPropKind::Variant;
            } else {
                static_assert(sizeof(V) == 0, "unsupported published property type");
            }
        }
    }

    template <class V>
    static V FromVariant(const Variant& v);

    TClassInfo& info_;
};

template <class C>
template <class V>
V TClassBuilder<C>::FromVariant(const Variant& v) {
    if constexpr (std::is_same_v<V, Variant>) {
        return v;
    } else if constexpr (std::is_same_v<V, bool>) {
        return v.ToBoolean();
    } else if constexpr (std::is_same_v<V, String>) {
        return v.ToString();
    } else if constexpr (std::is_same_v<V, WideString>) {
        return v.ToWideString();
    } else if constexpr (detail::IsTSet<V>::value) {
        return V::FromBits(static_cast<std::uint32_t>(v.ToInteger()));
    } else if constexpr (std::is_enum_v<V> || std::is_integral_v<V>) {
        return static_cast<V>(v.ToInteger());
    } else {
        return static_cast<V>(v.ToDouble());
    }
}

template <class T>
TPropInfo& TPropInfo::Default(const T& value) {
    DefaultValue = detail::ToPropVariant(value);
    return *this;
}

// Defines `Self::StaticClass()`; the braces that follow fill the description through `c`, a
// TClassBuilder<Self>.
#define VELMO_DEFINE_CLASS(Self, Base)                                                               \
    static void VelmoDescribe_##Self(::velmo::TClassBuilder<Self>& c);                               \
    const ::velmo::TClassInfo& Self::StaticClass() {                                                 \
        static ::velmo::TClassInfo i(#Self, &Base::StaticClass());                                   \
        /* A description that reaches this class again while it runs (a reference property of the   \
           class's own type, or of a class whose description refers back) gets the class as it is:  \
           only its identity is needed then. */                                                      \
        static thread_local bool describing = false;                                                 \
        if (describing) return i;                                                                    \
        static const bool described = [] {                                                           \
            describing = true;                                                                       \
            ::velmo::TClassBuilder<Self> c(i);                                                       \
            VelmoDescribe_##Self(c);                                                                 \
            describing = false;                                                                      \
            return true;                                                                             \
        }();                                                                                         \
        (void)described;                                                                             \
        return i;                                                                                    \
    }                                                                                                \
    static void VelmoDescribe_##Self([[maybe_unused]] ::velmo::TClassBuilder<Self>& c)

} // namespace velmo
