// CSV text as RFC 4180 describes it, for the command-line tool's import and export.
//
// Reading. Fields are separated by commas; a field may be enclosed in double quotes, and then may hold
// commas, line breaks and quotes (written twice: ""). A record ends at CR LF, LF or a lone CR outside
// quotes; the line break after the last record is optional, so "a\r\n" and "a" are both one record, and
// an empty line is a record of one empty field. Blanks are part of a field (nothing is trimmed). A leading
// UTF-8 byte order mark is skipped. Bad quoting is an error naming the line: a quote inside a field that
// did not start with one, a character other than a comma or a line break after a closing quote, and a
// quoted field still open at the end of the input (named by the line where it opened). The reader keeps
// the bytes as they are; checking that they are UTF-8 is the caller's business (`IsUtf8`, platform/core/ansi.h).
//
// Writing. A field is quoted only when it has to be: when it holds a comma, a quote, CR or LF, when it
// starts with U+FEFF (which, first in a file, a reader would skip as the byte order mark), or when it is
// the only field of its record and empty (an unquoted empty line would still read back as one empty
// field, but a quoted one says so plainly). Records end with CR LF, the line break RFC 4180 prescribes.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

namespace velmo {

class TCsvReader {
public:
    enum class TResult { Record, End, Error };

    explicit TCsvReader(std::istream& in);

    // Reads the next record into `fields` (replacing what it held). End: no more records. Error: bad
    // quoting; `Error()` says what and `ErrorLine()` where, and every later call answers Error again.
    TResult Next(std::vector<std::string>* fields);

    // The line (1-based) on which the record last read starts; records with quoted line breaks span
    // several lines.
    std::int64_t RecordLine() const { return recordLine_; }
    const std::string& Error() const { return error_; }
    std::int64_t ErrorLine() const { return errorLine_; }
    // Bytes consumed so far, for progress reports.
    std::uint64_t BytesRead() const { return bytes_; }

private:
    int Get();  // next byte (0..255) or -1 at the end
    int Peek(); // without consuming
    bool Fill();
    TResult Fail(std::int64_t line, std::string message);

    std::istream& in_;
    std::string chunk_;
    std::size_t pos_ = 0;
    bool afterCR_ = false;
    std::int64_t line_ = 1; // the line of the next byte
    std::int64_t recordLine_ = 0;
    std::int64_t errorLine_ = 0;
    std::uint64_t bytes_ = 0;
    bool started_ = false;
    bool failed_ = false;
    std::string error_;
};

// The field as it appears in a record: quoted (with inner quotes doubled) only when needed.
std::string CsvField(std::string_view value);
// One record, fields joined by commas, ending with CR LF.
std::string CsvRecord(const std::vector<std::string>& fields);
void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields);

} // namespace velmo
