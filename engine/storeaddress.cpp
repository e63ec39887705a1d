// Access names of stores; the contract is in storeaddress.h. A register's address is read by
// ParseRegisterAddress, which the server store implements.
#include "engine/storeaddress.h"

#include "engine/storeerror.h"
#include "platform/core/ansi.h"
#include "platform/core/paths.h"

#include <array>
#include <string_view>

namespace velmo {

namespace {

constexpr std::array<std::string_view, 2> kSchemes = {"postgresql://", "postgres://"};

bool IsRegisterUri(std::string_view name) {
    for (std::string_view scheme : kSchemes)
        if (name.substr(0, scheme.size()) == scheme) return true;
    return false;
}

} // namespace

TStatus ParseAccessName(const std::string& utf8, TStoreAddress* address) {
    if (!IsRegisterUri(utf8)) {
        *address = std::filesystem::path(utf8);
        return TStatus::OK();
    }
    TRegisterAddress parsed;
    VELMO_TRY(ParseRegisterAddress(utf8, &parsed));
    *address = std::move(parsed);
    return TStatus::OK();
}

TStatus ParseStoredAccessName(const String& stored, TStoreAddress* address) {
    // The schemes are ASCII, which every ANSI code page keeps as it is.
    if (!IsRegisterUri(stored)) {
        *address = MapDataPath(stored);
        return TStatus::OK();
    }
    return ParseAccessName(AnsiToUtf8(stored), address);
}

std::string ShownName(const TStoreAddress& address) {
    if (const auto* file = std::get_if<std::filesystem::path>(&address)) return "file " + store::Quoted(*file);
    return std::get<TRegisterAddress>(address).shown;
}

} // namespace velmo
