// WithStoredString: one stored string of a form description replaced before the description is read.
#include "platform/core/exception.h"
#include "platform/streaming/formjson.h"
#include "platform/streaming/formstream.h"

#include <nlohmann/json.hpp>

namespace velmo {

namespace {

using Json = nlohmann::ordered_json;

// The description object of the component called `name`: the root or one nested anywhere under it.
Json* FindComponent(Json& node, const std::string& name) {
    if (!node.is_object()) return nullptr;
    if (const auto it = node.find("name"); it != node.end() && it->is_string() && *it == name) return &node;
    const auto children = node.find("components");
    if (children == node.end() || !children->is_array()) return nullptr;
    for (Json& child : *children)
        if (Json* found = FindComponent(child, name)) return found;
    return nullptr;
}

} // namespace

std::string WithStoredString(const std::string& description, const std::string& component,
                             const std::string& property, const std::string& utf8Value) {
    Json doc = formjson::ParseDescription(description);
    Json* holder = FindComponent(doc, component);
    if (!holder) throw EStreamError("The form description has no component named '" + component + "'");
    Json& properties = (*holder)["properties"];
    if (!properties.is_object() && !properties.is_null())
        throw EStreamError(component + ".properties: an object expected");
    properties[property] = utf8Value;
    return doc.dump();
}

} // namespace velmo
