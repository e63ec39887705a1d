// The engine object on a register of a server, where a register differs from a file: a role without the
// rights to write, and round trips.
#include "filedataset_fixture.h"
#include "roundtrips.h"

#include <algorithm>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace velmo::testing {
namespace {

using Code = TStatus::Code;

class FileDataSetServerTest : public FileDataSetTest {
protected:
    TStoreKind Kind() const override { return TStoreKind::Server; }
};

// A role granted only SELECT opens the register as a write-protected file opens: it reads, and every
// change is refused as for read-only data, before anything is sent.
TEST_F(FileDataSetServerTest, ARoleWithoutWriteRightsOpensTheRegisterForReadingOnly) {
    const std::string address = AccessName("readers");
    TEngine owner;
    OpenStudents(owner, address, {{"S01", "Ann", "Oslo"}, {"S02", "Ben", "Rome"}});
    const testsupport::PgCluster& cluster = testsupport::SharedPgCluster();
    cluster.Query("DO $$ BEGIN IF NOT EXISTS (SELECT FROM pg_roles WHERE rolname = 'reader') THEN"
                  " CREATE ROLE reader LOGIN; END IF; END $$");
    const std::string schema = "velmo_r" + cluster.Query("SELECT max(id) FROM velmo.registers");
    cluster.Query("GRANT USAGE ON SCHEMA velmo, " + schema + " TO reader; GRANT SELECT ON ALL TABLES IN SCHEMA velmo, " +
                  schema + " TO reader");

    std::string asReader = address;
    asReader.replace(asReader.find("user=velmo"), 10, "user=reader");
    TEngine reader;
    reader.Ok(&IFileDataSet::SetAccessFile, asReader);
    reader.Ok(&IFileDataSet::Open);
    EXPECT_EQ(reader.Ok(&IFileDataSet::GetDataReadOnly), true);
    EXPECT_EQ(ReadView(reader), (std::vector<std::string>{"S01/Ann/Oslo", "S02/Ben/Rome"}));
    for (auto op : {&IFileDataSet::Insert, &IFileDataSet::Edit, &IFileDataSet::Delete}) {
        const TStatus refused = reader.Fails(op);
        EXPECT_EQ(refused.code(), Code::InvalidState);
        // The store refuses, not the caller's choice: the message names the register.
        EXPECT_THAT(refused.Message(),
                    ::testing::MatchesRegex("The data is read-only: the register '.*' on .* is open "
                                            "for reading only"));
    }
    EXPECT_EQ(reader.State(), "Browse");
    // What the owner writes, the reader sees.
    owner.Add({{"No", "S03"}, {"Name", "Cid"}});
    reader.Ok(&IFileDataSet::Last);
    EXPECT_EQ(reader.Value("No"), "S03");
    EXPECT_EQ(reader.Count(), 3);
}

// Round trips are what a network charges: Next and a grid's page of ten after it cost one, whether the
// next record was read with it or cached; GoToRecord and its page at most two; Edit one (it reads its
// record again, changed by another engine or not); a post, of an insert or an edit, and a delete at most
// two.
TEST_F(FileDataSetServerTest, MovesPagesAndWritesCostTheirRoundTrips) {
    TEngine e;
    OpenStudents(e, AccessName("trips"), NumberedStudents("S", 99));
    // What an operation costs: the round trips of `body`.
    auto trips = [&](auto&& body) {
        const std::int64_t before = ServerRoundTrips(e.get());
        body();
        return ServerRoundTrips(e.get()) - before;
    };
    // The page of a grid that jumps to a record: from it down.
    auto pageFrom = [&](Integer top) {
        e.Ok(&IFileDataSet::GoToRecord, top);
        for (int i = 0; i < 10; ++i) {
            e.Value("No");
            e.Value("Name");
            e.Ok(&IFileDataSet::StepNext);
        }
        e.Ok(&IFileDataSet::GoToRecord, top);
    };
    // The grid's page after a move: the current record is its last row.
    auto page = [&] {
        const Integer current = e.RecordNo();
        const Integer top = std::max<Integer>(1, current - 9);
        e.Ok(&IFileDataSet::GoToRecord, top);
        for (Integer i = top; i < top + 10; ++i) {
            e.Value("No");
            e.Value("Name");
            e.Ok(&IFileDataSet::StepNext);
        }
        e.Ok(&IFileDataSet::GoToRecord, current);
    };

    // Next onto a record read with the one before (cached), and past the records read (read with it).
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Next); page(); }), 1);
    EXPECT_EQ(e.Value("No"), "S02");
    e.Ok(&IFileDataSet::GoToRecord, Integer{16});
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Next); page(); }), 1);
    EXPECT_EQ(e.Value("No"), "S17");
    EXPECT_EQ(e.RecordNo(), 17);
    // Onto the last record read (17 to 32): the page's last step would read on, and the window is read
    // with the Next.
    e.Ok(&IFileDataSet::GoToRecord, Integer{31});
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Next); page(); }), 1);
    EXPECT_EQ(e.Value("No"), "S32");
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Prior); }), 1);
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Last); }), 1);
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::First); }), 1);

    // GoToRecord and its page: one read at the position (the block counts in memory) ...
    EXPECT_EQ(trips([&] { pageFrom(80); }), 1);
    EXPECT_EQ(e.Value("No"), "S80");
    // ... and one more on a register just opened: its block counts are read first.
    TEngine other;
    other.Ok(&IFileDataSet::SetAccessFile, AccessName("trips"));
    other.Ok(&IFileDataSet::Open);
    const std::int64_t opened = ServerRoundTrips(other.get());
    other.Ok(&IFileDataSet::GoToRecord, Integer{45});
    for (int i = 0; i < 10; ++i) {
        other.Value("No");
        other.Ok(&IFileDataSet::StepNext);
    }
    EXPECT_EQ(ServerRoundTrips(other.get()) - opened, 2);
    EXPECT_EQ(other.Value("No"), "S55");
    // The Edit of a record another engine changed meanwhile reads the stored values in the same one.
    e.Ok(&IFileDataSet::GoToRecord, Integer{55});
    e.Ok(&IFileDataSet::Edit);
    e.Ok(&IFileDataSet::SetFieldValue, "Name", "Other");
    e.Ok(&IFileDataSet::Post);
    const std::int64_t browsed = ServerRoundTrips(other.get());
    other.Ok(&IFileDataSet::Edit);
    EXPECT_EQ(ServerRoundTrips(other.get()) - browsed, 1);
    EXPECT_EQ(other.Value("Name"), "Other");
    other.Ok(&IFileDataSet::Cancel);

    // Writes: a post of an insert or an edit, and a delete.
    EXPECT_EQ(trips([&] { e.Add({{"No", "S33a"}, {"Name", "New"}}); }), 2);
    EXPECT_EQ(e.Value("No"), "S33a");
    EXPECT_EQ(e.RecordNo(), 34);
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Edit); }), 1);
    EXPECT_EQ(trips([&] {
        e.Ok(&IFileDataSet::SetFieldValue, "Name", "Changed");
        e.Ok(&IFileDataSet::Post);
    }),
              2);
    EXPECT_EQ(e.Value("Name"), "Changed");
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Delete); }), 2);
    EXPECT_EQ(e.Value("No"), "S34");
    EXPECT_EQ(e.RecordNo(), 34);
    EXPECT_EQ(e.Count(), 99);
    // Descending, the record after the deleted one is the one below it.
    e.Ok(&IFileDataSet::SetOrderByDesc, true);
    e.Ok(&IFileDataSet::GoToRecord, Integer{10});
    EXPECT_EQ(e.Value("No"), "S90");
    EXPECT_EQ(trips([&] { e.Ok(&IFileDataSet::Delete); }), 2);
    EXPECT_EQ(e.Value("No"), "S89");
    EXPECT_EQ(e.RecordNo(), 10);
    // Deleting the last record, the new last one is read.
    e.Ok(&IFileDataSet::Last);
    EXPECT_EQ(e.Value("No"), "S01");
    e.Ok(&IFileDataSet::Delete);
    EXPECT_EQ(e.Value("No"), "S02");
    EXPECT_EQ(e.RecordNo(), 97);
}

} // namespace
} // namespace velmo::testing
