// ReadForm: a form description (JSON) read into a live form, in the loading order of formstream.h.
#include "platform/core/ansi.h"
#include "platform/core/classinfo.h"
#include "platform/core/collection.h"
#include "platform/core/exception.h"
#include "platform/core/stringlist.h"
#include "platform/streaming/formjson.h"
#include "platform/streaming/formstream.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cxxabi.h>
#include <limits>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <vector>

namespace velmo {

namespace {

using Json = nlohmann::ordered_json;
using formjson::IndexPath;
using formjson::MemberPath;

// An error of the description whose message already starts with its location. Kept apart from other
// exceptions so that the guards below add a location only to errors that have none yet.
class TReadError : public EStreamError {
    using EStreamError::EStreamError;
};

[[noreturn]] void Fail(const std::string& path, const std::string& detail) {
    throw TReadError(path + ": " + detail);
}

// Runs `action`; what a setter, constructor or conversion raises is restated at `path`.
template <class F> void Guard(const std::string& path, F&& action) {
    try {
        action();
    } catch (const TReadError&) {
        throw;
    } catch (const std::exception& e) {
        Fail(path, e.what());
    }
}

// A JSON value as an error message shows it: its kind, and short scalars themselves.
std::string Describe(const Json& v) {
    if (v.is_object()) return "an object";
    if (v.is_array()) return "an array";
    if (v.is_null()) return "null";
    std::string text = v.dump();
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    if (v.is_boolean()) return text;
    return std::string(v.is_string() ? "string " : "number ") + text;
}

[[noreturn]] void WrongType(const std::string& path, const std::string& expected, const Json& found) {
    Fail(path, "expected " + expected + ", found " + Describe(found));
}

// A handler signature as TClassBuilder records it ("void(" + mangled type names + ")"), readable.
std::string ReadableSignature(const std::string& signature) {
    const std::size_t open = signature.find('('), close = signature.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) return signature;
    std::string out = signature.substr(0, open + 1);
    std::size_t start = open + 1;
    while (start < close) {
        std::size_t end = signature.find(',', start);
        if (end == std::string::npos || end > close) end = close;
        const std::string mangled = signature.substr(start, end - start);
        int status = 0;
        std::unique_ptr<char, void (*)(void*)> plain(
            abi::__cxa_demangle(mangled.c_str(), nullptr, nullptr, &status), std::free);
        if (out.back() != '(') out += ", ";
        out += status == 0 && plain ? plain.get() : mangled;
        start = end + 1;
    }
    return out + ")";
}

// A whole JSON number within [low, high]: an integer, or a number with no fraction ("3.0").
std::int64_t WholeNumber(const std::string& path, const Json& v, std::int64_t low, std::int64_t high,
                         const std::string& expected) {
    if (!v.is_number()) WrongType(path, expected, v);
    auto outside = [&] { Fail(path, v.dump() + " does not fit in 32 bits"); };
    if (v.is_number_unsigned()) {
        const auto u = v.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(high)) outside();
        return static_cast<std::int64_t>(u);
    }
    if (v.is_number_integer()) {
        const auto i = v.get<std::int64_t>();
        if (i < low || i > high) outside();
        return i;
    }
    const double d = v.get<double>();
    if (!std::isfinite(d) || d != std::trunc(d)) WrongType(path, expected, v);
    if (d < static_cast<double>(low) || d > static_cast<double>(high)) outside();
    return static_cast<std::int64_t>(d);
}

constexpr const char* kInteger = "a whole number in 32 bits";

// A deferred assignment: a component reference or an event handler, made once every component exists.
struct TFixup {
    TObject* Target;
    const TPropInfo* Prop;
    std::optional<std::string> Name; // nothing for null
    std::string Path;
};

struct TCreated {
    TComponentPtr<TComponent> Component;
    std::string Path;
};

class TFormReader {
public:
    explicit TFormReader(TComponent& root) : root_(root) {}

    void Read(const std::string& description) {
        try {
            ReadDescription(description);
        } catch (const TReadError& e) {
            // Callers see the published kind only.
            throw EStreamError(e.what());
        }
    }

private:
    void ReadDescription(const std::string& description) {
        const Json doc = formjson::ParseDescription(description);
        rootPath_ = root_.Name().empty() ? root_.ClassName() : AnsiTextForPath(root_.Name());
        if (!doc.is_object()) WrongType(rootPath_, "an object with \"class\" and \"name\"", doc);
        const THeader header = Header(doc, rootPath_);
        if (!header.name.empty()) rootPath_ = header.name;
        if (header.className != root_.ClassName())
            Fail(rootPath_, "the description is of class " + header.className + ", not of the form's class " +
                                root_.ClassName());

        const String previousName = root_.Name();
        root_.BeginLoading();
        try {
            if (!header.name.empty()) Guard(rootPath_, [&] { root_.SetName(Utf8ToAnsi(header.name)); });
            if (const Json* props = Find(doc, "properties")) ReadProperties(root_, *props, rootPath_, 0);
            if (const Json* list = Find(doc, "components")) ReadComponents(*list, root_, rootPath_, 0);
            ApplyFixups();
            FinishLoading();
        } catch (const TReadError&) {
            Abandon(previousName);
            throw;
        } catch (const std::exception& e) {
            Abandon(previousName);
            throw TReadError(rootPath_ + ": " + e.what());
        } catch (...) {
            Abandon(previousName);
            throw;
        }
    }

    // Component names are identifiers, so their ANSI text is ASCII; anything else is shown as it is.
    static std::string AnsiTextForPath(const String& ansi) {
        try {
            return AnsiToUtf8(ansi);
        } catch (const std::exception&) {
            return ansi;
        }
    }

    static const Json* Find(const Json& object, const char* key) {
        auto it = object.find(key);
        return it == object.end() ? nullptr : &*it;
    }

    struct THeader {
        std::string className;
        std::string name;
    };

    // Checks the keys of a form's or component's object and answers its class and name.
    static THeader Header(const Json& object, const std::string& path) {
        for (const auto& [key, value] : object.items()) {
            if (key != "class" && key != "name" && key != "properties" && key != "components")
                Fail(path, "unknown key \"" + key +
                               "\" (expected \"class\", \"name\", \"properties\" or "
                               "\"components\")");
        }
        const Json* cls = Find(object, "class");
        const Json* name = Find(object, "name");
        if (!cls) Fail(path, "\"class\" is missing");
        if (!cls->is_string()) WrongType(MemberPath(path, "class"), "a class name", *cls);
        if (!name) Fail(path, "\"name\" is missing");
        if (!name->is_string()) WrongType(MemberPath(path, "name"), "a component name", *name);
        return {cls->get<std::string>(), name->get<std::string>()};
    }

    void ReadComponents(const Json& list, TComponent& container, const std::string& containerPath,
                        int depth) {
        if (!list.is_array())
            WrongType(MemberPath(containerPath, "components"), "an array of components", list);
        if (depth >= formjson::kMaxDepth) Fail(containerPath, "components are nested too deeply");
        int index = 0;
        for (const Json& item : list) {
            ReadComponent(item, container, IndexPath(MemberPath(containerPath, "components"), index),
                          depth + 1);
            ++index;
        }
    }

    void ReadComponent(const Json& desc, TComponent& container, const std::string& positionPath, int depth) {
        if (!desc.is_object()) WrongType(positionPath, "a component object", desc);
        // Until the name is known the component is placed by its position in the list.
        std::string path = positionPath;
        if (auto name = desc.find("name"); name != desc.end() && name->is_string() && !name->empty())
            path = MemberPath(rootPath_, name->get<std::string>());
        else if (auto cls = desc.find("class"); cls != desc.end() && cls->is_string())
            path = MemberPath(rootPath_, cls->get<std::string>());
        const THeader header = Header(desc, path);

        const TClassInfo* cls = FindClass(header.className);
        if (!cls) Fail(path, "unknown class '" + header.className + "' (not registered)");
        if (!cls->InheritsFrom(TComponent::StaticClass()) || !cls->CanCreateComponent())
            Fail(path, "class " + header.className + " cannot be created as a component");

        TComponent* component = nullptr;
        Guard(path, [&] { component = cls->CreateComponent(&root_); });
        created_.push_back({TComponentPtr<TComponent>(component), path});
        component->BeginLoading();
        Guard(path, [&] { component->SetName(Utf8ToAnsi(header.name)); });
        Guard(path, [&] { component->SetParentComponent(&container); });
        if (const Json* props = Find(desc, "properties")) ReadProperties(*component, *props, path, 0);
        if (const Json* list = Find(desc, "components")) ReadComponents(*list, *component, path, depth);
    }

    void ReadProperties(TObject& object, const Json& props, const std::string& path, int depth) {
        if (!props.is_object()) WrongType(path, "an object of properties", props);
        if (depth >= formjson::kMaxDepth) Fail(path, "properties are nested too deeply");
        const TClassInfo& cls = object.ClassInfo();
        std::vector<const TPropInfo*> seen;
        for (const auto& [key, value] : props.items()) {
            const std::string propPath = MemberPath(path, key);
            const TPropInfo* prop = cls.FindProperty(key);
            if (!prop) Fail(propPath, "unknown property of " + cls.Name());
            // Names match without regard to case, so "caption" and "Caption" are the same property; a
            // second setting would also leave fix-ups pointing at items the second one freed.
            for (const TPropInfo* earlier : seen)
                if (earlier == prop) Fail(propPath, "property " + prop->Name + " is given more than once");
            seen.push_back(prop);
            ReadProperty(object, *prop, value, propPath, depth);
        }
    }

    void SetScalar(TObject& object, const TPropInfo& prop, const std::string& path, const Variant& value) {
        Guard(path, [&] { prop.SetValue(object, value); });
    }

    // A variant property's value: null, true or false, a whole number in 32 bits (an Integer), another
    // number (a Double) or a string (a WideString, which holds any text).
    static Variant VariantOf(const std::string& path, const Json& value) {
        if (value.is_null()) return Variant::Null();
        if (value.is_boolean()) return Variant(value.get<bool>());
        if (value.is_number()) {
            const double number = value.get<double>();
            if (value.is_number_integer() && number >= std::numeric_limits<Integer>::min() &&
                number <= std::numeric_limits<Integer>::max())
                return Variant(static_cast<Integer>(value.get<std::int64_t>()));
            return Variant(number);
        }
        if (value.is_string()) return Variant(Utf8ToWide(value.get<std::string>()));
        WrongType(path, "null, true, false, a number or a string", value);
    }

    int Ordinal(const TPropInfo& prop, const std::string& path, const Json& value) {
        if (!value.is_string()) WrongType(path, "a value name of " + prop.Enum->TypeName(), value);
        const std::string name = value.get<std::string>();
        const std::optional<int> ordinal = prop.Enum->Ordinal(name);
        if (!ordinal) Fail(path, "unknown value '" + name + "' of " + prop.Enum->TypeName());
        return *ordinal;
    }

    void ReadProperty(TObject& object, const TPropInfo& prop, const Json& value, const std::string& path,
                      int depth) {
        switch (prop.Kind) {
        case TPropKind::Boolean:
            if (!value.is_boolean()) WrongType(path, "true or false", value);
            SetScalar(object, prop, path, Variant(value.get<bool>()));
            return;
        case TPropKind::Integer: {
            const auto n = WholeNumber(path, value, std::numeric_limits<Integer>::min(),
                                       std::numeric_limits<Integer>::max(), kInteger);
            SetScalar(object, prop, path, Variant(static_cast<Integer>(n)));
            return;
        }
        case TPropKind::Double:
            if (!value.is_number()) WrongType(path, "a number", value);
            SetScalar(object, prop, path, Variant(value.get<double>()));
            return;
        case TPropKind::String:
            if (!value.is_string()) WrongType(path, "a string", value);
            Guard(path, [&] { prop.SetValue(object, Variant(Utf8ToAnsi(value.get<std::string>()))); });
            return;
        case TPropKind::WideString:
            if (!value.is_string()) WrongType(path, "a string", value);
            Guard(path, [&] { prop.SetValue(object, Variant(Utf8ToWide(value.get<std::string>()))); });
            return;
        case TPropKind::Color: {
            Integer color = 0;
            if (value.is_string()) {
                const std::optional<TColor> named = IdentToColor(value.get<std::string>());
                if (!named) Fail(path, "unknown colour '" + value.get<std::string>() + "'");
                color = *named;
            } else if (value.is_number()) {
                // Any 32-bit pattern is a colour; system colours may be written signed or unsigned.
                const auto n = WholeNumber(path, value, std::numeric_limits<Integer>::min(),
                                           std::numeric_limits<std::uint32_t>::max(),
                                           "a colour name or a whole number in 32 bits");
                color = static_cast<Integer>(static_cast<std::uint32_t>(n));
            } else {
                WrongType(path, "a colour name or a number", value);
            }
            SetScalar(object, prop, path, Variant(color));
            return;
        }
        case TPropKind::Enum:
            SetScalar(object, prop, path, Variant(static_cast<Integer>(Ordinal(prop, path, value))));
            return;
        case TPropKind::Set: {
            if (!value.is_array())
                WrongType(path, "an array of value names of " + prop.Enum->TypeName(), value);
            std::uint32_t mask = 0;
            int index = 0;
            for (const Json& element : value) {
                const std::string elementPath = IndexPath(path, index++);
                const int ordinal = Ordinal(prop, elementPath, element);
                // The accessors carry a set as a 32-bit mask.
                if (ordinal >= 32)
                    Fail(elementPath, "value '" + element.get<std::string>() + "' cannot be held in a set");
                mask |= std::uint32_t{1} << ordinal;
            }
            SetScalar(object, prop, path, Variant(static_cast<Integer>(mask)));
            return;
        }
        case TPropKind::Binary: {
            if (!value.is_string()) WrongType(path, "a base64 string", value);
            const std::optional<TBytes> bytes = formjson::DecodeBase64(value.get<std::string>());
            if (!bytes) Fail(path, "not valid base64: " + Describe(value));
            Guard(path, [&] { prop.SetBytes(object, *bytes); });
            return;
        }
        case TPropKind::Strings: {
            if (!value.is_array()) WrongType(path, "an array of strings", value);
            TStringList list;
            int index = 0;
            for (const Json& element : value) {
                const std::string elementPath = IndexPath(path, index++);
                if (!element.is_string()) WrongType(elementPath, "a string", element);
                Guard(elementPath, [&] { list.Add(Utf8ToAnsi(element.get<std::string>())); });
            }
            Guard(path, [&] { prop.SetStrings(object, list); });
            return;
        }
        case TPropKind::Collection:
            ReadCollection(object, prop, value, path, depth);
            return;
        case TPropKind::Object: {
            if (!value.is_object()) WrongType(path, "an object of properties", value);
            TObject* sub = nullptr;
            Guard(path, [&] { sub = prop.GetObject(object); });
            if (!sub) Fail(path, "there is no object to read into");
            ReadProperties(*sub, value, path, depth + 1);
            return;
        }
        case TPropKind::Variant:
            SetScalar(object, prop, path, VariantOf(path, value));
            return;
        case TPropKind::Component:
        case TPropKind::Event:
            if (!value.is_string() && !value.is_null())
                WrongType(path,
                          prop.Kind == TPropKind::Component ? "a component name or null"
                                                            : "a handler name or null",
                          value);
            fixups_.push_back({&object, &prop,
                               value.is_null() ? std::nullopt : std::optional(value.get<std::string>()),
                               path});
            return;
        }
        Fail(path, std::string("properties of kind ") + PropKindName(prop.Kind) + " cannot be read");
    }

    void ReadCollection(TObject& object, const TPropInfo& prop, const Json& value, const std::string& path,
                        int depth) {
        if (!value.is_array()) WrongType(path, "an array of items", value);
        TCollection* collection = nullptr;
        Guard(path, [&] { collection = dynamic_cast<TCollection*>(prop.GetObject(object)); });
        if (!collection) Fail(path, "there is no collection to read into");
        // One Update for the whole list, as for any other bulk change of a collection.
        collection->BeginUpdate();
        try {
            Guard(path, [&] { collection->Clear(); });
            int index = 0;
            for (const Json& element : value) {
                const std::string itemPath = IndexPath(path, index++);
                if (!element.is_object()) WrongType(itemPath, "an object of item properties", element);
                TCollectionItem* item = nullptr;
                Guard(itemPath, [&] { item = collection->Add(); });
                ReadProperties(*item, element, itemPath, depth + 1);
            }
        } catch (...) {
            // The read fails anyway; an Update that fails too must not replace its error.
            try {
                collection->EndUpdate();
            } catch (...) {
            }
            throw;
        }
        Guard(path, [&] { collection->EndUpdate(); });
    }

    // References and handlers, in the order met: the root's first, then each component's in creation
    // order, since components were read in that order.
    void ApplyFixups() {
        for (const TFixup& f : fixups_) {
            if (f.Prop->Kind == TPropKind::Component)
                ApplyReference(f);
            else
                ApplyHandler(f);
        }
        fixups_.clear();
    }

    void ApplyReference(const TFixup& f) {
        TComponent* target = nullptr;
        if (f.Name) {
            String name;
            Guard(f.Path, [&] { name = Utf8ToAnsi(*f.Name); });
            target = root_.FindComponent(name);
            // The form itself is named by its own name; the writer stores a reference to it that way.
            if (!target && !name.empty() && AnsiSameText(root_.Name(), name)) target = &root_;
            if (!target) Fail(f.Path, "unknown component '" + *f.Name + "'");
            if (!target->InheritsFrom(*f.Prop->RefClass))
                Fail(f.Path, "component '" + *f.Name + "' is a " + target->ClassName() + ", not a " +
                                 f.Prop->RefClass->Name());
        }
        Guard(f.Path, [&] { f.Prop->SetComponent(*f.Target, target); });
    }

    void ApplyHandler(const TFixup& f) {
        std::any bound;
        const THandlerInfo* handler = nullptr;
        if (f.Name) {
            handler = root_.ClassInfo().FindHandler(*f.Name);
            if (!handler) Fail(f.Path, "unknown handler '" + *f.Name + "' of " + root_.ClassName());
            Guard(f.Path, [&] { bound = handler->Bind(root_); });
        }
        bool matched = false;
        Guard(f.Path,
              [&] { matched = f.Prop->SetHandler(*f.Target, bound, f.Name.value_or(std::string())); });
        if (!matched)
            Fail(f.Path, "handler '" + *f.Name + "' is " + ReadableSignature(handler->Signature) +
                             ", but the event needs " + ReadableSignature(f.Prop->EventSignature));
    }

    void FinishLoading() {
        // Reading is over for every component before the first Loaded runs, so that a Loaded looking at
        // another component finds its properties and references complete.
        root_.EndReading();
        for (const TCreated& c : created_)
            if (TComponent* component = c.Component.get()) component->EndReading();
        Guard(rootPath_, [&] { root_.Loaded(); });
        for (const TCreated& c : created_)
            if (TComponent* component = c.Component.get()) Guard(c.Path, [&] { component->Loaded(); });
        created_.clear();
    }

    // Undoes a failed read: frees what it created (last first, so a component goes before the ones it
    // was nested in) and leaves the root out of loading.
    void Abandon(const String& previousName) noexcept {
        fixups_.clear();
        for (auto it = created_.rbegin(); it != created_.rend(); ++it)
            if (TComponent* component = it->Component.get()) delete component;
        created_.clear();
        root_.EndReading();
        // Only the mark is cleared: the root's own Loaded would act on a form that was never loaded.
        root_.TComponent::Loaded();
        try {
            if (root_.Name() != previousName) root_.SetName(previousName);
        } catch (...) {
            // The previous name was taken meanwhile; the name read stays.
        }
    }

    TComponent& root_;
    std::string rootPath_;
    std::vector<TCreated> created_;
    std::vector<TFixup> fixups_;
};

} // namespace

void ReadForm(TComponent& root, const std::string& description) {
    TFormReader(root).Read(description);
}

} // namespace velmo
