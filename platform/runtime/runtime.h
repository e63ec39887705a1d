// The component runtime: in-process objects created by class id and reached through interfaces.
//
// A class registers a factory under a 128-bit class id (`RegisterClassObject`). A caller that has
// initialised the runtime on its thread (`RuntimeInitialize`) creates an object by class id and asks it
// for an interface by interface id (`CreateInstance`). Objects are shared: the returned pointer keeps
// the whole object alive, whichever interface it points at.
//
// Errors are ERuntimeError with a message naming the ids (and the class's name when it is known):
// creating on a thread that has not initialised the runtime, an unknown class id, a factory that
// throws or returns nothing, an object that does not offer the interface.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace velmo {

// A 128-bit identifier, written "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}".
struct TGUID {
    std::uint32_t D1 = 0;
    std::uint16_t D2 = 0;
    std::uint16_t D3 = 0;
    std::array<std::uint8_t, 8> D4{};

    // Parses the braced text form (braces optional, hex digits in either case); raises ERuntimeError
    // on anything else.
    static TGUID Parse(const std::string& text);
    std::string ToString() const;

    friend bool operator==(const TGUID&, const TGUID&) = default;
    friend auto operator<=>(const TGUID&, const TGUID&) = default;
};

// Base of every object the runtime creates. `QueryInterface` answers the address of the object's
// implementation of interface `iid`, or nullptr when it has none; the address lives as long as the
// object.
class IInterface {
public:
    virtual ~IInterface() = default;
    virtual void* QueryInterface(const TGUID& iid) = 0;
};

// Initialises the runtime for the calling thread. Counted: each call must be paired with one
// `RuntimeUninitialize`. Answers true for the first call on a thread, false when it was already
// initialised (which is not an error).
bool RuntimeInitialize();
// Ends one `RuntimeInitialize`; the thread stays initialised until the count drops to zero. A call on
// a thread that is not initialised does nothing.
void RuntimeUninitialize();
bool RuntimeInitialized();

using TClassFactory = std::function<std::shared_ptr<IInterface>()>;

// Registers (or replaces) the factory of a class. `name` is used in error messages.
void RegisterClassObject(const TGUID& clsid, const std::string& name, TClassFactory factory);
void UnregisterClassObject(const TGUID& clsid);
bool IsClassRegistered(const TGUID& clsid);

// Creates an object of class `clsid` and answers its interface `iid`; see the errors above.
std::shared_ptr<void> CreateInstance(const TGUID& clsid, const TGUID& iid);

// Typed form: `I` declares `static const TGUID IID`.
template <class I>
std::shared_ptr<I> CreateInstance(const TGUID& clsid) {
    return std::static_pointer_cast<I>(CreateInstance(clsid, I::IID));
}

// Registers `T` (default-constructible, derived from IInterface) under `clsid` while the object lives;
// for use as a static object in the module that implements the class.
template <class T>
class TClassRegistration {
public:
    TClassRegistration(const TGUID& clsid, const std::string& name) : clsid_(clsid) {
        RegisterClassObject(clsid, name, [] { return std::make_shared<T>(); });
    }
    ~TClassRegistration() { UnregisterClassObject(clsid_); }
    TClassRegistration(const TClassRegistration&) = delete;
    TClassRegistration& operator=(const TClassRegistration&) = delete;

private:
    TGUID clsid_;
};

} // namespace velmo

template <>
struct std::hash<velmo::TGUID> {
    std::size_t operator()(const velmo::TGUID& g) const noexcept;
};
