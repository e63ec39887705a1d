// The engine object on a register of a server, where a register differs from a file: a role without the
// rights to write.
#include "filedataset_fixture.h"

#include <gtest/gtest.h>
#include <string>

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
        EXPECT_EQ(refused.Message(), "The data is read-only");
    }
    EXPECT_EQ(reader.State(), "Browse");
    // What the owner writes, the reader sees.
    owner.Add({{"No", "S03"}, {"Name", "Cid"}});
    reader.Ok(&IFileDataSet::Last);
    EXPECT_EQ(reader.Value("No"), "S03");
    EXPECT_EQ(reader.Count(), 3);
}

} // namespace
} // namespace velmo::testing
