// Private helpers shared by the form-description reader and writer; not part of the published interface.
#pragma once

#include "platform/core/classinfo.h"

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

namespace velmo::formjson {

// Nesting deeper than this (components in components, items in items, sub-objects in sub-objects) is
// refused, so that a hostile description or a sub-object that refers back to its holder cannot exhaust
// the stack.
constexpr int kMaxDepth = 200;

// The JSON of a description, or EStreamError "Form description is not valid JSON: ..." for text that is
// not JSON or holds what the parser refuses (a number beyond a double's range, for one).
nlohmann::ordered_json ParseDescription(const std::string& description);

// Standard base64 (RFC 4648 alphabet, padded with "=").
std::string EncodeBase64(const TBytes& bytes);
// The bytes of standard padded base64 text, or nothing when the text is not that.
std::optional<TBytes> DecodeBase64(const std::string& text);

// Location paths of error messages: "Form1.Probe1" + "Items" -> "Form1.Probe1.Items", then + 2 ->
// "Form1.Probe1.Items[2]".
std::string MemberPath(const std::string& path, const std::string& member);
std::string IndexPath(const std::string& path, int index);

} // namespace velmo::formjson
