/*
 * Answers questions about class descriptions at run time: the names of enumeration values, the
 * properties and handlers a class has with its parents, and which class a name stands for. Lookups
 * start at the class itself and follow the parent links, so a class's own entry wins over an
 * inherited one. Creation goes through the functions that TClassBuilder stored in the description.
 * The name registry is one process-wide map behind a mutex; it keeps pointers, so a registered
 * description must stay alive as long as it can be looked up.
 */
#include "platform/core/classinfo.h"

#include <map>
#include <mutex>

#include "platform/core/component.h"
#include "platform/core/exception.h"

namespace velmo {

namespace {

bool SameAsciiText(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Folds A to Z by code, 'Q' (81) to 'q' (113), independent of the locale; other bytes must
        // match exactly.
        auto lower = [](unsigned char ch) { return ch >= 'A' && ch <= 'Z' ? ch + 32 : ch; };
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i]))) return false;
    }
    return true;
}

struct ClassRegistry {
    std::mutex mutex;
    std::map<std::string, const TClassInfo*> byName;
};

ClassRegistry& Registry() {
    // Built on first use, so classes can be registered from static initialisers in any file order.
    static ClassRegistry registry;
    return registry;
}

} // namespace

TEnumInfo::TEnumInfo(std::string typeName, const char* names) : typeName_(std::move(typeName)) {
    std::string current;
    for (const char* p = names;; ++p) {
        // The end of the text closes the last name just as a comma does, so the name is stored
        // before the loop stops. Blanks are dropped and empty pieces skipped: "A, B" gives A as 0
        // and B as 1, and a trailing comma adds nothing.
        if (*p == ',' || *p == '\0') {
            if (!current.empty()) names_.push_back(current);
            current.clear();
            if (*p == '\0') break;
        } else if (*p != ' ' && *p != '\t' && *p != '\n') {
            current += *p;
        }
    }
}

const std::string& TEnumInfo::Name(int ordinal) const {
    if (ordinal < 0 || ordinal >= Count())
        throw EConvertError(std::to_string(ordinal) + " is not a value of " + typeName_);
    return names_[static_cast<std::size_t>(ordinal)];
}

std::optional<int> TEnumInfo::Ordinal(const std::string& name) const {
    for (int i = 0; i < Count(); ++i)
        if (names_[static_cast<std::size_t>(i)] == name) return i;
    return std::nullopt;
}

const char* PropKindName(TPropKind kind) {
    switch (kind) {
    case TPropKind::Boolean: return "Boolean";
    case TPropKind::Integer: return "Integer";
    case TPropKind::Double: return "Double";
    case TPropKind::String: return "String";
    case TPropKind::WideString: return "WideString";
    case TPropKind::Color: return "Color";
    case TPropKind::Enum: return "Enumeration";
    case TPropKind::Set: return "Set";
    case TPropKind::Binary: return "Binary";
    case TPropKind::Strings: return "Strings";
    case TPropKind::Collection: return "Collection";
    case TPropKind::Object: return "Object";
    case TPropKind::Component: return "Component";
    case TPropKind::Event: return "Event";
    case TPropKind::Variant: return "Variant";
    }
    // Reached for a value outside the enumeration, such as one made by a cast.
    return "?";
}

TClassInfo::TClassInfo(std::string name, const TClassInfo* parent) : name_(std::move(name)), parent_(parent) {}

bool TClassInfo::InheritsFrom(const TClassInfo& other) const {
    for (const TClassInfo* c = this; c; c = c->parent_)
        if (c == &other) return true;
    return false;
}

std::vector<const TPropInfo*> TClassInfo::Properties() const {
    // Starts from the parent's finished list, so replacements made higher up are already in it. If
    // the parent has A, B and this class publishes b, C, the result is A, this class's b, C. The
    // pointers lead into the OwnProperties vectors and would dangle if a property were added
    // later.
    std::vector<const TPropInfo*> result = parent_ ? parent_->Properties() : std::vector<const TPropInfo*>{};
    for (const TPropInfo& own : OwnProperties) {
        bool replaced = false;
        for (const TPropInfo*& inherited : result) {
            if (SameAsciiText(inherited->Name, own.Name)) {
                inherited = &own;
                replaced = true;
                break;
            }
        }
        if (!replaced) result.push_back(&own);
    }
    return result;
}

const TPropInfo* TClassInfo::FindProperty(const std::string& name) const {
    // Going from the class upwards finds a republished property before the parent's, in agreement
    // with Properties.
    for (const TClassInfo* c = this; c; c = c->parent_)
        for (const TPropInfo& p : c->OwnProperties)
            if (SameAsciiText(p.Name, name)) return &p;
    return nullptr;
}

const THandlerInfo* TClassInfo::FindHandler(const std::string& name) const {
    for (const TClassInfo* c = this; c; c = c->parent_)
        for (const THandlerInfo& h : c->Handlers)
            if (h.Name == name) return &h;
    return nullptr;
}

TComponent* TClassInfo::CreateComponent(TComponent* owner) const {
    // The function is empty when TClassBuilder found the class abstract, not a component, or
    // without a constructor taking an owner.
    if (!createComponent_) throw EComponentError("Cannot create a component of class " + name_);
    return createComponent_(owner);
}

TCollectionItem* TClassInfo::CreateItem(TCollection* collection) const {
    if (!createItem_) throw EComponentError("Cannot create a collection item of class " + name_);
    return createItem_(collection);
}

void RegisterClass(const TClassInfo& cls) {
    ClassRegistry& registry = Registry();
    std::lock_guard lock(registry.mutex);
    // emplace leaves an existing entry alone, so after a name clash the first class stays
    // registered. Comparing the pointers tells a harmless repeat from a second class of the same
    // name.
    auto [it, inserted] = registry.byName.emplace(cls.Name(), &cls);
    if (!inserted && it->second != &cls)
        throw EComponentError("Another class named " + cls.Name() + " is already registered");
}

void RegisterClasses(std::initializer_list<const TClassInfo*> classes) {
    // Each class takes the lock by itself; when one raises, those before it stay registered.
    for (const TClassInfo* cls : classes) RegisterClass(*cls);
}

const TClassInfo* FindClass(const std::string& name) {
    ClassRegistry& registry = Registry();
    // The lock covers the lookup; the description is used after it is released.
    std::lock_guard lock(registry.mutex);
    auto it = registry.byName.find(name);
    return it == registry.byName.end() ? nullptr : it->second;
}

} // namespace velmo
