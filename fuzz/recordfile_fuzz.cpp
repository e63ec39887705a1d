// Record and schema files, as bytes anyone may hand the engine (truncated, foreign, crafted): the first
// byte says which, the rest is the file. A data file opens soundly (its records read, its check runs and
// answers) or is refused with an error naming it; a schema file gives its fields or such an error, and
// the fields it gives make a new data file. Nothing outside the scratch folder is touched.
#include "engine/recordstore.h"
#include "engine/storeopen.h"
#include "fuzz/fuzzscratch.h"
#include "fuzz/fuzztarget.h"

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velmo;
using velmo::fuzz::FuzzRequire;
namespace fs = std::filesystem;

enum TKind : std::uint8_t { kDataFile = 0, kSchemaFile = 1 };

void WriteFile(const fs::path& file, const std::uint8_t* data, std::size_t size) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    FuzzRequire(out.good(), "the scratch file is written");
}

// A refusal names the file and says why.
void CheckRefusal(const TStatus& status, const fs::path& file) {
    FuzzRequire(!status.Message().empty(), "a refusal says why");
    FuzzRequire(status.Message().find(file.filename().string()) != std::string::npos, "a refusal names the file");
}

// A failure on the way (a file damaged past what opening reads) is answered with its reason.
void Answered(const TStatus& status) { FuzzRequire(status.ok() || !status.Message().empty(), "a failure says why"); }

// Reads the first page and the last record, and runs the integrity check.
void ReadThrough(TRecordStore& store) {
    std::vector<TRecord> page;
    const TStatus first = store.ReadAt(1, 10, &page);
    Answered(first);
    if (!first.ok()) return;
    FuzzRequire(page.size() <= 10, "a page holds at most what was asked");
    for (const TRecord& record : page)
        FuzzRequire(record.Values.size() == store.Fields().size(), "a record has a value per field");
    Answered(store.ReadAt(store.Count(), 1, &page));
    std::vector<std::string> problems;
    Answered(store.CheckIntegrity(&problems));
}

void OpenDataFile(const fs::path& file) {
    std::unique_ptr<TRecordStore> store;
    const TStatus opened = OpenStore(file, TOpenMode::ReadWrite, &store);
    if (!opened.ok()) {
        CheckRefusal(opened, file);
        return;
    }
    ReadThrough(*store);
}

void ReadSchemaFile(const fs::path& file) {
    std::vector<TFieldDef> fields;
    const TStatus read = ReadDefinitions(file, &fields);
    if (!read.ok()) {
        CheckRefusal(read, file);
        return;
    }
    const fs::path data = velmo::fuzz::ScratchFolder() / "FROMSCHEMA.XDB";
    std::unique_ptr<TRecordStore> store;
    if (CreateStore(data, fields, &store).ok()) ReadThrough(*store);
    store.reset();
    FuzzRequire(RemoveStore(data).ok(), "the new data file is removed");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const bool schema = data[0] == kSchemaFile;
    const fs::path file = velmo::fuzz::ScratchFolder() / (schema ? "FUZZ.SFD" : "FUZZ.XDB");
    WriteFile(file, data + 1, size - 1);
    if (schema)
        ReadSchemaFile(file);
    else
        OpenDataFile(file);
    for (const char* companion : {"", "-wal", "-shm", "-journal"})
        fs::remove(file.string() + companion);
    return 0;
}
