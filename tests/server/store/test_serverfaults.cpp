// A register on a server under faults: it never keeps its caller waiting for ever (another session's lock
// is a busy refusal after the lock timeout, with nothing changed; a server that does not answer fails the
// connect after its timeout), a write whose commit went unanswered is never stored twice, an address's
// own settings win over the defaults, and a register found in schemas of an untrusted owner is refused.
#include "engine/server/connection.h"
#include "engine/server/store.h"
#include "engine/storeaddress.h"
#include "engine/waitobserver.h"

#include "tests/support/pgcluster.h"
#include "tests/support/statusassert.h"

#include <chrono>
#include <csignal>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmo {
namespace {

using Code = TStatus::Code;
using Clock = std::chrono::steady_clock;
using testsupport::PgClusterUnavailable;
using testsupport::SharedPgCluster;

std::vector<TFieldDef> KeyAndName() {
    return {{"學號", 8, true, false, true}, {"姓名", 10, false, false, true}};
}

// Counts the long waits the store tells of.
class TCountingObserver final : public IWaitObserver {
public:
    void WaitBegins() override { ++begun; }
    void WaitEnds() override { ++ended; }
    int begun = 0, ended = 0;
};

class ServerFaultTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (const std::string why = PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }
    void TearDown() override { SetWaitObserver(nullptr); }

    std::string Name() const {
        return std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + " 學生";
    }
    // The register's address as a user gives it (so with the connection's defaults), plus `more`
    // parameters ("&options=...").
    TRegisterAddress Address(const std::string& more = "") const {
        TRegisterAddress address;
        const TStatus st = ParseRegisterAddress(SharedPgCluster().RegisterAddress(Name()) + more, &address);
        EXPECT_TRUE(st.ok()) << st.Message();
        return address;
    }
    std::string Schema() const {
        return SharedPgCluster().RegisterSchema(Name());
    }
    std::unique_ptr<TServerStore> Open(const std::string& more = "") const {
        std::unique_ptr<TServerStore> store;
        const TStatus st = TServerStore::Open(Address(more), TOpenMode::AsAllowed, &store);
        EXPECT_TRUE(st.ok()) << st.Message();
        return store;
    }
    // What the register holds, read by a session of its own: "key=name;..." in key order.
    std::string Stored() const {
        return SharedPgCluster().Query("SELECT coalesce(string_agg(c0 || '=' || c1, ';' ORDER BY sk), '') FROM " +
                                       Schema() + ".records");
    }
};

TEST_F(ServerFaultTest, AWriteUnderAnotherSessionsLockIsRefusedAsBusyAndChangesNothing) {
    {
        std::unique_ptr<TServerStore> created;
        ASSERT_OK(TServerStore::Create(Address(), KeyAndName(), &created));
        ASSERT_OK(created->Insert({"S1", "王"}, nullptr));
        ASSERT_OK(created->Insert({"S2", "陳"}, nullptr));
    }
    struct TCase {
        const char* what;
        std::function<TStatus(TServerStore&)> write;
        std::string after; // the register once the lock has gone and the write is made again
    };
    const std::vector<TCase> cases = {
        {"insert", [](TServerStore& s) { return s.Insert({"S3", "林"}, nullptr); }, "S1=王;S2=陳;S3=林"},
        {"update",
         [](TServerStore& s) {
             std::vector<TRecord> first;
             VELMO_TRY(s.ReadFirst(1, &first));
             TRecord updated;
             return s.Update(first.at(0), {"S1", "黃"}, &updated);
         },
         "S1=黃;S2=陳;S3=林"},
        {"delete",
         [](TServerStore& s) {
             std::vector<TRecord> last;
             VELMO_TRY(s.ReadLast(1, &last));
             return s.Remove(last.at(0));
         },
         "S1=黃;S2=陳"},
        {"a batch of inserts",
         [](TServerStore& s) {
             return s.Batch([&s] {
                 VELMO_TRY(s.Insert({"S4", "吳"}, nullptr));
                 return s.Insert({"S5", "周"}, nullptr);
             });
         },
         "S1=黃;S2=陳;S4=吳;S5=周"},
    };
    // A lock timeout of its own (the address's options win), so that the table runs in seconds.
    std::unique_ptr<TServerStore> store = Open("&options=-c%20lock_timeout%3D1s");
    ASSERT_TRUE(store);
    TCountingObserver observer;
    SetWaitObserver(&observer);
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string before = Stored();
        {
            const testsupport::PgRegisterLock lock(SharedPgCluster(), Name());
            const TStatus refused = c.write(*store);
            EXPECT_EQ(refused.code(), Code::Busy) << refused.Message();
            EXPECT_EQ(refused.Message(), store::kRegisterBusyMessage);
        }
        EXPECT_EQ(Stored(), before);
        ASSERT_OK(c.write(*store));
        EXPECT_EQ(Stored(), c.after);
    }
    // Each refused write waited a second, told as one long wait each.
    EXPECT_EQ(observer.begun, static_cast<int>(cases.size()));
    EXPECT_EQ(observer.ended, observer.begun);
}

TEST_F(ServerFaultTest, TheDefaultLockTimeoutEndsAWaitAfterFiveSeconds) {
    std::unique_ptr<TServerStore> store;
    ASSERT_OK(TServerStore::Create(Address(), KeyAndName(), &store));
    const testsupport::PgRegisterLock lock(SharedPgCluster(), Name());
    const Clock::time_point start = Clock::now();
    const TStatus refused = store->Insert({"S1", "王"}, nullptr);
    EXPECT_EQ(refused.code(), Code::Busy) << refused.Message();
    EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(4900));
}

TEST_F(ServerFaultTest, AFrozenServerFailsTheConnectWithinItsTimeout) {
    { std::unique_ptr<TServerStore> created;
      ASSERT_OK(TServerStore::Create(Address(), KeyAndName(), &created)); }
    pid_t postmaster = 0;
    {
        std::ifstream pidFile(SharedPgCluster().DataFolder() / "postmaster.pid");
        long pid = 0;
        ASSERT_TRUE(pidFile >> pid);
        postmaster = static_cast<pid_t>(pid);
    }
    struct TResume {
        pid_t pid;
        ~TResume() { kill(pid, SIGCONT); }
    } resume{postmaster};
    ASSERT_EQ(kill(postmaster, SIGSTOP), 0);
    std::unique_ptr<TServerStore> store;
    const TStatus st = TServerStore::Open(Address("&connect_timeout=2"), TOpenMode::AsAllowed, &store);
    EXPECT_EQ(st.code(), Code::IOError) << st.Message();
    EXPECT_NE(st.Message().find("Cannot connect to register '" + Name() + "'"), std::string::npos) << st.Message();
    kill(postmaster, SIGCONT);
    ASSERT_OK(TServerStore::Open(Address(), TOpenMode::AsAllowed, &store));
}

TEST_F(ServerFaultTest, TheAddressesOwnApplicationNameAndSettingsWin) {
    { std::unique_ptr<TServerStore> created;
      ASSERT_OK(TServerStore::Create(Address(), KeyAndName(), &created)); }
    const std::unique_ptr<TServerStore> named = Open("&application_name=front-desk");
    const std::unique_ptr<TServerStore> plain = Open();
    ASSERT_TRUE(named && plain);
    EXPECT_EQ(SharedPgCluster().Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'front-desk'"),
              "1");
    EXPECT_NE(SharedPgCluster().Query("SELECT count(*) FROM pg_stat_activity WHERE application_name = 'velmodb'"),
              "0");
}

TEST_F(ServerFaultTest, ARegisterInASchemaOfAnotherOwnerIsRefused) {
    { std::unique_ptr<TServerStore> created;
      ASSERT_OK(TServerStore::Create(Address(), KeyAndName(), &created)); }
    const testsupport::PgCluster& cluster = SharedPgCluster();
    cluster.Query("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'mallory') THEN"
                  " CREATE ROLE mallory; END IF; END $$");
    cluster.Query("ALTER SCHEMA " + Schema() + " OWNER TO mallory");
    std::unique_ptr<TServerStore> store;
    const TStatus st = TServerStore::Open(Address(), TOpenMode::AsAllowed, &store);
    EXPECT_EQ(st.code(), Code::InvalidState) << st.Message();
    EXPECT_NE(st.Message().find("belongs to role 'mallory'"), std::string::npos) << st.Message();
    cluster.Query("ALTER SCHEMA " + Schema() + " OWNER TO CURRENT_USER");
    ASSERT_OK(TServerStore::Open(Address(), TOpenMode::AsAllowed, &store));
}

// The connection is lost at a write's COMMIT, before the server saw it or after it committed and before
// the answer came: the write reports what happened, so that the caller's retry stores it exactly once. (A
// single write asks for its record; a batch for its transaction.)
TEST_F(ServerFaultTest, AWriteWhoseCommitWentUnansweredIsStoredExactlyOnce) {
    {
        std::unique_ptr<TServerStore> created;
        ASSERT_OK(TServerStore::Create(Address(), KeyAndName(), &created));
        ASSERT_OK(created->Insert({"S1", "王"}, nullptr));
    }
    // Each write starts from S1=王 and S2=陳 and makes `after`.
    struct TCase {
        const char* what;
        std::function<TStatus(TServerStore&)> write;
        std::string after;
    };
    const auto s2 = [](TServerStore& s, TRecord* out) {
        std::vector<TRecord> last;
        VELMO_TRY(s.ReadLast(1, &last));
        *out = last.at(0);
        return TStatus::OK();
    };
    const std::vector<TCase> writes = {
        {"insert", [](TServerStore& s) { return s.Insert({"S3", "林"}, nullptr); }, "S1=王;S2=陳;S3=林"},
        {"update",
         [&](TServerStore& s) {
             TRecord last, updated;
             VELMO_TRY(s2(s, &last));
             return s.Update(last, {"S2", "黃"}, &updated);
         },
         "S1=王;S2=黃"},
        {"delete",
         [&](TServerStore& s) {
             TRecord last;
             VELMO_TRY(s2(s, &last));
             return s.Remove(last);
         },
         "S1=王"},
        {"a batch (an import)",
         [](TServerStore& s) {
             return s.Batch([&s] {
                 VELMO_TRY(s.Insert({"S3", "林"}, nullptr));
                 return s.Insert({"S4", "吳"}, nullptr);
             });
         },
         "S1=王;S2=陳;S3=林;S4=吳"},
    };
    for (const bool answered : {false, true}) {
        for (const TCase& c : writes) {
            SCOPED_TRACE(std::string(c.what) + (answered ? ", committed and the answer lost" : ", lost before"));
            SharedPgCluster().Query("DELETE FROM " + Schema() + ".records WHERE c0 <> 'S1'");
            std::unique_ptr<TServerStore> store = Open();
            ASSERT_TRUE(store);
            ASSERT_OK(store->Insert({"S2", "陳"}, nullptr));
            store::TPgFaults faults;
            (answered ? faults.loseAfter : faults.loseBefore) = "COMMIT";
            store::PgConnection::InjectFaults(&faults);
            const TStatus st = c.write(*store);
            store::PgConnection::InjectFaults(nullptr);
            if (answered) {
                EXPECT_OK(st);
                EXPECT_EQ(Stored(), c.after);
            } else {
                EXPECT_EQ(st.code(), Code::IOError) << st.Message();
                EXPECT_NE(st.Message().find("Lost the connection to register '" + Name() + "'"), std::string::npos)
                    << st.Message();
                EXPECT_EQ(Stored(), "S1=王;S2=陳");
                ASSERT_OK(c.write(*store));
                EXPECT_EQ(Stored(), c.after);
            }
            EXPECT_TRUE(faults.loseAfter.empty() && faults.loseBefore.empty()) << "the fault never fired";
        }
    }
}

// A register made with its records (a copy) whose COMMIT went unanswered: made, when it was committed;
// else nothing is left, and the copy can be made again.
TEST_F(ServerFaultTest, ARegisterMadeWithItsRecordsWhoseCommitWentUnansweredIsThereOnlyWhenCommitted) {
    for (const bool answered : {false, true}) {
        SCOPED_TRACE(answered ? "committed and the answer lost" : "lost before");
        TRegisterAddress address;
        ASSERT_OK(ParseRegisterAddress(SharedPgCluster().RegisterAddress(Name() + (answered ? " answered" : " lost")),
                                       &address));
        const auto fill = [](TRecordStore& made) { return made.Insert({"S1", "王"}, nullptr); };
        store::TPgFaults faults;
        (answered ? faults.loseAfter : faults.loseBefore) = "COMMIT";
        store::PgConnection::InjectFaults(&faults);
        const TStatus st = TServerStore::CreateFilled(address, KeyAndName(), fill);
        store::PgConnection::InjectFaults(nullptr);
        bool exists = false;
        ASSERT_OK(TServerStore::Exists(address, &exists));
        if (answered) {
            EXPECT_OK(st);
            EXPECT_TRUE(exists);
        } else {
            EXPECT_EQ(st.code(), Code::IOError) << st.Message();
            EXPECT_FALSE(exists);
            ASSERT_OK(TServerStore::CreateFilled(address, KeyAndName(), fill));
        }
        std::unique_ptr<TServerStore> store;
        ASSERT_OK(TServerStore::Open(address, TOpenMode::AsAllowed, &store));
        EXPECT_EQ(store->Count(), 1);
    }
}

} // namespace
} // namespace velmo
