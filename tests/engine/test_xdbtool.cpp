// The xdbtool command-line tool, run as a program on files in a temporary folder: generate, info,
// export and import round trips, all-or-nothing imports that name the bad line, check, copies (one cut off
// with the server), drops, usage errors.
#include "engine/recordstore.h"
#include "engine/storeopen.h"
#include "engine/storeaddress.h"
#include "tests/engine/store_fixture.h"
#include "tests/support/programrun.h"
#ifdef VELMO_SERVER_STORE
#include "engine/server/connection.h"
#endif

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#ifndef XDBTOOL_PATH
#error "XDBTOOL_PATH must name the built xdbtool binary (tests/engine/CMakeLists.txt)"
#endif
#ifndef VELMO_PROJECT_VERSION
#error "VELMO_PROJECT_VERSION must be the project's version (tests/engine/CMakeLists.txt)"
#endif

namespace fs = std::filesystem;

namespace velmo {
namespace {

using TRun = testsupport::TProgramRun;
using testsupport::ReadWholeFile;
using testsupport::ShellQuote;

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary);
    out << text;
}

// The student register's fields, as xdbtool generate makes them.
std::vector<TFieldDef> StudentFields() {
    return {
        {"學號", 10, true, false, false}, {"性別", 1, false, true, false}, {"年級", 1, false, true, false},
        {"班別", 10, false, true, false}, {"姓名", 20, false, true, true}, {"地址", 60, false, true, true},
        {"備註", 100, false, true, true},
    };
}

// The tool's tests run in a folder of their own; Base is ::testing::Test, or StoreTest for the tests over
// both stores.
template <class Base> class XdbToolIn : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = info->name();
        std::replace(name.begin(), name.end(), '/', '-');
        dir_ = fs::temp_directory_path() / ("velmo-xdbtool-" + std::to_string(getpid()) + "-" + name);
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        Base::TearDown();
    }

    fs::path Path(const std::string& name) const { return dir_ / name; }

    TRun Run(const std::vector<std::string>& args, const std::string& input = "") const {
        return testsupport::RunProgram(XDBTOOL_PATH, args, dir_, input);
    }

    std::int64_t RecordCount(const fs::path& file) const {
        std::unique_ptr<TRecordStore> store;
        const TStatus st = OpenStore(file, TOpenMode::ReadOnly, &store);
        EXPECT_TRUE(st.ok()) << st.Message();
        return st.ok() ? store->TotalCount() : -1;
    }

    // A fresh register of `n` records and its export.
    std::string GenerateAndExport(const std::string& name, int n, int seed = 7) {
        const TRun g =
            Run({"generate", Path(name).string(), std::to_string(n), "--seed", std::to_string(seed)});
        EXPECT_EQ(g.code, 0) << g.err;
        const TRun e = Run({"export", Path(name).string()});
        EXPECT_EQ(e.code, 0) << e.err;
        return e.out;
    }

    fs::path MakeEmptyStudentFile(const std::string& name) {
        const fs::path schema = Path("students.SFD");
        if (!fs::exists(schema)) {
            const TStatus st = WriteSchemaFile(schema, StudentFields());
            EXPECT_TRUE(st.ok()) << st.Message();
        }
        const TRun c = Run({"create", schema.string(), Path(name).string()});
        EXPECT_EQ(c.code, 0) << c.err;
        return Path(name);
    }

    fs::path dir_;
};

using XdbTool = XdbToolIn<::testing::Test>;

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t p; (p = text.find("\r\n", start)) != std::string::npos; start = p + 2)
        lines.push_back(text.substr(start, p - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

TEST_F(XdbTool, HelpListsTheCommands) {
    const TRun r = Run({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* command : {"info", "create", "import", "export", "check", "generate", "copy", "drop"})
        EXPECT_TRUE(Contains(r.out, std::string("  ") + command + " ")) << command;
}

TEST_F(XdbTool, VersionIsTheProjectsVersion) {
    const TRun r = Run({"--version"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "xdbtool " VELMO_PROJECT_VERSION "\n");
}

TEST_F(XdbTool, BadUsageSaysWhatIsWrong) {
    TRun r = Run({});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "no command")) << r.err;

    r = Run({"frobnicate"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "unknown command \"frobnicate\"")) << r.err;

    r = Run({"generate", Path("a.XDB").string()});
    EXPECT_NE(r.code, 0);
    r = Run({"generate", Path("a.XDB").string(), "ten"});
    EXPECT_EQ(r.code, 2);
    EXPECT_TRUE(Contains(r.err, "\"ten\"")) << r.err;
    r = Run({"generate", Path("a.XDB").string(), "10", "--seed"});
    EXPECT_EQ(r.code, 2);
    EXPECT_FALSE(fs::exists(Path("a.XDB")));

    r = Run({"info", Path("missing.XDB").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "missing.XDB")) << r.err;

    r = Run({"export", Path("missing.XDB").string()});
    EXPECT_NE(r.code, 0);
    EXPECT_TRUE(Contains(r.err, "missing.XDB")) << r.err;
}

TEST_F(XdbTool, GenerateInfoAndCheck) {
    const TRun g = Run({"generate", Path("reg.XDB").string(), "1500", "--seed", "3"});
    ASSERT_EQ(g.code, 0) << g.err;
    EXPECT_TRUE(g.err.empty()) << "no progress bar without a terminal: " << g.err;
    EXPECT_EQ(RecordCount(Path("reg.XDB")), 1500);

    const TRun i = Run({"info", Path("reg.XDB").string()});
    ASSERT_EQ(i.code, 0) << i.err;
    EXPECT_TRUE(Contains(i.out, "data file")) << i.out;
    EXPECT_TRUE(Contains(i.out, "records: 1500")) << i.out;
    EXPECT_TRUE(Contains(i.out, "fields:  7")) << i.out;
    for (const TFieldDef& f : StudentFields())
        EXPECT_TRUE(Contains(i.out, f.Name)) << f.Name;
    EXPECT_TRUE(Contains(i.out, "VARCHAR")) << i.out;
    EXPECT_TRUE(Contains(i.out, "NOT NULL")) << i.out;

    const TRun c = Run({"check", Path("reg.XDB").string()});
    EXPECT_EQ(c.code, 0) << c.out << c.err;
    EXPECT_EQ(c.out, "ok\n");

    const TRun s = Run({"generate", Path("reg.XDB").string(), "5"});
    EXPECT_EQ(s.code, 1);
    EXPECT_TRUE(Contains(s.err, "already exists")) << s.err;
    EXPECT_EQ(RecordCount(Path("reg.XDB")), 1500);
}

// Where `text` holds a control character raw: C0 but the line end, DEL, or a C1 control (U+0080 ...
// U+009F); npos when nowhere.
std::size_t RawControlAt(const std::string& text) {
    for (std::size_t k = 0; k < text.size(); ++k) {
        const auto b = static_cast<unsigned char>(text[k]);
        const bool c1 = b == 0xC2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) <= 0x9F;
        if ((b < 0x20 && b != '\n') || b == 0x7F || c1) return k;
    }
    return std::string::npos;
}

// A field name is any text, control characters included; info must not pass them to the terminal, where
// a line break would fake a line and an escape sequence would recolour or move the output.
TEST_F(XdbTool, InfoShowsControlCharactersInFieldNamesEscaped) {
    struct Case {
        std::string name;
        std::string shown;
    };
    const std::vector<Case> cases = {
        {"line\nbreak", "line\\nbreak"}, {"tab\there", "tab\\there"},  {"cr\rname", "cr\\rname"},
        {"\x1b[31mred", "\\x1b[31mred"}, {"bell\x07", "bell\\x07"},    {"del\x7f", "del\\x7f"},
        {"csi\xc2\x9b", "csi\\u009b"},   {"學號 plain", "學號 plain"},
    };
    std::vector<TFieldDef> fields;
    for (const Case& c : cases)
        fields.push_back({c.name, 5, false, true, true});
    std::unique_ptr<TRecordStore> store;
    ASSERT_TRUE(CreateStore(Path("names.XDB"), fields, &store).ok());
    store.reset();
    ASSERT_TRUE(WriteSchemaFile(Path("names.SFD"), fields).ok());

    for (const char* file : {"names.XDB", "names.SFD"}) {
        SCOPED_TRACE(file);
        const TRun i = Run({"info", Path(file).string()});
        ASSERT_EQ(i.code, 0) << i.err;
        for (const Case& c : cases)
            EXPECT_TRUE(Contains(i.out, "  " + c.shown + " ")) << c.shown << "\n" << i.out;
        EXPECT_EQ(RawControlAt(i.out), std::string::npos) << i.out;
        // One line each for file, format, kind, field count and the table's head; one per field; the
        // record count of a data file.
        const std::size_t lines = 5 + cases.size() + (std::string(file) == "names.XDB" ? 1 : 0);
        EXPECT_EQ(static_cast<std::size_t>(std::count(i.out.begin(), i.out.end(), '\n')), lines) << i.out;
    }
}

// What the other commands print about a store (its name, its field names, the columns of a CSV file and
// the store's messages) is escaped as info escapes it: nothing reaches the terminal raw.
TEST_F(XdbTool, MessagesShowControlCharactersEscaped) {
    const std::string red = "\x1b[31mred", csi = "csi\xc2\x9b", title = "\x1b]0;owned\x07";
    const std::vector<TFieldDef> fields = {{"line\nbreak", 5, true, false, true}, {red, 5}, {csi, 5}};
    ASSERT_TRUE(WriteSchemaFile(Path("names.SFD"), fields).ok());
    const std::string file = Path("bell\x07.XDB").string(), shownFile = Path("bell\\x07.XDB").string();
    WriteFile(Path("unknown.csv"), "\"line\nbreak\"," + red + "," + title + "\r\n");
    WriteFile(Path("missing.csv"), red + "," + csi + "\r\n");
    WriteFile(Path("long.csv"), "\"line\nbreak\"," + red + "," + csi + "\r\nk,too long,x\r\n");
    struct TCase {
        const char* name;
        std::vector<std::string> args;
        std::string shows;
    };
    const std::vector<TCase> cases = {
        {"create", {"create", Path("names.SFD").string(), file}, shownFile + ": created with 3 fields"},
        {"an unknown CSV column",
         {"import", file, Path("unknown.csv").string()},
         "unknown column \"\\x1b]0;owned\\x07\": " + shownFile + " has no such field"},
        {"a missing CSV column",
         {"import", file, Path("missing.csv").string()},
         "missing column \"line\\nbreak\""},
        {"a store's refusal", {"import", file, Path("long.csv").string()}, "\\x1b[31mred"},
        {"export",
         {"export", file, Path("out\x1b[2J.csv").string()},
         Path("out\\x1b[2J.csv").string() + ": 0 records"},
        {"check", {"check", file}, "ok"},
        {"drop", {"drop", file, "--yes"}, shownFile + ": removed (data file of 0 records)"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TRun r = Run(c.args);
        EXPECT_TRUE(Contains(r.out + r.err, c.shows)) << r.out << r.err;
        EXPECT_EQ(RawControlAt(r.out), std::string::npos) << r.out;
        EXPECT_EQ(RawControlAt(r.err), std::string::npos) << r.err;
    }
}

TEST_F(XdbTool, SqliteFindsGeneratedFileIntact) {
    ASSERT_EQ(Run({"generate", Path("reg.XDB").string(), "800"}).code, 0);
    const std::string cmd = "sqlite3 " + ShellQuote(Path("reg.XDB").string()) + " 'PRAGMA integrity_check' >" +
                            ShellQuote(Path("ic.txt").string()) + " 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(ReadWholeFile(Path("ic.txt")), "ok\n");
}

TEST_F(XdbTool, GenerateIsDeterministicFromTheSeed) {
    const std::string a = GenerateAndExport("a.XDB", 300, 11);
    const std::string b = GenerateAndExport("b.XDB", 300, 11);
    const std::string c = GenerateAndExport("c.XDB", 300, 12);
    EXPECT_EQ(a, b);
    EXPECT_NE(a, c);
}

TEST_F(XdbTool, ExportImportExportGivesTheSameCsv) {
    const std::string first = GenerateAndExport("reg.XDB", 2000);
    const std::vector<std::string> lines = Lines(first);
    ASSERT_EQ(lines.size(), 2001u);
    EXPECT_EQ(lines[0], "學號,性別,年級,班別,姓名,地址,備註");
    EXPECT_TRUE(Contains(first, "\"Says \"\"present\"\" in three languages\"")) << "quoted remarks expected";
    WriteFile(Path("reg.csv"), first);

    // The data file itself serves as the schema for the copy.
    ASSERT_EQ(Run({"create", Path("reg.XDB").string(), Path("copy.XDB").string()}).code, 0);
    const TRun imp = Run({"import", Path("copy.XDB").string(), Path("reg.csv").string()});
    ASSERT_EQ(imp.code, 0) << imp.err;
    EXPECT_TRUE(Contains(imp.out, "2000 records imported")) << imp.out;

    const TRun second = Run({"export", Path("copy.XDB").string(), Path("copy.csv").string()});
    ASSERT_EQ(second.code, 0) << second.err;
    EXPECT_EQ(ReadWholeFile(Path("copy.csv")), first);
    EXPECT_EQ(Run({"check", Path("copy.XDB").string()}).out, "ok\n");
}

TEST_F(XdbTool, ImportTakesColumnsInAnyOrderWithBomAndLfLineEnds) {
    const fs::path file = MakeEmptyStudentFile("s.XDB");
    WriteFile(Path("in.csv"), "\xEF\xBB\xBF備註,姓名,學號,性別,年級,班別,地址\n"
                              "\"two\nlines, and a \"\"quote\"\"\",陳志明,0000000002,1,3,3A,臺北市\n"
                              ",林雅婷,0000000001,0,1,1B,\n");
    const TRun r = Run({"import", file.string(), Path("in.csv").string()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(RecordCount(file), 2);
    const TRun e = Run({"export", file.string()});
    ASSERT_EQ(e.code, 0) << e.err;
    EXPECT_EQ(e.out, "學號,性別,年級,班別,姓名,地址,備註\r\n"
                     "0000000001,0,1,1B,林雅婷,,\r\n"
                     "0000000002,1,3,3A,陳志明,臺北市,\"two\nlines, and a \"\"quote\"\"\"\r\n");
}

TEST_F(XdbTool, ImportWithABadRowChangesNothingAndNamesTheLine) {
    const std::string csv = GenerateAndExport("reg.XDB", 120);
    std::vector<std::string> lines = Lines(csv);
    ASSERT_EQ(lines.size(), 121u);
    // The target already holds the first 20 records, so that "unchanged" is more than "still empty".
    const fs::path file = MakeEmptyStudentFile("t.XDB");
    std::string head;
    for (int i = 0; i <= 20; ++i)
        head += lines[i] + "\r\n";
    WriteFile(Path("head.csv"), head);
    ASSERT_EQ(Run({"import", file.string(), Path("head.csv").string()}).code, 0);
    ASSERT_EQ(RecordCount(file), 20);

    const std::string fresh = "9999999999,1,2,2C,";
    struct TCase {
        const char* name;
        std::string row; // replaces CSV line 61 (a record from the second hundred)
        std::string says;
    };
    const std::vector<TCase> cases = {
        {"too many fields", fresh + "王小明,臺南市,note,extra", "8 fields where the header has 7"},
        {"too few fields", "9999999999,1,2", "3 fields where the header has 7"},
        {"invalid UTF-8", fresh + "王\xFF明,臺南市,", "field \"姓名\": not valid UTF-8"},
        {"name too long", fresh + std::string(21 * 3, 'x') + ",臺南市,", "姓名"},
        {"Unicode name one character too long", fresh + "陳陳陳陳陳陳陳陳陳陳陳陳陳陳陳陳陳陳陳陳陳,臺南市,",
         "姓名"},
        {"empty key", ",1,2,2C,王小明,臺南市,", "學號"},
        {"key already in the file", lines[5].substr(0, 10) + ",1,2,2C,王小明,臺南市,", "學號"},
        {"key repeated inside the CSV", lines[30].substr(0, 10) + ",1,2,2C,王小明,臺南市,", "學號"},
        {"bad quoting", fresh + "王小明,\"臺南市\"x,", "text after the closing quote"},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text;
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (i >= 1 && i <= 20) continue; // already in the file
            text += (i == 60 ? c.row : lines[i]) + "\r\n";
        }
        WriteFile(Path("bad.csv"), text);
        // Line 1 is the header and lines 2.. are lines[21..]: lines[60] lands on CSV line 41.
        const TRun r = Run({"import", file.string(), Path("bad.csv").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Contains(r.err, "bad.csv: line 41: ")) << r.err;
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_EQ(RecordCount(file), 20);
    }
    EXPECT_EQ(Run({"check", file.string()}).out, "ok\n");
}

TEST_F(XdbTool, ImportHeaderMustNameEveryFieldOnce) {
    const fs::path file = MakeEmptyStudentFile("s.XDB");
    struct TCase {
        std::string header;
        std::string says;
    };
    const std::vector<TCase> cases = {
        {"學號,性別,年級,班別,姓名,地址", "missing column \"備註\""},
        {"學號,性別,年級,班別,姓名,地址,備註,電話", "unknown column \"電話\""},
        {"學號,性別,年級,班別,姓名,地址,學號", "column \"學號\" appears twice"},
    };
    for (const TCase& c : cases) {
        WriteFile(Path("in.csv"), c.header + "\r\n");
        const TRun r = Run({"import", file.string(), Path("in.csv").string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Contains(r.err, "in.csv: line 1: " + c.says)) << r.err;
    }
    WriteFile(Path("empty.csv"), "");
    const TRun r = Run({"import", file.string(), Path("empty.csv").string()});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "empty.csv")) << r.err;
    EXPECT_EQ(RecordCount(file), 0);
}

TEST_F(XdbTool, CreateFromASchemaFileRefusesAnExistingFile) {
    const fs::path file = MakeEmptyStudentFile("s.XDB");
    EXPECT_EQ(RecordCount(file), 0);
    const TRun again = Run({"create", Path("students.SFD").string(), file.string()});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(Contains(again.err, "already exists")) << again.err;

    const TRun i = Run({"info", Path("students.SFD").string()});
    ASSERT_EQ(i.code, 0) << i.err;
    EXPECT_TRUE(Contains(i.out, "schema file")) << i.out;
    EXPECT_FALSE(Contains(i.out, "records:")) << i.out;
}

TEST_F(XdbTool, ExportToStandardOutputAndToAFileAgree) {
    const std::string out = GenerateAndExport("reg.XDB", 50);
    const TRun f = Run({"export", Path("reg.XDB").string(), Path("out.csv").string()});
    ASSERT_EQ(f.code, 0) << f.err;
    EXPECT_EQ(ReadWholeFile(Path("out.csv")), out);
}

// The temporary files an export left in `dir` (TTempFile names them `.<name>.tmp-<random>`).
std::vector<std::string> TemporaryFilesIn(const fs::path& dir) {
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path().filename().string().find(".tmp-") != std::string::npos)
            left.push_back(e.path().filename());
    return left;
}

mode_t PermissionBits(const fs::path& file) {
    struct stat st {};
    EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
    return st.st_mode & 07777;
}

// Export writes a new file and renames it over its target only when complete; a target that is the
// source under any name, or that holds a store (judged by its first bytes, not its name), is refused and
// left byte for byte as it was. An existing CSV is replaced and keeps its permissions.
TEST_F(XdbTool, ExportRefusesATargetThatHoldsAStoreAndReplacesOnlyACsv) {
    const std::string csv = GenerateAndExport("reg.XDB", 40);
    ASSERT_EQ(Run({"generate", Path("other.XDB").string(), "5"}).code, 0);
    ASSERT_TRUE(WriteSchemaFile(Path("students.SFD"), StudentFields()).ok());
    const std::string foreign =
        "sqlite3 " + ShellQuote(Path("foreign.csv").string()) + " 'CREATE TABLE t(x)'";
    ASSERT_EQ(std::system(foreign.c_str()), 0);
    // SQLite's log and journal as they begin, under names that say nothing.
    WriteFile(Path("log.csv"), std::string("\x37\x7f\x06\x82", 4) + std::string(60, '\0'));
    WriteFile(Path("journal.csv"),
              std::string("\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8) + std::string(60, '\0'));
    fs::create_directory(Path("sub"));
    fs::create_directory(Path("folder.csv"));
    fs::create_hard_link(Path("reg.XDB"), Path("hard.XDB"));
    fs::create_symlink(Path("reg.XDB"), Path("soft.csv"));
    WriteFile(Path("old.csv"), "an older export\r\n");
    fs::permissions(Path("old.csv"), fs::perms(0640));

    const mode_t umask = ::umask(0);
    ::umask(umask);
    struct TCase {
        const char* name;
        std::string target;
        std::string says; // after "target <target>: ", or the error for a target that cannot be made
        int code;
    };
    const std::string refused = ", which export never writes over (nothing exported)";
    const std::vector<TCase> cases = {
        {"the source", Path("reg.XDB").string(), "is the source itself" + refused, 1},
        {"the source spelled otherwise", (dir_ / "sub" / ".." / "." / "reg.XDB").string(),
         "is the source itself" + refused, 1},
        {"a hard link to the source", Path("hard.XDB").string(), "is the source itself" + refused, 1},
        {"a symbolic link to the source", Path("soft.csv").string(), "is the source itself" + refused, 1},
        {"another register", Path("other.XDB").string(), "is a record file (a data or schema file)" + refused,
         1},
        {"a schema file", Path("students.SFD").string(), "is a record file (a data or schema file)" + refused,
         1},
        {"another program's SQLite database", Path("foreign.csv").string(), "is a SQLite database" + refused,
         1},
        {"a SQLite write-ahead log", Path("log.csv").string(), "is a SQLite write-ahead log" + refused, 1},
        {"a SQLite rollback journal", Path("journal.csv").string(), "is a SQLite rollback journal" + refused,
         1},
        {"a folder", Path("folder.csv").string(), "is a folder" + refused, 1},
        {"a file in a missing folder", Path("missing/out.csv").string(),
         "'" + Path("missing/out.csv").string() +
             "' cannot be created: No such file or directory (nothing exported)",
         1},
        {"an existing CSV", Path("old.csv").string(), "", 0},
        {"a new CSV", Path("new.csv").string(), "", 0},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const bool isFile = fs::is_regular_file(c.target);
        const std::string before = isFile ? ReadWholeFile(c.target) : "";
        const TRun r = Run({"export", Path("reg.XDB").string(), c.target});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_TRUE(TemporaryFilesIn(dir_).empty()) << TemporaryFilesIn(dir_)[0];
        if (c.code == 0) {
            EXPECT_EQ(r.out, c.target + ": 40 records exported\n");
            EXPECT_EQ(ReadWholeFile(c.target), csv);
            EXPECT_EQ(PermissionBits(c.target), static_cast<mode_t>(isFile ? 0640 : 0666 & ~umask));
            continue;
        }
        const std::string says = c.says.front() == '\'' ? c.says : "target " + c.target + ": " + c.says;
        EXPECT_EQ(r.err, "xdbtool: " + says + "\n");
        if (isFile) {
            EXPECT_EQ(ReadWholeFile(c.target), before);
        }
    }
    EXPECT_FALSE(fs::exists(Path("missing")));
    EXPECT_TRUE(fs::is_symlink(Path("soft.csv")));
    EXPECT_EQ(RecordCount(Path("reg.XDB")), 40);
    EXPECT_EQ(Run({"check", Path("reg.XDB").string()}).out, "ok\n");
    EXPECT_EQ(Run({"check", Path("other.XDB").string()}).out, "ok\n");
}

// A small file system of its own, mounted for the test's life (the test runs as root in CI).
class TSmallDisk {
public:
    TSmallDisk(const fs::path& dir, const char* size) : dir_(dir) {
        fs::create_directories(dir);
        mounted_ = ::mount("tmpfs", dir.c_str(), "tmpfs", 0, (std::string("size=") + size).c_str()) == 0;
        error_ = mounted_ ? 0 : errno;
    }
    ~TSmallDisk() {
        if (mounted_) ::umount2(dir_.c_str(), MNT_DETACH);
    }
    TSmallDisk(const TSmallDisk&) = delete;
    TSmallDisk& operator=(const TSmallDisk&) = delete;
    bool Mounted() const { return mounted_; }
    std::string Error() const { return std::strerror(error_); }

private:
    fs::path dir_;
    bool mounted_ = false;
    int error_ = 0;
};

// An export that meets a full disk says so, naming the target, and leaves nothing of itself: no partial
// CSV, no temporary file (the space is free again), an existing target as it was.
TEST_F(XdbTool, ExportOntoAFullDiskLeavesNoFileAndTheTargetAsItWas) {
    const TSmallDisk disk(Path("small"), "64k");
    if (!disk.Mounted()) GTEST_SKIP() << "a small tmpfs cannot be mounted here: " << disk.Error();
    GenerateAndExport("big.XDB", 3000);
    GenerateAndExport("tiny.XDB", 3);
    WriteFile(Path("small/old.csv"), "an older export\r\n");

    for (const char* name : {"new.csv", "old.csv"}) {
        SCOPED_TRACE(name);
        const fs::path target = Path("small") / name;
        const bool existed = fs::exists(target);
        const TRun r = Run({"export", Path("big.XDB").string(), target.string()});
        EXPECT_EQ(r.code, 1);
        EXPECT_EQ(r.err, "xdbtool: '" + target.string() + "' cannot be written: " + std::strerror(ENOSPC) +
                             " (nothing exported)\n");
        EXPECT_TRUE(TemporaryFilesIn(Path("small")).empty());
        EXPECT_EQ(fs::exists(target), existed);
        if (existed) {
            EXPECT_EQ(ReadWholeFile(target), "an older export\r\n");
        }
    }
    const TRun fits = Run({"export", Path("tiny.XDB").string(), Path("small/new.csv").string()});
    EXPECT_EQ(fits.code, 0) << fits.err;
    EXPECT_EQ(ReadWholeFile(Path("small/new.csv")), Run({"export", Path("tiny.XDB").string()}).out);
}

// Which argument is wrong, and why; a password is never repeated, and nothing is made.
TEST_F(XdbTool, CopyNamesABadAddress) {
    GenerateAndExport("source.XDB", 10);
    const std::string source = Path("source.XDB").string(), target = Path("target.XDB").string();
    struct TCase {
        std::string from, to, says;
    };
    const std::vector<TCase> cases = {
        {Path("missing.XDB").string(), target, "source " + Path("missing.XDB").string() + ": no such file"},
        {"postgresql://db.office/velmo", target, std::string("source: ") + testing::kBadRegisterAddress},
        {source, "postgresql://db.office/velmo?register=", std::string("target: ") + testing::kBadRegisterAddress},
#ifdef VELMO_SERVER_STORE
        {source, "postgresql://clerk:s3cret@db.office/velmo?register=students",
         "target: A register address must not hold a password"},
#endif
        {source, Path("no-folder/target.XDB").string(), "target: "},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.from + " -> " + c.to);
        const TRun r = Run({"copy", c.from, c.to});
        EXPECT_EQ(r.code, 1);
        EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
        EXPECT_FALSE(Contains(r.err, "s3cret")) << r.err;
        EXPECT_FALSE(fs::exists(target));
    }
    EXPECT_EQ(Run({"copy", source}).code, 2);
}

// The commands on a file and on a register alike: instances .../File and .../Server (store_fixture.h).
class XdbToolStores : public XdbToolIn<testing::StoreTest> {
protected:
    // The store `name` of this test: a file in its folder, or a register on the test cluster.
    std::string Store(const std::string& name) const {
        return Kind() == testing::TStoreKind::File ? Path(name + ".XDB").string() : RegisterAddress(name);
    }
    std::vector<TFieldDef> Definitions(const std::string& name) const {
        TStoreAddress address;
        std::vector<TFieldDef> fields;
        EXPECT_TRUE(ParseAccessName(name, &address).ok());
        const TStatus st = ReadDefinitions(address, &fields);
        EXPECT_TRUE(st.ok()) << st.Message();
        return fields;
    }
};

// A file copied to the store and back: the same definitions, and an export equal byte for byte, for a
// keyed register and for one without keys (kept in insertion order). The store takes create, import,
// export and check as a file does.
TEST_P(XdbToolStores, CopyToTheStoreAndBackKeepsDefinitionsAndRecordsInOrder) {
    const std::string keyed = GenerateAndExport("keyed.XDB", 3000);
    {
        std::unique_ptr<TRecordStore> store;
        ASSERT_TRUE(CreateStore(Path("plain.XDB"), {{"名稱", 8, false, true, true}, {"note", 12}}, &store).ok());
        TRecord r;
        for (const char* name : {"丙", "甲", "", "乙", "甲"})
            ASSERT_TRUE(store->Insert({name, std::string("n") + name}, &r).ok());
    }
    for (const std::string name : {"keyed", "plain"}) {
        SCOPED_TRACE(name);
        const std::string from = Path(name + ".XDB").string(), there = Store(name + "-there"),
                          back = Path(name + "-back.XDB").string();
        const TRun to = Run({"copy", from, there});
        ASSERT_EQ(to.code, 0) << to.err;
        EXPECT_TRUE(Contains(to.out, "records copied from")) << to.out;
        const TRun fro = Run({"copy", there, back});
        ASSERT_EQ(fro.code, 0) << fro.err;
        EXPECT_EQ(Definitions(from), Definitions(there));
        EXPECT_EQ(Definitions(from), Definitions(back));
        const std::string original = Run({"export", from}).out;
        EXPECT_EQ(Run({"export", there}).out, original);
        EXPECT_EQ(Run({"export", back}).out, original);
        EXPECT_EQ(Run({"check", there}).out, "ok\n");
    }
    EXPECT_EQ(Run({"export", Store("plain-there")}).out,
              "名稱,note\r\n丙,n丙\r\n甲,n甲\r\n,n\r\n乙,n乙\r\n甲,n甲\r\n");

    WriteFile(Path("keyed.csv"), keyed);
    ASSERT_EQ(Run({"create", Path("keyed.XDB").string(), Store("imported")}).code, 0);
    const TRun imp = Run({"import", Store("imported"), Path("keyed.csv").string()});
    ASSERT_EQ(imp.code, 0) << imp.err;
    EXPECT_EQ(Run({"export", Store("imported")}).out, keyed);
}

TEST_P(XdbToolStores, GenerateInfoAndCheck) {
    const TRun g = Run({"generate", Store("reg"), "1500", "--seed", "3"});
    ASSERT_EQ(g.code, 0) << g.err;
    const TRun i = Run({"info", Store("reg")});
    ASSERT_EQ(i.code, 0) << i.err;
    const bool file = Kind() == testing::TStoreKind::File;
    EXPECT_TRUE(Contains(i.out, file ? "kind:    data file" : "kind:    register")) << i.out;
    EXPECT_TRUE(Contains(i.out, file ? "record file format" : "register on a PostgreSQL server")) << i.out;
    EXPECT_TRUE(Contains(i.out, "records: 1500")) << i.out;
    EXPECT_TRUE(Contains(i.out, "fields:  7")) << i.out;
    EXPECT_EQ(Run({"check", Store("reg")}).out, "ok\n");
    EXPECT_EQ(Run({"export", Store("reg")}).out, GenerateAndExport("same.XDB", 1500, 3));

    const TRun again = Run({"generate", Store("reg"), "5"});
    EXPECT_EQ(again.code, 1);
    EXPECT_TRUE(Contains(again.err, "already exists")) << again.err;
    const TRun missing = Run({"info", Store("missing")});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(Contains(missing.err, file ? "no such file" : "no such register")) << missing.err;
}

TEST_P(XdbToolStores, CopyRefusesAnExistingTargetAndLeavesItAsItWas) {
    GenerateAndExport("source.XDB", 50);
    ASSERT_EQ(Run({"generate", Store("target"), "20", "--seed", "9"}).code, 0);
    const std::string before = Run({"export", Store("target")}).out;
    const TRun c = Run({"copy", Path("source.XDB").string(), Store("target")});
    EXPECT_EQ(c.code, 1);
    EXPECT_TRUE(Contains(c.err, ": already exists")) << c.err;
    EXPECT_TRUE(Contains(c.err, "nothing copied")) << c.err;
    EXPECT_EQ(Run({"export", Store("target")}).out, before);
    EXPECT_EQ(Run({"copy", Path("source.XDB").string(), Path("source.XDB").string()}).code, 1);
    EXPECT_EQ(RecordCount(Path("source.XDB")), 50);
}

// A source record the target refuses (a name longer than its field, written behind the engine's back)
// fails the copy when most records are in: the target goes again (a file with its companions).
TEST_P(XdbToolStores, FailedCopyLeavesNoTarget) {
    GenerateAndExport("source.XDB", 3000);
    const std::string cmd = "sqlite3 " + ShellQuote(Path("source.XDB").string()) +
                            " \"UPDATE records SET c4 = '" + std::string(25, 'x') +
                            "' WHERE rid = (SELECT rid FROM records ORDER BY sk LIMIT 1 OFFSET 2500)\"";
    ASSERT_EQ(std::system(cmd.c_str()), 0);

    const TRun c = Run({"copy", Path("source.XDB").string(), Store("target")});
    EXPECT_EQ(c.code, 1);
    EXPECT_TRUE(Contains(c.err, "record 2501 of ")) << c.err;
    EXPECT_TRUE(Contains(c.err, "姓名")) << c.err;
    EXPECT_TRUE(Contains(c.err, "(nothing copied)")) << c.err;
    for (const fs::directory_entry& e : fs::directory_iterator(dir_))
        EXPECT_FALSE(Contains(e.path().filename().string(), "target")) << e.path();
    const TRun i = Run({"info", Store("target")});
    EXPECT_EQ(i.code, 1);
    EXPECT_TRUE(Contains(i.err, "no such")) << i.err;
}

// Whether anything in `dir` has a name that begins with `name`.
bool AnyFileNamed(const fs::path& dir, const std::string& name) {
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        if (e.path().filename().string().rfind(name, 0) == 0) return true;
    return false;
}

// Drop says what it removes, with its record count, and removes it only on --yes or an answer of yes:
// a file with its companions, a register with its tables. Anything else leaves the store as it was.
TEST_P(XdbToolStores, DropSaysWhatItRemovesAndAsksFirst) {
    const bool file = Kind() == testing::TStoreKind::File;
    struct TCase {
        const char* name;
        std::vector<std::string> options;
        std::string input;
        bool removed;
    };
    const std::vector<TCase> cases = {
        {"--yes", {"--yes"}, "", true},
        {"answered yes", {}, "yes\n", true},
        {"answered Y", {}, "Y\n", true},
        {"answered no", {}, "no\n", false},
        {"answered something else", {}, "sure\n", false},
        {"end of input", {}, "", false},
    };
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        if (Run({"info", Store("reg")}).code != 0) {
            ASSERT_EQ(Run({"generate", Store("reg"), "25"}).code, 0);
        }
        const std::string before = Run({"export", Store("reg")}).out;
        std::vector<std::string> args = {"drop", Store("reg")};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const TRun r = Run(args, c.input);
        const bool asked = c.options.empty();
        EXPECT_EQ(Contains(r.out, "Remove it? [y/N]"), asked) << r.out;
        if (asked) {
            EXPECT_TRUE(Contains(r.out, "drop removes ")) << r.out;
            EXPECT_TRUE(Contains(r.out, file ? "(data file of 25 records):\n  " + Store("reg") + "\n"
                                             : "(register of 25 records): its tables and its schema"))
                << r.out;
        }
        if (c.removed) {
            EXPECT_EQ(r.code, 0) << r.err;
            EXPECT_TRUE(Contains(r.out, ": removed (")) << r.out;
            const TRun i = Run({"info", Store("reg")});
            EXPECT_EQ(i.code, 1);
            EXPECT_TRUE(Contains(i.err, "no such")) << i.err;
            EXPECT_FALSE(AnyFileNamed(dir_, "reg.XDB"));
        } else {
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(Contains(r.err, "nothing removed")) << r.err;
            EXPECT_EQ(Run({"export", Store("reg")}).out, before);
            EXPECT_EQ(Run({"check", Store("reg")}).out, "ok\n");
        }
    }
    const TRun missing = Run({"drop", Store("missing"), "--yes"});
    EXPECT_EQ(missing.code, 1);
    EXPECT_TRUE(Contains(missing.err, file ? "no such file (nothing removed)" : "no such register (nothing removed)"))
        << missing.err;
    EXPECT_EQ(Run({"drop", Store("reg"), "--force"}).code, 2);
    EXPECT_EQ(Run({"drop"}).code, 2);
}

INSTANTIATE_TEST_SUITE_P(Stores, XdbToolStores, testing::StoreKinds(), testing::StoreKindName);

// Drop judges a file by what it holds, not by its name: a file that is no record file, or a damaged one,
// is refused and left as it is, whatever the answer; a schema file is a record file and goes.
TEST_F(XdbTool, DropRemovesNothingButRecordFiles) {
    GenerateAndExport("whole.XDB", 40);
    const std::string whole = ReadWholeFile(Path("whole.XDB"));
    struct TCase {
        const char* name;
        std::string file;
        std::string says;
    };
    const std::vector<TCase> cases = {
        {"a text file", "notes.XDB", "is not a record file"},
        {"another program's SQLite database", "other.XDB", "is not a record file"},
        {"a truncated record file", "cut.XDB", "is not a record file"},
    };
    WriteFile(Path("notes.XDB"), "not a register\n");
    const std::string other = "sqlite3 " + ShellQuote(Path("other.XDB").string()) + " 'CREATE TABLE t(x)'";
    ASSERT_EQ(std::system(other.c_str()), 0);
    WriteFile(Path("cut.XDB"), whole.substr(0, whole.size() / 2));
    for (const TCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string bytes = ReadWholeFile(Path(c.file));
        for (const std::vector<std::string>& args : {std::vector<std::string>{"drop", Path(c.file).string(), "--yes"},
                                                     std::vector<std::string>{"drop", Path(c.file).string()}}) {
            const TRun r = Run(args, "yes\n");
            EXPECT_EQ(r.code, 1);
            EXPECT_TRUE(Contains(r.err, c.says)) << r.err;
            EXPECT_TRUE(Contains(r.err, "(nothing removed)")) << r.err;
            EXPECT_FALSE(Contains(r.out, "Remove it?")) << r.out;
            EXPECT_EQ(ReadWholeFile(Path(c.file)), bytes);
        }
    }

    ASSERT_TRUE(WriteSchemaFile(Path("students.SFD"), StudentFields()).ok());
    const TRun schema = Run({"drop", Path("students.SFD").string()}, "y\n");
    EXPECT_EQ(schema.code, 0) << schema.err;
    EXPECT_TRUE(Contains(schema.out, "(schema file):")) << schema.out;
    EXPECT_FALSE(fs::exists(Path("students.SFD")));
}

#ifdef VELMO_SERVER_STORE
// What only a register has: a server that can cut a copy off, and others' objects on a register.
class XdbToolServer : public XdbToolStores {
protected:
    testing::TStoreKind Kind() const override { return testing::TStoreKind::Server; }

    // How many sessions of the test's database are in `state` (a condition on pg_stat_activity).
    static int Sessions(const std::string& state) {
        return std::stoi(testsupport::SharedPgCluster().Query(
            "SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()"
            " AND " + state));
    }
};

// A copy whose connection to the target's server is cut half-way leaves no register behind (not even an
// empty one), and the same copy run again succeeds. The cut comes at a point the test holds the copy at:
// the source's records are locked, so the copy waits in its first read of them with the target made and
// its transaction open.
TEST_P(XdbToolServer, ACopyCutOffLeavesNoRegisterAndTheRetrySucceeds) {
    const testsupport::PgCluster& cluster = testsupport::SharedPgCluster();
    ASSERT_EQ(Run({"generate", Store("source"), "3000"}).code, 0);
    const std::string source = Run({"export", Store("source")}).out;
    const std::string registers = cluster.Query("SELECT count(*) FROM velmo.registers");
    const std::string schemas = cluster.Query("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'velmo\\_r%'");

    std::unique_ptr<store::PgConnection> locker;
    ASSERT_TRUE(store::PgConnection::Connect(cluster.ConnectionString(), "the test's lock", &locker).ok());
    const std::string records =
        cluster.RegisterSchema(RegisterName("source")) + ".records";
    std::vector<store::PgResult> results;
    ASSERT_TRUE(locker->Run({{"SELECT pg_backend_pid()::bigint", {}},
                             {"BEGIN", {}},
                             {"LOCK TABLE " + records + " IN ACCESS EXCLUSIVE MODE", {}}},
                            &results, "locking the source")
                    .ok());
    TRun cut;
    // The copy's reads of the source wait for the lock as long as the test holds it.
    const std::string waiting = Store("source") + "&options=-c%20lock_timeout%3D0";
    std::thread copy([&] { cut = Run({"copy", waiting, Store("target")}); });
    // The target's session has made tables (it has a transaction id, as the lock's session has) and waits
    // for its body; the source's waits for the lock.
    const std::string creating = "backend_xid IS NOT NULL AND state = 'idle in transaction' AND pid <> " +
                                 std::to_string(results[0].Int(0, 0));
    bool held = false;
    for (int i = 0; i < 3000 && !held; ++i) {
        held = Sessions(creating) == 1 && Sessions("wait_event_type = 'Lock'") == 1;
        if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(held) << "the copy never reached the locked source";
    cluster.Query("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database()"
                  " AND pid <> pg_backend_pid() AND " + creating);
    EXPECT_TRUE(locker->Run("ROLLBACK", {}, nullptr, "unlocking the source").ok());
    copy.join();

    EXPECT_EQ(cut.code, 1) << cut.out;
    EXPECT_TRUE(Contains(cut.err, "Lost the connection to")) << cut.err;
    EXPECT_TRUE(Contains(cut.err, "(nothing copied)")) << cut.err;
    const TRun info = Run({"info", Store("target")});
    EXPECT_EQ(info.code, 1);
    EXPECT_TRUE(Contains(info.err, "no such register")) << info.err;
    EXPECT_EQ(cluster.Query("SELECT count(*) FROM velmo.registers"), registers);
    EXPECT_EQ(cluster.Query("SELECT count(*) FROM pg_namespace WHERE nspname LIKE 'velmo\\_r%'"), schemas);

    const TRun again = Run({"copy", Store("source"), Store("target")});
    ASSERT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(Run({"export", Store("target")}).out, source);
    EXPECT_EQ(Run({"check", Store("target")}).out, "ok\n");
}

// An administrator's view of a register's records stands in the way of drop, which names it and removes
// nothing; without the view the register goes.
TEST_P(XdbToolServer, DropRefusesARegisterOthersBuiltOn) {
    ASSERT_EQ(Run({"generate", Store("reg"), "30"}).code, 0);
    RegisterValue("reg", "CREATE VIEW public.admin_students AS SELECT c0, c4 FROM records");
    const TRun r = Run({"drop", Store("reg"), "--yes"});
    EXPECT_EQ(r.code, 1);
    EXPECT_TRUE(Contains(r.err, "admin_students")) << r.err;
    EXPECT_TRUE(Contains(r.err, "nothing was removed")) << r.err;
    EXPECT_TRUE(Contains(Run({"info", Store("reg")}).out, "records: 30"));
    EXPECT_EQ(Run({"check", Store("reg")}).out, "ok\n");

    testsupport::SharedPgCluster().Query("DROP VIEW public.admin_students");
    const TRun again = Run({"drop", Store("reg"), "--yes"});
    EXPECT_EQ(again.code, 0) << again.err;
    EXPECT_EQ(Run({"info", Store("reg")}).code, 1);
}

// Another program holds what an import or a copy must write (the register's state row; the catalog of
// registers): after the lock timeout (a second, the address's own setting) each says the register is busy,
// and nothing is imported or made.
TEST_P(XdbToolServer, AnImportOrACopyUnderAnotherProgramsLockSaysTheRegisterIsBusy) {
    const testsupport::PgCluster& cluster = testsupport::SharedPgCluster();
    const std::string quick = "&options=-c%20lock_timeout%3D1s";
    ASSERT_EQ(Run({"generate", Store("source"), "10"}).code, 0);
    WriteFile(Path("source.csv"), Run({"export", Store("source")}).out);
    ASSERT_EQ(Run({"generate", Store("target"), "0"}).code, 0);
    const std::string registers = cluster.Query("SELECT count(*) FROM velmo.registers");
    {
        const testsupport::PgRegisterLock other(cluster, RegisterName("target"));
        const TRun import = Run({"import", Store("target") + quick, Path("source.csv").string()});
        EXPECT_EQ(import.code, 1);
        EXPECT_TRUE(Contains(import.err, store::kRegisterBusyMessage)) << import.err;
        EXPECT_TRUE(Contains(import.err, "(nothing imported)")) << import.err;
    }
    EXPECT_TRUE(Contains(Run({"info", Store("target")}).out, "records: 0"));
    {
        testsupport::PgSession other(cluster);
        other.Query("BEGIN");
        other.Query("LOCK TABLE velmo.registers IN EXCLUSIVE MODE");
        const TRun copy = Run({"copy", Store("source"), Store("copy") + quick});
        EXPECT_EQ(copy.code, 1);
        EXPECT_TRUE(Contains(copy.err, store::kRegisterBusyMessage)) << copy.err;
    }
    EXPECT_EQ(cluster.Query("SELECT count(*) FROM velmo.registers"), registers);
    EXPECT_EQ(Run({"import", Store("target"), Path("source.csv").string()}).code, 0);
    EXPECT_EQ(Run({"copy", Store("source"), Store("copy")}).code, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, XdbToolServer, ::testing::Values(testing::TStoreKind::Server),
                         testing::StoreKindName);
#endif

} // namespace
} // namespace velmo
