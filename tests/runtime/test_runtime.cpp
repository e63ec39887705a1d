#include "platform/runtime/runtime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "platform/core/exception.h"

using ::testing::HasSubstr;

namespace velmo {
namespace {

// Keeps the calling thread initialised for the length of a test, whatever it throws.
struct TRuntimeScope {
    TRuntimeScope() { RuntimeInitialize(); }
    ~TRuntimeScope() { RuntimeUninitialize(); }
    TRuntimeScope(const TRuntimeScope&) = delete;
    TRuntimeScope& operator=(const TRuntimeScope&) = delete;
};

// Removes a test's classes even when an assertion ends the test early, so tests do not see each other's.
struct TUnregisterOnExit {
    std::vector<TGUID> Classes;
    ~TUnregisterOnExit() {
        for (const TGUID& clsid : Classes) {
            UnregisterClassObject(clsid);
        }
    }
};

// The message of the ERuntimeError that CreateInstance raises; fails the test when it raises nothing.
std::string CreationError(const TGUID& clsid, const TGUID& iid) {
    try {
        CreateInstance(clsid, iid);
    } catch (const ERuntimeError& e) {
        return e.what();
    }
    ADD_FAILURE() << "CreateInstance(" << clsid.ToString() << ", " << iid.ToString() << ") did not throw";
    return {};
}

class IFirst {
public:
    static const TGUID IID;
    virtual ~IFirst() = default;
    virtual std::string First() const = 0;
};
const TGUID IFirst::IID = TGUID::Parse("{6B1E0C2A-0D4F-4E8B-9A31-2F7C5D8E1A01}");

class ISecond {
public:
    static const TGUID IID;
    virtual ~ISecond() = default;
    virtual int Second() const = 0;
};
const TGUID ISecond::IID = TGUID::Parse("{6B1E0C2A-0D4F-4E8B-9A31-2F7C5D8E1A02}");

// Offered by no class, for the missing-interface case.
const TGUID kUnofferedIID = TGUID::Parse("{6B1E0C2A-0D4F-4E8B-9A31-2F7C5D8E1A03}");

int gTwoFacesDestroyed = 0;

// IInterface first, so that neither interface sits at the object's address: a runtime that answered the
// object pointer instead of QueryInterface's answer would hand out a wrong pointer.
class TTwoFaces : public IInterface, public IFirst, public ISecond {
public:
    ~TTwoFaces() override { ++gTwoFacesDestroyed; }
    void* QueryInterface(const TGUID& iid) override {
        if (iid == IFirst::IID) {
            return static_cast<IFirst*>(this);
        }
        if (iid == ISecond::IID) {
            return static_cast<ISecond*>(this);
        }
        return nullptr;
    }
    std::string First() const override { return "first"; }
    int Second() const override { return 2; }
};

class TOnlySecond : public IInterface, public ISecond {
public:
    void* QueryInterface(const TGUID& iid) override {
        return iid == ISecond::IID ? static_cast<ISecond*>(this) : nullptr;
    }
    int Second() const override { return 22; }
};

TEST(TGUIDTest, ParseAcceptsEveryFormAndToStringGivesUpperCaseBraced) {
    const std::string canonical = "{0123ABCD-4567-89EF-A0B1-C2D3E4F56789}";
    const std::vector<std::string> texts = {
        canonical,
        "{0123abcd-4567-89ef-a0b1-c2d3e4f56789}",
        "0123ABCD-4567-89EF-A0B1-C2D3E4F56789",
        "0123aBcD-4567-89eF-a0B1-c2D3e4F56789",
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE(text);
        const TGUID guid = TGUID::Parse(text);
        EXPECT_EQ(guid.D1, 0x0123ABCDu);
        EXPECT_EQ(guid.D2, 0x4567u);
        EXPECT_EQ(guid.D3, 0x89EFu);
        EXPECT_EQ(guid.D4, (std::array<std::uint8_t, 8>{0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5, 0x67, 0x89}));
        EXPECT_EQ(guid.ToString(), canonical);
        EXPECT_EQ(std::hash<TGUID>{}(guid), std::hash<TGUID>{}(TGUID::Parse(canonical)));
    }

    EXPECT_EQ(TGUID{}.ToString(), "{00000000-0000-0000-0000-000000000000}");
    // Leading zeros in every group survive the round trip.
    const std::string small = "{00000001-0002-0003-0004-000000000005}";
    EXPECT_EQ(TGUID::Parse(small).ToString(), small);

    // Distinct ids are distinct keys of a hashed container.
    const std::unordered_set<TGUID> set = {TGUID::Parse(canonical), TGUID::Parse(small), TGUID{}};
    EXPECT_EQ(set.size(), 3u);
    EXPECT_TRUE(set.contains(TGUID::Parse("0123abcd-4567-89ef-a0b1-c2d3e4f56789")));
}

TEST(TGUIDTest, ParseRejectsMalformedTextNamingIt) {
    const std::vector<std::string> texts = {
        "",
        "{}",
        "{0123ABCD-4567-89EF-A0B1-C2D3E4F56789",    // opening brace only
        "0123ABCD-4567-89EF-A0B1-C2D3E4F56789}",    // closing brace only
        "(0123ABCD-4567-89EF-A0B1-C2D3E4F56789)",   // wrong brackets
        "{0123ABCD-4567-89EF-A0B1-C2D3E4F5678}",    // a digit short
        "{0123ABCD-4567-89EF-A0B1-C2D3E4F567890}",  // a digit over
        "{0123ABCG-4567-89EF-A0B1-C2D3E4F56789}",   // not a hex digit
        "{0123ABCD+4567-89EF-A0B1-C2D3E4F56789}",   // wrong separator
        "{0123ABC-D4567-89EF-A0B1-C2D3E4F56789}",   // separator in the wrong place
        "{0123ABCD-4567-89EF-A0B1C2D3E4F567890}",   // last separator missing
        "{0123ABCD-+567-89EF-A0B1-C2D3E4F56789}",   // sign inside a group
        "{0123ABCD- 567-89EF-A0B1-C2D3E4F56789}",   // space inside a group
        " 0123ABCD-4567-89EF-A0B1-C2D3E4F56789 ",   // surrounding spaces
        "{0x23ABCD-4567-89EF-A0B1-C2D3E4F56789}",   // prefix inside a group
    };
    for (const std::string& text : texts) {
        SCOPED_TRACE("'" + text + "'");
        try {
            TGUID::Parse(text);
            ADD_FAILURE() << "accepted";
        } catch (const ERuntimeError& e) {
            EXPECT_THAT(e.what(), HasSubstr("'" + text + "'"));
        }
    }
}

TEST(RuntimeInitTest, CountsCallsPerThread) {
    ASSERT_FALSE(RuntimeInitialized());
    EXPECT_TRUE(RuntimeInitialize());
    EXPECT_FALSE(RuntimeInitialize());
    EXPECT_TRUE(RuntimeInitialized());

    // Initialisation belongs to the thread: another thread starts uninitialised and counts on its own.
    std::thread other([] {
        EXPECT_FALSE(RuntimeInitialized());
        EXPECT_TRUE(RuntimeInitialize());
        RuntimeUninitialize();
        EXPECT_FALSE(RuntimeInitialized());
    });
    other.join();
    EXPECT_TRUE(RuntimeInitialized());

    RuntimeUninitialize();
    EXPECT_TRUE(RuntimeInitialized()) << "one initialisation is still outstanding";
    RuntimeUninitialize();
    EXPECT_FALSE(RuntimeInitialized());

    // An unpaired call does nothing: it does not leave a debt for the next initialisation.
    RuntimeUninitialize();
    EXPECT_FALSE(RuntimeInitialized());
    EXPECT_TRUE(RuntimeInitialize());
    RuntimeUninitialize();
    EXPECT_FALSE(RuntimeInitialized());
}

TEST(CreateInstanceTest, AnswersInterfacesThatShareOwnershipOfTheObject) {
    TRuntimeScope runtime;
    const TGUID clsid = TGUID::Parse("{A1C5E7F9-1B3D-4F60-8A2C-4E6F8A0C2E01}");
    TUnregisterOnExit cleanup{{clsid}};
    // The class hands out one shared instance while anyone holds it, so that two CreateInstance calls
    // reach the same object through different interfaces.
    std::weak_ptr<TTwoFaces> current;
    RegisterClassObject(clsid, "TwoFaces", [&current]() -> std::shared_ptr<IInterface> {
        std::shared_ptr<TTwoFaces> object = current.lock();
        if (!object) {
            object = std::make_shared<TTwoFaces>();
            current = object;
        }
        return object;
    });
    gTwoFacesDestroyed = 0;

    std::shared_ptr<IFirst> first = CreateInstance<IFirst>(clsid);
    std::shared_ptr<ISecond> second = CreateInstance<ISecond>(clsid);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->First(), "first");
    EXPECT_EQ(second->Second(), 2);
    EXPECT_EQ(first.get(), static_cast<IFirst*>(current.lock().get()));
    EXPECT_EQ(second.get(), static_cast<ISecond*>(current.lock().get()));

    first.reset();
    EXPECT_EQ(gTwoFacesDestroyed, 0) << "the second interface still holds the object";
    EXPECT_EQ(second->Second(), 2);
    second.reset();
    EXPECT_EQ(gTwoFacesDestroyed, 1);
    EXPECT_TRUE(current.expired());

    // The untyped form also owns the object on its own.
    std::shared_ptr<void> untyped = CreateInstance(clsid, IFirst::IID);
    EXPECT_EQ(static_cast<IFirst*>(untyped.get())->First(), "first");
    untyped.reset();
    EXPECT_EQ(gTwoFacesDestroyed, 2);
}

TEST(CreateInstanceTest, RaisesRuntimeErrorNamingTheIds) {
    const TGUID clsid = TGUID::Parse("{A1C5E7F9-1B3D-4F60-8A2C-4E6F8A0C2E02}");
    const std::string id = clsid.ToString();
    TUnregisterOnExit cleanup{{clsid}};

    struct TCase {
        std::string Label;
        bool Initialise;
        std::optional<TClassFactory> Factory;  // none: the class is not registered
        TGUID Iid;
        std::vector<std::string> Expected;     // pieces of the message
    };
    const TClassFactory twoFaces = [] { return std::make_shared<TTwoFaces>(); };
    const std::vector<TCase> cases = {
        {"not initialised", false, twoFaces, IFirst::IID,
         {"The component runtime is not initialised on this thread"}},
        {"unknown class", true, std::nullopt, IFirst::IID, {"Class " + id + " is not registered"}},
        {"factory throws std::exception", true,
         [] () -> std::shared_ptr<IInterface> { throw std::runtime_error("disk on fire"); }, IFirst::IID,
         {"Class Widget " + id, "disk on fire"}},
        {"factory throws something else", true, [] () -> std::shared_ptr<IInterface> { throw 42; },
         IFirst::IID, {"Class Widget " + id}},
        {"factory returns nothing", true, [] { return std::shared_ptr<IInterface>(); }, IFirst::IID,
         {"Class Widget " + id}},
        {"missing interface", true, twoFaces, kUnofferedIID,
         {"Class Widget " + id + " does not offer interface " + kUnofferedIID.ToString()}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.Label);
        if (c.Factory) {
            RegisterClassObject(clsid, "Widget", *c.Factory);
        } else {
            UnregisterClassObject(clsid);
        }
        if (c.Initialise) {
            RuntimeInitialize();
        }
        const std::string message = CreationError(clsid, c.Iid);
        if (c.Initialise) {
            RuntimeUninitialize();
        }
        for (const std::string& piece : c.Expected) {
            EXPECT_THAT(message, HasSubstr(piece));
        }
    }
}

TEST(CreateInstanceTest, FactoryMayRegisterAndCreateOtherClasses) {
    TRuntimeScope runtime;
    const TGUID outer = TGUID::Parse("{A1C5E7F9-1B3D-4F60-8A2C-4E6F8A0C2E03}");
    const TGUID inner = TGUID::Parse("{A1C5E7F9-1B3D-4F60-8A2C-4E6F8A0C2E04}");
    TUnregisterOnExit cleanup{{outer, inner}};
    // Would deadlock if the runtime held its registry lock while running a factory.
    RegisterClassObject(outer, "Outer", [inner]() -> std::shared_ptr<IInterface> {
        RegisterClassObject(inner, "Inner", [] { return std::make_shared<TOnlySecond>(); });
        EXPECT_EQ(CreateInstance<ISecond>(inner)->Second(), 22);
        return std::make_shared<TOnlySecond>();
    });

    EXPECT_EQ(CreateInstance<ISecond>(outer)->Second(), 22);
    EXPECT_TRUE(IsClassRegistered(inner));
}

TEST(ClassRegistryTest, RegistrationLastsAsLongAsItsObjectAndRegisteringAgainReplaces) {
    TRuntimeScope runtime;
    const TGUID clsid = TGUID::Parse("{A1C5E7F9-1B3D-4F60-8A2C-4E6F8A0C2E05}");
    TUnregisterOnExit cleanup{{clsid}};
    ASSERT_FALSE(IsClassRegistered(clsid));
    {
        TClassRegistration<TTwoFaces> registration(clsid, "TwoFaces");
        EXPECT_TRUE(IsClassRegistered(clsid));
        EXPECT_EQ(CreateInstance<IFirst>(clsid)->First(), "first");

        // The newer factory wins: the replacement does not offer IFirst, and the message uses its name.
        RegisterClassObject(clsid, "OnlySecond", [] { return std::make_shared<TOnlySecond>(); });
        EXPECT_EQ(CreateInstance<ISecond>(clsid)->Second(), 22);
        EXPECT_THAT(CreationError(clsid, IFirst::IID), HasSubstr("Class OnlySecond " + clsid.ToString()));
    }
    EXPECT_FALSE(IsClassRegistered(clsid));
    EXPECT_EQ(CreationError(clsid, IFirst::IID), "Class " + clsid.ToString() + " is not registered");
}

} // namespace
} // namespace velmo
