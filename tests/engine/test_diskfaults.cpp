// Faults of the machine under the engine: a full disk (ENOSPC) and a failing disk (EIO on a write, a sync
// or a read), injected by the fault layer (tests/support/faultvfs.h) at every position an operation
// reaches. Each operation runs once without faults to count its calls, then once per fault and position.
// A refusal names the file and the fault; the file holds what it held before and checks clean; the
// store's remembered state (count, order index, filtered view, next id) matches the file; and the same
// operation succeeds once the fault is gone.
#include "engine/filedataset.h"
#include "engine/recordstore.h"
#include "engine/storeopen.h"
#include "platform/core/paths.h"
#include "tests/support/faultvfs.h"
#include "tests/support/programrun.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <vector>

#ifndef XDBTOOL_PATH
#error "XDBTOOL_PATH must name the built xdbtool binary (tests/engine/CMakeLists.txt)"
#endif
#ifndef FAULT_PRELOAD_PATH
#error "FAULT_PRELOAD_PATH must name the fault layer's preload library (tests/engine/CMakeLists.txt)"
#endif

namespace fs = std::filesystem;

namespace velmo {
namespace {

using ::testing::HasSubstr;
using testsupport::ArmFault;
using testsupport::DisarmFaults;
using testsupport::FaultCalls;
using testsupport::InjectedFaults;
using testsupport::StartCountingFaultCalls;
using testsupport::TFault;
using testsupport::TFaultCall;
using testsupport::TFaultErrno;

const std::vector<TFieldDef> kFields = {{"No", 4, true, false, false}, {"Name", 8, false, true, false}};

// A fault of the disk and how the engine's message words it.
struct TDiskFault {
    const char* name;
    TFaultCall call;
    TFaultErrno error;
    const char* says;
};

const TDiskFault kWriteFaults[] = {
    {"write ENOSPC", TFaultCall::Write, TFaultErrno::NoSpace, "the disk is full"},
    {"write EIO", TFaultCall::Write, TFaultErrno::IO, "an input/output error occurred writing the file"},
    {"sync EIO", TFaultCall::Sync, TFaultErrno::IO, "an input/output error occurred saving the file to disk"},
};

std::string Quoted(const fs::path& p) {
    return "'" + p.string() + "'";
}

// A disk that stays broken from the n-th such call on the files whose path holds `part`.
TFault Broken(const TDiskFault& fault, int n, const std::string& part) {
    return {fault.call, fault.error, n, true, part};
}

// Three digits, so that key order is number order.
std::string No(int i) {
    const std::string digits = std::to_string(i);
    return std::string(3 - std::min<std::size_t>(3, digits.size()), '0') + digits;
}

TStatus Open(const fs::path& file, std::unique_ptr<TRecordStore>* store) {
    return OpenStore(TStoreAddress(file), TOpenMode::ReadWrite, store);
}

// Everything a store shows: its count and filtered count, then every record of its view in order with id
// and version.
std::vector<std::string> View(TRecordStore& store) {
    std::vector<std::string> lines = {"count " + std::to_string(store.TotalCount()) + ", in view " +
                                      std::to_string(store.Count())};
    std::vector<TRecord> records;
    const TStatus st = store.ReadFirst(static_cast<int>(store.TotalCount()) + 10, &records);
    EXPECT_TRUE(st.ok()) << st.Message();
    for (const TRecord& r : records) {
        std::string line = std::to_string(r.Id) + "v" + std::to_string(r.Version);
        for (const std::string& v : r.Values)
            line += "/" + v;
        lines.push_back(line);
    }
    return lines;
}

// What the file holds, read by a connection of its own, which also checks it (the engine's check and
// SQLite's); a problem is part of the answer, so that comparing answers shows it.
std::vector<std::string> Held(const fs::path& file) {
    std::unique_ptr<TRecordStore> store;
    if (const TStatus st = Open(file, &store); !st.ok()) return {"cannot open: " + st.Message()};
    std::vector<std::string> lines = View(*store);
    std::vector<std::string> problems;
    if (const TStatus st = store->CheckIntegrity(&problems); !st.ok()) problems.push_back(st.Message());
    for (const std::string& p : problems)
        lines.push_back("problem: " + p);
    return lines;
}

class DiskFaults : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::InstallFaultVfs()) << "the engine's file layer does not stand on the fault layer";
        std::string pattern = (fs::temp_directory_path() / "velmo-faults-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
    }
    void TearDown() override {
        DisarmFaults();
        std::error_code ec;
        fs::remove_all(folder_, ec);
    }

    fs::path Path(const std::string& name) const { return folder_ / name; }

    // A closed record file of `n` records: No 01.., Name "n1"...
    fs::path Build(const std::string& name, int n) {
        const fs::path file = Path(name);
        std::unique_ptr<TRecordStore> store;
        EXPECT_TRUE(CreateStore(TStoreAddress(file), kFields, &store).ok());
        const TStatus st = store->Batch([&]() -> TStatus {
            for (int i = 1; i <= n; ++i)
                VELMO_TRY(store->Insert({No(i), "n" + std::to_string(i)}, nullptr));
            return TStatus::OK();
        });
        EXPECT_TRUE(st.ok()) << st.Message();
        return file;
    }

    // A fresh copy of the closed file `from` under `name`.
    fs::path CopyOf(const fs::path& from, const std::string& name) {
        const fs::path to = Path(name);
        fs::remove(to);
        fs::copy_file(from, to);
        return to;
    }

    // The names in the folder, for telling that a refused creation left nothing.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(folder_))
            names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path folder_;
};

// ---- Writes of a store ----

struct TStoreWrite {
    const char* name;
    const char* what; // how the refusal names what was being done
    std::function<TStatus(TRecordStore&)> run;
};

TRecord First(TRecordStore& store) {
    std::vector<TRecord> records;
    EXPECT_TRUE(store.ReadFirst(1, &records).ok());
    return records.empty() ? TRecord() : records.front();
}

const TStoreWrite kStoreWrites[] = {
    {"insert", "inserting a record", [](TRecordStore& s) { return s.Insert({"50", "new"}, nullptr); }},
    {"update", "updating a record",
     [](TRecordStore& s) { return s.Update(First(s), {"001", "changed"}, nullptr); }},
    {"update moving the key", "updating a record",
     [](TRecordStore& s) { return s.Update(First(s), {"99", "moved"}, nullptr); }},
    {"delete", "deleting a record", [](TRecordStore& s) { return s.Remove(First(s)); }},
    {"batch", "writing a batch",
     [](TRecordStore& s) {
         return s.Batch([&]() -> TStatus {
             VELMO_TRY(s.Insert({"60", "sixty"}, nullptr));
             VELMO_TRY(s.Insert({"61", "sixty1"}, nullptr));
             return s.Update(First(s), {"001", "batched"}, nullptr);
         });
     }},
};

// Opens the file and sets the filter the case asks for: the filtered view is part of what the store
// remembers. Names beginning with "n" keep all but the records a write renamed.
std::unique_ptr<TRecordStore> OpenForWrites(const fs::path& file, bool filtered) {
    std::unique_ptr<TRecordStore> store;
    EXPECT_TRUE(Open(file, &store).ok());
    store->SetBlockSize(2); // a few records per block: the writes split and merge blocks of the order index
    if (filtered) {
        EXPECT_TRUE(store->SetFilter({{1, TFilterOp::Like, "n*"}}).ok());
    }
    return store;
}

TEST_F(DiskFaults, AStoreWriteRefusedAtAnyCallLeavesFileAndStoreAsTheyWereAndSucceedsAfterwards) {
    const fs::path base = Build("base.XDB", 5);
    for (const TStoreWrite& op : kStoreWrites) {
        for (bool filtered : {false, true}) {
            // Counting: the calls the write makes, and what it leaves.
            const fs::path counted = CopyOf(base, "COUNTED.XDB");
            std::vector<std::string> before, after, afterHeld;
            int calls[2] = {};
            {
                auto store = OpenForWrites(counted, filtered);
                before = View(*store);
                StartCountingFaultCalls("COUNTED.XDB");
                const TStatus st = op.run(*store);
                ASSERT_TRUE(st.ok()) << op.name << ": " << st.Message();
                calls[0] = FaultCalls(TFaultCall::Write);
                calls[1] = FaultCalls(TFaultCall::Sync);
                after = View(*store);
            }
            afterHeld = Held(counted);
            for (const TDiskFault& fault : kWriteFaults) {
                const int n = calls[fault.call == TFaultCall::Write ? 0 : 1];
                ASSERT_GT(n, 0) << op.name << " makes no " << fault.name;
                for (int at = 1; at <= n; ++at) {
                    SCOPED_TRACE(std::string(op.name) + (filtered ? ", filtered" : "") + ", " + fault.name +
                                 " at call " + std::to_string(at) + " of " + std::to_string(n));
                    const fs::path file = CopyOf(base, "REG.XDB");
                    auto store = OpenForWrites(file, filtered);
                    const int injected = InjectedFaults();
                    ArmFault(Broken(fault, at, "REG.XDB"));
                    const TStatus refused = op.run(*store);
                    EXPECT_GT(InjectedFaults(), injected);
                    EXPECT_EQ(refused.code(), TStatus::Code::IOError);
                    EXPECT_THAT(refused.Message(),
                                HasSubstr(Quoted(file) + ": " + fault.says + " (" + op.what + ")"));
                    DisarmFaults();
                    EXPECT_EQ(Held(file), Held(base)) << "the file changed";
                    EXPECT_EQ(View(*store), before) << "the store remembers what the file does not hold";
                    const TStatus retried = op.run(*store);
                    EXPECT_TRUE(retried.ok()) << retried.Message();
                    EXPECT_EQ(View(*store), after);
                    store.reset();
                    EXPECT_EQ(Held(file), afterHeld);
                }
            }
        }
    }
}

// A refused commit stays refused when the program then closes the file on a disk that still fails (its
// closing checkpoint fails too) and opens it again once the disk works.
TEST_F(DiskFaults, ARefusedWriteStaysRefusedAfterClosingOnAFailingDisk) {
    const fs::path base = Build("base.XDB", 3);
    for (const TDiskFault& fault : kWriteFaults) {
        SCOPED_TRACE(fault.name);
        const fs::path file = CopyOf(base, "REG.XDB");
        {
            std::unique_ptr<TRecordStore> store;
            ASSERT_TRUE(Open(file, &store).ok());
            // A commit that reached the log, so that closing has something to checkpoint.
            ASSERT_TRUE(store->Insert({"40", "kept"}, nullptr).ok());
            ArmFault(Broken(fault, 1, "REG.XDB"));
            EXPECT_FALSE(store->Insert({"50", "refused"}, nullptr).ok());
        }
        DisarmFaults();
        const std::vector<std::string> held = Held(file);
        EXPECT_THAT(held, ::testing::Contains(HasSubstr("/40/kept")));
        EXPECT_THAT(held, ::testing::Not(::testing::Contains(HasSubstr("refused"))));
        EXPECT_THAT(held, ::testing::Not(::testing::Contains(HasSubstr("problem"))));
    }
}

// A batch body that goes on after a refused write (the disk was full for a moment while SQLite spilled its
// cache to the log, which rolled the whole batch back) commits none of its writes, not even those after
// the refusal, when the disk had room again.
TEST_F(DiskFaults, ABatchGoingOnAfterARefusedWriteStoresNothing) {
    // Wide records, so that the batch outgrows SQLite's page cache and writes to the log before its commit.
    std::vector<TFieldDef> wide = kFields;
    const fs::path big = Path("BIG.XDB");
    wide[1].Size = 60000;
    std::unique_ptr<TRecordStore> bigStore;
    ASSERT_TRUE(CreateStore(TStoreAddress(big), wide, &bigStore).ok());
    ArmFault({TFaultCall::Write, TFaultErrno::NoSpace, 3, false, "BIG.XDB"});
    int refusals = 0;
    const TStatus st = bigStore->Batch([&]() -> TStatus {
        for (int i = 1; i <= 80; ++i)
            if (!bigStore->Insert({No(i), std::string(50000, 'x')}, nullptr).ok()) ++refusals;
        return TStatus::OK();
    });
    DisarmFaults();
    EXPECT_GT(refusals, 0) << "no write was refused before the commit: the batch did not spill";
    EXPECT_FALSE(st.ok());
    // Only the counts: the records' values are too long to show.
    EXPECT_EQ(Held(big).front(), "count 0, in view 0");
    EXPECT_EQ(View(*bigStore).front(), "count 0, in view 0");
    EXPECT_TRUE(bigStore->Insert({"01", "x"}, nullptr).ok());
}

// ---- Making files: a new store, a filled store, a schema file ----

struct TFileMaking {
    const char* name;
    const char* target;
    std::function<TStatus(const fs::path&)> run;
    // What the target holds after the making succeeded.
    std::vector<std::string> made;
};

std::vector<TFieldDef> ReadFields(const fs::path& file) {
    std::vector<TFieldDef> fields;
    EXPECT_TRUE(ReadDefinitions(TStoreAddress(file), &fields).ok());
    return fields;
}

const TFileMaking kFileMakings[] = {
    {"create a store", "NEW.XDB",
     [](const fs::path& f) {
         std::unique_ptr<TRecordStore> store;
         return CreateStore(TStoreAddress(f), kFields, &store);
     },
     {"count 0, in view 0"}},
    {"create a filled store", "NEW.XDB",
     [](const fs::path& f) {
         return CreateFilledStore(TStoreAddress(f), kFields, [](TRecordStore& s) -> TStatus {
             VELMO_TRY(s.Insert({"02", "two"}, nullptr));
             return s.Insert({"01", "one"}, nullptr);
         });
     },
     {"count 2, in view 2", "2v1/01/one", "1v1/02/two"}},
    {"write a schema file", "NEW.SFD", [](const fs::path& f) { return WriteSchemaFile(f, kFields); }, {}},
};

// A fault that meets only the closing of a store already complete (its closing copy of the log into the
// file) refuses nothing: the log stays beside the file and holds what the copy could not write.
TEST_F(DiskFaults, AFileMadeOnAFailingDiskIsNotLeftBehindAndIsMadeAfterwards) {
    for (const TFileMaking& op : kFileMakings) {
        const fs::path target = Path(op.target);
        const std::vector<std::string> names = Names();
        StartCountingFaultCalls(op.target);
        ASSERT_TRUE(op.run(target).ok()) << op.name;
        const int calls[2] = {FaultCalls(TFaultCall::Write), FaultCalls(TFaultCall::Sync)};
        ASSERT_TRUE(RemoveStore(TStoreAddress(target)).ok());
        for (const TDiskFault& fault : kWriteFaults) {
            const int n = calls[fault.call == TFaultCall::Write ? 0 : 1];
            ASSERT_GT(n, 0) << op.name << " makes no " << fault.name;
            int refusals = 0;
            for (int at = 1; at <= n; ++at) {
                SCOPED_TRACE(std::string(op.name) + ", " + fault.name + " at call " + std::to_string(at) + " of " +
                             std::to_string(n));
                ArmFault(Broken(fault, at, op.target));
                const TStatus refused = op.run(target);
                DisarmFaults();
                if (!refused.ok()) {
                    ++refusals;
                    EXPECT_EQ(refused.code(), TStatus::Code::IOError);
                    // Named by the file the user asked for, not by the temporary file it was built in.
                    EXPECT_THAT(refused.Message(), HasSubstr(Quoted(target) + ": " + fault.says));
                    EXPECT_EQ(Names(), names) << "a refused making left a file behind";
                    const TStatus made = op.run(target);
                    EXPECT_TRUE(made.ok()) << made.Message();
                }
                EXPECT_EQ(ReadFields(target), kFields);
                if (!op.made.empty()) {
                    EXPECT_EQ(Held(target), op.made);
                }
                ASSERT_TRUE(RemoveStore(TStoreAddress(target)).ok());
            }
            EXPECT_GT(refusals, 0) << op.name << ": no " << fault.name << " was refused";
        }
    }
}

TEST_F(DiskFaults, ASchemaFileReplacedOnAFailingDiskStaysAsItWas) {
    const fs::path schema = Path("OLD.SFD");
    ASSERT_TRUE(WriteSchemaFile(schema, kFields).ok());
    const std::string bytes = testsupport::ReadWholeFile(schema);
    std::vector<TFieldDef> other = kFields;
    other.push_back({"City", 6, false, true, true});
    for (const TDiskFault& fault : kWriteFaults) {
        SCOPED_TRACE(fault.name);
        ArmFault(Broken(fault, 1, "OLD.SFD"));
        const TStatus refused = WriteSchemaFile(schema, other);
        DisarmFaults();
        EXPECT_THAT(refused.Message(), HasSubstr(Quoted(schema) + ": " + fault.says));
        EXPECT_EQ(testsupport::ReadWholeFile(schema), bytes);
    }
    ASSERT_TRUE(WriteSchemaFile(schema, other).ok());
    EXPECT_EQ(ReadFields(schema), other);
}

// ---- Reads ----

struct TStoreRead {
    const char* name;
    const char* what;
    std::function<TStatus(TRecordStore&, std::vector<TRecord>*)> run;
};

constexpr int kManyRecords = 400; // several pages of the file

const TStoreRead kStoreReads[] = {
    {"first records", "reading records",
     [](TRecordStore& s, std::vector<TRecord>* out) { return s.ReadFirst(kManyRecords, out); }},
    {"last records", "reading records",
     [](TRecordStore& s, std::vector<TRecord>* out) { return s.ReadLast(kManyRecords, out); }},
    {"records at a position", "reading records",
     [](TRecordStore& s, std::vector<TRecord>* out) { return s.ReadAt(2, kManyRecords, out); }},
    {"records after one", "reading records",
     [](TRecordStore& s, std::vector<TRecord>* out) {
         TRecord before; // its empty sort key comes before every record's
         return s.ReadAfter(before, kManyRecords, out);
     }},
    {"the filtered view", "filtering",
     [](TRecordStore& s, std::vector<TRecord>* out) {
         out->clear(); // a refused filter reads no records
         VELMO_TRY(s.SetFilter({{1, TFilterOp::Like, "n*"}}));
         return s.ReadFirst(kManyRecords, out);
     }},
};

// Each read runs on a store just opened, so that the pages it reads come from the file, not from SQLite's
// cache of them. The filtered view is read from the file when it is built.
TEST_F(DiskFaults, AReadFailingPartWayGivesTheErrorAndNoRecords) {
    const fs::path file = Build("REG.XDB", kManyRecords);
    for (const TStoreRead& op : kStoreReads) {
        std::vector<TRecord> all;
        int reads = 0;
        {
            auto store = OpenForWrites(file, false);
            StartCountingFaultCalls("REG.XDB");
            ASSERT_TRUE(op.run(*store, &all).ok()) << op.name;
            reads = FaultCalls(TFaultCall::Read);
        }
        ASSERT_GT(reads, 2) << op.name << " reads too few pages to fail part-way";
        ASSERT_GT(all.size(), 100u);
        for (int at = 1; at <= reads; ++at) {
            SCOPED_TRACE(std::string(op.name) + ", read EIO at call " + std::to_string(at) + " of " +
                         std::to_string(reads));
            auto store = OpenForWrites(file, false);
            ArmFault({TFaultCall::Read, TFaultErrno::IO, at, false, "REG.XDB"});
            std::vector<TRecord> out(1);
            const TStatus refused = op.run(*store, &out);
            DisarmFaults();
            EXPECT_THAT(refused.Message(),
                        HasSubstr(Quoted(file) + ": an input/output error occurred reading the file (" + op.what + ")"));
            EXPECT_TRUE(out.empty()) << out.size() << " records passed for the whole read";
            EXPECT_FALSE(store->Filtered());
            ASSERT_TRUE(op.run(*store, &out).ok());
            EXPECT_EQ(out.size(), all.size());
        }
    }
}

TEST_F(DiskFaults, OpeningAFileThatCannotBeReadSaysSo) {
    const fs::path file = Build("REG.XDB", 3);
    StartCountingFaultCalls("REG.XDB");
    std::unique_ptr<TRecordStore> store;
    ASSERT_TRUE(Open(file, &store).ok());
    store.reset();
    const int reads = FaultCalls(TFaultCall::Read);
    ASSERT_GT(reads, 0);
    for (int at = 1; at <= reads; ++at) {
        SCOPED_TRACE("read EIO at call " + std::to_string(at) + " of " + std::to_string(reads));
        ArmFault({TFaultCall::Read, TFaultErrno::IO, at, true, "REG.XDB"});
        const TStatus refused = Open(file, &store);
        DisarmFaults();
        EXPECT_EQ(refused.code(), TStatus::Code::IOError);
        EXPECT_THAT(refused.Message(), HasSubstr(Quoted(file) + ": an input/output error occurred reading the file ("));
        EXPECT_EQ(store, nullptr);
    }
    EXPECT_EQ(Held(file).front(), "count 3, in view 3");
}

// ---- The engine object: Post and Delete, reading a page ----

class DiskFaultsDataSet : public DiskFaults {
protected:
    void SetUp() override {
        DiskFaults::SetUp();
        RuntimeInitialize();
        RegisterFileDataSetClass();
        SetDataRoot(Path("root"));
    }
    void TearDown() override {
        SetDataRoot({});
        RuntimeUninitialize();
        DiskFaults::TearDown();
    }

    std::shared_ptr<IFileDataSet> OpenDataSet(const fs::path& file) {
        auto ds = CreateInstance<IFileDataSet>(CLSID_FileDataSet);
        Variant r;
        EXPECT_TRUE(ds->SetAccessFile(Variant(String(file.string())), r).ok());
        EXPECT_TRUE(ds->Open(r).ok());
        EXPECT_TRUE(ds->First(r).ok());
        return ds;
    }
};

Variant Ask(IFileDataSet& ds, TStatus (IFileDataSet::*op)(Variant&)) {
    Variant r;
    const TStatus st = (ds.*op)(r);
    EXPECT_TRUE(st.ok()) << st.Message();
    return r;
}
String Value(IFileDataSet& ds, const char* field) {
    Variant r;
    const TStatus st = ds.GetFieldValue(Variant(String(field)), r);
    EXPECT_TRUE(st.ok()) << st.Message();
    return r.ToString();
}
void Set(IFileDataSet& ds, const char* field, const char* value) {
    Variant r;
    EXPECT_TRUE(ds.SetFieldValue(Variant(String(field)), Variant(String(value)), r).ok());
}

struct TDataSetWrite {
    const char* name;
    const char* what;
    std::function<void(IFileDataSet&)> prepare; // what the user typed, before the operation
    TStatus (IFileDataSet::*op)(Variant&);
    const char* state;                           // the state kept after a refusal
    std::vector<std::pair<const char*, const char*>> shown; // the values shown after a refusal
};

const TDataSetWrite kDataSetWrites[] = {
    {"post of an insert", "inserting a record",
     [](IFileDataSet& ds) {
         Ask(ds, &IFileDataSet::Insert);
         Set(ds, "No", "50");
         Set(ds, "Name", "typed");
     },
     &IFileDataSet::Post, "Insert", {{"No", "50"}, {"Name", "typed"}}},
    {"post of an edit", "updating a record",
     [](IFileDataSet& ds) {
         Ask(ds, &IFileDataSet::Edit);
         Set(ds, "Name", "typed");
     },
     &IFileDataSet::Post, "Edit", {{"No", "001"}, {"Name", "typed"}}},
    {"delete", "deleting a record", [](IFileDataSet&) {}, &IFileDataSet::Delete, "Browse",
     {{"No", "001"}, {"Name", "n1"}}},
};

TEST_F(DiskFaultsDataSet, ARefusedPostOrDeleteKeepsWhatTheUserTypedAndSucceedsAfterwards) {
    const fs::path base = Build("base.XDB", 3);
    for (const TDataSetWrite& w : kDataSetWrites) {
        const fs::path counted = CopyOf(base, "COUNTED.XDB");
        int calls[2] = {};
        {
            auto ds = OpenDataSet(counted);
            w.prepare(*ds);
            StartCountingFaultCalls("COUNTED.XDB");
            Ask(*ds, w.op);
            calls[0] = FaultCalls(TFaultCall::Write);
            calls[1] = FaultCalls(TFaultCall::Sync);
            Ask(*ds, &IFileDataSet::Close);
        }
        const std::vector<std::string> after = Held(counted);
        for (const TDiskFault& fault : kWriteFaults) {
            const int n = calls[fault.call == TFaultCall::Write ? 0 : 1];
            ASSERT_GT(n, 0) << w.name << " makes no " << fault.name;
            for (int at = 1; at <= n; ++at) {
                SCOPED_TRACE(std::string(w.name) + ", " + fault.name + " at call " + std::to_string(at));
                const fs::path file = CopyOf(base, "REG.XDB");
                auto ds = OpenDataSet(file);
                w.prepare(*ds);
                ArmFault(Broken(fault, at, "REG.XDB"));
                Variant r;
                const TStatus refused = ((*ds).*w.op)(r);
                DisarmFaults();
                EXPECT_THAT(refused.Message(), HasSubstr(Quoted(file) + ": " + fault.says + " (" + w.what + ")"));
                EXPECT_EQ(Ask(*ds, &IFileDataSet::GetState).ToString(), w.state);
                for (const auto& [field, value] : w.shown)
                    EXPECT_EQ(Value(*ds, field), value) << field;
                EXPECT_EQ(Ask(*ds, &IFileDataSet::GetRecordCount).ToInteger(), 3);
                EXPECT_EQ(Held(file), Held(base));
                Ask(*ds, w.op);
                EXPECT_EQ(Ask(*ds, &IFileDataSet::GetState).ToString(), "Browse");
                Ask(*ds, &IFileDataSet::Close);
                EXPECT_EQ(Held(file), after);
            }
        }
    }
}

TEST_F(DiskFaultsDataSet, AReadErrorWhileMovingGivesTheErrorAndKeepsTheCurrentRecord) {
    const fs::path file = Build("REG.XDB", kManyRecords);
    auto ds = OpenDataSet(file);
    const int injected = InjectedFaults();
    ArmFault({TFaultCall::Read, TFaultErrno::IO, 1, true, "REG.XDB"});
    Variant r;
    const TStatus refused = ds->Last(r);
    DisarmFaults();
    EXPECT_GT(InjectedFaults(), injected) << "Last read nothing from the file";
    EXPECT_THAT(refused.Message(), HasSubstr(Quoted(file) + ": an input/output error occurred reading the file"));
    EXPECT_EQ(Ask(*ds, &IFileDataSet::GetRecordNo).ToInteger(), 1);
    EXPECT_EQ(Value(*ds, "No"), "001");
    Ask(*ds, &IFileDataSet::Last);
    EXPECT_EQ(Ask(*ds, &IFileDataSet::GetRecordNo).ToInteger(), kManyRecords);
    EXPECT_EQ(Value(*ds, "No"), No(kManyRecords));
}

// ---- The real program with the preload library ----

void WriteText(const fs::path& p, const std::string& text) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << text;
}


// Runs xdbtool with the fault layer preloaded and armed by `control` (the control file's path).
testsupport::TProgramRun XdbTool(const std::vector<std::string>& args, const fs::path& control,
                                 const fs::path& folder) {
    const char* asan = std::getenv("ASAN_OPTIONS");
    std::vector<std::string> env = {
        "LD_PRELOAD=" FAULT_PRELOAD_PATH,
        "ASAN_OPTIONS=" + std::string(asan && *asan ? std::string(asan) + ":" : "") + "verify_asan_link_order=0",
        "VELMO_TEST_FAULTS=" + control.string(),
        XDBTOOL_PATH,
    };
    env.insert(env.end(), args.begin(), args.end());
    return testsupport::RunProgram("env", env, folder);
}

TEST_F(DiskFaults, XdbToolWithThePreloadedLayerIsRefusedOnAFullDiskAndWorksWhenItIsFreed) {
    const fs::path file = Build("REG.XDB", 3);
    const fs::path csv = Path("in.csv");
    WriteText(csv, "No,Name\r\n70,seventy\r\n71,seventy1\r\n");
    const fs::path control = Path("faults");
    const std::vector<std::string> before = Held(file);
    struct Case {
        const char* control;
        std::vector<std::string> args;
        const char* says;
        fs::path gone; // a file the refused command must not leave
    } cases[] = {
        {"write ENOSPC REG.XDB", {"import", file.string(), csv.string()}, "the disk is full", {}},
        {"sync EIO", {"import", file.string(), csv.string()}, "an input/output error occurred saving the file", {}},
        {"write ENOSPC COPY.XDB", {"copy", file.string(), Path("COPY.XDB").string()}, "the disk is full",
         Path("COPY.XDB")},
        {"write EIO GEN.XDB", {"generate", Path("GEN.XDB").string(), "50"},
         "an input/output error occurred writing the file", Path("GEN.XDB")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.control);
        WriteText(control, std::string(c.control) + "\n");
        const testsupport::TProgramRun refused = XdbTool(c.args, control, Path(""));
        EXPECT_EQ(refused.code, 1) << refused.err;
        EXPECT_THAT(refused.err, HasSubstr(c.says));
        EXPECT_EQ(Held(file), before);
        if (!c.gone.empty()) {
            EXPECT_FALSE(fs::exists(c.gone));
        }
        // The disk freed: an empty control file arms nothing.
        WriteText(control, "");
        const testsupport::TProgramRun check = XdbTool({"check", file.string()}, control, Path(""));
        EXPECT_EQ(check.code, 0) << check.err;
        EXPECT_EQ(check.out, "ok\n");
    }
    const testsupport::TProgramRun imported = XdbTool({"import", file.string(), csv.string()}, control, Path(""));
    EXPECT_EQ(imported.code, 0) << imported.err;
    EXPECT_EQ(Held(file).front(), "count 5, in view 5");
}

// The preload library's control file, polled in this process as the library polls it in a program: a
// test fills the disk and frees it while the program runs.
testsupport::TFaultControlFile* g_control = nullptr;

TEST_F(DiskFaults, TheControlFileArmsWhatItSaysWhenItChanges) {
    const fs::path file = Build("REG.XDB", 1);
    const fs::path control = Path("faults");
    testsupport::TFaultControlFile polled(control.string());
    g_control = &polled;
    testsupport::SetFaultPoll([] { g_control->Poll(); });
    std::unique_ptr<TRecordStore> store;
    ASSERT_TRUE(Open(file, &store).ok());
    // Written under another name and renamed over it, so that a poll never reads half of it.
    const auto say = [&](const std::string& text) {
        WriteText(Path("faults.new"), text);
        fs::rename(Path("faults.new"), control);
    };
    struct Step {
        const char* control; // null: the file missing
        const char* refusal; // empty: the insert succeeds
    } steps[] = {
        {nullptr, ""},
        {"write ENOSPC REG.XDB\n", "the disk is full"},
        {"", ""},
        {"# the disk fails\r\nsync EIO\r\n", "saving the file to disk"},
        {"write ENOSPC OTHER.XDB\n", ""},
        {"write ENOMEM\nread EIO REG.XDB-wal\nwrite EIO\n", "an input/output error occurred writing the file"},
    };
    int i = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.control ? step.control : "no control file");
        if (step.control)
            say(step.control);
        else
            fs::remove(control);
        const TStatus st = store->Insert({No(100 + ++i), "x"}, nullptr);
        if (*step.refusal == 0)
            EXPECT_TRUE(st.ok()) << st.Message();
        else
            EXPECT_THAT(st.Message(), HasSubstr(step.refusal));
    }
    testsupport::SetFaultPoll(nullptr);
    g_control = nullptr;
}

TEST(FaultControlLine, ReadsTheCallTheErrnoAndThePathPart) {
    TFault f;
    std::string why;
    ASSERT_TRUE(testsupport::ParseFaultLine("write ENOSPC my file.XDB", &f, &why));
    EXPECT_EQ(f.call, TFaultCall::Write);
    EXPECT_EQ(f.error, TFaultErrno::NoSpace);
    EXPECT_EQ(f.pathContains, "my file.XDB");
    EXPECT_TRUE(f.sticky);
    EXPECT_EQ(f.nth, 1);
    ASSERT_TRUE(testsupport::ParseFaultLine("read EIO", &f, &why));
    EXPECT_EQ(f.call, TFaultCall::Read);
    EXPECT_EQ(f.pathContains, "");
    EXPECT_FALSE(testsupport::ParseFaultLine("write ENOMEM", &f, &why));
    EXPECT_EQ(why, "the errno 'ENOMEM' is neither ENOSPC nor EIO");
    EXPECT_FALSE(testsupport::ParseFaultLine("fsync EIO", &f, &why));
    EXPECT_EQ(why, "the call 'fsync' is none of open, read, write, sync");
}

} // namespace
} // namespace velmo
