// WriteForm: a live form and its components stored as a form description (JSON), see formstream.h.
#include "platform/core/ansi.h"
#include "platform/core/classinfo.h"
#include "platform/core/collection.h"
#include "platform/core/exception.h"
#include "platform/core/stringlist.h"
#include "platform/streaming/formjson.h"
#include "platform/streaming/formstream.h"

#include <cmath>
#include <cstdint>
#include <map>
#include <nlohmann/json.hpp>
#include <vector>

namespace velmo {

namespace {

using Json = nlohmann::ordered_json;
using formjson::IndexPath;
using formjson::MemberPath;

// Marks an error whose message already begins with its place. Guard lets this type through
// unchanged, and Write turns it into a plain EStreamError at the end.
class TWriteError : public EStreamError {
    using EStreamError::EStreamError;
};

// Joins place and detail, as in "Form1.Panel1.Left: ...". Since it never returns, functions may
// end in a call to it without returning a value.
[[noreturn]] void Fail(const std::string& path, const std::string& detail) {
    throw TWriteError(path + ": " + detail);
}

// Runs `action`; what a getter or conversion raises is restated at `path`.
template <class F> auto Guard(const std::string& path, F&& action) -> decltype(action()) {
    // Guards nest: a Fail inside Scalar or WriteProperties passes through the Guard calls of its
    // callers. The first handler keeps the innermost path, so the message does not collect a
    // second prefix on the way out.
    try {
        return action();
    } catch (const TWriteError&) {
        throw;
    } catch (const std::exception& e) {
        Fail(path, e.what());
    }
}

// Good for one Write call: children_ is filled during the call and not cleared, so a second call
// would list every component twice. Only a reference to the root is held, so the root must outlive
// the writer.
class TFormWriter {
public:
    explicit TFormWriter(const TComponent& root) : root_(root) {}

    std::string Write() {
        try {
            // Set before anything else because PathOf builds on it. A root without a name is
            // called by its class in messages, and the class name is also the place reported when
            // the name itself cannot be converted.
            rootPath_ = root_.Name().empty()
                            ? root_.ClassName()
                            : Guard(root_.ClassName(), [&] { return AnsiToUtf8(root_.Name()); });
            Json doc = Header(root_, rootPath_);
            // The JSON type keeps insertion order, so the order of these steps is the key order of
            // the description: class, name, properties, components.
            AddProperties(doc, root_, rootPath_);
            // Must run before children_ is read below; until then every list in it is empty.
            PlaceComponents();
            Json list = Json::array();
            for (const TComponent* c : children_[&root_])
                list.push_back(WriteComponent(*c));
            if (!list.empty()) doc["components"] = std::move(list);
            // The dump raises on text that is not valid UTF-8. Class, property, enumeration and
            // handler names go in unconverted, so such a failure shows up only here and is
            // reported at the root.
            return Guard(rootPath_, [&] { return doc.dump(2); });
        } catch (const TWriteError& e) {
            // Callers see the published kind only.
            throw EStreamError(e.what());
        }
    }

private:
    static Json Header(const TComponent& c, const std::string& path) {
        Json object = Json::object();
        object["class"] = c.ClassName();
        object["name"] = Guard(path, [&] { return AnsiToUtf8(c.Name()); });
        return object;
    }

    // Paths are flat: a component nested in Panel1 is still reported as Form1.Edit1, because the
    // root owns them all. A component without a name appears under its class name.
    std::string PathOf(const TComponent& c) const {
        const std::string name =
            c.Name().empty() ? c.ClassName() : Guard(rootPath_, [&] { return AnsiToUtf8(c.Name()); });
        return MemberPath(rootPath_, name);
    }

    // Decides under which component each owned component is stored: under its parent when that is
    // another component of the form, otherwise at the top level. A chain of parents that loops is cut
    // where it closes, so every component is stored exactly once.
    void PlaceComponents() {
        // Holds only the components to be nested; one without an entry goes to the top level.
        std::map<const TComponent*, const TComponent*> parentOf;
        std::vector<const TComponent*> owned;
        for (int i = 0; i < root_.ComponentCount(); ++i) {
            const TComponent* c = root_.Components(i);
            owned.push_back(c);
            if (!c->HasParent()) continue;
            const TComponent* parent = c->GetParentComponent();
            // The parent must itself be owned by the root. Otherwise the component would be filed
            // under a key that WriteComponent never visits and would be missing from the output.
            if (parent && parent != &root_ && parent != c && parent->Owner() == &root_) parentOf[c] = parent;
        }
        for (const TComponent* c : owned) {
            const TComponent* p = c;
            // The step limit is for a component that hangs on a loop without being part of it.
            // With D under A, and A and B under each other, the walk from D goes A, B, A and never
            // meets D again; it stops after four steps, and the loop is cut when A has its turn.
            for (std::size_t steps = 0; steps <= owned.size(); ++steps) {
                auto it = parentOf.find(p);
                if (it == parentOf.end()) break;
                p = it->second;
                if (p == c) {
                    // With A under B, B under C and C under A, the walk from A returns to A and
                    // drops A's entry. A becomes top level, C stays under A and B under C.
                    parentOf.erase(c);
                    break;
                }
            }
        }
        // Going through the components in owner order keeps siblings in the order in which the
        // root lists them.
        for (const TComponent* c : owned) {
            auto it = parentOf.find(c);
            children_[it == parentOf.end() ? &root_ : it->second].push_back(c);
        }
    }

    Json WriteComponent(const TComponent& c) {
        const std::string path = PathOf(c);
        Json object = Header(c, path);
        AddProperties(object, c, path);
        Json list = Json::array();
        // The recursive call may add entries to children_ while this list is being walked. That is
        // sound because inserting into a std::map leaves references to its other elements valid.
        // The recursion ends because PlaceComponents has cut the loops.
        for (const TComponent* child : children_[&c])
            list.push_back(WriteComponent(*child));
        if (!list.empty()) object["components"] = std::move(list);
        return object;
    }

    void AddProperties(Json& object, const TObject& source, const std::string& path) {
        Json props = WriteProperties(source, path, 0);
        if (!props.empty()) object["properties"] = std::move(props);
    }

    // The stored properties of `object`, in published order; an empty object when all are left out.
    Json WriteProperties(const TObject& object, const std::string& path, int depth) {
        // Sub-objects and collection items each add one level, and every component starts again at
        // 0. The check comes before any getter runs, so an object that leads back to its holder
        // ends in an error instead of endless recursion.
        if (depth >= formjson::kMaxDepth)
            Fail(path, "sub-objects are nested too deeply (does one refer back to its holder?)");
        Json props = Json::object();
        for (const TPropInfo* prop : object.ClassInfo().Properties()) {
            const std::string propPath = MemberPath(path, prop->Name);
            Json value;
            if (WriteProperty(object, *prop, propPath, depth, value)) props[prop->Name] = std::move(value);
        }
        return props;
    }

    // Answers false when the property is left out.
    bool WriteProperty(const TObject& object, const TPropInfo& prop, const std::string& path, int depth,
                       Json& out) {
        switch (prop.Kind) {
        case TPropKind::Boolean:
        case TPropKind::Integer:
        case TPropKind::Double:
        case TPropKind::String:
        case TPropKind::WideString:
        case TPropKind::Color:
        case TPropKind::Enum:
        case TPropKind::Set: {
            const Variant v = Guard(path, [&] { return prop.GetValue(object); });
            // Only a declared default leaves a value out. An Integer of 0 without one is written
            // as 0, and an empty String without one as "".
            if (prop.DefaultValue && v == *prop.DefaultValue) return false;
            out = Guard(path, [&] { return Scalar(prop, v, path); });
            return true;
        }
        case TPropKind::Variant: {
            const Variant v = Guard(path, [&] { return prop.GetValue(object); });
            // Empty is left out because JSON null stands for the Null variant, which is written.
            if (v.IsEmpty() || (prop.DefaultValue && v == *prop.DefaultValue)) return false;
            out = Guard(path, [&] { return VariantJson(v, path); });
            return true;
        }
        case TPropKind::Binary:
            // There is no default to compare with, so the property is written even when it holds
            // no bytes.
            out = formjson::EncodeBase64(Guard(path, [&] { return prop.GetBytes(object); }));
            return true;
        case TPropKind::Strings: {
            const auto* strings =
                dynamic_cast<const TStrings*>(Guard(path, [&] { return prop.GetObject(object); }));
            // A null object, or one that is not a TStrings, counts as an empty list.
            if (!strings || strings->Empty()) return false;
            out = Json::array();
            for (int i = 0; i < strings->Count(); ++i)
                out.push_back(Guard(IndexPath(path, i), [&] { return AnsiToUtf8(strings->Get(i)); }));
            return true;
        }
        case TPropKind::Collection: {
            const auto* collection =
                dynamic_cast<const TCollection*>(Guard(path, [&] { return prop.GetObject(object); }));
            if (!collection || collection->Count() == 0) return false;
            out = Json::array();
            // An item whose properties are all left out is still written as {}, so the number of
            // items and their positions survive.
            for (int i = 0; i < collection->Count(); ++i)
                out.push_back(WriteProperties(*collection->Items(i), IndexPath(path, i), depth + 1));
            return true;
        }
        case TPropKind::Object: {
            const TObject* sub = Guard(path, [&] { return prop.GetObject(object); });
            if (!sub) return false;
            out = WriteProperties(*sub, path, depth + 1);
            // When this answers false, the caller drops the empty object left in `out`.
            return !out.empty();
        }
        case TPropKind::Component: {
            const TComponent* target = Guard(path, [&] { return prop.GetComponent(object); });
            if (!target) return false;
            // A description can only name the form and the form's own components.
            if (target != &root_ && target->Owner() != &root_)
                Fail(path, "refers to " + target->ClassName() + " '" + target->Name() +
                               "', which is not a component of this form");
            // The name is all that is stored of a reference, so the root too needs one when a
            // component refers to it.
            if (target->Name().empty())
                Fail(path, "refers to a " + target->ClassName() + " without a name, which cannot be stored");
            out = Guard(path, [&] { return AnsiToUtf8(target->Name()); });
            return true;
        }
        case TPropKind::Event: {
            // A handler assigned in code has no method name and cannot be stored.
            std::string method = Guard(path, [&] { return prop.HandlerName(object); });
            if (method.empty()) return false;
            out = std::move(method);
            return true;
        }
        }
        Fail(path, std::string("properties of kind ") + PropKindName(prop.Kind) + " cannot be written");
    }

    static Json FiniteNumber(double d, const std::string& path) {
        // JSON has no notation for infinity or NaN, and the library would write null in its place
        // without an error.
        if (!std::isfinite(d)) Fail(path, "a number that is not finite cannot be stored");
        return d;
    }

    // A variant as the reader takes it back (an 8-bit string comes back as a wide one).
    static Json VariantJson(const Variant& v, const std::string& path) {
        switch (v.Type()) {
        case TVarType::Empty:
        // WriteProperty has already left Empty out, so in practice null here means Null.
        case TVarType::Null: return nullptr;
        case TVarType::Boolean: return v.ToBoolean();
        case TVarType::Integer: return v.ToInteger();
        case TVarType::Double: return FiniteNumber(v.ToDouble(), path);
        case TVarType::String: return AnsiToUtf8(v.ToString());
        case TVarType::WideString: return WideToUtf8(v.ToWideString());
        }
        return nullptr;
    }

    static Json Scalar(const TPropInfo& prop, const Variant& v, const std::string& path) {
        switch (prop.Kind) {
        case TPropKind::Boolean:
            return v.ToBoolean();
        case TPropKind::Integer:
            return v.ToInteger();
        case TPropKind::Double: return FiniteNumber(v.ToDouble(), path);
        case TPropKind::String:
            return AnsiToUtf8(v.ToString());
        case TPropKind::WideString:
            return WideToUtf8(v.ToWideString());
        case TPropKind::Color: {
            const auto color = static_cast<TColor>(v.ToInteger());
            // A colour that has an identifier is stored by name, such as clSilver, and any other
            // as its number.
            if (std::optional<std::string> name = ColorToIdent(color)) return *name;
            return v.ToInteger();
        }
        case TPropKind::Enum:
            return prop.Enum->Name(v.ToInteger());
        case TPropKind::Set: {
            // Bit n stands for the enumeration value n. A mask of 5 gives the names of values 0
            // and 2, and a mask of 0 gives an empty array. The unsigned type keeps the test of bit
            // 31 well defined.
            const auto mask = static_cast<std::uint32_t>(v.ToInteger());
            Json names = Json::array();
            for (int bit = 0; bit < 32; ++bit) {
                if (!(mask & (std::uint32_t{1} << bit))) continue;
                // For an enumeration of three values, a mask of 9 passes bit 0 and fails at bit 3,
                // so no set is stored with members missing.
                if (bit >= prop.Enum->Count())
                    Fail(path, "the set holds " + std::to_string(bit) + ", which is not a value of " +
                                   prop.Enum->TypeName());
                names.push_back(prop.Enum->Name(bit));
            }
            return names;
        }
        default:
            Fail(path, "not a scalar property");
        }
    }

    const TComponent& root_;
    std::string rootPath_;
    // The components stored directly under each key, with the root as key for the top level.
    // Looking up a component without children adds an empty list.
    std::map<const TComponent*, std::vector<const TComponent*>> children_;
};

} // namespace

// Each call uses a fresh writer, so no placement is carried over from an earlier one.
std::string WriteForm(const TComponent& root) {
    return TFormWriter(root).Write();
}

} // namespace velmo
