// Access names: which are files and which registers on a server, what a register's address yields for
// libpq and for messages, and which addresses are refused (never repeating a password).
#include "engine/storeaddress.h"
#include "platform/core/paths.h"

#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Code = TStatus::Code;
using ::testing::HasSubstr;
using ::testing::Not;

constexpr const char* kPasswordRefusal =
    "A register address must not hold a password: use PGPASSWORD, ~/.pgpass or a service file";

TEST(StoreAddress, FileNamesStayFilesAsTheyStand) {
    for (const char* name : {"students.XDB", "data/學生.XDB", "/tmp/x/postgresql.XDB", "postgresql.XDB",
                             "postgresql:/not-a-uri.XDB", "./postgresql://x.XDB", ""}) {
        SCOPED_TRACE(name);
        TStoreAddress address;
        ASSERT_TRUE(ParseAccessName(name, &address).ok());
        ASSERT_TRUE(std::holds_alternative<fs::path>(address));
        EXPECT_EQ(std::get<fs::path>(address), fs::path(name));
    }
    EXPECT_EQ(ShownName(fs::path("data/學生.XDB")), "file 'data/學生.XDB'");
}

#ifdef VELMO_SERVER_STORE
TEST(StoreAddress, ARegisterAddressGivesItsNameAConnectionAndAShownName) {
    struct TCase {
        const char* What;
        std::string Address;
        std::string Register;
        std::string Shown;
        std::vector<std::string> Conninfo; // pairs the connection string holds
    };
    const std::vector<TCase> cases = {
        {"host and port",
         "postgresql://db.office:5433/velmo?register=students",
         "students",
         "register 'students' on db.office:5433/velmo",
         {"host='db.office'", "port='5433'", "dbname='velmo'", "client_encoding='UTF8'",
          "application_name='velmodb'"}},
        {"the short scheme, a user",
         "postgres://clerk@db.office/velmo?register=students",
         "students",
         "register 'students' on db.office/velmo",
         {"user='clerk'", "host='db.office'"}},
        {"a Unix socket's folder",
         "postgresql:///velmo?host=/run/postgresql&register=students",
         "students",
         "register 'students' on /run/postgresql/velmo",
         {"host='/run/postgresql'", "dbname='velmo'"}},
        {"no host",
         "postgresql:///velmo?register=r",
         "r",
         "register 'r' on localhost/velmo",
         {"dbname='velmo'"}},
        {"a percent-encoded CJK name",
         "postgresql://db.office/velmo?register=%E5%AD%B8%E7%94%9F%E5%9F%BA%E6%9C%AC%E8%B3%87%E6%96%99",
         "學生基本資料",
         "register '學生基本資料' on db.office/velmo",
         {}},
        {"libpq's parameters around ours",
         "postgresql://db.office/"
         "velmo?connect_timeout=5&register=a%20b&sslmode=disable&application_name=mine",
         "a b",
         "register 'a b' on db.office/velmo",
         {"connect_timeout='5'", "sslmode='disable'", "application_name='mine'"}},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TStoreAddress address;
        const TStatus st = ParseAccessName(c.Address, &address);
        ASSERT_TRUE(st.ok()) << st.Message();
        ASSERT_TRUE(std::holds_alternative<TRegisterAddress>(address));
        const TRegisterAddress& reg = std::get<TRegisterAddress>(address);
        EXPECT_EQ(reg.registerName, c.Register);
        EXPECT_EQ(reg.shown, c.Shown);
        EXPECT_EQ(ShownName(address), c.Shown);
        for (const std::string& pair : c.Conninfo)
            EXPECT_THAT(reg.conninfo, HasSubstr(pair));
        EXPECT_THAT(reg.conninfo, Not(HasSubstr("register")));
    }
    // The client's name is ours only when the address names none.
    TStoreAddress named;
    ASSERT_TRUE(ParseAccessName(cases.back().Address, &named).ok());
    EXPECT_THAT(std::get<TRegisterAddress>(named).conninfo, Not(HasSubstr("velmodb")));
}

// Nothing waits for ever unless the address asks for it: the defaults come first, and the address's own
// values after them (the last value of a keyword wins; the server takes the last -c of a setting).
TEST(StoreAddress, TheConnectionsDefaultsComeBeforeTheAddressesOwnSettings) {
    TStoreAddress plain, own;
    ASSERT_TRUE(ParseAccessName("postgresql://db.office/velmo?register=r", &plain).ok());
    ASSERT_TRUE(ParseAccessName("postgresql://db.office/velmo?connect_timeout=3&register=r"
                                "&options=-c%20lock_timeout%3D2s",
                                &own)
                    .ok());
    const std::string& defaults = std::get<TRegisterAddress>(plain).conninfo;
    for (const char* pair : {"connect_timeout='10'", "keepalives='1'",
                             "options='-c lock_timeout=5s -c statement_timeout=60s "
                             "-c idle_in_transaction_session_timeout=60s'"})
        EXPECT_THAT(defaults, HasSubstr(pair));
    const std::string& given = std::get<TRegisterAddress>(own).conninfo;
    EXPECT_GT(given.find("connect_timeout='3'"), given.find("connect_timeout='10'")) << given;
    EXPECT_THAT(given, HasSubstr("idle_in_transaction_session_timeout=60s -c lock_timeout=2s'"));
}

TEST(StoreAddress, BadRegisterAddressesAreRefusedSayingWhy) {
    struct TCase {
        const char* What;
        std::string Address;
        std::string Says;
    };
    const std::vector<TCase> cases = {
        {"a password before the host", "postgresql://clerk:s3cret@db.office/velmo?register=students",
         kPasswordRefusal},
        {"an empty password", "postgresql://clerk:@db.office/velmo?register=students", kPasswordRefusal},
        {"a password parameter", "postgresql://db.office/velmo?password=s3cret&register=students",
         kPasswordRefusal},
        {"a percent-encoded password parameter", "postgresql://db.office/velmo?pass%77ord=s3cret&register=r",
         kPasswordRefusal},
        {"no register", "postgresql://db.office/velmo", "names no register"},
        {"an empty register", "postgresql://db.office/velmo?register=", "names no register"},
        {"two registers", "postgresql://db.office/velmo?register=a&register=b", "names its register twice"},
        {"a cut escape", "postgresql://db.office/velmo?register=ab%2", "not percent-encoded"},
        {"an escape of no UTF-8", "postgresql://db.office/velmo?register=%E5%AD", "not UTF-8 text"},
        {"a name of 201 characters", "postgresql://db.office/velmo?register=" + std::string(201, 'x'),
         "longer than 200 characters"},
        {"a parameter libpq does not know", "postgresql://db.office/velmo?register=r&colour=blue", "colour"},
        {"an unclosed IPv6 host", "postgresql://[::1/velmo?register=r", "not valid"},
        {"a bad escape in the database", "postgresql://db.office/vel%zzmo?register=r", "not valid"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.What);
        TStoreAddress address = fs::path("untouched");
        const TStatus st = ParseAccessName(c.Address, &address);
        EXPECT_EQ(st.code(), Code::InvalidArgument) << st.Message();
        EXPECT_THAT(st.Message(), HasSubstr(c.Says));
        EXPECT_THAT(st.Message(), Not(HasSubstr("s3cret")));
        EXPECT_EQ(std::get<fs::path>(address), fs::path("untouched"));
    }
}

#else
TEST(StoreAddress, ARegisterAddressIsRefusedByABuildWithoutTheServerStore) {
    TStoreAddress address = fs::path("untouched");
    for (const char* name : {"postgresql://db.office/velmo?register=students", "postgres:///velmo?register=r"}) {
        const TStatus st = ParseAccessName(name, &address);
        EXPECT_EQ(st.code(), Code::InvalidArgument);
        EXPECT_EQ(st.Message(), "The register address is refused: this build opens no registers on a server");
        EXPECT_EQ(std::get<fs::path>(address), fs::path("untouched"));
    }
}
#endif

TEST(StoreAddress, StoredNamesMapDriveLettersUnderTheDataRoot) {
    SetDataRoot("/data-root");
    TStoreAddress address;
    ASSERT_TRUE(ParseStoredAccessName("c:\\Corbel\\students.XDB", &address).ok());
    EXPECT_EQ(std::get<fs::path>(address), fs::path("/data-root/C/Corbel/students.XDB"));
#ifdef VELMO_SERVER_STORE
    ASSERT_TRUE(ParseStoredAccessName("postgresql://db.office/velmo?register=students", &address).ok());
    EXPECT_EQ(ShownName(address), "register 'students' on db.office/velmo");
#endif
    EXPECT_EQ(ParseStoredAccessName("postgresql://db.office/velmo", &address).code(), Code::InvalidArgument);
    SetDataRoot({});
}

} // namespace
} // namespace velmo
