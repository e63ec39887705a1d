// Test helpers for the engine object, used through IFileDataSet exactly as the data layer uses it.
#pragma once

#include "engine/filedataset.h"
#include "store_fixture.h"
#include "platform/core/paths.h"

#include <filesystem>
#include <gtest/gtest.h>
#include <memory>
#include <stdlib.h>
#include <string>
#include <utility>
#include <vector>

namespace velmo::testing {

// One engine object created through the runtime, with helpers that check every status, so that a test
// reads as the sequence of calls a caller makes.
class TEngine {
public:
    TEngine() : ds_(CreateInstance<IFileDataSet>(CLSID_FileDataSet)) {}

    IFileDataSet* operator->() const { return ds_.get(); }
    IFileDataSet* get() const { return ds_.get(); }

    // Calls an operation that must succeed and answers its result.
    template <class... P, class... A> Variant Ok(TStatus (IFileDataSet::*op)(P...), A&&... args) {
        Variant result;
        const TStatus status = (ds_.get()->*op)(std::forward<A>(args)..., result);
        EXPECT_TRUE(status.ok()) << status.Message();
        return result;
    }

    // Calls an operation that must fail and answers its status; a failed operation leaves result Empty.
    template <class... P, class... A> TStatus Fails(TStatus (IFileDataSet::*op)(P...), A&&... args) {
        Variant result("not touched");
        const TStatus status = (ds_.get()->*op)(std::forward<A>(args)..., result);
        EXPECT_FALSE(status.ok()) << "the operation succeeded";
        EXPECT_TRUE(result.IsEmpty()) << "a failed operation set its result";
        return status;
    }

    String State() { return Ok(&IFileDataSet::GetState).ToString(); }
    Integer RecordNo() { return Ok(&IFileDataSet::GetRecordNo).ToInteger(); }
    Integer Count() { return Ok(&IFileDataSet::GetRecordCount).ToInteger(); }
    String Value(const Variant& field) { return Ok(&IFileDataSet::GetFieldValue, field).ToString(); }

    // Adds one field definition the way the fields editor does (the reserved arguments blank).
    void Define(const Variant& name, Integer size, bool isKey, bool allowNull, bool isUnicode) {
        Ok(&IFileDataSet::AddField, name, Variant(size), Variant(isKey), Variant(allowNull),
           Variant(isUnicode), Variant(false), nullptr, Variant(""), Variant(""), Variant(""));
    }

    // Inserts and posts one record; `values` are given in field order by name.
    void Add(const std::vector<std::pair<String, String>>& values) {
        Ok(&IFileDataSet::Insert);
        for (const auto& [field, value] : values)
            Ok(&IFileDataSet::SetFieldValue, Variant(field), Variant(value));
        Ok(&IFileDataSet::Post);
    }

private:
    std::shared_ptr<IFileDataSet> ds_;
};

// The callbacks' log: each entry names the callback and what the engine answers inside it.
//   "state:<GetState>"  "record:<GetState>:<GetRecordNo>:<value of the first field>"
//   "collect:<GetState>"  "page:<GetState>"
class TCallbackLog {
public:
    void Attach(TEngine& engine) {
        IFileDataSet* ds = engine.get();
        ds->SetOnStateChange([this, ds] { entries_.push_back("state:" + Ask(ds, &IFileDataSet::GetState)); });
        ds->SetOnRecordChange([this, ds] {
            Variant first;
            String key;
            if (ds->GetFieldName(Variant(Integer{0}), first).ok()) {
                Variant value;
                if (ds->GetFieldValue(first, value).ok()) key = value.ToString();
            }
            entries_.push_back("record:" + Ask(ds, &IFileDataSet::GetState) + ":" +
                               Ask(ds, &IFileDataSet::GetRecordNo) + ":" + key);
        });
        ds->SetOnCollectValues(
            [this, ds] { entries_.push_back("collect:" + Ask(ds, &IFileDataSet::GetState)); });
        ds->SetOnPageReset([this, ds] { entries_.push_back("page:" + Ask(ds, &IFileDataSet::GetState)); });
    }

    // The entries since the last call.
    std::vector<std::string> Take() { return std::exchange(entries_, {}); }

private:
    static String Ask(IFileDataSet* ds, TStatus (IFileDataSet::*op)(Variant&)) {
        Variant result;
        const TStatus status = (ds->*op)(result);
        return status.ok() ? result.ToString() : "failed(" + status.Message() + ")";
    }

    std::vector<std::string> entries_;
};

// Each test gets its own folder, used as the per-user data root as well, and an initialised runtime. Its
// data is kept in the store of the test's parameter (store_fixture.h): a file in that folder, or a register
// on the process's shared test cluster. File-only tests use FileDataSetFileTest.
class FileDataSetTest : public StoreTest {
protected:
    void SetUp() override {
        StoreTest::SetUp();
        if (IsSkipped()) return;
        RuntimeInitialize();
        RegisterFileDataSetClass();
        std::string pattern = (std::filesystem::temp_directory_path() / "velmo-fds-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        folder_ = pattern;
        SetDataRoot(folder_ / "root");
    }

    void TearDown() override {
        if (folder_.empty()) return;
        SetDataRoot({});
        std::error_code ec;
        std::filesystem::remove_all(folder_, ec);
        RuntimeUninitialize();
    }

    // The access name of the test's data called `name`: a path in the test's folder, or a register.
    String AccessName(const std::string& name) const {
        return Kind() == TStoreKind::File ? PathOf(name) : String(RegisterAddress(name));
    }

    const std::filesystem::path& Folder() const { return folder_; }

    // A plain path in the test's folder, as a String argument.
    String PathOf(const std::string& name) const { return (folder_ / name).string(); }

    // The student register used by most tests: No (key, 4), Name (ANSI, 8), City (Unicode, 6).
    static void DefineStudents(TEngine& engine) {
        engine.Define("No", 4, true, false, false);
        engine.Define("Name", 8, false, true, false);
        engine.Define("City", 6, false, true, true);
    }

    // Opens (creating) a student file at the stored name and adds records {No, Name, City}.
    static void OpenStudents(TEngine& engine, const String& stored,
                             const std::vector<std::vector<String>>& records) {
        engine.Ok(&IFileDataSet::SetAccessFile, Variant(stored));
        DefineStudents(engine);
        engine.Ok(&IFileDataSet::Open);
        for (const auto& r : records)
            engine.Add({{"No", r.at(0)}, {"Name", r.at(1)}, {"City", r.at(2)}});
        engine.Ok(&IFileDataSet::First);
    }

    // `n` records {No, Name, City}: No `prefix` and a two-digit number from 01 (key order is number
    // order up to 99), Name "n" and the number, City empty.
    static std::vector<std::vector<String>> NumberedStudents(const char* prefix, int n) {
        std::vector<std::vector<String>> records;
        for (int i = 1; i <= n; ++i)
            records.push_back({prefix + std::string(i < 10 ? "0" : "") + std::to_string(i), "n" + std::to_string(i), ""});
        return records;
    }

    // The records of the current view in order, as "No/Name/City", read the way a grid reads a page.
    static std::vector<std::string> ReadView(TEngine& engine) {
        std::vector<std::string> rows;
        const Integer count = engine.Count();
        if (count == 0) return rows;
        engine.Ok(&IFileDataSet::GoToRecord, Variant(Integer{1}));
        for (Integer i = 1; i <= count; ++i) {
            rows.push_back(engine.Value("No") + "/" + engine.Value("Name") + "/" + engine.Value("City"));
            engine.Ok(&IFileDataSet::StepNext);
        }
        return rows;
    }

private:
    std::filesystem::path folder_;
};

// The tests about files as such (schema files, file names, bytes written into the file by others).
class FileDataSetFileTest : public FileDataSetTest {
protected:
    TStoreKind Kind() const override { return TStoreKind::File; }
};

} // namespace velmo::testing
