// The command-line tool's CSV reader and writer (engine/tool/csv.h): RFC 4180 records, quoting, line
// ends, the byte order mark, bad quoting with its line number, and UTF-8 checking.
#include "engine/tool/csv.h"

#include <gtest/gtest.h>
#include <sstream>
#include <string>
#include <vector>

namespace velmo {
namespace {

using Records = std::vector<std::vector<std::string>>;

// One row of the reading table. `lines` runs parallel to `expected`, so both have one entry per
// record and both are empty for empty input.
struct TReadCase {
    const char* name;
    std::string input;
    Records expected;
    std::vector<std::int64_t> lines; // the line each record starts on
};

// What one pass over an input gave. `errorLine` and `error` keep their defaults unless `failed` is
// set, while `records` and `lines` still hold what was read before a failure.
struct TRead {
    Records records;
    std::vector<std::int64_t> lines;
    bool failed = false;
    std::int64_t errorLine = 0;
    std::string error;
};

// Drives a reader over the input until it answers End or Error, collecting each record with its
// starting line. The table tests and the round trips compare this one result.
TRead ReadAll(const std::string& input) {
    std::istringstream in(input);
    TCsvReader reader(in);
    TRead out;
    // The same vector serves each call, so fields left over from one record would show up in the
    // next and fail the comparison.
    std::vector<std::string> fields;
    for (;;) {
        const auto r = reader.Next(&fields);
        if (r == TCsvReader::TResult::End) break;
        if (r == TCsvReader::TResult::Error) {
            out.failed = true;
            // Line and message are copied before the extra Next below, so they describe the first
            // failure.
            out.errorLine = reader.ErrorLine();
            out.error = reader.Error();
            // Once failed, the reader keeps answering Error.
            EXPECT_EQ(reader.Next(&fields), TCsvReader::TResult::Error);
            break;
        }
        out.records.push_back(fields);
        out.lines.push_back(reader.RecordLine());
    }
    return out;
}

TEST(Csv, ReadsRecordsAsRfc4180DescribesThem) {
    const std::vector<TReadCase> cases = {
        {"empty input", "", {}, {}},
        {"one field, no line end", "a", {{"a"}}, {1}},
        {"CRLF records", "a,b\r\nc,d\r\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"LF records", "a,b\nc,d\n", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"lone CR ends a record", "a\rb\r", {{"a"}, {"b"}}, {1, 2}},
        {"last record without line end", "a,b\r\nc,d", {{"a", "b"}, {"c", "d"}}, {1, 2}},
        {"empty fields", ",,\r\n", {{"", "", ""}}, {1}},
        {"empty line is one empty field", "a\r\n\r\nb\r\n", {{"a"}, {""}, {"b"}}, {1, 2, 3}},
        {"blanks are kept", " a , b \r\n", {{" a ", " b "}}, {1}},
        {"quoted field", "\"a\",b\r\n", {{"a", "b"}}, {1}},
        {"quoted empty field", "\"\",\"\"\r\n", {{"", ""}}, {1}},
        {"doubled quotes", "\"say \"\"hi\"\"\",x\r\n", {{"say \"hi\"", "x"}}, {1}},
        {"embedded comma", "\"a,b\",c\r\n", {{"a,b", "c"}}, {1}},
        {"embedded CRLF keeps its bytes", "\"a\r\nb\",c\r\nd,e\r\n", {{"a\r\nb", "c"}, {"d", "e"}}, {1, 3}},
        {"embedded LF", "\"a\nb\nc\"\nd\n", {{"a\nb\nc"}, {"d"}}, {1, 4}},
        {"quoted field at end of input", "x,\"y\"", {{"x", "y"}}, {1}},
        {"byte order mark skipped", "\xEF\xBB\xBFid,name\r\n", {{"id", "name"}}, {1}},
        {"byte order mark before a quote", "\xEF\xBB\xBF\"id\"\r\n", {{"id"}}, {1}},
        {"byte order mark only at the start", "a\r\n\xEF\xBB\xBF\r\n", {{"a"}, {"\xEF\xBB\xBF"}}, {1, 2}},
        {"UTF-8 text",
         "學號,姓名\r\n0000000001,陳志明\r\n",
         {{"學號", "姓名"}, {"0000000001", "陳志明"}},
         {1, 2}},
        {"trailing comma gives an empty last field", "a,\r\n", {{"a", ""}}, {1}},
    };
    for (const TReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TRead r = ReadAll(c.input);
        EXPECT_FALSE(r.failed) << r.error;
        EXPECT_EQ(r.records, c.expected);
        EXPECT_EQ(r.lines, c.lines);
    }
}

// One row of the malformed-input table. `line` is the line the error must name, and
// `recordsBefore` counts the complete records delivered ahead of it.
struct TBadCase {
    const char* name;
    std::string input;
    std::int64_t line;
    const char* says; // part of the message
    std::size_t recordsBefore;
};

TEST(Csv, BadQuotingNamesItsLine) {
    const std::vector<TBadCase> cases = {
        {"quote inside an unquoted field", "a,b\r\nc,d\"e\r\n", 2, "field 2: quote inside a field", 1},
        {"quote after blanks", "a\r\n  \"b\"\r\n", 2, "field 1: quote inside a field", 1},
        {"text after the closing quote", "a\r\nb\r\n\"c\"d,e\r\n", 3, "field 1: text after the closing quote",
         2},
        {"blank after the closing quote", "\"c\" ,e\n", 1, "text after the closing quote", 0},
        {"unclosed quote names the line it opened on", "a\r\nb,\"c\r\nd\r\ne\r\n", 2,
         "field 2: quoted field not closed", 1},
        {"unclosed quote after quoted line breaks", "\"x\ny\"\n\"open\n", 3, "quoted field not closed", 1},
        {"line count after LF inside quotes", "\"a\nb\nc\"\nd\"\n", 4, "quote inside a field", 1},
    };
    for (const TBadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const TRead r = ReadAll(c.input);
        // An assertion rather than an expectation, because without a failure the line and message
        // below would be mere defaults.
        ASSERT_TRUE(r.failed);
        EXPECT_EQ(r.errorLine, c.line);
        EXPECT_NE(r.error.find(c.says), std::string::npos) << r.error;
        // The broken record itself must not be delivered, not even the fields that parsed before
        // the error.
        EXPECT_EQ(r.records.size(), c.recordsBefore);
    }
}

TEST(Csv, ReadsAcrossItsInputChunks) {
    // Far more than one read chunk, with a quoted field straddling chunk borders.
    std::string big(200000, 'x');
    // The doubled quote sits between two runs of 200000 characters, so the field's value is 400001
    // characters long: both runs and one quote.
    std::string input = "h1,h2\r\n\"" + big + "\"\"" + big + "\",tail\r\nlast,one\r\n";
    const TRead r = ReadAll(input);
    ASSERT_FALSE(r.failed) << r.error;
    // The size must hold before the test indexes into the second record.
    ASSERT_EQ(r.records.size(), 3u);
    EXPECT_EQ(r.records[1][0], big + "\"" + big);
    EXPECT_EQ(r.records[1][1], "tail");
    // The long field has no line break in it, so it moves the line count by one only, however many
    // chunks it takes.
    EXPECT_EQ(r.lines, (std::vector<std::int64_t>{1, 2, 3}));
}

TEST(Csv, CountsBytesRead) {
    std::istringstream in("ab,c\r\nd\r\n");
    TCsvReader reader(in);
    std::vector<std::string> fields;
    ASSERT_EQ(reader.Next(&fields), TCsvReader::TResult::Record);
    // The count covers the records handed out, not what the stream holds: "ab,c" and its CRLF make
    // 6, though all 9 bytes are available. A line end counts with the record it closes.
    EXPECT_EQ(reader.BytesRead(), 6u);
    ASSERT_EQ(reader.Next(&fields), TCsvReader::TResult::Record);
    EXPECT_EQ(reader.BytesRead(), 9u);
}

TEST(Csv, WritesQuotesOnlyWhereNeeded) {
    struct TCase {
        std::vector<std::string> fields;
        std::string expected;
    };
    // A lone empty field is written as a pair of quotes so that its record is not a blank line,
    // while two empty fields need none because the comma already shows them. Line breaks inside a
    // field keep their bytes, and only the record's own end is CRLF.
    const std::vector<TCase> cases = {
        {{"a", "b"}, "a,b\r\n"},
        {{"", ""}, ",\r\n"},
        {{""}, "\"\"\r\n"},
        {{"a,b"}, "\"a,b\"\r\n"},
        {{"say \"hi\""}, "\"say \"\"hi\"\"\"\r\n"},
        {{"two\nlines", "x"}, "\"two\nlines\",x\r\n"},
        {{"cr\rlf\r\n"}, "\"cr\rlf\r\n\"\r\n"},
        {{" blank "}, " blank \r\n"},
        {{"陳志明", "臺北市中正區"}, "陳志明,臺北市中正區\r\n"},
    };
    for (const TCase& c : cases) {
        EXPECT_EQ(CsvRecord(c.fields), c.expected);
        std::ostringstream out;
        // The string and stream forms must agree byte for byte, so both are held to the same
        // expected text.
        WriteCsvRecord(out, c.fields);
        EXPECT_EQ(out.str(), c.expected);
    }
    EXPECT_EQ(CsvField("plain"), "plain");
    // Four quotes: the enclosing pair, and the one quote of the value doubled.
    EXPECT_EQ(CsvField("\""), "\"\"\"\"");
}

TEST(Csv, WrittenRecordsReadBack) {
    // The records differ in length on purpose: neither side may require a fixed number of fields.
    // The lone CR and lone LF would each end a record if they were written unquoted.
    const Records records = {
        {"學號", "備註"}, {"1", ""},    {""}, {"2", "Says \"present\", loudly\r\nand twice\n"},
        {"3", ",,,"},     {"\r", "\n"},
    };
    std::string text;
    for (const auto& r : records)
        text += CsvRecord(r);
    const TRead r = ReadAll(text);
    ASSERT_FALSE(r.failed) << r.error;
    // Comparing whole records also checks the field counts, so the record with a single empty
    // field has to come back as a record and not vanish.
    EXPECT_EQ(r.records, records);
}

// A reader skips a byte order mark at the start of its input, so a first field that starts with one
// (U+FEFF, a character a value may hold) is quoted: it then reads back whole.
TEST(Csv, AFirstFieldStartingWithAByteOrderMarkReadsBack) {
    const Records records = {{"\xEF\xBB\xBF", "x"}, {"\xEF\xBB\xBF學號"}};
    for (const auto& record : records) {
        // Each record gets an input of its own, since only there does its first field stand at the
        // very start. Joined into one text, the second record's mark would be kept even without
        // quotes.
        const TRead r = ReadAll(CsvRecord(record));
        ASSERT_FALSE(r.failed) << r.error;
        EXPECT_EQ(r.records, Records{record});
    }
}

} // namespace
} // namespace velmo
