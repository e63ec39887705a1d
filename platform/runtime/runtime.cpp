#include "platform/runtime/runtime.h"

#include <cstddef>
#include <cstdio>
#include <map>
#include <mutex>
#include <optional>
#include <string_view>
#include <utility>

#include "platform/core/exception.h"

namespace velmo {

namespace {

// Length of the text form without and with braces.
constexpr std::size_t kBareLength = 36;
constexpr std::size_t kBracedLength = 38;

int HexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

[[noreturn]] void ThrowBadText(const std::string& text) {
    throw ERuntimeError("'" + text +
                        "' is not a valid GUID; expected {XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}");
}

// How many times the calling thread has initialised the runtime and not yet uninitialised it.
thread_local int tInitCount = 0;

struct TClassEntry {
    std::string Name;
    TClassFactory Factory;
};

// The registry is a function-local static so that a TClassRegistration in another module's static
// initialisation finds it constructed, and (being constructed first) it outlives that registration.
struct TRegistry {
    std::mutex Mutex;
    std::map<TGUID, TClassEntry> Classes;
};

TRegistry& Registry() {
    static TRegistry registry;
    return registry;
}

std::string Describe(const std::string& name, const TGUID& clsid) {
    return "Class " + name + " " + clsid.ToString();
}

} // namespace

TGUID TGUID::Parse(const std::string& text) {
    std::string_view body = text;
    if (body.size() == kBracedLength) {
        if (body.front() != '{' || body.back() != '}') {
            ThrowBadText(text);
        }
        body = body.substr(1, kBareLength);
    } else if (body.size() != kBareLength) {
        ThrowBadText(text);
    }

    // Digits are read by hand rather than with strtoul and friends, which would accept signs, spaces
    // and "0x" prefixes inside a group.
    std::array<std::uint8_t, 16> bytes{};
    std::size_t nibble = 0;
    for (std::size_t i = 0; i < body.size(); ++i) {
        const bool dashPosition = i == 8 || i == 13 || i == 18 || i == 23;
        if (dashPosition) {
            if (body[i] != '-') {
                ThrowBadText(text);
            }
            continue;
        }
        const int value = HexValue(body[i]);
        if (value < 0) {
            ThrowBadText(text);
        }
        bytes[nibble / 2] = static_cast<std::uint8_t>(bytes[nibble / 2] << 4 | value);
        ++nibble;
    }

    TGUID guid;
    guid.D1 = static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
              static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
    guid.D2 = static_cast<std::uint16_t>(bytes[4] << 8 | bytes[5]);
    guid.D3 = static_cast<std::uint16_t>(bytes[6] << 8 | bytes[7]);
    for (std::size_t i = 0; i < guid.D4.size(); ++i) {
        guid.D4[i] = bytes[8 + i];
    }
    return guid;
}

std::string TGUID::ToString() const {
    char buffer[kBracedLength + 1];
    std::snprintf(buffer, sizeof buffer, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}",
                  static_cast<unsigned>(D1), static_cast<unsigned>(D2), static_cast<unsigned>(D3),
                  static_cast<unsigned>(D4[0]), static_cast<unsigned>(D4[1]), static_cast<unsigned>(D4[2]),
                  static_cast<unsigned>(D4[3]), static_cast<unsigned>(D4[4]), static_cast<unsigned>(D4[5]),
                  static_cast<unsigned>(D4[6]), static_cast<unsigned>(D4[7]));
    return buffer;
}

bool RuntimeInitialize() {
    return ++tInitCount == 1;
}

void RuntimeUninitialize() {
    if (tInitCount > 0) {
        --tInitCount;
    }
}

bool RuntimeInitialized() {
    return tInitCount > 0;
}

void RegisterClassObject(const TGUID& clsid, const std::string& name, TClassFactory factory) {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    registry.Classes.insert_or_assign(clsid, TClassEntry{name, std::move(factory)});
}

void UnregisterClassObject(const TGUID& clsid) {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    registry.Classes.erase(clsid);
}

bool IsClassRegistered(const TGUID& clsid) {
    TRegistry& registry = Registry();
    std::lock_guard lock(registry.Mutex);
    return registry.Classes.contains(clsid);
}

std::shared_ptr<void> CreateInstance(const TGUID& clsid, const TGUID& iid) {
    if (!RuntimeInitialized()) {
        throw ERuntimeError("The component runtime is not initialised on this thread");
    }

    // The entry is copied out so that the factory runs without the lock: a factory may register
    // classes or create other objects, and another thread may unregister the class meanwhile.
    std::optional<TClassEntry> entry;
    {
        TRegistry& registry = Registry();
        std::lock_guard lock(registry.Mutex);
        const auto found = registry.Classes.find(clsid);
        if (found != registry.Classes.end()) {
            entry = found->second;
        }
    }
    if (!entry) {
        throw ERuntimeError("Class " + clsid.ToString() + " is not registered");
    }

    std::shared_ptr<IInterface> object;
    try {
        object = entry->Factory();
    } catch (const std::exception& e) {
        throw ERuntimeError(Describe(entry->Name, clsid) + " could not be created: " + e.what());
    } catch (...) {
        throw ERuntimeError(Describe(entry->Name, clsid) + " could not be created: unknown error");
    }
    if (!object) {
        throw ERuntimeError(Describe(entry->Name, clsid) +
                            " could not be created: its factory returned no object");
    }

    void* const face = object->QueryInterface(iid);
    if (face == nullptr) {
        throw ERuntimeError(Describe(entry->Name, clsid) + " does not offer interface " + iid.ToString());
    }
    // Aliasing: the answer points at the interface but shares ownership of the whole object.
    return std::shared_ptr<void>(std::move(object), face);
}

} // namespace velmo

std::size_t std::hash<velmo::TGUID>::operator()(const velmo::TGUID& g) const noexcept {
    // The 128 bits are folded into two 64-bit halves and combined; GUIDs are already well spread.
    const std::uint64_t high =
        static_cast<std::uint64_t>(g.D1) << 32 | static_cast<std::uint64_t>(g.D2) << 16 | g.D3;
    std::uint64_t low = 0;
    for (std::uint8_t byte : g.D4) {
        low = low << 8 | byte;
    }
    const std::uint64_t mixed = high ^ (low + 0x9E3779B97F4A7C15ULL + (high << 6) + (high >> 2));
    return static_cast<std::size_t>(mixed);
}
