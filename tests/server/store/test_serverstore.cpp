// The register store on a real server (one cluster for the process, SharedPgCluster; a register per test):
// order, positions and writes through the shared order index, the round trips each costs, two objects on
// two connections, a read-only role, a password never shown, and a server that stops under the store.
#include "engine/server/store.h"

#include "engine/server/connection.h"
#include "tests/support/pgcluster.h"
#include "tests/support/statusassert.h"

#include <algorithm>
#include <functional>
#include <gtest/gtest.h>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmo {
namespace {

using Code = TStatus::Code;
using testsupport::PgClusterUnavailable;
using testsupport::SharedPgCluster;

// 學號 is the key the tests rely on for duplicate refusals. 姓名 takes at most 10 characters, so the
// 11 characters of "名字太長了太長了太長了" used further down are one too many.
std::vector<TFieldDef> KeyAndName() {
    return {{"學號", 8, true, false, true}, {"姓名", 10, false, false, true}};
}

// Keeps the order of the records, so comparing the result with a list of keys checks both content
// and order. A record without values makes at(0) throw instead of passing unnoticed.
std::vector<std::string> Firsts(const std::vector<TRecord>& records) {
    std::vector<std::string> out;
    for (const TRecord& r : records)
        out.push_back(r.Values.at(0));
    return out;
}

// The register's name comes from the running test, so MustCreate, MustOpen and a plain Address()
// within one test all mean the same register, while two tests do not meet. A test that needs
// several registers tells them apart by a suffix.
class ServerStoreTest : public ::testing::Test {
protected:
    // Skipping here keeps the test body from running, so a machine without a usable cluster
    // reports skipped tests and not failed ones. An empty reason means the cluster can be used.
    void SetUp() override {
        if (const std::string why = PgClusterUnavailable(); !why.empty()) GTEST_SKIP() << why;
    }

    // A register of its own for each test, named after it.
    TRegisterAddress Address(const std::string& suffix = "", const std::string& conninfo = "") const {
        const std::string name = std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) +
                                 " 學生" + suffix;
        // An empty conninfo stands for the cluster's own connection; tests of other roles pass a
        // changed one. The third member is the text the tests look for in error messages.
        return {conninfo.empty() ? SharedPgCluster().ConnectionString() : conninfo, name,
                "register '" + name + "' on the test cluster"};
    }

    // A failure is recorded but does not end the test, and the pointer may then be null. Callers
    // therefore check it with ASSERT_TRUE before they use it.
    std::unique_ptr<TServerStore> MustCreate(const std::vector<TFieldDef>& fields) {
        std::unique_ptr<TServerStore> store;
        const TStatus st = TServerStore::Create(Address(), fields, &store);
        EXPECT_TRUE(st.ok()) << st.Message();
        return store;
    }
    // Opens the register of the plain Address(), so the test must have created it first. The
    // result is a second object with a connection of its own, which is how the tests play another
    // user.
    std::unique_ptr<TServerStore> MustOpen(bool readOnly = false) {
        std::unique_ptr<TServerStore> store;
        const TStatus st = TServerStore::Open(Address(), readOnly ? TOpenMode::ReadOnly : TOpenMode::AsAllowed, &store);
        EXPECT_TRUE(st.ok()) << st.Message();
        return store;
    }
};

// The second field's name carries a quote and SQL. It can only come back unchanged if it is
// handled as data; pasted into a statement it would end the string early.
TEST_F(ServerStoreTest, DefinitionsRoundTripAndASecondCreateIsRefused) {
    const std::vector<TFieldDef> fields = {{"學號", 8, true, false, true},
                                           {"x'); DROP TABLE velmo.registers; --", 5, false, true, false}};
    std::unique_ptr<TServerStore> store = MustCreate(fields);
    ASSERT_TRUE(store);
    EXPECT_EQ(store->Fields(), fields);
    std::vector<TFieldDef> read;
    ASSERT_OK(TServerStore::ReadDefinitions(Address(), &read));
    EXPECT_EQ(read, fields);
    // Exists answers a missing register with an OK status and false, whereas Open further down
    // reports NotFound for the same address. The two must not be confused: absence is an error
    // only to the caller who wants to open it.
    bool exists = false;
    ASSERT_OK(TServerStore::Exists(Address(), &exists));
    EXPECT_TRUE(exists);
    ASSERT_OK(TServerStore::Exists(Address(" other"), &exists));
    EXPECT_FALSE(exists);

    // Creating over an existing register must fail and not replace it. The message has to say so,
    // since InvalidArgument alone would not tell this from a bad field list.
    std::unique_ptr<TServerStore> again;
    const TStatus st = TServerStore::Create(Address(), fields, &again);
    EXPECT_EQ(st.code(), Code::InvalidArgument) << st.Message();
    EXPECT_NE(st.Message().find("already exists"), std::string::npos) << st.Message();
    const TStatus missing = TServerStore::Open(Address(" other"), TOpenMode::AsAllowed, &again);
    EXPECT_EQ(missing.code(), Code::NotFound) << missing.Message();
    EXPECT_NE(missing.Message().find(Address(" other").shown), std::string::npos) << missing.Message();
}

TEST_F(ServerStoreTest, OrderPositionsAndWritesAcrossBlocksMatchTheRecords) {
    std::unique_ptr<TServerStore> store = MustCreate(KeyAndName());
    ASSERT_TRUE(store);
    store->SetBlockSize(2); // splits and merges on a few records
    std::vector<std::string> keys;
    for (int i = 0; i < 40; ++i) {
        // 37 and 40 share no factor, so the 40 keys are distinct but arrive out of order: S1000,
        // S1037, S1034 and so on. Four digits throughout make text order the same as number order.
        const std::string key = "S" + std::to_string(1000 + (i * 37) % 40);
        TRecord r;
        std::int64_t position = 0;
        ASSERT_OK(store->Insert({key, "名" + std::to_string(i)}, &r, &position));
        keys.push_back(key);
        std::sort(keys.begin(), keys.end());
        // A position of 0 means the insert did not tell one, and that is accepted. Otherwise it is
        // 1-based in key order: S1037, the second insert, is at 2, and S1034, the third, is at 2
        // as well because it goes before S1037.
        if (position != 0) {
            EXPECT_EQ(position, std::find(keys.begin(), keys.end(), key) - keys.begin() + 1) << key;
        }
    }
    EXPECT_EQ(store->Count(), 40);
    // ReadAt and Position must be each other's inverse in both directions. Descending, position 1
    // is the greatest key, S1039, so the expected list is reversed while the index stays p - 1.
    for (bool descending : {false, true}) {
        store->SetDescending(descending);
        std::vector<std::string> expected = keys;
        if (descending) std::reverse(expected.begin(), expected.end());
        for (std::int64_t p = 1; p <= 40; ++p) {
            std::vector<TRecord> page;
            ASSERT_OK(store->ReadAt(p, 1, &page));
            ASSERT_EQ(page.size(), 1u);
            EXPECT_EQ(page[0].Values[0], expected[p - 1]);
            std::int64_t position = 0;
            ASSERT_OK(store->Position(page[0], &position));
            EXPECT_EQ(position, p);
        }
    }
    store->SetDescending(false);
    // Deletes merge blocks, key changes move records between them.
    std::vector<TRecord> all;
    ASSERT_OK(store->ReadFirst(40, &all));
    for (std::size_t i = 0; i < all.size(); i += 3)
        ASSERT_OK(store->Remove(all[i]));
    // The removal took indexes 0, 3 ... 39, which is 14 records; this takes 1, 4 ... 37, which is
    // 13 others, so their copies in `all` are still current. The new keys start with T and sort
    // after the S keys, so the records move to the far end of the order index. 26 records remain.
    for (std::size_t i = 1; i < all.size(); i += 3) {
        TRecord updated;
        ASSERT_OK(store->Update(all[i], {"T" + all[i].Values[0], "改"}, &updated));
    }
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    // The streamed message is evaluated only when the expectation fails, so front() is not called
    // on an empty list.
    EXPECT_TRUE(problems.empty()) << problems.front();
    std::vector<TRecord> left;
    // Asking for more records than there are returns those there are, here 26 for 100. The size
    // can then be held against Count, which comes from the bookkeeping and not from this read.
    ASSERT_OK(store->ReadFirst(100, &left));
    EXPECT_EQ(static_cast<std::int64_t>(left.size()), store->Count());
    for (std::size_t p = 0; p < left.size(); ++p) {
        std::int64_t position = 0;
        // The view is ascending again and has no filter, so a record's place in the list just
        // read, plus one, is the position expected here.
        ASSERT_OK(store->SourcePosition(left[p], &position));
        EXPECT_EQ(position, static_cast<std::int64_t>(p) + 1);
    }

    // Refusals name the field or the key.
    TRecord r;
    TStatus st = store->Insert({left[0].Values[0], "dup"}, &r);
    EXPECT_EQ(st.code(), Code::Constraint);
    EXPECT_NE(st.Message().find("學號 = '" + left[0].Values[0] + "'"), std::string::npos) << st.Message();
    // The key is free, so the refusal can only come from the name, 11 characters where 10 are
    // allowed. The message must name that field.
    st = store->Insert({"S9", "名字太長了太長了太長了"}, &r);
    EXPECT_EQ(st.code(), Code::Constraint);
    EXPECT_NE(st.Message().find("姓名"), std::string::npos) << st.Message();
    // A refused insert must leave the counts and blocks alone too, so the check is made again
    // after both refusals.
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty());
}

TEST_F(ServerStoreTest, RoundTripsOfAPageAndAPost) {
    // Without a key field the records stay in the order of insertion. That is why "10" follows "9"
    // below, although as text it would sort right after "1".
    std::unique_ptr<TServerStore> store = MustCreate({{"n", 10, false, true, false}});
    ASSERT_TRUE(store);
    for (int i = 0; i < 30; ++i)
        ASSERT_OK(store->Insert({std::to_string(i)}, nullptr));
    std::vector<TRecord> page;
    ASSERT_OK(store->ReadFirst(10, &page));
    // RoundTrips counts on over the life of the object, so a cost is measured as the difference
    // around a call. Anything put between the two readings is counted with it.
    std::int64_t before = store->RoundTrips();
    std::vector<TRecord> next;
    ASSERT_OK(store->ReadAfter(page.back(), 11, &next)); // Next plus a page of ten
    EXPECT_EQ(store->RoundTrips() - before, 1);
    EXPECT_EQ(Firsts(next).front(), "10");

    // A newly opened object has not loaded the order index, which makes this the dearer way to
    // reach a position. The counter is read after opening, so the cost of the opening stays out of
    // the limit of 2.
    std::unique_ptr<TServerStore> other = MustOpen();
    ASSERT_TRUE(other);
    before = other->RoundTrips();
    ASSERT_OK(other->ReadAt(17, 10, &page)); // GoToRecord plus its page, order index not read yet
    EXPECT_LE(other->RoundTrips() - before, 2);
    EXPECT_EQ(Firsts(page).front(), "16");

    ASSERT_OK(store->ReadAt(1, 1, &page)); // the order index in memory: a post then tells its position
    before = store->RoundTrips();
    TRecord r;
    std::int64_t position = 0;
    ASSERT_OK(store->Insert({"new"}, &r, &position));
    EXPECT_LE(store->RoundTrips() - before, 2);
    // The register held 30 records and insertion order puts the new one last, hence 31. The
    // position must be told within the two round trips, without a further query for it.
    EXPECT_EQ(position, 31);
    before = store->RoundTrips();
    // r is both the record to change and the receiver of the result, so it carries the new version
    // afterwards. The Remove below needs that version; with the old one it would be refused as a
    // conflict.
    ASSERT_OK(store->Update(r, {"newer"}, &r));
    EXPECT_LE(store->RoundTrips() - before, 2);
    before = store->RoundTrips();
    ASSERT_OK(store->Remove(r));
    EXPECT_LE(store->RoundTrips() - before, 2);
}

// Plays the lost update: b reads a record, a changes it, and b then writes from its old copy.
// Versions decide the outcome, and Sync is what tells b that the register has changed.
TEST_F(ServerStoreTest, TwoObjectsOnTwoConnectionsNoticeChangesAndRefuseTheLostUpdate) {
    std::unique_ptr<TServerStore> a = MustCreate(KeyAndName());
    std::unique_ptr<TServerStore> b = MustOpen();
    ASSERT_TRUE(a && b);
    TRecord mine;
    ASSERT_OK(a->Insert({"S1", "王"}, &mine));
    bool changed = false;
    // b was opened before the insert, so it has to be told. After Sync its Count includes a's
    // record.
    ASSERT_OK(b->Sync(&changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(b->Count(), 1);
    std::vector<TRecord> theirs;
    ASSERT_OK(b->ReadFirst(1, &theirs));
    ASSERT_EQ(theirs.size(), 1u);

    TRecord updated;
    ASSERT_OK(a->Update(mine, {"S1", "陳"}, &updated));
    TRecord fresh;
    bool exists = false;
    // Reread fills `fresh` and leaves theirs[0] as it was. The stale copy is needed unchanged for
    // the update and removal below, which must fail because of its version.
    ASSERT_OK(b->Reread(theirs[0], &fresh, &exists));
    EXPECT_TRUE(exists);
    EXPECT_NE(fresh.Version, theirs[0].Version);
    EXPECT_EQ(fresh.Values[1], "陳");

    // b's copy is stale: its update is refused and a's stays.
    const TStatus st = b->Update(theirs[0], {"S1", "林"}, &updated);
    EXPECT_EQ(st.code(), Code::Conflict) << st.Message();
    // A removal compares versions as an update does; otherwise b would delete a change it has not
    // seen.
    EXPECT_EQ(b->Remove(theirs[0]).code(), Code::Conflict);
    // `mine` also holds an outdated version by now, but Reread finds the record regardless and
    // returns its present state. Only writes insist on the current version.
    ASSERT_OK(a->Reread(mine, &fresh, &exists));
    EXPECT_EQ(fresh.Values[1], "陳");
    // The first Sync reports a's update, which b's reads in between did not use up. The second
    // reports nothing, which also shows that b's two refused writes did not count as changes.
    ASSERT_OK(b->Sync(&changed));
    EXPECT_TRUE(changed);
    ASSERT_OK(b->Sync(&changed));
    EXPECT_FALSE(changed);
    std::vector<std::string> problems;
    ASSERT_OK(b->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty());
}

TEST_F(ServerStoreTest, FilterValuesAreBoundAndLikeTakesOnlyItsOwnWildcards) {
    // The name is 20 wide here because one of the values, the one with quotes, has 12 characters
    // and would not fit the usual 10.
    std::unique_ptr<TServerStore> store = MustCreate({{"學號", 8, true, false, true}, {"姓名", 20, false, true, true}});
    ASSERT_TRUE(store);
    for (const auto& [key, name] : std::vector<std::pair<std::string, std::string>>{
             {"S1", "王小明"}, {"S2", "王_明"}, {"S3", "50%"}, {"S4", "x' OR '1'='1"}, {"S5", "李四"}})
        ASSERT_OK(store->Insert({key, name}, nullptr));
    struct Case {
        TFilterOp op;
        std::string value;
        std::vector<std::string> keys;
    };
    // The wildcards are * for a run of characters and ? for one; SQL's own % and _ stand for
    // themselves. So "王_明" finds S2 alone, while "王?明" finds S1 too, and "%" finds nothing, not
    // even "50%", because the pattern must cover the whole value. Greater than "李" takes in "李四",
    // which is longer, and leaves out the two values that start with ASCII characters.
    for (const Case& c : std::vector<Case>{{TFilterOp::Like, "王*", {"S1", "S2"}},
                                           {TFilterOp::Like, "王_明", {"S2"}},
                                           {TFilterOp::Like, "王?明", {"S1", "S2"}},
                                           {TFilterOp::Like, "%", {}},
                                           {TFilterOp::Equal, "x' OR '1'='1", {"S4"}},
                                           {TFilterOp::Greater, "李", {"S1", "S2", "S5"}}}) {
        // The 1 is the zero-based index of the field, the name. A new filter replaces the one
        // before it; if they added up, the later cases would find nothing.
        ASSERT_OK(store->SetFilter({{1, c.op, c.value}}));
        std::vector<TRecord> rows;
        ASSERT_OK(store->ReadFirst(10, &rows));
        EXPECT_EQ(Firsts(rows), c.keys) << c.value;
        // With a filter set, Count is the number of matching records, not of those stored.
        EXPECT_EQ(store->Count(), static_cast<std::int64_t>(c.keys.size())) << c.value;
    }
    ASSERT_OK(store->SetFilter({{1, TFilterOp::Like, "王*"}}));
    TRecord r;
    std::int64_t position = 0;
    // The insert's position is also told within the filter: S0 matches "王*" and sorts before S1
    // and S2, so it is first, and the filtered count goes from 2 to 3.
    ASSERT_OK(store->Insert({"S0", "王五"}, &r, &position));
    EXPECT_EQ(position, 1);
    EXPECT_EQ(store->Count(), 3);
}

TEST_F(ServerStoreTest, AReadOnlyRoleOpensForReadingOnly) {
    std::unique_ptr<TServerStore> store = MustCreate(KeyAndName());
    ASSERT_TRUE(store);
    ASSERT_OK(store->Insert({"S1", "王"}, nullptr));
    const testsupport::PgCluster& cluster = SharedPgCluster();
    // Roles belong to the whole cluster and outlast a register, and PostgreSQL's CREATE ROLE has
    // no IF NOT EXISTS, so the block looks before it creates.
    cluster.Query("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'reader') THEN"
                  " CREATE ROLE reader LOGIN; END IF; END $$");
    // GRANT ... ON ALL TABLES covers the tables that exist at that moment. The grants must
    // therefore come after the register has been created.
    cluster.Query("GRANT USAGE ON SCHEMA velmo TO reader; GRANT SELECT ON ALL TABLES IN SCHEMA velmo TO reader");
    const std::string schema = cluster.RegisterSchema(Address().registerName);
    // As the README grants it: the sequence too, which the register's check reads.
    cluster.Query("GRANT USAGE ON SCHEMA " + schema + " TO reader; GRANT SELECT ON ALL TABLES IN SCHEMA " +
                  schema + " TO reader; GRANT SELECT ON ALL SEQUENCES IN SCHEMA " + schema + " TO reader");
    std::string conninfo = cluster.ConnectionString();
    // 10 is the length of "user=velmo". If the connection string no longer contained that text,
    // find would give npos and replace would throw, so the test cannot go on under the wrong role
    // unnoticed.
    conninfo.replace(conninfo.find("user=velmo"), 10, "user=reader");
    std::unique_ptr<TServerStore> reader;
    // AsAllowed does not fail for want of write rights: the store opens and says through ReadOnly
    // that it will refuse writes. The insert below is then an InvalidState, not a raw permission
    // error from the server.
    ASSERT_OK(TServerStore::Open(Address("", conninfo), TOpenMode::AsAllowed, &reader));
    EXPECT_TRUE(reader->ReadOnly());
    std::vector<TRecord> rows;
    ASSERT_OK(reader->ReadFirst(5, &rows));
    EXPECT_EQ(Firsts(rows), std::vector<std::string>{"S1"});
    const TStatus st = reader->Insert({"S2", "陳"}, nullptr);
    EXPECT_EQ(st.code(), Code::InvalidState) << st.Message();
    std::vector<std::string> problems;
    ASSERT_OK(reader->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();

    // Without the right to read the records, reading them says the register cannot be read.
    cluster.Query("REVOKE SELECT ON " + schema + ".records FROM reader");
    std::unique_ptr<TServerStore> unreadable;
    // The missing right may show at the opening or at the first read, and both are accepted.
    // `unreadable` is dereferenced only when the opening succeeded.
    const TStatus opened = TServerStore::Open(Address("", conninfo), TOpenMode::AsAllowed, &unreadable);
    const TStatus unread = opened.ok() ? unreadable->ReadFirst(5, &rows) : opened;
    cluster.Query("GRANT SELECT ON " + schema + ".records TO reader");
    EXPECT_EQ(unread.code(), Code::InvalidState) << unread.Message();
    EXPECT_NE(unread.Message().find(" cannot be read ("), std::string::npos) << unread.Message();
}

TEST_F(ServerStoreTest, APasswordIsNeverShown) {
    std::unique_ptr<TServerStore> store;
    // In a libpq connection string a later keyword overrides an earlier one, so appending is
    // enough to change the user. The connection is refused before a register is looked for, which
    // is why the code is IOError although this test created none.
    const std::string conninfo = SharedPgCluster().ConnectionString() + " user=nobody password=hunter2secret";
    const TStatus st = TServerStore::Open(Address("", conninfo), TOpenMode::AsAllowed, &store);
    EXPECT_EQ(st.code(), Code::IOError);
    EXPECT_EQ(st.Message().find("hunter2secret"), std::string::npos) << st.Message();
    EXPECT_NE(st.Message().find(Address().shown), std::string::npos) << st.Message();
}

// Every position of the view holds `keys[p - 1]`, Position gives p back, and the register is whole.
void ExpectViewAndIntegrity(TServerStore& store, const std::vector<std::string>& keys) {
    // The count is compared first and fatally, so that keys[p - 1] below stays within the list. A
    // fatal failure leaves this helper only; the calling test goes on.
    ASSERT_EQ(store.Count(), static_cast<std::int64_t>(keys.size()));
    for (std::int64_t p = 1; p <= store.Count(); ++p) {
        std::vector<TRecord> page;
        ASSERT_OK(store.ReadAt(p, 1, &page));
        ASSERT_EQ(page.size(), 1u) << "at " << p;
        EXPECT_EQ(page[0].Values[0], keys[p - 1]) << "at " << p;
        std::int64_t position = 0;
        // Reading by position and asking for the position go opposite ways through the order
        // index. Checking both finds a block whose count is wrong even when the records themselves
        // are in order.
        ASSERT_OK(store.Position(page[0], &position));
        EXPECT_EQ(position, p);
    }
    std::vector<std::string> problems;
    ASSERT_OK(store.CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_F(ServerStoreTest, ABatchOfInsertsIntoAnEmptyRegisterCommitsWithItsBlocks) {
    std::unique_ptr<TServerStore> store = MustCreate(KeyAndName());
    std::unique_ptr<TServerStore> other = MustOpen();
    ASSERT_TRUE(store && other);
    store->SetBlockSize(3); // splits above 6 records: many blocks from a few records
    std::vector<std::string> keys;
    // 7919 and 200 share no factor, so these are the 200 distinct keys K1000 to K1199 in a
    // scattered order: K1000, K1119, K1038 and so on.
    for (int i = 0; i < 200; ++i)
        keys.push_back("K" + std::to_string(1000 + (i * 7919) % 200));
    const std::int64_t trips = store->RoundTrips();
    ASSERT_OK(store->Batch([&]() -> TStatus {
        for (const std::string& k : keys) {
            TRecord r;
            EXPECT_OK(store->Insert({k, "名"}, &r));
            EXPECT_EQ(r.Values[0], k);
        }
        // The refusal is examined but not returned, so the batch carries on and commits the rest.
        // A key inserted earlier in the same batch counts as taken although nothing is committed
        // yet.
        const TStatus dup = store->Insert({keys[5], "dup"}, nullptr);
        EXPECT_EQ(dup.code(), Code::Constraint) << dup.Message();
        // Batches do not nest. The inner call is refused without ending the outer one.
        EXPECT_EQ(store->Batch([] { return TStatus::OK(); }).code(), Code::InvalidState);
        EXPECT_EQ(store->TotalCount(), 200);
        // Set to true beforehand, so that false below can only have been written by Sync.
        bool changed = true;
        EXPECT_OK(other->Sync(&changed));
        EXPECT_FALSE(changed) << "another object saw an uncommitted batch";
        return TStatus::OK();
    }));
    // Begin, ids, the records, the blocks and the state, commit: not a round trip per record.
    EXPECT_LE(store->RoundTrips() - trips, 8);
    std::sort(keys.begin(), keys.end());
    ExpectViewAndIntegrity(*store, keys);
    const std::string blocks = SharedPgCluster().Query(
        "SELECT count(*) FROM " + SharedPgCluster().RegisterSchema(Address().registerName) + ".blocks");
    // A block holds at most 6 records here, so 200 records need 34 or more blocks. The integer
    // division gives 33, a slightly looser limit.
    EXPECT_GE(std::stoi(blocks), 200 / 6) << "the order index was not split";
    bool changed = false;
    // The same object that saw nothing during the batch sees the whole of it after the commit, and
    // its own view must then match.
    ASSERT_OK(other->Sync(&changed));
    EXPECT_TRUE(changed);
    ExpectViewAndIntegrity(*other, keys);

    // Writes after it keep the blocks right; so does a second batch, of inserts, updates and deletes.
    std::vector<TRecord> all;
    ASSERT_OK(store->ReadFirst(300, &all));
    ASSERT_OK(store->Batch([&]() -> TStatus {
        // Removes indexes 0, 4 ... 196, 50 records. Index 1 is not among them, so the update of
        // all[1] further down still finds its record at the version read.
        for (std::size_t i = 0; i < all.size(); i += 4)
            EXPECT_OK(store->Remove(all[i]));
        for (int i = 0; i < 50; ++i)
            EXPECT_OK(store->Insert({"L" + std::to_string(100 + i), "新"}, nullptr));
        // A refused write inside the batch leaves the others.
        EXPECT_EQ(store->Insert({"L100", "dup"}, nullptr).code(), Code::Constraint);
        TRecord moved;
        EXPECT_OK(store->Update(all[1], {"M" + all[1].Values[0], "改"}, &moved));
        return TStatus::OK();
    }));
    // The expected keys are worked out apart from the store: 200 less 50 removed plus 50 added,
    // with K1001 now MK1001. K sorts before L and L before M, so the changed record ends up last.
    std::vector<std::string> now;
    for (std::size_t i = 0; i < all.size(); ++i)
        if (i % 4 != 0) now.push_back(i == 1 ? "M" + all[1].Values[0] : all[i].Values[0]);
    for (int i = 0; i < 50; ++i)
        now.push_back("L" + std::to_string(100 + i));
    std::sort(now.begin(), now.end());
    ExpectViewAndIntegrity(*store, now);
}

TEST_F(ServerStoreTest, ABatchThatFailsOrThrowsLeavesNothing) {
    // Both starting points are tried because a batch into an empty register has no stored blocks
    // to go back to, while one into a filled register must restore records, counts and blocks.
    for (const bool empty : {true, false}) {
        SCOPED_TRACE(empty ? "into an empty register (a bulk load)" : "into a register with records");
        std::unique_ptr<TServerStore> store;
        ASSERT_OK(TServerStore::Create(Address(empty ? " empty" : " full"), KeyAndName(), &store));
        store->SetBlockSize(2);
        std::vector<std::string> keys;
        if (!empty) {
            for (int i = 0; i < 10; ++i) {
                keys.push_back("A" + std::to_string(i));
                ASSERT_OK(store->Insert({keys.back(), "舊"}, nullptr));
            }
        }
        std::vector<TRecord> before;
        ASSERT_OK(store->ReadFirst(100, &before));
        // Run once in each of the two batches with the same copies in `before`. The second run's
        // Remove and Update can succeed only if the first batch was undone completely, versions
        // included.
        auto writeSome = [&] {
            for (int i = 0; i < 30; ++i)
                EXPECT_OK(store->Insert({"B" + std::to_string(10 + i), "新"}, nullptr));
            if (!before.empty()) {
                EXPECT_OK(store->Remove(before[0]));
                TRecord r;
                EXPECT_OK(store->Update(before[1], {"A1", "改"}, &r));
            }
        };
        // The body's own status ends the batch and reaches the caller with its words unchanged.
        // The writes before it, though they had succeeded, are undone.
        const TStatus refused = store->Batch([&]() -> TStatus {
            writeSome();
            return TStatus::Error(Code::InvalidArgument, "stop");
        });
        EXPECT_EQ(refused.Message(), "stop");
        ExpectViewAndIntegrity(*store, keys);
        // An exception passes through Batch to the caller, and the writes made before it must be
        // gone just as after a returned error.
        EXPECT_THROW(store->Batch([&]() -> TStatus {
            writeSome();
            throw std::runtime_error("thrown");
        }),
                     std::runtime_error);
        ExpectViewAndIntegrity(*store, keys);
        std::vector<TRecord> after;
        ASSERT_OK(store->ReadFirst(100, &after));
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < after.size(); ++i)
            EXPECT_EQ(after[i].Version, before[i].Version);
        // The caches went back too: the next writes land and are counted.
        ASSERT_OK(store->Insert({"Z", "後"}, nullptr));
        // Z sorts after the A keys, so appending keeps the list in key order.
        keys.push_back("Z");
        ExpectViewAndIntegrity(*store, keys);
    }
}

// Damages a register with plain SQL behind the store's back and expects the check to report that
// one fault in exact words. The store stays open throughout, so what it remembers must not hide
// the damage.
TEST_F(ServerStoreTest, CheckIntegrityFindsDamagedCountsAndSortKeys) {
    struct Case {
        const char* name;
        std::vector<TFieldDef> fields;
        std::string damage; // SQL over the register's schema, written as "S."
        std::string problem;
    };
    // Ids count from 1, so rid 2 is the second insert, S2. Changing its key to S9 or its id to -2
    // leaves the stored sort key as it was, and the check finds the two at odds. The count cases
    // set a wrong total, 7 or 5, over 3 records.
    const std::vector<Case> cases = {
        {"a key changed behind the sort key", KeyAndName(), "UPDATE S.records SET c0 = 'S9' WHERE rid = 2",
         "1 record has a sort key that does not match its values (the first: record 2)"},
        {"an id changed behind the sort key", {{"n", 10, false, true, false}},
         "UPDATE S.records SET rid = -rid WHERE rid = 2",
         "1 record has a sort key that does not match its values (the first: record -2)"},
        {"a count", KeyAndName(), "UPDATE S.state SET count = 7", "The register counts 7 records but holds 3"},
        {"a block count", KeyAndName(), "UPDATE S.blocks SET cnt = 5",
         "Block 1 of 1 of the order index counts 5 records but holds 3"},
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const TRegisterAddress address = Address(" " + std::to_string(i));
        std::unique_ptr<TServerStore> store;
        ASSERT_OK(TServerStore::Create(address, c.fields, &store));
        for (const char* key : {"S1", "S2", "S3"}) {
            std::vector<std::string> values = {key};
            // Fits the values to the case's fields: the keyless case has one field and keeps the
            // key alone, the others get "名" as a second value.
            values.resize(c.fields.size(), "名");
            ASSERT_OK(store->Insert(values, nullptr));
        }
        std::vector<std::string> problems;
        // The register must check out before the damage, or the one problem found afterwards could
        // not be put down to it.
        ASSERT_OK(store->CheckIntegrity(&problems));
        EXPECT_TRUE(problems.empty()) << problems.front();
        const std::string schema = SharedPgCluster().RegisterSchema(address.registerName);
        std::string damage = c.damage;
        // Replaces the first "S." only, which is enough because a damage statement names the
        // schema once.
        damage.replace(damage.find("S."), 2, schema + ".");
        SharedPgCluster().Query(damage);
        ASSERT_OK(store->CheckIntegrity(&problems));
        ASSERT_EQ(problems.size(), 1u);
        // rfind with position 0 tests for a prefix, so the message may go on after the expected
        // words.
        EXPECT_EQ(problems[0].rfind(c.problem, 0), 0u) << problems[0];
    }
}

// ---- Batches into a register that holds records ----

// The register's records in its order, all of them.
std::vector<TRecord> AllRecords(TServerStore& store) {
    // The limit lies far above what these tests store. The read follows the store's direction and
    // filter, so it gives the whole register only with no filter set.
    std::vector<TRecord> all;
    EXPECT_OK(store.ReadFirst(100000, &all));
    return all;
}

// Two registers hold the same records: ids, versions, sort keys and values, in the same order.
void ExpectSameRecords(TServerStore& store, TServerStore& model) {
    // Matching ids and versions can be expected only when both registers were filled by the same
    // inserts in the same order, since a register numbers its own records.
    const std::vector<TRecord> got = AllRecords(store), want = AllRecords(model);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        EXPECT_EQ(got[i].Id, want[i].Id) << "at " << i;
        EXPECT_EQ(got[i].Version, want[i].Version) << "at " << i;
        EXPECT_EQ(got[i].SortKey, want[i].SortKey) << "at " << i;
        EXPECT_EQ(got[i].Values, want[i].Values) << "at " << i;
    }
}

// "K007" and the like: keys that sort as their numbers do.
std::string Key(int n) {
    // Pads to three digits, so 7 gives K007 and 58 gives K058. The tests stay below 1000, because
    // K1000 would sort before K999. The size test keeps the unsigned subtraction from wrapping
    // round for longer numbers.
    std::string digits = std::to_string(n);
    return "K" + std::string(digits.size() < 3 ? 3 - digits.size() : 0, '0') + digits;
}

// Most tests here compare two registers: the bulk one takes its writes in a batch, the model takes
// the same writes one by one and so supplies the expected result. The helpers also read blocks and
// state by SQL, past the store, so that its own caches cannot vouch for it.
class ServerBatchTest : public ServerStoreTest {
protected:
    // The register's schema, "velmo_r<id>".
    std::string Schema(const std::string& suffix) const {
        return SharedPgCluster().RegisterSchema(Address(suffix).registerName);
    }
    // What the register holds besides its records: its order index's blocks and its state row.
    std::string BlocksAndState(const std::string& suffix) const {
        // Ordering the blocks by their lower bound makes the text the same for the same index, so
        // two registers, or one before and after, can be compared as strings. With no blocks
        // string_agg is NULL and so is the whole expression; the tests use this on registers that
        // hold records.
        const std::string schema = Schema(suffix);
        return SharedPgCluster().Query("SELECT (SELECT string_agg(encode(lo, 'hex') || ':' || cnt, ',' ORDER BY lo)"
                                       " FROM " + schema + ".blocks) || ' / ' || (SELECT count || ',' || version FROM " +
                                       schema + ".state)");
    }
    std::string Blocks(const std::string& suffix) const {
        // Leaves out the state row, whose version is not part of the comparison between a batch
        // and single inserts.
        const std::string both = BlocksAndState(suffix);
        return both.substr(0, both.find(" / "));
    }
    // A register of small blocks (splits above 6 records) holding the records of `stored`, inserted one by
    // one in the order given.
    std::unique_ptr<TServerStore> Filled(const std::string& suffix, const std::vector<TFieldDef>& fields,
                                         const std::vector<std::vector<std::string>>& stored) {
        std::unique_ptr<TServerStore> store;
        EXPECT_OK(TServerStore::Create(Address(suffix), fields, &store));
        if (!store) return store;
        // Set before the first insert, so that a few dozen records already spread over several
        // blocks and the tests reach their boundaries.
        store->SetBlockSize(3);
        for (const std::vector<std::string>& values : stored)
            EXPECT_OK(store->Insert(values, nullptr));
        return store;
    }
    // Two such registers of keys 0, step, 2 step ... (30 of them): one for a batch, one for the same
    // writes made one by one.
    std::pair<std::unique_ptr<TServerStore>, std::unique_ptr<TServerStore>> Twins(int step);
};

// The records of keys `numbers`, named after them, in that order.
std::vector<std::vector<std::string>> Rows(const std::vector<int>& numbers, const std::string& name = "名") {
    // Rows({1, 2}) gives {K001, 名1} and {K002, 名2}.
    std::vector<std::vector<std::string>> rows;
    for (const int n : numbers)
        rows.push_back({Key(n), name + std::to_string(n)});
    return rows;
}

std::pair<std::unique_ptr<TServerStore>, std::unique_ptr<TServerStore>> ServerBatchTest::Twins(int step) {
    // A step above 1 leaves free keys between the stored ones for the tests to insert into: step 2
    // gives 0 to 58, step 3 gives 0 to 87. Both registers get the same order of inserts and so the
    // same ids.
    std::vector<int> stored;
    for (int i = 0; i < 30; ++i)
        stored.push_back(i * step);
    return {Filled(" bulk", KeyAndName(), Rows(stored)), Filled(" model", KeyAndName(), Rows(stored))};
}

// A batch of inserts into a register with records leaves what the same inserts made one at a time leave:
// the same records with the same ids, positions and a clean check; and, where the inserts came in key
// order (as a batch's are counted in), the very same blocks.
TEST_F(ServerBatchTest, InsertsIntoARegisterWithRecordsMatchInsertsOneByOne) {
    std::vector<int> stored, scattered;
    for (int i = 0; i < 60; ++i)
        stored.push_back((i * 23) % 60 * 2); // even keys 0 ... 118, not in order
    // The first 60 are the odd keys 1 to 119, which fall between the stored ones: 1, 75, 29 and so
    // on. The other 90 are 120 to 209, starting at 180, and go beyond the last stored key. None
    // repeats and none is taken.
    for (int i = 0; i < 150; ++i)
        scattered.push_back(i < 60 ? (i * 37) % 60 * 2 + 1 : 120 + (i * 7) % 90); // between and after them
    std::vector<int> ascending = scattered;
    std::sort(ascending.begin(), ascending.end());
    struct Case {
        const char* name;
        std::vector<TFieldDef> fields;
        std::vector<int> added;
        bool sameBlocks;
    };
    // Where a block splits depends on the order in which records are counted in. A batch counts in
    // key order, so single inserts in scattered key order may cut the blocks elsewhere. Without
    // key fields the order of insertion is the order of the register, so even the scattered
    // numbers give equal blocks.
    const std::vector<Case> cases = {
        {"keyed, new keys scattered", KeyAndName(), scattered, false},
        {"keyed, new keys in key order", KeyAndName(), ascending, true},
        {"without key fields (in the order of insertion)", {{"n", 10, false, true, false}, {"m", 10}}, scattered, true},
    };
    for (std::size_t c = 0; c < cases.size(); ++c) {
        SCOPED_TRACE(cases[c].name);
        const std::string bulkName = " bulk " + std::to_string(c), modelName = " model " + std::to_string(c);
        std::unique_ptr<TServerStore> bulk = Filled(bulkName, cases[c].fields, Rows(stored));
        std::unique_ptr<TServerStore> model = Filled(modelName, cases[c].fields, Rows(stored));
        ASSERT_TRUE(bulk && model);
        const std::vector<std::vector<std::string>> added = Rows(cases[c].added, "新");
        for (const std::vector<std::string>& values : added)
            ASSERT_OK(model->Insert(values, nullptr));
        const std::int64_t trips = bulk->RoundTrips();
        ASSERT_OK(bulk->Batch([&]() -> TStatus {
            for (const std::vector<std::string>& values : added) {
                TRecord r;
                VELMO_TRY(bulk->Insert(values, &r));
                EXPECT_EQ(r.Values, values);
            }
            return TStatus::OK();
        }));
        // Not a round trip per record: a read of keys per block of the order index at most.
        EXPECT_LT(bulk->RoundTrips() - trips, static_cast<std::int64_t>(added.size()) / 2);
        // Ids are given in the order of the Insert calls, even though the batch counts its records
        // into the blocks by key. The comparison would fail if the batch numbered them after
        // sorting.
        ExpectSameRecords(*bulk, *model);
        ExpectViewAndIntegrity(*bulk, Firsts(AllRecords(*model)));
        if (cases[c].sameBlocks) {
            EXPECT_EQ(Blocks(bulkName), Blocks(modelName));
        }
    }
}

// A key a stored record has, or an earlier insert of the batch, is refused at its own insert with the
// words of a one-by-one insert, and the batch goes on; a batch that fails leaves the register as it was,
// blocks and state included.
TEST_F(ServerBatchTest, TakenKeysAreRefusedAsOneByOneAndAFailedBatchLeavesTheRegister) {
    auto [bulk, model] = Twins(2);
    ASSERT_TRUE(bulk && model);
    struct Refusal {
        const char* name;
        std::vector<std::string> values;
    };
    // The stored keys are the even numbers 0 to 58, so these cover the inside and both ends of the
    // stored range and a key that exists only within the batch. The last has a free key, 5, and
    // fails on its 11 characters.
    const std::vector<Refusal> refusals = {
        {"a stored record's key", {Key(10), "dup"}},
        {"the key of an earlier insert of the batch", {Key(1), "dup"}},
        {"the first stored key", {Key(0), "dup"}},
        {"the last stored key", {Key(58), "dup"}},
        {"a value too long", {Key(5), "名字太長了太長了太長了"}},
    };
    // Must come before the refusals are collected, since the second one needs key 1 to be taken in
    // the model as it is in the batch.
    ASSERT_OK(model->Insert({Key(1), "新"}, nullptr));
    std::vector<TStatus> expected;
    for (const Refusal& r : refusals)
        expected.push_back(model->Insert(r.values, nullptr));
    // Stands for the insert that the batch makes after its refusals, so both registers end with
    // the same 32 records.
    ASSERT_OK(model->Insert({Key(3), "新"}, nullptr));
    ASSERT_OK(bulk->Batch([&]() -> TStatus {
        VELMO_TRY(bulk->Insert({Key(1), "新"}, nullptr));
        for (std::size_t i = 0; i < refusals.size(); ++i) {
            SCOPED_TRACE(refusals[i].name);
            const TStatus st = bulk->Insert(refusals[i].values, nullptr);
            EXPECT_EQ(st.code(), Code::Constraint);
            EXPECT_EQ(st.code(), expected[i].code());
            EXPECT_EQ(st.Message(), expected[i].Message());
        }
        return bulk->Insert({Key(3), "新"}, nullptr);
    }));
    std::vector<std::string> keys = Firsts(AllRecords(*model));
    ExpectViewAndIntegrity(*bulk, keys);

    // Refused whole: by the body's answer after a refused insert (as an import does), by its own failure
    // after inserts, updates and deletes, and by an exception.
    const std::string before = BlocksAndState(" bulk");
    // The copies are taken after the successful batch, so they are the state each failed body must
    // lead back to. Their versions are current, which the update and the removal in the second
    // body depend on.
    const std::vector<TRecord> records = AllRecords(*bulk);
    const std::vector<std::function<TStatus()>> bodies = {
        [&]() -> TStatus {
            for (int i = 0; i < 40; ++i)
                VELMO_TRY(bulk->Insert({Key(101 + i * 2), "新"}, nullptr));
            // Keys 101, 103 ... 179 went in without trouble; 20 is stored. Handing its refusal
            // back makes the whole batch fail, unlike the batch above, which only looked at its
            // refusals.
            return bulk->Insert({Key(20), "dup"}, nullptr);
        },
        [&]() -> TStatus {
            for (int i = 0; i < 40; ++i)
                VELMO_TRY(bulk->Insert({Key(101 + i * 2), "新"}, nullptr));
            TRecord updated;
            // By now the register runs 0, 1, 2, 3, 4, 6, 8, 10 and on, so this changes key 4 and
            // the next line removes key 10. With the inserts around them, the three kinds of write
            // have to be undone together.
            VELMO_TRY(bulk->Update(records[4], {Key(999), "改"}, &updated));
            VELMO_TRY(bulk->Remove(records[7]));
            VELMO_TRY(bulk->Insert({Key(201), "新"}, nullptr));
            return TStatus::Error(Code::InvalidArgument, "stop");
        },
        [&]() -> TStatus {
            for (int i = 0; i < 40; ++i)
                VELMO_TRY(bulk->Insert({Key(101 + i * 2), "新"}, nullptr));
            throw std::runtime_error("thrown");
        },
    };
    for (std::size_t b = 0; b < bodies.size(); ++b) {
        SCOPED_TRACE("body " + std::to_string(b));
        // The first two bodies come back as a failed status and the third as an exception, which
        // is caught here so that the same checks run after it.
        try {
            EXPECT_FALSE(bulk->Batch(bodies[b]).ok());
        } catch (const std::runtime_error&) {
        }
        // Compared by SQL, so it shows what is stored. The reads that follow go through the store
        // and show that its memory was put back as well.
        EXPECT_EQ(BlocksAndState(" bulk"), before);
        const std::vector<TRecord> after = AllRecords(*bulk);
        ASSERT_EQ(after.size(), records.size());
        for (std::size_t i = 0; i < after.size(); ++i) {
            EXPECT_EQ(after[i].Id, records[i].Id);
            EXPECT_EQ(after[i].Version, records[i].Version);
            EXPECT_EQ(after[i].Values, records[i].Values);
        }
        ExpectViewAndIntegrity(*bulk, keys);
    }
}

// Inside one batch, updates and deletes see the records inserted before them, a key freed by a delete
// may be inserted again, and the outcome is that of the same writes made one by one.
TEST_F(ServerBatchTest, UpdatesAndDeletesInsideABatchSeeItsInserts) {
    auto [bulk, model] = Twins(3);
    ASSERT_TRUE(bulk && model);
    // The same writes on either register; `checked` says whether to expect what a batch sees.
    auto writes = [](TServerStore& store, bool checked) -> TStatus {
        // Sized beforehand, so that the addresses handed to Insert stay valid while the loop runs.
        std::vector<TRecord> inserted(20);
        for (int i = 0; i < 20; ++i)
            VELMO_TRY(store.Insert({Key(1 + i * 3), "新"}, &inserted[static_cast<std::size_t>(i)]));
        std::vector<TRecord> all;
        // Must show the batch's inserts among the stored records: 0, 1, 3, 4, 6 and on. So all[4]
        // is the stored key 6 and all[2] the stored key 3, and the writes below touch old and new
        // records alike.
        VELMO_TRY(store.ReadFirst(100, &all));
        TRecord updated;
        VELMO_TRY(store.Update(inserted[3], {Key(500), "改"}, &updated));
        VELMO_TRY(store.Update(all[4], {all[4].Values[0], "改"}, &updated));
        // Removes key 16, which this same batch inserted. It is inserted again further down, which
        // works only if the removal has freed the key before the commit.
        VELMO_TRY(store.Remove(inserted[5]));
        VELMO_TRY(store.Remove(all[2]));
        TRecord fresh;
        bool exists = false;
        VELMO_TRY(store.Reread(inserted[7], &fresh, &exists));
        if (checked) {
            EXPECT_TRUE(exists && fresh.Values == inserted[7].Values);
        }
        VELMO_TRY(store.Insert({inserted[5].Values[0], "再"}, nullptr));
        // Key 1 is still there, so this is refused. The status is not returned, and the ten
        // inserts after it must still go in.
        const TStatus dup = store.Insert({inserted[0].Values[0], "dup"}, nullptr);
        if (checked) {
            EXPECT_EQ(dup.code(), Code::Constraint) << dup.Message();
        }
        for (int i = 0; i < 10; ++i)
            VELMO_TRY(store.Insert({Key(600 + i), "後"}, nullptr));
        return TStatus::OK();
    };
    ASSERT_OK(writes(*model, false));
    ASSERT_OK(bulk->Batch([&] { return writes(*bulk, true); }));
    const std::vector<TRecord> got = AllRecords(*bulk), want = AllRecords(*model);
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Ids are left out of this comparison. The versions show that an update inside a batch
        // raises a record's version just as a single one does.
        EXPECT_EQ(got[i].Values, want[i].Values) << "at " << i;
        EXPECT_EQ(got[i].Version, want[i].Version) << "at " << i;
    }
    ExpectViewAndIntegrity(*bulk, Firsts(want));
}

// ---- A register made and filled at once ----

// Nothing of a register made with its records is left when the body fails, throws, or loses its
// connection half-way; the same register can then be made.
TEST_F(ServerBatchTest, ARegisterMadeWithItsRecordsIsLeftWholeOrNotAtAll) {
    const testsupport::PgCluster& cluster = SharedPgCluster();
    auto schemas = [&] {
        // The backslash makes the underscore a plain character for LIKE, where it would otherwise
        // match any one character. Comparing this count before and after shows a schema left
        // behind even when no register points to it.
        return cluster.Query("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'velmo\\_r%'");
    };
    // Inserts 300 records; then what the case does, then 500 more.
    auto fill = [](TRecordStore& store, const std::function<TStatus()>& then) -> TStatus {
        for (int i = 0; i < 800; ++i) {
            // The 300 inserts before this point mean the failure comes when the register is
            // already partly filled, not at its start.
            if (i == 300) VELMO_TRY(then());
            VELMO_TRY(store.Insert({Key(i), "名"}, nullptr));
        }
        return TStatus::OK();
    };
    struct Case {
        const char* name;
        std::function<TStatus()> then;
        // Code::Ok marks the case that ends in an exception and so has no status to compare.
        Code code;
    };
    const std::vector<Case> cases = {
        {"the body fails", [] { return TStatus::Error(Code::InvalidArgument, "stop"); }, Code::InvalidArgument},
        {"the body throws", []() -> TStatus { throw std::runtime_error("thrown"); }, Code::Ok},
        {"the connection is cut", [&] {
             // The creating session is the one with a transaction id (it made tables) and nothing to do.
             cluster.Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
                           " AND pid <> pg_backend_pid() AND backend_xid IS NOT NULL AND state = 'idle in transaction'");
             // The body itself reports success, so the expected IOError has to come from the store
             // when it next needs the cut connection.
             return TStatus::OK();
         },
         Code::IOError},
    };
    const std::string schemasBefore = schemas();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TStatus st;
        try {
            st = TServerStore::CreateFilled(Address(), KeyAndName(),
                                            [&](TRecordStore& store) { return fill(store, c.then); });
            EXPECT_EQ(st.code(), c.code) << st.Message();
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(c.code, Code::Ok) << e.what();
        }
        // Starts as true, so that false below is Exists' own answer.
        bool exists = true;
        ASSERT_OK(TServerStore::Exists(Address(), &exists));
        EXPECT_FALSE(exists);
        EXPECT_EQ(schemas(), schemasBefore);
    }
    // The same address after three failed attempts: leftovers of any of them would make this
    // creation fail.
    ASSERT_OK(TServerStore::CreateFilled(Address(), KeyAndName(), [&](TRecordStore& store) {
        return fill(store, [] { return TStatus::OK(); });
    }));
    std::unique_ptr<TServerStore> store = MustOpen();
    ASSERT_TRUE(store);
    std::vector<std::string> keys;
    for (int i = 0; i < 800; ++i)
        keys.push_back(Key(i));
    ExpectViewAndIntegrity(*store, keys);
    std::unique_ptr<TServerStore> again;
    EXPECT_EQ(TServerStore::CreateFilled(Address(), KeyAndName(), [](TRecordStore&) { return TStatus::OK(); }).code(),
              Code::InvalidArgument);
}

// ---- Removing a register ----

// A register goes with what its creation made, and only that: anything others made in its schema or on
// its tables makes the removal refuse, naming it, and leaves the register whole.
TEST_F(ServerBatchTest, RemoveRefusesWhatOthersMadeOnTheRegisterAndLeavesIt) {
    struct Case {
        const char* name;
        std::string make, named, undo; // SQL with S for the register's schema
    };
    // The view lives in another schema and only depends on the records table, while the table and
    // the function sit in the register's schema. Removal has to notice both kinds.
    const std::vector<Case> cases = {
        {"an administrator's view of its records", "CREATE VIEW public.admin_view AS SELECT c1 FROM S.records",
         "admin_view", "DROP VIEW public.admin_view"},
        {"a table of someone else's in its schema", "CREATE TABLE S.notes (note text)", "notes",
         "DROP TABLE S.notes"},
        {"a function of someone else's in its schema", "CREATE FUNCTION S.helper() RETURNS int LANGUAGE sql AS 'SELECT 1'",
         "helper", "DROP FUNCTION S.helper()"},
    };
    auto inSchema = [](std::string sql, const std::string& schema) {
        // Replaces each "S." in turn and ends because the schema's name, velmo_r and an id, brings
        // in no new one.
        for (std::size_t at; (at = sql.find("S.")) != std::string::npos;)
            sql.replace(at, 2, schema + ".");
        return sql;
    };
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        const std::string suffix = " " + std::to_string(i);
        std::unique_ptr<TServerStore> store = Filled(suffix, KeyAndName(), Rows({1, 2, 3}));
        ASSERT_TRUE(store);
        // Closes the store, so that the removal below does not meet a session of the test's own.
        store.reset();
        const std::string schema = Schema(suffix);
        SharedPgCluster().Query(inSchema(c.make, schema));
        const TStatus refused = TServerStore::Remove(Address(suffix));
        EXPECT_EQ(refused.code(), Code::InvalidState) << refused.Message();
        EXPECT_NE(refused.Message().find(c.named), std::string::npos) << refused.Message();
        EXPECT_NE(refused.Message().find("nothing was removed"), std::string::npos) << refused.Message();
        // A refused removal must leave a register that opens and checks out, not one with some of
        // its parts already gone.
        ASSERT_OK(TServerStore::Open(Address(suffix), TOpenMode::AsAllowed, &store));
        ExpectViewAndIntegrity(*store, {Key(1), Key(2), Key(3)});
        store.reset();

        // With the foreign object dropped, the same removal goes through. This shows that the
        // refusal came from that object alone.
        SharedPgCluster().Query(inSchema(c.undo, schema));
        ASSERT_OK(TServerStore::Remove(Address(suffix)));
        bool exists = true;
        ASSERT_OK(TServerStore::Exists(Address(suffix), &exists));
        EXPECT_FALSE(exists);
        EXPECT_EQ(SharedPgCluster().Query("SELECT count(*) FROM pg_namespace WHERE nspname = '" + schema + "'"), "0");
        ASSERT_OK(TServerStore::Remove(Address(suffix))); // not there: no error
    }
}

// ---- Versions raised by others' SQL ----

// An UPDATE made outside the programs raises a record's version unless it raises it itself, so a post
// over the record read before it is refused and overwrites nothing; the store's own updates raise the
// version by one.
TEST_F(ServerBatchTest, AnAdministratorsUpdateRaisesTheVersionAndALaterPostIsRefused) {
    struct Case {
        const char* name;
        std::string set; // the administrator's SET list
        std::int64_t raised;
    };
    // The trigger guarantees a rise. A statement that sets ver back to 0 still ends one above the
    // old version, while one that raises it by 5 keeps its 5 and does not get a sixth.
    const std::vector<Case> cases = {
        {"a value", "c1 = 'admin'", 1},
        {"a value, the version set back", "c1 = 'admin', ver = 0", 1},
        {"the version raised by the statement itself", "c1 = 'admin', ver = ver + 5", 5},
    };
    std::unique_ptr<TServerStore> store = Filled("", KeyAndName(), {});
    ASSERT_TRUE(store);
    const std::string schema = Schema("");
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        TRecord mine;
        ASSERT_OK(store->Insert({Key(static_cast<int>(i)), "王"}, &mine));
        TRecord updated;
        ASSERT_OK(store->Update(mine, {mine.Values[0], "陳"}, &updated));
        EXPECT_EQ(updated.Version, mine.Version + 1);
        TRecord fresh;
        bool exists = false;
        ASSERT_OK(store->Reread(mine, &fresh, &exists));
        EXPECT_EQ(fresh.Version, mine.Version + 1) << "the store's own update raises it by one";

        SharedPgCluster().Query("UPDATE " + schema + ".records SET " + c.set + " WHERE rid = " + std::to_string(mine.Id));
        ASSERT_OK(store->Reread(mine, &fresh, &exists));
        // For a record inserted at version v, the store's update makes v + 1, and the
        // administrator's makes v + 2 or, in the last case, v + 6.
        EXPECT_EQ(fresh.Version, updated.Version + c.raised);
        EXPECT_EQ(fresh.Values[1], "admin");
        // `updated` was current until the SQL above ran. The post is refused on the version alone,
        // and the value read afterwards must still be the administrator's.
        const TStatus st = store->Update(updated, {mine.Values[0], "林"}, nullptr);
        EXPECT_EQ(st.code(), Code::Conflict) << st.Message();
        EXPECT_EQ(store->Remove(updated).code(), Code::Conflict);
        ASSERT_OK(store->Reread(mine, &fresh, &exists));
        EXPECT_EQ(fresh.Values[1], "admin");
    }
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// A register made before the trigger existed: its check says so; a role that may write but not add the
// trigger works with it as before; the first role that may add it, opening it for writing, does.
TEST_F(ServerBatchTest, ARegisterWithoutTheVersionTriggerGetsItFromARoleThatMayAddIt) {
    const testsupport::PgCluster& cluster = SharedPgCluster();
    std::unique_ptr<TServerStore> store = Filled("", KeyAndName(), Rows({1, 2}));
    ASSERT_TRUE(store);
    store.reset();
    const std::string schema = Schema("");
    // The trigger goes first, because PostgreSQL refuses to drop a function that a trigger still
    // uses.
    cluster.Query("DROP TRIGGER records_ver ON " + schema + ".records; DROP FUNCTION " + schema + ".records_ver()");
    auto problems = [&] {
        // Opened read-only on purpose: an opening for writing by this role would add the trigger
        // and so remove the very problem being looked for.
        std::unique_ptr<TServerStore> reader = MustOpen(true);
        std::vector<std::string> found;
        EXPECT_OK(reader->CheckIntegrity(&found));
        return found;
    };
    std::vector<std::string> found = problems();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_NE(found[0].find("no trigger raising a record's version"), std::string::npos) << found[0];

    cluster.Query("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'clerk') THEN"
                  " CREATE ROLE clerk LOGIN; END IF; END $$");
    // These rights are enough to write records and keep the blocks and state up to date, but
    // include neither TRIGGER on the table nor CREATE on the schema, so the clerk cannot add the
    // trigger.
    cluster.Query("GRANT USAGE ON SCHEMA velmo, " + schema + " TO clerk; GRANT SELECT ON ALL TABLES IN SCHEMA velmo, " +
                  schema + " TO clerk; GRANT INSERT, UPDATE, DELETE ON " + schema + ".records TO clerk; GRANT UPDATE ON " +
                  schema + ".blocks, " + schema + ".state TO clerk; GRANT USAGE ON " + schema + ".rid_seq TO clerk");
    std::string conninfo = cluster.ConnectionString();
    conninfo.replace(conninfo.find("user=velmo"), 10, "user=clerk");
    std::unique_ptr<TServerStore> clerk;
    ASSERT_OK(TServerStore::Open(Address("", conninfo), TOpenMode::AsAllowed, &clerk));
    EXPECT_FALSE(clerk->ReadOnly());
    ASSERT_OK(clerk->Insert({Key(3), "陳"}, nullptr));
    EXPECT_EQ(problems().size(), 1u);

    // A writer holding the register meanwhile puts the mending off to a later opening, which opens as
    // ever.
    std::unique_ptr<store::PgConnection> writer;
    ASSERT_OK(store::PgConnection::Connect(cluster.ConnectionString(), "another writer", &writer));
    std::vector<store::PgResult> held;
    // The transaction stays open after the SELECT, so the lock on the state row lasts until the
    // ROLLBACK below.
    ASSERT_OK(writer->Run({{"BEGIN", {}}, {"SELECT count FROM " + schema + ".state FOR UPDATE", {}}}, &held,
                          "holding the register"));
    // This role may add the trigger but cannot get the lock. The timeout of 50 milliseconds keeps
    // the wait short, and giving up on the trigger must not make the opening fail.
    ASSERT_OK(TServerStore::Open(Address("", cluster.ConnectionString() + " options='-c lock_timeout=50'"),
                                 TOpenMode::AsAllowed, &store));
    EXPECT_FALSE(store->ReadOnly());
    ASSERT_OK(writer->Run("ROLLBACK", {}, nullptr, "letting the register go"));
    EXPECT_EQ(problems().size(), 1u);

    // The same role with nobody holding the register: this opening adds the trigger, and the check
    // then finds nothing to report.
    store = MustOpen();
    ASSERT_TRUE(store);
    EXPECT_TRUE(problems().empty());
    std::vector<TRecord> page;
    ASSERT_OK(store->ReadFirst(1, &page));
    // Proves that the added trigger works and is not merely present: the update does not mention
    // ver, yet the copy read before it is out of date.
    cluster.Query("UPDATE " + schema + ".records SET c1 = 'admin' WHERE rid = " + std::to_string(page[0].Id));
    EXPECT_EQ(store->Update(page[0], {page[0].Values[0], "林"}, nullptr).code(), Code::Conflict);
}

// Last in the file: it stops the process's shared cluster, and starts it again.
TEST_F(ServerStoreTest, ZzAStoppedServerGivesAnErrorNamingTheRegisterAndARestartHeals) {
    std::unique_ptr<TServerStore> store = MustCreate(KeyAndName());
    ASSERT_TRUE(store);
    ASSERT_OK(store->Insert({"S1", "王"}, nullptr));
    // The store keeps its object and its dead connection. Both a write and a read are tried, since
    // each must report the loss in its own message.
    SharedPgCluster().KillServer();
    TStatus st = store->Insert({"S2", "陳"}, nullptr);
    EXPECT_EQ(st.code(), Code::IOError);
    EXPECT_NE(st.Message().find(Address().shown), std::string::npos) << st.Message();
    std::vector<TRecord> rows;
    const TStatus read = store->ReadFirst(5, &rows);
    EXPECT_EQ(read.code(), Code::IOError);
    // Each says why, in libpq's words or ours, never with an empty reason.
    for (const TStatus& lost : {st, read}) {
        // A message that ended in a space or a colon would be one whose reason was left empty.
        EXPECT_NE(lost.Message().back(), ' ') << lost.Message();
        EXPECT_NE(lost.Message().back(), ':') << lost.Message();
    }
    // Needed for the rest of the process too, as other tests use the same cluster.
    SharedPgCluster().RestartServer();
    // The same object is used without reopening, so it has to connect again by itself. Finding S1
    // alone shows that the insert which failed was not stored, and the repeat of it below is
    // therefore no duplicate.
    ASSERT_OK(store->ReadFirst(5, &rows));
    EXPECT_EQ(Firsts(rows), std::vector<std::string>{"S1"});
    ASSERT_OK(store->Insert({"S2", "陳"}, nullptr));
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty());
}

} // namespace
} // namespace velmo
