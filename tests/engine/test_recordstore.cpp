// The record store: definitions, order and positions, the filtered view, validation, several processes,
// files that are not ours, schema files and the integrity check. Files are made in a fresh folder per test;
// some tests look into them (or damage them) through a raw SQLite connection.
#include "engine/recordstore.h"
#include "engine/storeopen.h"
#include "store_fixture.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gtest/gtest.h>
#include <iterator>
#include <map>
#include <random>
#include <sqlite3.h>
#include <stdexcept>
#include <stdlib.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace velmo {
namespace {

namespace fs = std::filesystem;
using Code = TStatus::Code;
using Rows = std::vector<std::vector<std::string>>;

// The status is taken once, so an expression with side effects runs once, and the do-while makes
// the macro a single statement. A failure returns from the enclosing function without a value, so
// it fits only functions and lambdas that return void. Batch bodies return a TStatus and use
// EXPECT_OK instead.
#define ASSERT_OK(expr)                                                                                      \
    do {                                                                                                     \
        const TStatus status_ = (expr);                                                                      \
        ASSERT_TRUE(status_.ok()) << status_.Message();                                                      \
    } while (0)
// Reports a failure and goes on, so it also works where a value must be returned, as in the body
// of a batch.
#define EXPECT_OK(expr)                                                                                      \
    do {                                                                                                     \
        const TStatus status_ = (expr);                                                                      \
        EXPECT_TRUE(status_.ok()) << status_.Message();                                                      \
    } while (0)

TOpenMode ModeOf(bool readOnly) {
    return readOnly ? TOpenMode::ReadOnly : TOpenMode::ReadWrite;
}

// A file that cannot be opened reads as an empty string, so a comparison of bytes before and after
// proves something only when the file is known to exist. Binary mode keeps the bytes as they are.
std::string Bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Replaces the whole content. The temporary stream is closed at the end of the statement, so the
// next step finds the bytes in the file.
void WriteBytes(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary | std::ios::trunc) << bytes;
}

// Runs SQL on a raw connection of its own, as another program would; answers the rows as text.
Rows RawSql(const fs::path& file, const std::string& sql) {
    Rows rows;
    sqlite3* db = nullptr;
    // The create flag lets the tests make foreign databases from nothing with this function. It
    // also means that a mistyped path gives a new empty database rather than an error.
    if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
        SQLITE_OK) {
        ADD_FAILURE() << "cannot open " << file << ": " << sqlite3_errmsg(db);
        // SQLite hands out a connection even when opening fails; it carries the error message and
        // still has to be closed.
        sqlite3_close(db);
        return rows;
    }
    // Stores under test may hold locks on the same file. The statement waits up to five seconds
    // for them before it fails as busy.
    sqlite3_busy_timeout(db, 5000);
    const char* tail = sql.c_str();
    // Each prepare compiles one statement and moves `tail` behind it, so `sql` may hold several
    // separated by semicolons. The rows of all of them end up in one list.
    while (*tail) {
        sqlite3_stmt* stmt = nullptr;
        if (sqlite3_prepare_v2(db, tail, -1, &stmt, &tail) != SQLITE_OK) {
            ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
            break;
        }
        // SQLite gives no statement for a rest that is only blanks or comments, and there is
        // nothing left to run.
        if (!stmt) break;
        int rc;
        while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
            std::vector<std::string> row;
            for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
                // The text must be fetched before its length is asked for, since the length
                // belongs to the converted text. Using the length keeps NUL bytes inside a value,
                // and an SQL NULL, which has no text, is written as "NULL".
                const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, c));
                row.emplace_back(text ? std::string(text, sqlite3_column_bytes(stmt, c)) : "NULL");
            }
            rows.push_back(std::move(row));
        }
        // A statement that fails while running is reported, then finalized like any other; an open
        // statement would keep the connection from closing.
        if (rc != SQLITE_DONE) ADD_FAILURE() << sql << ": " << sqlite3_errmsg(db);
        sqlite3_finalize(stmt);
    }
    // Closing the last connection to a database in WAL mode moves its log into the file and
    // deletes the log. Tests that list the folder or compare the file's bytes afterwards count on
    // that.
    sqlite3_close(db);
    return rows;
}

// Gives an empty string when there is no row. Callers that turn the answer into a number therefore
// need a query that always has one, such as a count.
std::string RawValue(const fs::path& file, const std::string& sql) {
    const Rows rows = RawSql(file, sql);
    return rows.empty() || rows[0].empty() ? "" : rows[0][0];
}

// The first value of each record, which the tests use as the record's name.
std::vector<std::string> Firsts(const std::vector<TRecord>& records) {
    std::vector<std::string> out;
    for (const TRecord& r : records)
        out.push_back(r.Values.at(0));
    return out;
}

// The false in the fourth place makes a field refuse empty values, so tests that are not about the
// name still fill it, often with "n". Keys hold at most 8 characters and names at most 10.
std::vector<TFieldDef> KeyAndName() {
    return {{"學號", 8, true, false, true}, {"姓名", 10, false, false, true}};
}

// Each test gets a folder of its own; its stores are files there or registers on the shared test cluster,
// by the test's parameter (store_fixture.h). Tests of files as such use RecordStoreFileTest.
class RecordStoreTest : public testing::StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        // The base may skip the test. No folder is made then, and dir_ stays empty.
        if (IsSkipped()) return;
        std::string pattern = (fs::temp_directory_path() / "velmo-store-XXXXXX").string();
        // mkdtemp writes the name it chose over the X's in the buffer it is given, so `pattern`
        // must be writable and holds the real folder afterwards.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        // TearDown also runs after a skipped or failed SetUp, hence the check for an empty dir_.
        // With the error code, a failed removal does not throw out of the cleanup.
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    // The address of the test's store `name`: the file in the test's folder, or the test's register.
    TStoreAddress Address(const std::string& name) const {
        // A path converts to an address by itself. A register's access name has to be parsed, and
        // a failure there can only be an EXPECT, since the function must return an address.
        if (Kind() == testing::TStoreKind::File) return Path(name);
        TStoreAddress address;
        const TStatus parsed = ParseAccessName(RegisterAddress(name), &address);
        EXPECT_TRUE(parsed.ok()) << parsed.Message();
        return address;
    }

    // The first value `sql` answers on the store `name`, read beside the store as another program would.
    std::string StoreValue(const std::string& name, const std::string& sql) const {
        // The same `sql` goes to SQLite or to the server depending on the test's parameter, so
        // tests that run on both need SQL that both understand.
        return Kind() == testing::TStoreKind::File ? RawValue(Path(name), sql) : RegisterValue(name, sql);
    }

    // Returns null after a failure, which is reported but does not stop the test. Callers check
    // the pointer with ASSERT_TRUE before they use it.
    std::unique_ptr<TRecordStore> MustCreate(const std::string& name, const std::vector<TFieldDef>& fields) {
        std::unique_ptr<TRecordStore> store;
        const TStatus st = CreateStore(Address(name), fields, &store);
        EXPECT_TRUE(st.ok()) << st.Message();
        return store;
    }

    // Like MustCreate, gives null after a reported failure. It opens for writing unless told
    // otherwise, and a store of the same name may still be open, as the tests with two objects
    // need.
    std::unique_ptr<TRecordStore> MustOpen(const std::string& name, bool readOnly = false) {
        std::unique_ptr<TRecordStore> store;
        const TStatus st = OpenStore(Address(name), ModeOf(readOnly), &store);
        EXPECT_TRUE(st.ok()) << st.Message();
        return store;
    }

    // Works inside batch bodies because its check is not fatal. After a failure the answer is a
    // default record, which names no stored one.
    TRecord MustInsert(TRecordStore& store, const std::vector<std::string>& values) {
        TRecord r;
        const TStatus st = store.Insert(values, &r);
        EXPECT_TRUE(st.ok()) << st.Message();
        return r;
    }

    // A closed data file of KeyAndName() fields with `records` records (keys 10000 on).
    void MakeDataFile(const std::string& name, int records) {
        // The store is local, so the file is closed on return and may be damaged or cut by the
        // caller. Each name fills its field: record 27 has the key 10027 and the name
        // "bbbbbbbbbb".
        auto store = MustCreate(name, KeyAndName());
        ASSERT_TRUE(store);
        ASSERT_OK(store->Batch([&]() -> TStatus {
            for (int i = 0; i < records; ++i)
                MustInsert(*store,
                           {std::to_string(10000 + i), std::string(10, static_cast<char>('a' + i % 26))});
            return TStatus::OK();
        }));
    }

    fs::path dir_;
};

class RecordStoreFileTest : public RecordStoreTest {
protected:
    // TEST_F tests have no parameter to take the kind from, so it is fixed here.
    testing::TStoreKind Kind() const override { return testing::TStoreKind::File; }
};

// Every position of the view, in the current direction: ReadAt there gives `expected[p - 1]` and its
// neighbours, and Position of that record gives p back.
void ExpectView(TRecordStore& store, const std::vector<std::string>& expected, const std::string& where) {
    // `expected` must already run in the store's current direction; callers pass the reversed list
    // after SetDescending(true). A fatal failure leaves only this function, and the calling test
    // goes on.
    SCOPED_TRACE(where + (store.Descending() ? " (descending)" : " (ascending)"));
    const auto n = static_cast<std::int64_t>(expected.size());
    ASSERT_EQ(store.Count(), n);
    for (std::int64_t p = 1; p <= n; ++p) {
        std::vector<TRecord> got;
        // Three records are asked for at each position, and fewer come near the end. With five
        // records and p = 4 the expected range is cut at min(5, 6), which leaves the fourth and
        // fifth.
        ASSERT_OK(store.ReadAt(p, 3, &got));
        const std::vector<std::string> want(expected.begin() + (p - 1),
                                            expected.begin() + std::min(n, p + 2));
        ASSERT_EQ(Firsts(got), want) << "at position " << p;
        std::int64_t position = -1;
        // The way back: the record just read must lead to the position it was read from. The start
        // value -1 can't pass for an answer.
        ASSERT_OK(store.Position(got[0], &position));
        ASSERT_EQ(position, p);
    }
    std::vector<TRecord> got;
    // One past the end is an empty answer, not an error. This holds for an empty view too, where n
    // + 1 is 1.
    ASSERT_OK(store.ReadAt(n + 1, 2, &got));
    EXPECT_TRUE(got.empty());
    ASSERT_OK(store.ReadAt(0, 2, &got)); // positions 0 and 1: only 1 exists
    EXPECT_EQ(Firsts(got),
              std::vector<std::string>(expected.begin(), expected.begin() + std::min<std::int64_t>(n, 1)));
}


// ---- Definitions ----

TEST_F(RecordStoreFileTest, DefinitionsOfAnyNameRoundTripAndNamesNeverBecomeColumns) {
    // These names would break or change a statement if they were put into SQL as they are. The
    // last one equals the name of a real column of the records table, yet it belongs to the sixth
    // field.
    const std::vector<TFieldDef> fields = {
        {"學號", 8, true, false, true},
        {"地 址", 30, false, true, true},
        {"say \"hi\"", 5, false, true, false},
        {"[備 註]", 20, false, true, true},
        {"it's; DROP TABLE records; --", 1, false, true, false},
        {"c0", 65535, true, false, false}, // a name that looks like a column
    };
    {
        // The inner block closes the store before the definitions are read back, so what is
        // compared comes from the file and not from this object.
        auto store = MustCreate("學生.XDB", fields);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Fields(), fields);
        for (std::size_t i = 0; i < fields.size(); ++i)
            EXPECT_EQ(store->FieldIndex(fields[i].Name), static_cast<int>(i));
        // An unknown name is answered with -1, without an error.
        EXPECT_EQ(store->FieldIndex("nope"), -1);
        MustInsert(*store, {"S001", "台北市 1 號", "x", "", "", "k"});
    }
    std::vector<TFieldDef> read;
    ASSERT_OK(ReadDefinitions(Path("學生.XDB"), &read));
    EXPECT_EQ(read, fields);
    for (bool readOnly : {false, true}) {
        auto store = MustOpen("學生.XDB", readOnly);
        ASSERT_TRUE(store);
        EXPECT_EQ(store->Fields(), fields);
        std::vector<TRecord> records;
        ASSERT_OK(store->ReadFirst(5, &records));
        ASSERT_EQ(records.size(), 1u);
        EXPECT_EQ(records[0].Values, (std::vector<std::string>{"S001", "台北市 1 號", "x", "", "", "k"}));
    }

    const fs::path file = Path("學生.XDB");
    // The columns are named by position, c0 to c5 for six fields, after the three that the store
    // keeps for itself. The names of the fields appear only as values in the table `fields`.
    EXPECT_EQ(RawSql(file, "SELECT name FROM pragma_table_info('records') ORDER BY cid"),
              (Rows{{"rid"}, {"ver"}, {"sk"}, {"c0"}, {"c1"}, {"c2"}, {"c3"}, {"c4"}, {"c5"}}));
    Rows names;
    for (const TFieldDef& f : fields)
        names.push_back({f.Name});
    EXPECT_EQ(RawSql(file, "SELECT name FROM fields ORDER BY pos"), names);
    EXPECT_EQ(RawValue(file, "PRAGMA application_id"), std::to_string(0x56454C4D));
    EXPECT_EQ(RawValue(file, "PRAGMA user_version"), "1");
    EXPECT_EQ(RawValue(file, "PRAGMA journal_mode"), "wal");
    // One insert has taken the id 1, so the count is 1 and the next id is 2. Both are kept with
    // the data and must change together with the records.
    EXPECT_EQ(RawSql(file, "SELECT key, value FROM meta ORDER BY key"),
              (Rows{{"count", "1"}, {"kind", "data"}, {"next_id", "2"}}));
    EXPECT_EQ(RawValue(file, "SELECT count(*) FROM sqlite_master WHERE name = 'records_sk'"), "1");
}

// Every refusal is tried twice, on the check alone and on creating a store, which must not leave
// anything behind. The accepted case shows that 65535 is still allowed and that names differing by
// one blank are different names.
TEST_P(RecordStoreTest, BadFieldDefinitionsAreRefusedNamingTheField) {
    struct Case {
        std::vector<TFieldDef> fields;
        const char* message; // empty: accepted
    };
    const Case cases[] = {
        {{}, "A record file needs at least one field"},
        {{{"", 5}}, "Field 1 has no name"},
        {{{"a", 5}, {"\xE5\xAD", 5}}, "The name of field 2 is not text"},
        {{{"姓名", 5}, {"姓名", 6}}, "Field '姓名' is defined twice"},
        {{{"姓名", 0}}, "Field '姓名' must hold between 1 and 65535 characters, not 0"},
        {{{"姓名", 65536}}, "Field '姓名' must hold between 1 and 65535 characters, not 65536"},
        {{{"姓名", 65535}, {"姓 名", 1}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        const TStatus st = ValidateFieldDefs(c.fields);
        if (*c.message) {
            EXPECT_EQ(st.code(), Code::InvalidArgument);
            EXPECT_EQ(st.Message(), c.message);
            std::unique_ptr<TRecordStore> store;
            EXPECT_EQ(CreateStore(Address("bad.XDB"), c.fields, &store).code(), Code::InvalidArgument);
            // Starts as true, so a call that leaves it alone fails the test.
            bool exists = true;
            EXPECT_OK(StoreExists(Address("bad.XDB"), &exists));
            EXPECT_FALSE(exists);
        } else {
            EXPECT_OK(st);
        }
    }
}

TEST_F(RecordStoreFileTest, CreateRefusesAnExistingFileAndLeavesNoTemporaryFiles) {
    // Closing the store at once brings everything into the one file. Otherwise the bytes taken
    // next would miss what is still in the log, and the listing below would show more than a.XDB.
    MustCreate("a.XDB", KeyAndName()).reset();
    const std::string before = Bytes(Path("a.XDB"));
    std::unique_ptr<TRecordStore> store;
    // The definitions differ from those in the file, so an overwrite would show in its bytes.
    const TStatus st = CreateStore(Path("a.XDB"), {{"other", 3}}, &store);
    EXPECT_EQ(st.code(), Code::InvalidArgument);
    EXPECT_NE(st.Message().find("already exists"), std::string::npos) << st.Message();
    EXPECT_EQ(Bytes(Path("a.XDB")), before);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"a.XDB"});
}

// A new data or schema file, made under a temporary name of the engine's own before SQLite writes it,
// ends with the permissions SQLite gives a file it makes itself: 0644 less the umask.
TEST_F(RecordStoreFileTest, CreatedFilesHaveThePermissionsSQLiteGives) {
    // The umask belongs to the whole process, so it is put back before anything is asserted; a
    // fatal failure in between would leave it set for later tests. The status of the schema file
    // is kept and checked afterwards.
    const mode_t umask = ::umask(027);
    MustCreate("a.XDB", KeyAndName()).reset();
    const TStatus schema = WriteSchemaFile(Path("a.SFD"), KeyAndName());
    ::umask(umask);
    ASSERT_OK(schema);
    for (const char* name : {"a.XDB", "a.SFD"}) {
        SCOPED_TRACE(name);
        struct stat st {};
        ASSERT_EQ(::stat(Path(name).c_str(), &st), 0);
        // 0644 without the bits of 027 is 0640: the group loses a write bit it did not have, and
        // others lose reading.
        EXPECT_EQ(st.st_mode & 07777, static_cast<mode_t>(0640));
    }
}

// ---- Order and positions ----

TEST_P(RecordStoreTest, OrderIsByKeyFieldsFieldByFieldOrByInsertion) {
    // Records are inserted out of order and must come back in `order`, by every way of reading and
    // in both directions. `order` lists first values only, so a second key field needs its own
    // check.
    struct Case {
        const char* name;
        std::vector<TFieldDef> fields;
        std::vector<std::vector<std::string>> inserted;
        std::vector<std::string> order; // first values, ascending
    };
    // The length is given because a string made from the literal alone would end at the NUL and be
    // just "a".
    const std::string nul("a\0b", 3);
    // The second case tells the two orders apart. Joined, class 10 with seat 2 is "102" and class
    // 1 with seat 10 is "110", so the joined text would put class 10 first. Compared field by
    // field, every seat of class 1 comes before class 10.
    const Case cases[] = {
        {"one key: byte order, a value before its extensions",
         {{"k", 8, true, false}},
         {{"b"}, {"ab"}, {"學"}, {"a"}, {"B"}, {"é"}, {"a b"}, {nul}, {"a\x01"}},
         {"B", "a", nul, "a\x01", "a b", "ab", "b", "é", "學"}},
        {"two keys: field by field, not by the joined text",
         {{"class", 4, true, false}, {"seat", 4, true, false}},
         {{"2", "1"}, {"10", "2"}, {"1", "3"}, {"1", "10"}, {"1", "1"}},
         {"1", "1", "1", "10", "2"}},
        {"no key: insertion order, equal values allowed",
         {{"v", 4}},
         {{"c"}, {"a"}, {"b"}, {"a"}, {""}},
         {"c", "a", "b", "a", ""}},
    };
    int file = 0;
    // A copy, because the branch for the server takes the NUL value out of both lists.
    for (Case c : cases) {
        SCOPED_TRACE(c.name);
        auto store = MustCreate("order" + std::to_string(++file) + ".XDB", c.fields);
        ASSERT_TRUE(store);
        if (Kind() == testing::TStoreKind::Server) {
            // A register's text cannot hold a NUL character: refused before anything is sent, naming the
            // field, where a file keeps it.
            if (std::erase_if(c.inserted, [&](const auto& values) { return values.at(0) == nul; }) > 0) {
                // A stored record is needed to try the update. It is removed again below, so the
                // order check still starts from an empty store.
                const TRecord first = MustInsert(*store, {"a"});
                const TStatus validated = store->Validate({nul}, 0);
                EXPECT_EQ(validated.code(), Code::Constraint);
                EXPECT_NE(validated.Message().find("Field 'k' cannot hold a NUL character"), std::string::npos)
                    << validated.Message();
                // Validate, Insert and Update must agree on the wording, so a caller can check
                // first and show the same message. The filter refuses the same character as a bad
                // argument, since no record is involved there.
                EXPECT_EQ(store->Insert({nul}, nullptr).Message(), validated.Message());
                EXPECT_EQ(store->Update(first, {nul}, nullptr).Message(), validated.Message());
                const TStatus filtered = store->SetFilter({{0, TFilterOp::Like, "a" + nul + "*"}});
                EXPECT_EQ(filtered.code(), Code::InvalidArgument);
                EXPECT_NE(filtered.Message().find("field 'k'"), std::string::npos) << filtered.Message();
                EXPECT_EQ(store->Count(), 1);
                ASSERT_OK(store->Remove(first));
                std::erase(c.order, nul);
            }
        }
        for (const auto& values : c.inserted)
            MustInsert(*store, values);

        std::vector<TRecord> all;
        ASSERT_OK(store->ReadFirst(100, &all));
        EXPECT_EQ(Firsts(all), c.order);
        if (c.fields.size() == 2) { // the second key field breaks the ties of the first
            std::vector<std::string> seats;
            for (const TRecord& r : all)
                seats.push_back(r.Values[1]);
            // Seats compare as text, so within class 1 the order is 1, 10, 3. Then come seat 2 of
            // class 10 and seat 1 of class 2.
            EXPECT_EQ(seats, (std::vector<std::string>{"1", "10", "3", "2", "1"}));
        }
        std::vector<std::string> reversed(c.order.rbegin(), c.order.rend());
        std::vector<TRecord> got;
        // ReadLast starts at the end and reads towards the front, so its answer is the view
        // reversed, not its tail in view order.
        ASSERT_OK(store->ReadLast(100, &got));
        EXPECT_EQ(Firsts(got), reversed);
        ExpectView(*store, c.order, c.name);

        // Walking from each record reaches its neighbours, whichever way the view runs.
        for (std::size_t i = 0; i + 1 < all.size(); ++i) {
            // Compared by id, because the case without key fields holds the value "a" twice and
            // values alone would not tell the two apart.
            ASSERT_OK(store->ReadAfter(all[i], 1, &got));
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].Id, all[i + 1].Id);
            ASSERT_OK(store->ReadBefore(all[i + 1], 1, &got));
            ASSERT_EQ(got.size(), 1u);
            EXPECT_EQ(got[0].Id, all[i].Id);
        }

        // The direction belongs to the object, and records already read stay usable: ReadFirst and
        // ReadLast change places, and `all` still serves as the starting point below.
        store->SetDescending(true);
        ASSERT_OK(store->ReadFirst(100, &got));
        EXPECT_EQ(Firsts(got), reversed);
        ASSERT_OK(store->ReadLast(100, &got));
        EXPECT_EQ(Firsts(got), c.order);
        ExpectView(*store, reversed, c.name);
        ASSERT_OK(store->ReadAfter(all.back(), 100, &got)); // descending: after the last comes the rest
        EXPECT_EQ(got.size(), all.size() - 1);
        // The greatest record is the first of the descending view, so there is nothing before it.
        ASSERT_OK(store->ReadBefore(all.back(), 100, &got));
        EXPECT_TRUE(got.empty());
    }
}

// A record that was read keeps enough to mark its place in the order after it has been deleted. A
// grid or cursor standing on it can go on from there.
TEST_P(RecordStoreTest, ReadsFromARecordThatIsGoneContinueWhereItWas) {
    auto store = MustCreate("gone.XDB", KeyAndName());
    ASSERT_TRUE(store);
    for (const char* k : {"S1", "S2", "S3", "S4"})
        MustInsert(*store, {k, "n"});
    std::vector<TRecord> got;
    ASSERT_OK(store->ReadAt(2, 2, &got)); // S2, S3
    // Copied, because `got` is filled again by the reads below.
    const TRecord s2 = got[0];
    ASSERT_OK(store->Remove(s2));
    ASSERT_OK(store->ReadAfter(s2, 5, &got));
    EXPECT_EQ(Firsts(got), (std::vector<std::string>{"S3", "S4"}));
    ASSERT_OK(store->ReadBefore(s2, 5, &got));
    EXPECT_EQ(Firsts(got), (std::vector<std::string>{"S1"}));
    std::int64_t position = -1;
    // A record that is gone is not an error for Position: the call succeeds and answers 0, which
    // no record's position can be since they start at 1. Reread likewise succeeds, clears `exists`
    // and gives a record that is not valid.
    ASSERT_OK(store->Position(s2, &position));
    EXPECT_EQ(position, 0);
    TRecord fresh;
    bool exists = true;
    ASSERT_OK(store->Reread(s2, &fresh, &exists));
    EXPECT_FALSE(exists);
    EXPECT_FALSE(fresh.Valid());
}

// The small block size makes the order index split and merge many times with few records. What it
// counts is compared with a plain sorted list of keys at each stage.
TEST_P(RecordStoreTest, ReadAtAndPositionAgreeAtEveryPositionAcrossBlocks) {
    auto store = MustCreate("blocks.XDB", KeyAndName());
    ASSERT_TRUE(store);
    store->SetBlockSize(4); // blocks split above 8 records
    std::vector<std::string> keys;
    // 10007 is prime, so the 300 keys are all different. They have different lengths and sort as
    // text, so "10" style prefixes and neighbours mix across the blocks.
    for (int i = 0; i < 300; ++i)
        keys.push_back(std::to_string(i * 7919 % 10007));
    // A fixed seed keeps the order the same in each run, so a failure can be repeated.
    std::mt19937 rng(17);
    std::shuffle(keys.begin(), keys.end(), rng);
    // One batch: the splits happen inside it just as they do in single writes.
    ASSERT_OK(store->Batch([&]() -> TStatus {
        for (const std::string& k : keys)
            MustInsert(*store, {k, "名" + k.substr(0, 1)});
        return TStatus::OK();
    }));
    std::sort(keys.begin(), keys.end());
    const std::int64_t grown = std::stoll(StoreValue("blocks.XDB", "SELECT count(*) FROM blocks"));
    // No block holds more than 8 records, so 300 need at least 37 by whole division. A split
    // leaves at least 4 in each half, which allows 75 and one to spare. Outside these bounds the
    // splits come too late or too early.
    EXPECT_GE(grown, 300 / 8);
    EXPECT_LE(grown, 300 / 4 + 1);

    ExpectView(*store, keys, "after inserts");
    store->SetDescending(true);
    ExpectView(*store, std::vector<std::string>(keys.rbegin(), keys.rend()), "after inserts");
    store->SetDescending(false);

    // A second object reads the same positions from the blocks on disk, not from what it wrote.
    {
        // Opened while the writer is still open, so it has no caches of its own yet and must find
        // the committed blocks.
        auto reader = MustOpen("blocks.XDB", true);
        ASSERT_TRUE(reader);
        ExpectView(*reader, keys, "other object");
    }

    // Delete most records in random order: blocks empty and merge, positions stay right.
    std::vector<TRecord> all;
    // Asking for more than there are gives all 300. Each record is removed once and not changed
    // before, so these copies stay current through the loop.
    ASSERT_OK(store->ReadFirst(1000, &all));
    std::shuffle(all.begin(), all.end(), rng);
    for (std::size_t i = 0; i < 280; ++i) {
        ASSERT_OK(store->Remove(all[i]));
        keys.erase(std::find(keys.begin(), keys.end(), all[i].Values[0]));
        // The full check visits every position, so it runs only at each fortieth delete: after the
        // first, the 41st, and so on up to the 241st.
        if (i % 40 == 0) ExpectView(*store, keys, "during deletes");
    }
    ExpectView(*store, keys, "after deletes");
    store->SetDescending(true);
    ExpectView(*store, std::vector<std::string>(keys.rbegin(), keys.rend()), "after deletes");
    // 20 records are left, which gives a limit of 11 blocks where there were at least 37.
    EXPECT_LE(std::stoll(StoreValue("blocks.XDB", "SELECT count(*) FROM blocks")), 2 * 20 / 4 + 1); // neighbours hold more than 4 together

    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// Positions inside a block are counted from the end of the block the key is likely nearer to, guessed
// from the keys: keys that crowd at one end of their blocks, and the sort keys of files without key
// fields (record ids, where the last block has no upper bound), must give the same positions.
TEST_P(RecordStoreTest, PositionsAreRightFromWhicheverEndOfTheBlockTheyAreCounted) {
    // `key` makes the first value from the record's number. Where the first field is not a key,
    // that value has no part in the order.
    struct Case {
        const char* name;
        std::vector<TFieldDef> fields;
        std::function<std::string(int)> key;
    };
    // In the first case two thirds of the keys share the start "A100" and the others begin with
    // "z", so the distance between two keys says little about the number of records between them.
    const std::vector<Case> cases = {
        {"crowded.XDB", KeyAndName(),
         [](int i) { return i % 3 ? "A" + std::to_string(100000 + i) : "z" + std::to_string(i); }},
        {"ids.XDB", {{"名稱", 8, false, true, true}}, [](int i) { return "r" + std::to_string(i); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto store = MustCreate(c.name, c.fields);
        ASSERT_TRUE(store);
        store->SetBlockSize(5);
        std::vector<std::string> firsts;
        ASSERT_OK(store->Batch([&]() -> TStatus {
            for (int i = 0; i < 120; ++i) {
                // One value for each field, "n" where nothing else is given, because the two cases
                // differ in their number of fields.
                std::vector<std::string> values(c.fields.size(), "n");
                values[0] = c.key(i);
                MustInsert(*store, values);
                firsts.push_back(values[0]);
            }
            return TStatus::OK();
        }));
        if (!c.fields[0].IsKey) {
            // Insertion order; and a record appended at the end is found in the last block.
            MustInsert(*store, {"last"});
            firsts.push_back("last");
        } else {
            // With a key the view is in text order, which is not the order of insertion: "z102"
            // comes before "z3".
            std::sort(firsts.begin(), firsts.end());
        }
        ExpectView(*store, firsts, "all");
        store->SetDescending(true);
        ExpectView(*store, std::vector<std::string>(firsts.rbegin(), firsts.rend()), "all");
    }
}

// An insert or update tells where the record it wrote now is, in the view as it stands: found inside the
// write's transaction without a filter, from the rebuilt view with one; 0 outside the filtered view.
TEST_P(RecordStoreTest, AWriteTellsThePositionOfTheRecordItWrote) {
    auto store = MustCreate("written.XDB", KeyAndName());
    ASSERT_TRUE(store);
    store->SetBlockSize(3);
    // Keys all different, in no order: i * 7919 modulo a prime (plus 20000 for the updates).
    auto key = [](int i) { return std::to_string(i * 7919 % 10007); };
    std::vector<TRecord> written;
    for (int i = 0; i < 60; ++i) {
        SCOPED_TRACE("insert " + std::to_string(i));
        // The direction changes with each insert, so the told position is checked counted from
        // either end while the blocks split.
        store->SetDescending(i % 2 == 1);
        TRecord r;
        // -1 is never a position, so an insert that told nothing would fail the comparison.
        std::int64_t told = -1;
        ASSERT_OK(store->Insert({key(i), i % 3 ? "甲" : "乙"}, &r, &told));
        std::int64_t position = 0;
        ASSERT_OK(store->Position(r, &position));
        EXPECT_EQ(told, position);
        written.push_back(r);
    }
    // From here on the told position refers to the filtered view. The unfiltered part above and
    // this one reach it by different ways, so both are needed.
    ASSERT_OK(store->SetFilter({{1, TFilterOp::Equal, "甲"}}));
    for (int i = 0; i < 20; ++i) {
        SCOPED_TRACE("update " + std::to_string(i));
        store->SetDescending(i % 2 == 0);
        // A reference, so the update leaves the new version in `written`. The Position below must
        // be asked for the record as it is now.
        TRecord& r = written[static_cast<std::size_t>(i)];
        const std::string name = i % 4 ? "甲" : "乙";
        std::int64_t told = -1;
        // New keys lie between 20000 and 30006, above every inserted one, so no update meets an
        // existing key: i = 1 moves from 7919 to 27919.
        ASSERT_OK(store->Update(r, {std::to_string(20000 + i * 7919 % 10007), name}, &r, &told));
        std::int64_t position = 0;
        ASSERT_OK(store->Position(r, &position));
        EXPECT_EQ(told, position);
        // Every fourth record gets the name the filter leaves out. It is written all the same, but
        // has no position in the view.
        EXPECT_EQ(told == 0, name == "乙");
    }
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// A random mix of inserts, key changes and deletes against a model: after each write the touched record
// sits at its model position, and every so often the whole view is checked both ways.
TEST_P(RecordStoreTest, PositionsFollowInsertsKeyChangesAndDeletes) {
    auto store = MustCreate("mix.XDB", KeyAndName());
    ASSERT_TRUE(store);
    store->SetBlockSize(3);
    // The map sorts its keys by bytes, as the store does, so a record's distance from the
    // beginning plus one is its expected position.
    std::map<std::string, TRecord> model;
    std::mt19937 rng(4242);
    // Draws until it finds a key that is not in use, so neither inserts nor key changes are
    // refused as duplicates.
    auto freshKey = [&] {
        for (;;)
            if (std::string k = std::to_string(rng() % 3000); !model.count(k)) return k;
    };
    // Needs a model that is not empty. The loop inserts whenever fewer than five records are left,
    // and so keeps to that.
    auto pick = [&] {
        auto it = model.begin();
        std::advance(it, rng() % model.size());
        return it;
    };
    auto keys = [&] {
        std::vector<std::string> out;
        for (const auto& [k, r] : model)
            out.push_back(k);
        return out;
    };
    // Checks both directions for one record: the position counted for it, and the record read at
    // that position.
    auto expectAt = [&](const TRecord& r) {
        const auto expected = std::distance(model.begin(), model.find(r.Values[0])) + 1;
        std::int64_t position = 0;
        ASSERT_OK(store->Position(r, &position));
        ASSERT_EQ(position, expected);
        std::vector<TRecord> got;
        ASSERT_OK(store->ReadAt(position, 1, &got));
        ASSERT_EQ(got.size(), 1u);
        ASSERT_EQ(got[0].Id, r.Id);
    };
    for (int step = 0; step < 1200; ++step) {
        SCOPED_TRACE("step " + std::to_string(step));
        const int dice = static_cast<int>(rng() % 10);
        // The first 600 steps insert on six throws of ten and remove on two; the last 600 insert
        // on two and remove on six. Key changes keep two throws throughout. Blocks are thus split
        // mainly in the first half and merged mainly in the second.
        const bool growing = step < 600;
        if (model.size() < 5 || dice < (growing ? 6 : 2)) {
            const TRecord r = MustInsert(*store, {freshKey(), "n"});
            model[r.Values[0]] = r;
            expectAt(r);
        } else if (dice < 8) {
            auto it = pick();
            ASSERT_OK(store->Remove(it->second));
            model.erase(it);
        } else {
            auto it = pick();
            TRecord updated;
            ASSERT_OK(store->Update(it->second, {freshKey(), "m"}, &updated));
            // An update raises the version by exactly one, which is how another object's older
            // copy is recognised. It is compared before the erase, which ends the life of `it`.
            EXPECT_EQ(updated.Version, it->second.Version + 1);
            model.erase(it);
            model[updated.Values[0]] = updated;
            expectAt(updated);
        }
        ASSERT_EQ(store->Count(), static_cast<std::int64_t>(model.size()));
        // True at steps 149, 299 and so on to 1199, eight times in all. The other steps look only
        // at the record they touched.
        if (step % 150 == 149) {
            const std::vector<std::string> k = keys();
            ExpectView(*store, k, "full check");
            store->SetDescending(true);
            ExpectView(*store, std::vector<std::string>(k.rbegin(), k.rend()), "full check");
            store->SetDescending(false);
        }
    }
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// ---- Filter ----

TEST_P(RecordStoreTest, FilteredViewSelectsWithEachComparison) {
    auto store = MustCreate("filter.XDB", {{"學號", 4, true, false}, {"姓名", 10}, {"城市", 10}});
    ASSERT_TRUE(store);
    const std::vector<std::vector<std::string>> rows = {
        {"S01", "王小明", "台北"}, {"S02", "李大華", "台中"}, {"S03", "Anna", "[Berlin]"},
        {"S04", "anna", "Bern"},   {"S05", "Ann?", "台北"},   {"S06", "A*", ""},
    };
    // Kept by key, so the distance from the beginning also gives the position in the unfiltered
    // order.
    std::map<std::string, TRecord> byKey;
    for (const auto& r : rows)
        byKey[r[0]] = MustInsert(*store, r);
    using Op = TFilterOp;
    struct Case {
        std::vector<TFilterTerm> terms;
        std::vector<std::string> expected;
    };
    // Several terms must all hold: 台北 alone selects S01 and S05, and with a key above S01 only S05
    // is left. NotEqual includes the record with an empty city. The pattern "A?" takes "A*", one
    // character after the A, but not "Ann?".
    const Case cases[] = {
        {{{2, Op::Equal, "台北"}}, {"S01", "S05"}},
        {{{2, Op::NotEqual, "台北"}}, {"S02", "S03", "S04", "S06"}},
        {{{2, Op::Equal, ""}}, {"S06"}},
        {{{0, Op::Less, "S03"}}, {"S01", "S02"}},
        {{{0, Op::LessEqual, "S03"}}, {"S01", "S02", "S03"}},
        {{{0, Op::Greater, "S03"}}, {"S04", "S05", "S06"}},
        {{{0, Op::GreaterEqual, "S03"}}, {"S03", "S04", "S05", "S06"}},
        {{{1, Op::Greater, "a"}}, {"S01", "S02", "S04"}}, // byte order: CJK and "anna" above "a"
        {{{1, Op::Like, "A*"}}, {"S03", "S05", "S06"}},   // case-sensitive
        {{{1, Op::Like, "?nna"}}, {"S03", "S04"}},
        {{{1, Op::Like, "王??"}}, {"S01"}}, // "?" is one character, not one byte
        {{{1, Op::Like, "*大*"}}, {"S02"}},
        {{{1, Op::Like, "A?"}}, {"S06"}},
        {{{2, Op::Like, "[B*"}}, {"S03"}}, // "[" is an ordinary character
        {{{2, Op::Like, "*]"}}, {"S03"}},
        {{{2, Op::Like, "*"}}, {"S01", "S02", "S03", "S04", "S05", "S06"}},
        {{{2, Op::Equal, "台北"}, {0, Op::Greater, "S01"}}, {"S05"}},
        {{{1, Op::Equal, "nobody"}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.terms.size() == 1 ? c.terms[0].Value : "two terms");
        // Each call replaces the filter before it, so nothing has to be cleared between the cases.
        ASSERT_OK(store->SetFilter(c.terms));
        EXPECT_TRUE(store->Filtered());
        // The total ignores the filter; Count, which ExpectView checks, follows it.
        EXPECT_EQ(store->TotalCount(), 6);
        std::vector<TRecord> got;
        ASSERT_OK(store->ReadFirst(10, &got));
        EXPECT_EQ(Firsts(got), c.expected);
        ExpectView(*store, c.expected, "filtered");
        // Records outside the view are asked too. With the filter on 台北, S05 is at position 2 of
        // the view and 5 of all records, while S02 has position 0 in the view and 2 of all
        // records.
        for (const auto& [key, record] : byKey) {
            const bool in = std::find(c.expected.begin(), c.expected.end(), key) != c.expected.end();
            std::int64_t position = -1, source = -1;
            ASSERT_OK(store->Position(record, &position));
            ASSERT_OK(store->SourcePosition(record, &source));
            EXPECT_EQ(position != 0, in) << key;
            EXPECT_EQ(source, std::distance(byKey.begin(), byKey.find(key)) + 1) << key;
        }
        if (!c.expected.empty()) {
            // Walking on from a record inside the view must skip the ones the filter leaves out.
            ASSERT_OK(store->ReadAfter(byKey[c.expected[0]], 10, &got));
            EXPECT_EQ(Firsts(got), std::vector<std::string>(c.expected.begin() + 1, c.expected.end()));
        }
        store->SetDescending(true);
        ExpectView(*store, std::vector<std::string>(c.expected.rbegin(), c.expected.rend()), "filtered");
        store->SetDescending(false);
    }

    // Own writes rebuild the view.
    ASSERT_OK(store->SetFilter({{2, Op::Equal, "台北"}}));
    const TRecord s07 = MustInsert(*store, {"S07", "新", "台北"});
    ExpectView(*store, {"S01", "S05", "S07"}, "after an insert");
    TRecord moved;
    // The new city no longer matches, so the record leaves the view by being updated, though it is
    // still stored.
    ASSERT_OK(store->Update(byKey["S01"], {"S01", "王小明", "高雄"}, &moved));
    ExpectView(*store, {"S05", "S07"}, "after an update");
    std::int64_t position = -1;
    ASSERT_OK(store->Position(moved, &position));
    EXPECT_EQ(position, 0);
    ASSERT_OK(store->Remove(s07));
    ExpectView(*store, {"S05"}, "after a delete");

    // No terms means no filter.
    ASSERT_OK(store->SetFilter({}));
    EXPECT_FALSE(store->Filtered());
    EXPECT_EQ(store->Count(), 6);
    // The fields are numbered 0 to 2, so 3 names none. The refusal leaves the view as it was, here
    // without a filter.
    EXPECT_EQ(store->SetFilter({{3, Op::Equal, "x"}}).code(), Code::InvalidArgument);
    EXPECT_FALSE(store->Filtered());
}

// ---- Validation ----

TEST_P(RecordStoreTest, ValidationRefusesNamingTheField) {
    // Sizes count characters, not bytes. The first two fields refuse empty values, and the last,
    // given without flags, accepts them.
    auto store = MustCreate("valid.XDB", {{"學號", 4, true, false}, {"姓名", 10, false, false}, {"備註", 3}});
    ASSERT_TRUE(store);
    MustInsert(*store, {"S001", "王小明", ""});
    struct Case {
        std::vector<std::string> values;
        Code code;
        const char* message;
    };
    const Case cases[] = {
        {{"S002", "一二三四五六七八九十", ""}, Code::Ok, ""}, // ten characters in thirty bytes
        {{"S003", "一二三四五六七八九十一", ""},
         Code::Constraint,
         "Field '姓名' holds at most 10 characters"},
        {{"S004", "x", "abcd"}, Code::Constraint, "Field '備註' holds at most 3 characters"},
        {{"S0005", "x", ""}, Code::Constraint, "Field '學號' holds at most 4 characters"},
        {{"", "王", ""}, Code::Constraint, "Field '學號' must not be empty"},
        {{"S006", "", ""}, Code::Constraint, "Field '姓名' must not be empty"},
        {{"S001", "李", ""}, Code::Constraint, "A record with the key 學號 = 'S001' already exists"},
        {{"S007", "x"}, Code::InvalidArgument, ""},
        {{"S008", "\xFF", ""}, Code::InvalidArgument, "Field '姓名' is given bytes that are not UTF-8 text"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.values[0]);
        const std::int64_t before = store->TotalCount();
        // The second argument is the id of the record that is being changed, and 0 means a new
        // one. Without it a record that keeps its own key would be refused as a duplicate of
        // itself.
        const TStatus validated = store->Validate(c.values, 0);
        TRecord inserted;
        const TStatus st = store->Insert(c.values, &inserted);
        EXPECT_EQ(validated.code(), c.code) << validated.Message();
        EXPECT_EQ(st.code(), c.code) << st.Message();
        if (*c.message) {
            EXPECT_EQ(st.Message(), c.message);
        }
        // Only S002 is accepted, so the total goes from 1 to 2 once and a refused insert never
        // moves it. The two records read below depend on this.
        EXPECT_EQ(store->TotalCount(), before + (c.code == Code::Ok ? 1 : 0));
    }

    std::vector<TRecord> all;
    ASSERT_OK(store->ReadFirst(10, &all)); // S001, S002
    ASSERT_EQ(all.size(), 2u);
    TRecord updated;
    // Moving S002 onto the key of S001 is refused with the same message as an insert of that key.
    const TStatus dup = store->Update(all[1], {"S001", "x", ""}, &updated);
    EXPECT_EQ(dup.code(), Code::Constraint);
    EXPECT_EQ(dup.Message(), "A record with the key 學號 = 'S001' already exists");
    EXPECT_OK(store->Validate({"S001", "y", ""}, all[0].Id)); // its own key
    EXPECT_OK(store->Update(all[0], {"S001", "王大明", "ok"}, &updated));

    // With two key fields only the pair has to be unique: 3A with 07 is refused the second time,
    // 3A with 08 is accepted. The message names both fields with their values.
    auto pair = MustCreate("pair.XDB", {{"班", 2, true, false}, {"號", 2, true, false}, {"名", 4}});
    ASSERT_TRUE(pair);
    MustInsert(*pair, {"3A", "07", "x"});
    const TStatus twoKeys = pair->Insert({"3A", "07", "y"}, nullptr);
    EXPECT_EQ(twoKeys.Message(), "A record with the key 班 = '3A', 號 = '07' already exists");
    EXPECT_OK(pair->Insert({"3A", "08", "y"}, nullptr));
}

// ---- Several processes ----

TEST_P(RecordStoreTest, TwoObjectsOnOneFileSeeEachOthersWritesAndRefuseLostUpdates) {
    // Two store objects in one process stand for two programs. Each keeps its own picture of the
    // data until it calls Sync or writes.
    auto a = MustCreate("shared.XDB", KeyAndName());
    auto b = MustOpen("shared.XDB");
    ASSERT_TRUE(a && b);
    // Set to the opposite of the expected answer, so that Sync has to write it.
    bool changed = true;
    ASSERT_OK(b->Sync(&changed));
    EXPECT_FALSE(changed);

    const TRecord s2 = MustInsert(*a, {"S2", "乙"});
    MustInsert(*a, {"S3", "丙"});
    ASSERT_OK(b->Sync(&changed));
    EXPECT_TRUE(changed);
    ExpectView(*b, {"S2", "S3"}, "b sees a's inserts");
    // Nothing matches yet. The filtered view is built now and empty, so the next insert by `a`
    // shows whether Sync builds it again.
    ASSERT_OK(b->SetFilter({{1, TFilterOp::Equal, "甲"}}));
    EXPECT_EQ(b->Count(), 0);

    // b holds its block cache and filtered view; a's insert before them must show after Sync.
    MustInsert(*a, {"S1", "甲"});
    EXPECT_EQ(b->TotalCount(), 2); // nothing moves before Sync
    ASSERT_OK(b->Sync(&changed));
    EXPECT_TRUE(changed);
    EXPECT_EQ(b->TotalCount(), 3);
    ExpectView(*b, {"S1"}, "b's filter after a's insert");
    ASSERT_OK(b->SetFilter({}));
    ExpectView(*b, {"S1", "S2", "S3"}, "b after a's insert");
    ASSERT_OK(b->Sync(&changed));
    EXPECT_FALSE(changed);

    // b changes S2; a's copy is stale: neither update nor delete may go through.
    TRecord fresh;
    bool exists = false;
    ASSERT_OK(b->Reread(s2, &fresh, &exists));
    ASSERT_TRUE(exists);
    TRecord bs2;
    // This raises the stored version, and the copy `s2` now carries an older one. Both writes of
    // `a` below must notice that by comparing versions, or they would overwrite what `b` wrote.
    ASSERT_OK(b->Update(fresh, {"S2", "乙乙"}, &bs2));
    TRecord ignored;
    TStatus st = a->Update(s2, {"S2", "lost"}, &ignored);
    EXPECT_EQ(st.code(), Code::Conflict);
    EXPECT_EQ(st.Message(), "The record was changed or deleted by another user");
    EXPECT_EQ(a->Remove(s2).code(), Code::Conflict);
    // Reading the record again is the way out of a conflict: it brings the stored values and the
    // version that a later write has to name.
    ASSERT_OK(a->Reread(s2, &fresh, &exists));
    ASSERT_TRUE(exists);
    EXPECT_EQ(fresh.Values[1], "乙乙");
    EXPECT_EQ(fresh.Version, s2.Version + 1);

    // b deletes it; a's fresh copy is now gone.
    ASSERT_OK(b->Remove(bs2));
    // The copy was current a moment ago, but the record no longer exists. That is reported as a
    // conflict as well, not as a missing record.
    st = a->Remove(fresh);
    EXPECT_EQ(st.code(), Code::Conflict);
    EXPECT_EQ(a->Update(fresh, {"S2", "x"}, &ignored).code(), Code::Conflict);
    ASSERT_OK(a->Reread(fresh, &fresh, &exists));
    EXPECT_FALSE(exists);

    // a writes without a Sync after b's delete: its own positions are right and Sync still reports b.
    std::vector<TRecord> got;
    ASSERT_OK(a->ReadAt(1, 1, &got)); // loads a's block cache
    MustInsert(*a, {"S0", "零"});
    ExpectView(*a, {"S0", "S1", "S3"}, "a after b's delete and its own insert");
    // The write has already brought `a` up to date, yet Sync must still report a change, or a
    // caller showing records would never learn of the delete.
    ASSERT_OK(a->Sync(&changed));
    EXPECT_TRUE(changed);
    ASSERT_OK(b->Sync(&changed));
    EXPECT_TRUE(changed);
    ExpectView(*b, {"S0", "S1", "S3"}, "b after a's insert");

    // A refused write after the other's commit changes nothing of that: Sync still brings it.
    MustInsert(*b, {"S4", "丁"});
    EXPECT_EQ(a->Insert({"S4", "dup"}, nullptr).code(), Code::Constraint);
    // The insert was refused because of S4, which `a` has not taken over yet. The count therefore
    // stays at 3 until Sync.
    EXPECT_EQ(a->TotalCount(), 3);
    ASSERT_OK(a->Sync(&changed));
    EXPECT_TRUE(changed);
    ExpectView(*a, {"S0", "S1", "S3", "S4"}, "a after a refused insert and Sync");
}

// An object remembers the next id between its own inserts; whatever else happened in between (another
// object's insert and delete, with or without a Sync, a refused insert, a batch rolled back), an insert
// still takes an id no record ever had, and the file's next id stays above every id.
TEST_P(RecordStoreTest, IdsAreNeverReusedWhateverHappensBetweenInserts) {
    // Both objects insert in turn, so the next id that one of them remembers is repeatedly out of
    // date.
    auto a = MustCreate("ids.XDB", KeyAndName());
    auto b = MustOpen("ids.XDB");
    ASSERT_TRUE(a && b);
    std::vector<std::int64_t> taken = {MustInsert(*a, {"A1", "a"}).Id};
    // A new id must be greater than all earlier ones, not just different from them. Ids of removed
    // records stay in the list, since they count as used.
    auto expectFresh = [&](std::int64_t id, const char* after) {
        SCOPED_TRACE(after);
        for (std::int64_t old : taken)
            EXPECT_GT(id, old);
        taken.push_back(id);
    };
    // Removes the record with the highest id. An id taken as the highest stored one plus one would
    // then be given out a second time.
    auto insertAndRemove = [&](TRecordStore& store, const std::string& key) {
        const TRecord r = MustInsert(store, {key, "gone"});
        expectFresh(r.Id, "an insert removed again");
        ASSERT_OK(store.Remove(r));
    };

    insertAndRemove(*b, "B1");
    expectFresh(MustInsert(*a, {"A2", "a"}).Id, "the other object's insert and delete, no Sync");
    insertAndRemove(*b, "B2");
    bool changed = false;
    ASSERT_OK(a->Sync(&changed));
    EXPECT_TRUE(changed);
    expectFresh(MustInsert(*a, {"A3", "a"}).Id, "the other object's insert and delete, then Sync");

    EXPECT_EQ(a->Insert({"A3", "dup"}, nullptr).code(), Code::Constraint);
    expectFresh(MustInsert(*a, {"A4", "a"}).Id, "a refused insert");

    // The rolled back insert had an id that was never committed, so it is not added to `taken`.
    // The insert by `b` that follows may use that number, and `a` must not go on from what it
    // remembers of the undone batch.
    const TStatus refused = a->Batch([&]() -> TStatus {
        MustInsert(*a, {"A5", "undone"});
        return TStatus::Error(Code::InvalidArgument, "stop");
    });
    EXPECT_EQ(refused.Message(), "stop");
    insertAndRemove(*b, "B3");
    expectFresh(MustInsert(*a, {"A6", "a"}).Id, "a batch rolled back, then the other object's insert");

    std::vector<std::string> problems;
    ASSERT_OK(a->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST_P(RecordStoreTest, AReadOnlyObjectReadsAndFiltersButRefusesWrites) {
    auto writer = MustCreate("ro.XDB", KeyAndName());
    ASSERT_TRUE(writer);
    const TRecord r = MustInsert(*writer, {"S1", "甲"});
    MustInsert(*writer, {"S2", "乙"});
    // The writer stays open, so a reading store must work beside one that can write.
    auto reader = MustOpen("ro.XDB", true);
    ASSERT_TRUE(reader);
    ExpectView(*reader, {"S1", "S2"}, "read-only");
    ASSERT_OK(reader->SetFilter({{1, TFilterOp::Equal, "乙"}}));
    ExpectView(*reader, {"S2"}, "read-only, filtered");
    TRecord out;
    // All three writes are refused for the state of the object, whatever the record or values are.
    // The writer's count below confirms that nothing arrived.
    EXPECT_EQ(reader->Insert({"S3", "丙"}, &out).code(), Code::InvalidState);
    EXPECT_EQ(reader->Update(r, {"S1", "x"}, &out).code(), Code::InvalidState);
    EXPECT_EQ(reader->Remove(r).code(), Code::InvalidState);
    EXPECT_EQ(writer->TotalCount(), 2);
}

// ---- Batches ----

TEST_P(RecordStoreTest, ABatchCommitsAllItsWritesOrNone) {
    auto store = MustCreate("batch.XDB", KeyAndName());
    auto other = MustOpen("batch.XDB");
    ASSERT_TRUE(store && other);
    // Blocks this small split again and again within one batch, so a rollback has many changed
    // blocks to bring back.
    store->SetBlockSize(2);
    const TRecord keep = MustInsert(*store, {"K", "keep"});
    // Set before the batch, so that the view has to take in the batch's writes. Of its 30 records
    // every third, from B10 to B37, matches.
    ASSERT_OK(store->SetFilter({{1, TFilterOp::Equal, "yes"}}));
    std::vector<std::string> all = {"K"};
    bool changed = false;
    ASSERT_OK(other->Sync(&changed));

    // Committed: every write, a refused one inside excepted; positions inside follow the open batch.
    ASSERT_OK(store->Batch([&]() -> TStatus {
        for (int i = 0; i < 30; ++i)
            MustInsert(*store, {"B" + std::to_string(10 + i), i % 3 ? "no" : "yes"});
        // A refused insert does not end the batch; the writes around it are still committed,
        // because the body returns OK.
        EXPECT_EQ(store->Insert({"B10", "dup"}, nullptr).code(), Code::Constraint);
        // Batches do not nest. The inner one is refused, and the outer one stays open and usable.
        EXPECT_EQ(store->Batch([] { return TStatus::OK(); }).code(), Code::InvalidState);
        // The 30 inserts and K. The total counts uncommitted records for the object that owns the
        // batch.
        EXPECT_EQ(store->TotalCount(), 31);
        changed = true;
        EXPECT_OK(other->Sync(&changed));
        EXPECT_FALSE(changed) << "another object saw an uncommitted batch";
        return TStatus::OK();
    }));
    for (int i = 0; i < 30; ++i)
        all.push_back("B" + std::to_string(10 + i));
    std::sort(all.begin(), all.end());
    std::vector<std::string> yes;
    for (int i = 0; i < 30; i += 3)
        yes.push_back("B" + std::to_string(10 + i));
    ExpectView(*store, yes, "filtered, after a committed batch");
    ASSERT_OK(store->SetFilter({}));
    ExpectView(*store, all, "after a committed batch");
    ASSERT_OK(other->Sync(&changed));
    EXPECT_TRUE(changed);
    ExpectView(*other, all, "other object, after a committed batch");
    // The number of blocks and the sum of their counts in one text, to be compared after the two
    // batches that fail.
    const std::string blocks = StoreValue("batch.XDB", "SELECT count(*) || '/' || sum(cnt) FROM blocks");

    // Refused or thrown: nothing of it stays, in the file or in the caches.
    const TStatus refused = store->Batch([&]() -> TStatus {
        std::vector<std::string> inside(all.begin(), all.end() - 1); // without "K", the last
        for (int i = 0; i < 20; ++i) {
            MustInsert(*store, {"C" + std::to_string(10 + i), "c"});
            inside.push_back("C" + std::to_string(10 + i));
        }
        // A removal is undone as well: K is expected again in the view after the batch.
        EXPECT_OK(store->Remove(keep));
        std::sort(inside.begin(), inside.end());
        ExpectView(*store, inside, "inside a batch");
        // Any status other than OK rolls the batch back, and the caller of Batch gets that same
        // status.
        return TStatus::Error(Code::InvalidArgument, "stop");
    });
    EXPECT_EQ(refused.Message(), "stop");
    ExpectView(*store, all, "after a refused batch");
    // An exception rolls back too and then reaches the caller unchanged. The view is checked
    // straight after it to show that the object can still be used.
    EXPECT_THROW(store->Batch([&]() -> TStatus {
        MustInsert(*store, {"D1", "d"});
        throw std::runtime_error("thrown");
    }),
                 std::runtime_error);
    ExpectView(*store, all, "after a thrown batch");
    EXPECT_EQ(StoreValue("batch.XDB", "SELECT count(*) || '/' || sum(cnt) FROM blocks"), blocks);
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
    // What was rolled back must not look like a change to other objects, or they would read
    // everything again for nothing.
    ASSERT_OK(other->Sync(&changed));
    EXPECT_FALSE(changed);
}

// A batch larger than the page cache: SQLite writes pages to the log before the commit and reads them
// back from it, and the log's appends are gathered into long writes; what the batch reads inside and
// what another object reads after it are what it wrote.
TEST_P(RecordStoreTest, ABatchLargerThanThePageCacheReadsBackWhatItWrote) {
    // Keys have 305 characters and values 600, within the limits of 400 and 1000.
    auto store = MustCreate("large.XDB", {{"K", 400, true, false, false}, {"V", 1000, false, true, false}});
    ASSERT_TRUE(store);
    // About 2 MB of records, and long keys: their index outgrows the page cache too.
    constexpr int kRecords = 2000;
    auto key = [](int i) { return std::to_string(10000 + i) + std::string(300, 'k'); };
    auto value = [](int i) { return std::string(600, static_cast<char>('a' + i % 26)); };
    ASSERT_OK(store->Batch([&]() -> TStatus {
        // Keys in a scattered order, so that inserts come back to pages SQLite wrote out a moment ago.
        for (int n = 0; n < kRecords; ++n) {
            // 7919 has no common divisor with 2000, so each number from 0 to 1999 comes up once.
            // The first ones are 0, 1919 and 1838, far apart in the key order.
            const int i = n * 7919 % kRecords;
            MustInsert(*store, {key(i), value(i)});
        }
        std::vector<TRecord> got;
        EXPECT_OK(store->ReadAt(1, 2, &got));
        EXPECT_EQ(Firsts(got), (std::vector<std::string>{key(0), key(1)}));
        return TStatus::OK();
    }));
    auto other = MustOpen("large.XDB", true);
    ASSERT_TRUE(other);
    EXPECT_EQ(other->TotalCount(), kRecords);
    for (int i : {0, 1, kRecords / 2, kRecords - 1}) {
        std::vector<TRecord> got;
        // All keys start with five digits, so text order is number order and record i is at
        // position i + 1.
        ASSERT_OK(other->ReadAt(i + 1, 1, &got));
        ASSERT_EQ(got.size(), 1U);
        EXPECT_EQ(got[0].Values, (std::vector<std::string>{key(i), value(i)})) << "record " << i;
    }
    std::vector<std::string> problems;
    ASSERT_OK(other->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
}

// ---- Files that are not ours ----

TEST_F(RecordStoreFileTest, FilesThatAreNotRecordFilesAreRefusedAndLeftUntouched) {
    // Files made the way other programs or accidents make them.
    auto dataFile = [&](const std::string& name, int records) { MakeDataFile(name, records); };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"foreign.db", [&](const fs::path& f) { RawSql(f, "CREATE TABLE t(x); INSERT INTO t VALUES (1);"); },
         "is not a record file: its application id is 0x00000000, not 0x56454C4D"},
        {"text.XDB", [&](const fs::path& f) { WriteBytes(f, "學號,姓名\nS1,甲\n"); },
         "is not a record file: file is not a database"},
        {"empty.XDB", [&](const fs::path& f) { WriteBytes(f, ""); },
         "is not a record file: its application id"},
        {"newer.XDB",
         [&](const fs::path& f) {
             // MakeDataFile takes a name inside the test's folder, not a path, so only the last
             // part of `f` is passed.
             dataFile(f.filename().string(), 3);
             RawSql(f, "PRAGMA user_version = 2");
         },
         "was written by a newer version (format 2)"},
        {"ours-but-empty.db",
         [&](const fs::path& f) { RawSql(f, "PRAGMA application_id = 1447382093; CREATE TABLE t(x);"); },
         "is not a record file: format 0 is unknown"},
        {"no-meta.XDB",
         [&](const fs::path& f) {
             RawSql(f, "PRAGMA application_id = 1447382093; PRAGMA user_version = 1; CREATE TABLE t(x);");
         },
         "is not a record file: it has no table 'meta'"},
        {"columns.XDB",
         [&](const fs::path& f) {
             dataFile(f.filename().string(), 1);
             // Adds a third field to the definitions while the records table keeps its two value
             // columns, so the two no longer agree.
             RawSql(f, "INSERT INTO fields VALUES (2, 'extra', 'VARCHAR', 5, 0, 1, 0)");
         },
         "columns that do not match 3 fields"},
        {"truncated.XDB",
         [&](const fs::path& f) {
             dataFile(f.filename().string(), 600);
             const std::string bytes = Bytes(f);
             // More than four pages of 4096 bytes are needed, so that keeping three of them surely
             // cuts off part of the database.
             ASSERT_GT(bytes.size(), 4u * 4096);
             WriteBytes(f, bytes.substr(0, 3 * 4096));
         },
         "is not a record file: database disk image is malformed"},
        {"schema.SFD", [&](const fs::path& f) { ASSERT_OK(WriteSchemaFile(f, KeyAndName())); },
         "is a schema file, which holds no records"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Path(c.name);
        c.make(file);
        ASSERT_TRUE(fs::exists(file));
        const std::string before = Bytes(file);
        // Both ways of opening must refuse alike. The bytes are compared after them and after the
        // calls below, so none of these may write.
        for (bool readOnly : {false, true}) {
            std::unique_ptr<TRecordStore> store;
            const TStatus st = OpenStore(file, ModeOf(readOnly), &store);
            EXPECT_EQ(st.code(), Code::Corrupt) << st.Message();
            // Searching backwards from 0 can only match at the start, so this requires the message
            // to begin with the quoted path.
            EXPECT_EQ(st.Message().rfind("'" + file.string() + "' ", 0), 0u) << st.Message();
            EXPECT_NE(st.Message().find(c.says), std::string::npos) << st.Message();
            EXPECT_FALSE(store);
        }
        std::vector<TFieldDef> fields;
        const TStatus defs = ReadDefinitions(file, &fields);
        // A schema file has definitions but no records: it can't be opened as a store, yet its
        // fields read normally. It is therefore the one case here where ReadDefinitions succeeds.
        if (std::string(c.name) == "schema.SFD") {
            EXPECT_OK(defs);
            EXPECT_EQ(fields, KeyAndName());
        } else {
            EXPECT_EQ(defs.code(), Code::Corrupt) << defs.Message();
            // Nothing replaces a file that is not a schema file either.
            EXPECT_EQ(WriteSchemaFile(file, KeyAndName()).code(), Code::InvalidArgument);
        }
        EXPECT_EQ(Bytes(file), before) << "the file was written to";
    }

    std::unique_ptr<TRecordStore> store;
    // A missing file is NotFound, not Corrupt, and opening it for writing must not create it.
    EXPECT_EQ(OpenStore(Path("missing.XDB"), TOpenMode::ReadWrite, &store).code(), Code::NotFound);
    std::vector<TFieldDef> fields;
    EXPECT_EQ(ReadDefinitions(Path("missing.SFD"), &fields).code(), Code::NotFound);
    EXPECT_FALSE(fs::exists(Path("missing.XDB")));
}

// A write-ahead log still holding commits (its program crashed, or still runs) is part of the file: a
// store examining the file on its read-write connection must neither write the file nor checkpoint the
// log into it when the file turns out not to be ours.
TEST_F(RecordStoreFileTest, AFileThatIsNotOursKeepsItsBytesAndItsWriteAheadLog) {
    // Leaves the log as a crashed program would: closed without the checkpoint that empties it.
    auto leaveLog = [](const fs::path& f, const std::string& sql) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open_v2(f.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr),
                  SQLITE_OK);
        // Without automatic checkpoints the commits stay in the log, however many pages they fill.
        const std::string setup = "PRAGMA journal_mode = WAL; PRAGMA wal_autocheckpoint = 0; " + sql;
        ASSERT_EQ(sqlite3_exec(db, setup.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
            << sqlite3_errmsg(db);
        // Normally the last connection to close empties the log into the file and deletes it. This
        // setting keeps the log there.
        ASSERT_EQ(sqlite3_db_config(db, SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 1, nullptr), SQLITE_OK);
        sqlite3_close(db);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"foreign-wal.db",
         [&](const fs::path& f) { leaveLog(f, "CREATE TABLE t(x); INSERT INTO t VALUES (1), (2);"); },
         "is not a record file: its application id is 0x00000000"},
        {"newer-wal.XDB",
         [&](const fs::path& f) {
             // The store returned here lives only to the end of the statement, so the file is
             // closed before leaveLog opens it.
             ASSERT_TRUE(MustCreate(f.filename().string(), KeyAndName()));
             leaveLog(f, "PRAGMA user_version = 2;");
         },
         "was written by a newer version (format 2)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = Path(c.name);
        const fs::path log = file.string() + "-wal";
        c.make(file);
        // With an empty log the comparisons below would prove nothing.
        ASSERT_GT(fs::file_size(log), 0u);
        const std::string before = Bytes(file), logBefore = Bytes(log);
        for (bool readOnly : {false, true}) {
            std::unique_ptr<TRecordStore> store;
            const TStatus st = OpenStore(file, ModeOf(readOnly), &store);
            EXPECT_EQ(st.code(), Code::Corrupt) << st.Message();
            EXPECT_NE(st.Message().find(c.says), std::string::npos) << st.Message();
            EXPECT_EQ(Bytes(file), before) << "the file was written to";
            EXPECT_EQ(Bytes(log), logBefore) << "the log was changed";
        }
    }
    // The foreign program still finds its rows.
    EXPECT_EQ(RawValue(Path("foreign-wal.db"), "SELECT count(*) FROM t"), "2");
}

// A refused file is looked at before SQLite opens it: opening a file in WAL mode would make its log and
// index files (-wal, -shm) beside it, and a refusal must leave the folder as it found it.
TEST_F(RecordStoreFileTest, ARefusedFileGetsNoLogOrIndexFileBesideIt) {
    auto dataFile = [&](const fs::path& f, int records) {
        // The file lies in a folder of its own below the test's folder, so the name handed on
        // includes that folder, as in "case-newer.XDB/newer.XDB".
        MakeDataFile(f.parent_path().filename().string() + "/" + f.filename().string(), records);
    };
    // Overwrites bytes of a closed file in place.
    auto patch = [](const fs::path& f, std::size_t at, const std::string& bytes) {
        // Replaces as many bytes as it is given, so the length of the file and everything after
        // them stay the same.
        std::string all = Bytes(f);
        all.replace(at, bytes.size(), bytes);
        WriteBytes(f, all);
    };
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        const char* says;
    };
    const std::vector<Case> cases = {
        {"truncated.XDB",
         [&](const fs::path& f) {
             dataFile(f, 600);
             const std::string bytes = Bytes(f);
             ASSERT_GT(bytes.size(), 4u * 4096);
             WriteBytes(f, bytes.substr(0, 3 * 4096));
         },
         "is not a record file: database disk image is malformed"},
        {"foreign-wal.db",
         [&](const fs::path& f) {
             // RawSql closes its connection, which removes the log, but the file stays marked as
             // WAL. A plain open and read by SQLite would therefore make the companion files that
             // this test looks for.
             RawSql(f, "PRAGMA journal_mode = WAL; CREATE TABLE t(x); INSERT INTO t VALUES (1);");
         },
         "is not a record file: its application id is 0x00000000, not 0x56454C4D"},
        {"text.XDB", [&](const fs::path& f) { WriteBytes(f, "學號,姓名\nS1,甲\n"); },
         "is not a record file: file is not a database"},
        {"newer.XDB",
         [&](const fs::path& f) {
             dataFile(f, 3);
             RawSql(f, "PRAGMA user_version = 2");
         },
         "was written by a newer version (format 2)"},
        {"page-size.XDB",
         [&](const fs::path& f) {
             dataFile(f, 3);
             patch(f, 16, std::string("\x03\x00", 2)); // 768: no page size SQLite knows
         },
         "is not a record file: file is not a database"},
    };
    auto listing = [](const fs::path& dir) {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir))
            names.push_back(entry.path().filename().string());
        // The order of a directory listing is not defined, so the names are sorted before they are
        // compared.
        std::sort(names.begin(), names.end());
        return names;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each file in a folder of its own, so that the folder's listing is the file's alone.
        const fs::path dir = Path(std::string("case-") + c.name);
        fs::create_directories(dir);
        const fs::path file = dir / c.name;
        c.make(file);
        const std::vector<std::string> before = listing(dir);
        // The starting point must be the file alone. A log left over from making the case would
        // hide one made by the refused open.
        ASSERT_EQ(before, std::vector<std::string>{c.name}) << "the case left files of its own";
        const std::string bytes = Bytes(file);
        for (bool readOnly : {false, true}) {
            std::unique_ptr<TRecordStore> store;
            const TStatus st = OpenStore(file, ModeOf(readOnly), &store);
            EXPECT_EQ(st.code(), Code::Corrupt) << st.Message();
            EXPECT_NE(st.Message().find(c.says), std::string::npos) << st.Message();
            // Checked after each mode separately, so a failure tells which way of opening left
            // something behind.
            EXPECT_EQ(listing(dir), before) << (readOnly ? "reading only" : "for writing");
        }
        std::vector<TFieldDef> fields;
        EXPECT_EQ(ReadDefinitions(file, &fields).code(), Code::Corrupt);
        EXPECT_EQ(WriteSchemaFile(file, KeyAndName()).code(), Code::InvalidArgument);
        EXPECT_EQ(listing(dir), before);
        EXPECT_EQ(Bytes(file), bytes) << "the file was written to";
    }
}

// ---- Schema files ----

TEST_F(RecordStoreFileTest, SchemaFilesAreWrittenAndReplacedButNeverOverADataFile) {
    const fs::path schema = Path("學生.SFD");
    const std::vector<TFieldDef> first = {{"學號", 8, true, false, true}, {"地 址", 30}};
    const std::vector<TFieldDef> second = {{"編號", 4, true, false}};
    ASSERT_OK(WriteSchemaFile(schema, first));
    std::vector<TFieldDef> read;
    ASSERT_OK(ReadDefinitions(schema, &read));
    EXPECT_EQ(read, first);
    // The entry `kind` tells the two sorts of file apart; a data file has "data" there. A schema
    // file also lacks the records table.
    EXPECT_EQ(RawValue(schema, "SELECT value FROM meta WHERE key = 'kind'"), "schema");
    EXPECT_EQ(RawValue(schema, "SELECT count(*) FROM sqlite_master WHERE name = 'records'"), "0");

    // An existing schema file is replaced as a whole: only the one new field is left, and the
    // listing below shows no temporary file.
    ASSERT_OK(WriteSchemaFile(schema, second));
    ASSERT_OK(ReadDefinitions(schema, &read));
    EXPECT_EQ(read, second);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir_))
        left.push_back(entry.path().filename().string());
    EXPECT_EQ(left, std::vector<std::string>{"學生.SFD"});

    {
        // Closed at the end of the block, so the bytes taken next hold the record.
        auto data = MustCreate("學生.XDB", first);
        MustInsert(*data, {"S1", "台北"});
    }
    const std::string before = Bytes(Path("學生.XDB"));
    const TStatus st = WriteSchemaFile(Path("學生.XDB"), second);
    EXPECT_EQ(st.code(), Code::InvalidArgument);
    EXPECT_EQ(st.Message(), "'" + Path("學生.XDB").string() +
                                "' is a data file with records; a schema file does not replace it");
    EXPECT_EQ(Bytes(Path("學生.XDB")), before);
    // Besides having the same bytes, the file must still open as a store with its record and its
    // own fields.
    auto data = MustOpen("學生.XDB");
    ASSERT_TRUE(data);
    EXPECT_EQ(data->TotalCount(), 1);
    EXPECT_EQ(data->Fields(), first);
    ASSERT_OK(ReadDefinitions(Path("學生.XDB"), &read));
    EXPECT_EQ(read, first);
}

// ---- Integrity ----

TEST_F(RecordStoreFileTest, CheckIntegrityFindsTamperedCountsAndKeys) {
    const fs::path file = Path("check.XDB");
    auto store = MustCreate("check.XDB", KeyAndName());
    ASSERT_TRUE(store);
    // 40 records then need several blocks, so the report has to say which of them is wrong.
    store->SetBlockSize(4);
    for (int i = 0; i < 40; ++i)
        MustInsert(*store, {std::to_string(100 + i), "n"});
    std::vector<std::string> problems;
    ASSERT_OK(store->CheckIntegrity(&problems));
    EXPECT_TRUE(problems.empty()) << problems.front();
    const std::int64_t blocks = std::stoll(StoreValue("check.XDB", "SELECT count(*) FROM blocks"));
    ASSERT_GT(blocks, 1);

    // The empty lower bound belongs to the first block. Each of the three statements breaks one
    // thing the store normally keeps in step: a block's count, the total, and a record's sort key.
    RawSql(file, "UPDATE blocks SET cnt = cnt + 1 WHERE lo = x''");
    RawSql(file, "UPDATE meta SET value = 41 WHERE key = 'count'");
    // 120 is the key of the 21st record inserted, which has the id 21. Its value changes here but
    // its sort key does not.
    RawSql(file, "UPDATE records SET c0 = '999' WHERE c0 = '120'");
    // The store has been open all along. The check must read what is stored now and not rely on
    // the counts it remembers.
    ASSERT_OK(store->CheckIntegrity(&problems));
    const std::string firstBlock = RawValue(file, "SELECT cnt FROM blocks WHERE lo = x''");
    // The stored count was raised by one above, so the block really holds one record less than it
    // says.
    const std::int64_t holds = std::stoll(firstBlock) - 1;
    EXPECT_EQ(problems, (std::vector<std::string>{
                            "1 record has a sort key that does not match its values (the first: record 21)",
                            "The file counts 41 records but holds 40",
                            "Block 1 of " + std::to_string(blocks) + " of the order index counts " +
                                firstBlock + " records but holds " + std::to_string(holds),
                        }));
}

// Runs each TEST_P test once for every kind of store. The tests of RecordStoreFileTest are TEST_F
// and run once, on files.
INSTANTIATE_TEST_SUITE_P(Stores, RecordStoreTest, testing::StoreKinds(), testing::StoreKindName);

} // namespace
} // namespace velmo
