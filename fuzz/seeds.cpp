// Makes the fuzz targets' seed corpus from the project's own files and writers:
//
//     fuzz_seeds SOURCE_ROOT CORPUS_ROOT
//
// recordfile: the student register as a data file (5 and 0 records) and its fields as a schema file;
// csv: the register's records as xdbtool export writes them; form: the demo's and the record-card
// example's and the fields editor's descriptions, their form class replaced by the fuzz target's and their handlers left out (the
// fuzz form has none). The filter lines' seeds are written by hand (fuzz/corpus/filterline).
#include "app/sampleregister.h"
#include "engine/recordstore.h"
#include "engine/storeopen.h"
#include "engine/tool/csv.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace velmo;
namespace fs = std::filesystem;

// A seed that cannot be made ends the program with the reason.
void Must(const TStatus& status) {
    if (status.ok()) return;
    std::fprintf(stderr, "fuzz_seeds: %s\n", status.Message().c_str());
    std::exit(1);
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteSeed(const fs::path& file, char kind, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    if (kind) out.put(kind);
    out << bytes;
}

// The register's file made anew with `count` students, as bytes (checkpointed: no write-ahead log).
std::string StudentFile(const fs::path& folder, int count) {
    const fs::path file = folder / ("students-" + std::to_string(count) + ".XDB");
    Must(RemoveStore(file));
    EnsureStudentRegister(String(file.string()), count);
    // The store's open and close fold the write-ahead log into the file.
    std::unique_ptr<TRecordStore> store;
    Must(OpenStore(file, TOpenMode::ReadWrite, &store));
    store.reset();
    return ReadFile(file);
}

std::string StudentsCsv(const fs::path& file) {
    std::unique_ptr<TRecordStore> store;
    Must(OpenStore(file, TOpenMode::ReadOnly, &store));
    std::ostringstream out;
    std::vector<std::string> names;
    for (const TFieldDef& f : store->Fields())
        names.push_back(f.Name);
    WriteCsvRecord(out, names);
    std::vector<TRecord> records;
    Must(store->ReadAt(1, 5, &records));
    for (const TRecord& r : records)
        WriteCsvRecord(out, r.Values);
    return out.str();
}

void LeaveOutHandlers(nlohmann::ordered_json& component) {
    if (component.contains("properties")) {
        nlohmann::ordered_json& properties = component["properties"];
        for (auto it = properties.begin(); it != properties.end();)
            it = it.key().rfind("On", 0) == 0 ? properties.erase(it) : std::next(it);
    }
    if (component.contains("components"))
        for (nlohmann::ordered_json& child : component["components"])
            LeaveOutHandlers(child);
}

std::string FuzzFormOf(const fs::path& description) {
    nlohmann::ordered_json form = nlohmann::ordered_json::parse(ReadFile(description));
    form["class"] = "TFuzzForm";
    LeaveOutHandlers(form);
    return form.dump(1);
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: fuzz_seeds SOURCE_ROOT CORPUS_ROOT\n");
        return 2;
    }
    const fs::path source = argv[1];
    const fs::path corpus = argv[2];
    const fs::path work = fs::temp_directory_path() / "velmo-fuzz-seeds";
    fs::create_directories(work);

    WriteSeed(corpus / "recordfile" / "datafile-5", 0, StudentFile(work, 5));
    WriteSeed(corpus / "recordfile" / "datafile-0", 0, StudentFile(work, 0));
    std::vector<TFieldDef> fields;
    Must(ReadDefinitions(work / "students-5.XDB", &fields));
    Must(WriteSchemaFile(work / "students.SFD", fields));
    WriteSeed(corpus / "recordfile" / "schemafile", 1, ReadFile(work / "students.SFD"));

    WriteSeed(corpus / "csv" / "students.csv", 0, StudentsCsv(work / "students-5.XDB"));

    WriteSeed(corpus / "form" / "demo.json", 0, FuzzFormOf(source / "app" / "Unit1.json"));
    WriteSeed(corpus / "form" / "recordcard.json", 0, FuzzFormOf(source / "examples" / "recordcard" / "CardForm.json"));
    WriteSeed(corpus / "form" / "fieldseditor.json", 0, FuzzFormOf(source / "fieldseditor" / "FdEditor.json"));
    fs::remove_all(work);
    return 0;
}
