// xdbtool: inspect, create, fill, export, check, copy and drop record files and registers on a server from
// the command line.
//
// The tool works on the storage layer (TRecordStore, opened by address through storeopen.h) directly, not
// through the engine interface: it has no record states or code pages to honour, and all its text is
// UTF-8. Every argument that names a store takes a file name or a register's address alike. Exit codes:
// 0 success, 1 the operation failed or found problems (bad input data, a refused value, a damaged store),
// 2 bad usage.
#include "engine/fileheader.h"
#include "engine/recordstore.h"
#include "engine/storeaddress.h"
#include "engine/storeopen.h"
#include "engine/tool/csv.h"
#include "engine/tool/exporttarget.h"
#include "engine/tool/generator.h"
#include "engine/tool/terminaltext.h"
#include "platform/core/ansi.h"
#include "platform/core/version.h"

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unistd.h>
#include <variant>
#include <vector>

namespace fs = std::filesystem;
using namespace velmo;

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// Runs that touch fewer records finish before a bar would be worth drawing.
constexpr std::uint64_t kProgressThreshold = 10000;
// Records read per call while exporting: large enough that the per-call transaction costs little.
constexpr int kExportChunk = 2000;

const char* const kUsage =
    "usage: xdbtool COMMAND ARGUMENTS\n"
    "       xdbtool --version\n"
    "\n"
    "commands:\n"
    "  info FILE                      format, kind, fields and record count of a data or schema file\n"
    "                                 or a register\n"
    "  create SCHEMA FILE.XDB         a new, empty data file or register with the fields of SCHEMA (a\n"
    "                                 schema file, data file or register); FILE.XDB must not exist\n"
    "  import FILE.XDB IN.csv         adds the records of a CSV file, all or none; the first row names the\n"
    "                                 fields (any order, every field once)\n"
    "  export FILE.XDB [OUT.csv]      writes the records in the store's order as CSV (to standard output\n"
    "                                 without OUT.csv); OUT.csv appears only when complete, and is never\n"
    "                                 the source, a record file or another SQLite database\n"
    "  check FILE.XDB                 checks the store's integrity; prints \"ok\" or the problems\n"
    "  generate FILE.XDB N [--seed S] a new student register of N made-up records (seed S, default 1),\n"
    "                                 all or none\n"
    "  copy SOURCE TARGET             a new data file or register TARGET with the fields and records of\n"
    "                                 SOURCE, in SOURCE's order; all or none, TARGET must not exist\n"
    "  drop TARGET [--yes]            removes a data or schema file (with its -wal, -shm and -journal\n"
    "                                 files) or a register (its tables and schema on the server); says\n"
    "                                 what it removes and asks first, unless --yes; refuses a file that\n"
    "                                 is not a record file\n"
    "\n"
    "Wherever FILE.XDB, SCHEMA, SOURCE or TARGET stands, a register on a PostgreSQL server may stand:\n"
    "  postgresql://[user@][host][:port]/dbname?register=NAME[&more libpq parameters]\n"
    "with NAME percent-encoded UTF-8. An address never holds a password: libpq takes it from PGPASSWORD,\n"
    "~/.pgpass or a service file.\n"
    "\n"
    "CSV files are RFC 4180 text in UTF-8: fields quoted where they hold commas, quotes or line breaks,\n"
    "quotes inside written twice. Import accepts CR LF or LF line ends and a leading byte order mark;\n"
    "export writes CR LF line ends and no byte order mark.\n"
    "\n"
    "exit codes: 0 success, 1 the operation failed or found problems, 2 bad usage\n";

// Every message and report names stores, fields and CSV columns, whose names are any text: each line
// goes out through Printable (terminaltext.h).
int Fail(const std::string& message) {
    std::cerr << "xdbtool: " << Printable(message) << "\n";
    return kExitFailed;
}

int Usage(const std::string& message) {
    std::cerr << "xdbtool: " << Printable(message) << "\n(xdbtool --help lists the commands)\n";
    return kExitUsage;
}

// A line of a command's report on standard output.
void Report(const std::string& line) {
    std::cout << Printable(line) << "\n";
}

bool IsRegister(const TStoreAddress& address) {
    return std::holds_alternative<TRegisterAddress>(address);
}

// "file" or "register", for messages.
const char* Kind(const TStoreAddress& address) {
    return IsRegister(address) ? "register" : "file";
}

// How the tool's messages name a store: a file by its path as given, a register by its shown name (never
// the address's text).
std::string Named(const TStoreAddress& address) {
    if (const auto* r = std::get_if<TRegisterAddress>(&address)) return r->shown;
    return std::get<fs::path>(address).string();
}

// Opens the store an argument names (storeaddress.h); a failed status says why not.
TStatus OpenArg(const std::string& name, TOpenMode mode, std::unique_ptr<TRecordStore>* store) {
    TStoreAddress address;
    VELMO_TRY(ParseAccessName(name, &address));
    return OpenStore(address, mode, store);
}

// Parses an argument that names a store and answers whether the store exists.
TStatus LookUp(const std::string& name, TStoreAddress* address, bool* exists) {
    VELMO_TRY(ParseAccessName(name, address));
    return StoreExists(*address, exists);
}

// A bar on standard error for long runs; nothing at all unless standard error is a terminal, so logs
// and pipes never receive carriage returns.
class TProgress {
public:
    TProgress(std::string label, std::uint64_t total, bool allowed)
        : label_(std::move(label)), total_(total), allowed_(allowed && isatty(STDERR_FILENO) == 1) {}
    ~TProgress() { Finish(); }

    // `done` of `total` units; `rows` is what the line reports as done (records).
    void Update(std::uint64_t done, std::uint64_t rows) {
        if (!allowed_ || rows <= kProgressThreshold) return;
        const auto now = std::chrono::steady_clock::now();
        if (shown_ && now - last_ < std::chrono::milliseconds(100)) return;
        last_ = now;
        shown_ = true;
        const double fraction = total_ == 0 ? 1.0 : std::min(1.0, double(done) / double(total_));
        constexpr int kWidth = 40;
        const int filled = static_cast<int>(fraction * kWidth);
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.append(static_cast<std::size_t>(kWidth - filled), '.');
        std::fprintf(stderr, "\r%s [%s] %3d%%  %llu records", label_.c_str(), bar.c_str(),
                     static_cast<int>(fraction * 100), static_cast<unsigned long long>(rows));
        std::fflush(stderr);
    }
    void Finish() {
        if (!shown_) return;
        shown_ = false;
        // Clears the bar so that the summary line or an error message starts on a clean line.
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
    }

private:
    std::string label_;
    std::uint64_t total_;
    bool allowed_;
    bool shown_ = false;
    std::chrono::steady_clock::time_point last_{};
};

// The format as the file's header states it: the record-file format version is the header's user
// version and the application id marks the file as ours (engine/file/FORMAT.md). Both are set when the
// file is made and never change, so the main file holds them even while a write-ahead log is pending.
std::string DescribeFormat(const fs::path& file) {
    TFileHeader header;
    if (!ReadFileHeader(file, &header).ok() || header.kind != TFileHeader::TKind::Database) return "unknown";
    char text[128];
    std::snprintf(text, sizeof text, "record file format %u (SQLite 3 database, application id 0x%08X)",
                  static_cast<unsigned>(header.userVersion), static_cast<unsigned>(header.applicationId));
    return text;
}

// What an existing store or schema file is, found by reading it (never by its name).
struct TExamined {
    std::unique_ptr<TRecordStore> store; // a data file or a register, open for reading; none for a schema file
    std::vector<TFieldDef> fields;
    std::string kind; // "register", "data file" or "schema file"
};

// Examines the store an argument names; NotFound (naming it) when there is none. A file that is no record
// file, or a damaged or newer one, is refused as the store refuses it.
TStatus Examine(const std::string& name, TStoreAddress* address, TExamined* out) {
    bool exists = false;
    VELMO_TRY(LookUp(name, address, &exists));
    if (!exists) return TStatus::Error(TStatus::Code::NotFound, Named(*address) + ": no such " + Kind(*address));
    const TStatus opened = OpenStore(*address, TOpenMode::ReadOnly, &out->store);
    if (opened.ok()) {
        out->kind = IsRegister(*address) ? "register" : "data file";
        out->fields = out->store->Fields();
        return TStatus::OK();
    }
    // A schema file holds definitions only: the store refuses to open it for records (saying so) but reads
    // its definitions. Any other refusal is the answer.
    if (opened.code() != TStatus::Code::Corrupt || opened.Message().find("schema file") == std::string::npos ||
        !ReadDefinitions(*address, &out->fields).ok())
        return opened;
    out->kind = "schema file";
    return TStatus::OK();
}

int CmdInfo(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("info takes one argument: FILE");
    TStoreAddress address;
    TExamined examined;
    if (TStatus st = Examine(args[0], &address, &examined); !st.ok()) return Fail(st.Message());
    const std::unique_ptr<TRecordStore>& store = examined.store;
    const std::vector<TFieldDef>& fields = examined.fields;
    const std::string kind = store ? examined.kind : examined.kind + " (field definitions, no records)";

    if (const auto* file = std::get_if<fs::path>(&address))
        std::cout << "file:    " << Printable(file->string()) << "\n"
                  << "format:  " << DescribeFormat(*file) << "\n";
    else
        std::cout << "store:   " << Printable(Named(address)) << "\n"
                  << "format:  register on a PostgreSQL server (tables as engine/server/SERVER.md describes)\n";
    std::cout << "kind:    " << kind << "\n"
              << "fields:  " << fields.size() << "\n";
    std::size_t nameWidth = 4;
    for (const TFieldDef& f : fields)
        nameWidth = std::max(nameWidth, DisplayWidth(Printable(f.Name)));
    std::cout << "  #   " << Pad("name", nameWidth) << "  type      size  key  null      unicode\n";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const TFieldDef& f = fields[i];
        char line[128];
        std::snprintf(line, sizeof line, "  VARCHAR  %5d  %-3s  %-8s  %s", f.Size, f.IsKey ? "yes" : "no",
                      f.AllowNull ? "NULL" : "NOT NULL", f.IsUnicode ? "yes" : "no");
        std::string no = std::to_string(i + 1);
        std::cout << "  " << no << std::string(no.size() < 4 ? 4 - no.size() : 0, ' ')
                  << Pad(Printable(f.Name), nameWidth) << line << "\n";
    }
    if (store) std::cout << "records: " << store->TotalCount() << "\n";
    return kExitOk;
}

int CmdCreate(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("create takes two arguments: SCHEMA FILE.XDB");
    TStoreAddress schema, address;
    bool exists = false;
    TStatus st = ParseAccessName(args[0], &schema);
    if (st.ok()) st = LookUp(args[1], &address, &exists);
    if (!st.ok()) return Fail(st.Message());
    if (exists)
        return Fail(Named(address) + ": already exists (create makes a new " + Kind(address) + " only)");
    std::vector<TFieldDef> fields;
    st = ReadDefinitions(schema, &fields);
    if (!st.ok()) return Fail(st.Message());
    std::unique_ptr<TRecordStore> store;
    st = CreateStore(address, fields, &store);
    if (!st.ok()) return Fail(st.Message());
    Report(Named(address) + ": created with " + std::to_string(fields.size()) + " fields, no records");
    return kExitOk;
}

int CmdImport(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("import takes two arguments: FILE.XDB IN.csv");
    const fs::path csvPath = args[1];
    const std::string csvName = csvPath.string();

    std::ifstream in(csvPath, std::ios::binary);
    if (!in) return Fail(csvName + ": cannot open for reading");
    std::error_code ec;
    const std::uintmax_t csvSize = fs::file_size(csvPath, ec);

    std::unique_ptr<TRecordStore> store;
    TStatus st = OpenArg(args[0], TOpenMode::ReadWrite, &store);
    if (!st.ok()) return Fail(st.Message());
    const std::vector<TFieldDef>& fields = store->Fields();

    TCsvReader reader(in);
    std::vector<std::string> row;
    auto at = [&](std::int64_t line) { return csvName + ": line " + std::to_string(line) + ": "; };

    switch (reader.Next(&row)) {
    case TCsvReader::TResult::End:
        return Fail(csvName + ": empty; the first row must name the fields");
    case TCsvReader::TResult::Error:
        return Fail(at(reader.ErrorLine()) + reader.Error());
    case TCsvReader::TResult::Record:
        break;
    }
    // columnField[c]: the field that CSV column c fills.
    std::vector<int> columnField(row.size(), -1);
    std::vector<int> fieldColumn(fields.size(), -1);
    for (std::size_t c = 0; c < row.size(); ++c) {
        const std::string& name = row[c];
        std::size_t bad = 0;
        if (!IsUtf8(name, &bad))
            return Fail(at(reader.RecordLine()) + "column " + std::to_string(c + 1) +
                        ": name is not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
        const int f = store->FieldIndex(name);
        if (f < 0)
            return Fail(at(reader.RecordLine()) + "unknown column \"" + name +
                        "\": " + store->Name() + " has no such field");
        if (fieldColumn[f] >= 0)
            return Fail(at(reader.RecordLine()) + "column \"" + name + "\" appears twice");
        fieldColumn[f] = static_cast<int>(c);
        columnField[c] = f;
    }
    for (std::size_t f = 0; f < fields.size(); ++f)
        if (fieldColumn[f] < 0)
            return Fail(at(reader.RecordLine()) + "missing column \"" + fields[f].Name +
                        "\": every field of " + store->Name() + " needs one");

    TProgress progress("import", csvSize, true);
    std::uint64_t imported = 0;
    std::vector<std::string> values(fields.size());
    TRecord inserted;
    // One transaction for the whole CSV file: a refused row leaves the store as it was.
    st = store->Batch([&]() -> TStatus {
        for (;;) {
            const TCsvReader::TResult r = reader.Next(&row);
            if (r == TCsvReader::TResult::End) return TStatus::OK();
            if (r == TCsvReader::TResult::Error)
                return TStatus::Error(TStatus::Code::InvalidArgument,
                                      at(reader.ErrorLine()) + reader.Error());
            const std::int64_t line = reader.RecordLine();
            if (row.size() != columnField.size())
                return TStatus::Error(TStatus::Code::InvalidArgument, at(line) + std::to_string(row.size()) +
                                                                          " fields where the header has " +
                                                                          std::to_string(columnField.size()));
            for (std::size_t c = 0; c < row.size(); ++c) {
                std::size_t bad = 0;
                if (!IsUtf8(row[c], &bad))
                    return TStatus::Error(TStatus::Code::InvalidArgument,
                                          at(line) + "field \"" + fields[columnField[c]].Name +
                                              "\": not valid UTF-8 (byte " + std::to_string(bad + 1) + ")");
                values[columnField[c]] = std::move(row[c]);
            }
            TStatus s = store->Insert(values, &inserted);
            if (!s.ok()) return TStatus::Error(s.code(), at(line) + s.Message());
            ++imported;
            progress.Update(reader.BytesRead(), imported);
        }
    });
    progress.Finish();
    if (!st.ok()) return Fail(st.Message() + " (nothing imported)");
    Report(store->Name() + ": " + std::to_string(imported) + " records imported, " +
           std::to_string(store->TotalCount()) + " in all");
    return kExitOk;
}

int CmdExport(const std::vector<std::string>& args) {
    if (args.empty() || args.size() > 2) return Usage("export takes FILE.XDB and optionally OUT.csv");
    TStoreAddress address;
    std::unique_ptr<TRecordStore> store;
    TStatus st = ParseAccessName(args[0], &address);
    if (st.ok()) st = OpenStore(address, TOpenMode::ReadOnly, &store);
    if (!st.ok()) return Fail(st.Message());

    std::unique_ptr<TExportTarget> out = TExportTarget::StandardOutput();
    if (args.size() == 2) {
        if (st = TExportTarget::Open(args[1], address, &out); !st.ok())
            return Fail(st.Message() + " (nothing exported)");
    }
    std::vector<std::string> names;
    for (const TFieldDef& d : store->Fields())
        names.push_back(d.Name);
    st = out->Write(CsvRecord(names));

    // A bar would garble records that go to the same terminal.
    const bool barAllowed = args.size() == 2 || isatty(STDOUT_FILENO) != 1;
    const std::uint64_t total = static_cast<std::uint64_t>(store->Count());
    TProgress progress("export", total, barAllowed && total > kProgressThreshold);
    std::uint64_t written = 0;
    std::vector<TRecord> chunk;
    if (st.ok()) st = store->ReadFirst(kExportChunk, &chunk);
    while (st.ok() && !chunk.empty()) {
        for (const TRecord& r : chunk)
            if (st = out->Write(CsvRecord(r.Values)); !st.ok()) break;
        if (!st.ok()) break;
        written += chunk.size();
        progress.Update(written, written);
        if (chunk.size() < static_cast<std::size_t>(kExportChunk)) break;
        const TRecord last = chunk.back();
        st = store->ReadAfter(last, kExportChunk, &chunk);
    }
    progress.Finish();
    if (st.ok()) st = out->Commit();
    if (!st.ok()) return Fail(st.Message() + (out->Whole() ? " (nothing exported)" : ""));
    if (args.size() == 2) Report(out->Name() + ": " + std::to_string(written) + " records exported");
    return kExitOk;
}

int CmdCheck(const std::vector<std::string>& args) {
    if (args.size() != 1) return Usage("check takes one argument: FILE.XDB");
    std::unique_ptr<TRecordStore> store;
    TStatus st = OpenArg(args[0], TOpenMode::ReadOnly, &store);
    if (!st.ok()) return Fail(st.Message());
    std::vector<std::string> problems;
    st = store->CheckIntegrity(&problems);
    if (!st.ok() && problems.empty()) problems.push_back(st.Message());
    if (problems.empty()) {
        std::cout << "ok\n";
        return kExitOk;
    }
    for (const std::string& p : problems)
        Report(p);
    return kExitFailed;
}

std::optional<std::uint64_t> ParseCount(const std::string& text) {
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return std::nullopt;
        v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
}

int CmdGenerate(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    std::uint64_t seed = 1;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--seed") {
            if (i + 1 >= args.size()) return Usage("--seed needs a number");
            const auto s = ParseCount(args[++i]);
            if (!s) return Usage("--seed: \"" + args[i] + "\" is not a non-negative whole number");
            seed = *s;
        } else if (args[i].rfind("--seed=", 0) == 0) {
            const auto s = ParseCount(args[i].substr(7));
            if (!s) return Usage("--seed: \"" + args[i].substr(7) + "\" is not a non-negative whole number");
            seed = *s;
        } else if (args[i].rfind("--", 0) == 0) {
            return Usage("generate: unknown option \"" + args[i] + "\"");
        } else {
            positional.push_back(args[i]);
        }
    }
    if (positional.size() != 2) return Usage("generate takes FILE.XDB N [--seed S]");
    const auto count = ParseCount(positional[1]);
    if (!count) return Usage("generate: N \"" + positional[1] + "\" is not a non-negative whole number");
    TStoreAddress address;
    bool exists = false;
    if (TStatus st = LookUp(positional[0], &address, &exists); !st.ok()) return Fail(st.Message());
    if (exists)
        return Fail(Named(address) + ": already exists (generate makes a new " + Kind(address) + " only)");

    TProgress progress("generate", *count, *count > kProgressThreshold);
    const TStatus st =
        GenerateStudentFile(address, *count, seed, [&](std::uint64_t done) { progress.Update(done, done); });
    progress.Finish();
    if (!st.ok()) return Fail(st.Message() + " (nothing generated)");
    Report(Named(address) + ": " + std::to_string(*count) + " student records generated (seed " +
           std::to_string(seed) + ")");
    return kExitOk;
}

// Reads every record of `source` in its order and inserts it into `target`, in the caller's batch.
TStatus CopyRecords(TRecordStore& source, TRecordStore& target, TProgress& progress, std::uint64_t* copied) {
    std::vector<TRecord> chunk;
    TRecord inserted;
    VELMO_TRY(source.ReadFirst(kExportChunk, &chunk));
    while (!chunk.empty()) {
        for (const TRecord& r : chunk) {
            // Records are inserted in the source's order, so a store without key fields, ordered by
            // insertion, keeps its order too.
            if (TStatus st = target.Insert(r.Values, &inserted); !st.ok())
                return TStatus::Error(st.code(), "record " + std::to_string(*copied + 1) + " of " +
                                                     source.Name() + ": " + st.Message());
            ++*copied;
        }
        progress.Update(*copied, *copied);
        if (chunk.size() < static_cast<std::size_t>(kExportChunk)) break;
        const TRecord last = chunk.back();
        VELMO_TRY(source.ReadAfter(last, kExportChunk, &chunk));
    }
    return TStatus::OK();
}

int CmdCopy(const std::vector<std::string>& args) {
    if (args.size() != 2) return Usage("copy takes two arguments: SOURCE TARGET");
    TStoreAddress sourceAddress, targetAddress;
    bool exists = false;
    if (TStatus st = LookUp(args[0], &sourceAddress, &exists); !st.ok()) return Fail("source: " + st.Message());
    if (!exists) return Fail("source " + Named(sourceAddress) + ": no such " + Kind(sourceAddress));
    if (TStatus st = LookUp(args[1], &targetAddress, &exists); !st.ok()) return Fail("target: " + st.Message());
    if (exists)
        return Fail("target " + Named(targetAddress) + ": already exists (copy makes a new " +
                    Kind(targetAddress) + " only; nothing copied)");

    std::unique_ptr<TRecordStore> source;
    if (TStatus st = OpenStore(sourceAddress, TOpenMode::ReadOnly, &source); !st.ok())
        return Fail("source: " + st.Message());

    const std::uint64_t total = static_cast<std::uint64_t>(source->TotalCount());
    TProgress progress("copy", total, total > kProgressThreshold);
    std::uint64_t copied = 0;
    bool made = false;
    // The target is made and filled together: a copy cut off at any moment leaves no target.
    const TStatus st = CreateFilledStore(targetAddress, source->Fields(), [&](TRecordStore& target) {
        made = true;
        return CopyRecords(*source, target, progress, &copied);
    });
    progress.Finish();
    if (!st.ok()) return Fail(made ? st.Message() + " (nothing copied)" : "target: " + st.Message());
    Report(Named(targetAddress) + ": " + std::to_string(copied) + " records copied from " +
           Named(sourceAddress));
    return kExitOk;
}

// Whether the user answers yes to `question` on standard input: "y" or "yes", in any letter case; anything
// else, or the end of the input, is no.
bool Confirmed(const std::string& question) {
    std::cout << question << " [y/N] " << std::flush;
    std::string answer;
    const bool answered = static_cast<bool>(std::getline(std::cin, answer));
    // A terminal ends the line with the user's Enter; an answer from a pipe or no answer has none.
    if (!answered || isatty(STDIN_FILENO) != 1) std::cout << "\n";
    if (!answered) return false;
    std::string word;
    for (const char c : answer)
        if (c != ' ' && c != '\t' && c != '\r') word += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return word == "y" || word == "yes";
}

int CmdDrop(const std::vector<std::string>& args) {
    std::vector<std::string> positional;
    bool yes = false;
    for (const std::string& a : args) {
        if (a == "--yes")
            yes = true;
        else if (a.rfind("--", 0) == 0)
            return Usage("drop: unknown option \"" + a + "\"");
        else
            positional.push_back(a);
    }
    if (positional.size() != 1) return Usage("drop takes TARGET [--yes]");
    TStoreAddress address;
    TExamined examined;
    if (TStatus st = Examine(positional[0], &address, &examined); !st.ok())
        return Fail(st.Message() + " (nothing removed)");
    std::string what = examined.kind;
    if (examined.store) what += " of " + std::to_string(examined.store->TotalCount()) + " records";
    // Nothing may have the store open while it goes, this tool included.
    examined.store.reset();
    if (!yes) {
        std::cout << "drop removes " << Printable(Named(address)) << " (" << what << ")";
        if (const auto* file = std::get_if<fs::path>(&address)) {
            std::cout << ":\n  " << Printable(file->string()) << "\n";
            for (const char* companion : kRecordFileCompanions) {
                const fs::path part = file->string() + companion;
                std::error_code ec;
                if (fs::exists(part, ec)) std::cout << "  " << Printable(part.string()) << "\n";
            }
        } else {
            std::cout << ": its tables and its schema on the server\n";
        }
        if (!Confirmed("Remove it?")) return Fail("nothing removed");
    }
    if (TStatus st = RemoveStore(address); !st.ok()) return Fail(st.Message());
    Report(Named(address) + ": removed (" + what + ")");
    return kExitOk;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return Usage("no command given");
    const std::string command = args[0];
    args.erase(args.begin());
    if (command == "--help" || command == "-h" || command == "help") {
        std::cout << kUsage;
        return kExitOk;
    }
    if (command == "--version") {
        std::cout << "xdbtool " << kVersion << "\n";
        return kExitOk;
    }
    try {
        if (command == "info") return CmdInfo(args);
        if (command == "create") return CmdCreate(args);
        if (command == "import") return CmdImport(args);
        if (command == "export") return CmdExport(args);
        if (command == "check") return CmdCheck(args);
        if (command == "generate") return CmdGenerate(args);
        if (command == "copy") return CmdCopy(args);
        if (command == "drop") return CmdDrop(args);
    } catch (const std::exception& e) {
        return Fail(std::string("unexpected error: ") + e.what());
    }
    return Usage("unknown command \"" + command + "\"");
}
