#include "engine/tool/csv.h"

namespace velmo {

namespace {

constexpr std::size_t kChunk = 1 << 16;

} // namespace

TCsvReader::TCsvReader(std::istream& in) : in_(in) {}

bool TCsvReader::Fill() {
    if (pos_ < chunk_.size()) return true;
    chunk_.resize(kChunk);
    in_.read(chunk_.data(), static_cast<std::streamsize>(kChunk));
    chunk_.resize(static_cast<std::size_t>(in_.gcount()));
    pos_ = 0;
    return !chunk_.empty();
}

int TCsvReader::Peek() {
    if (!Fill()) return -1;
    return static_cast<unsigned char>(chunk_[pos_]);
}

int TCsvReader::Get() {
    if (!Fill()) return -1;
    const int c = static_cast<unsigned char>(chunk_[pos_++]);
    ++bytes_;
    // CR LF, LF and a lone CR each end one line; counting here keeps line numbers right inside quoted
    // fields as well.
    if (c == '\r') {
        ++line_;
        afterCR_ = true;
    } else {
        if (c == '\n' && !afterCR_) ++line_;
        afterCR_ = false;
    }
    return c;
}

TCsvReader::TResult TCsvReader::Fail(std::int64_t line, std::string message) {
    failed_ = true;
    errorLine_ = line;
    error_ = std::move(message);
    return TResult::Error;
}

TCsvReader::TResult TCsvReader::Next(std::vector<std::string>* fields) {
    if (failed_) return TResult::Error;
    fields->clear();
    if (!started_) {
        started_ = true;
        // The first read fills a whole chunk, so a byte order mark is always entirely inside it.
        if (Fill() && chunk_.compare(0, 3, "\xEF\xBB\xBF") == 0) {
            pos_ += 3;
            bytes_ += 3;
        }
    }
    if (Peek() < 0) return TResult::End;
    recordLine_ = line_;

    // Ends the record after a line break (CR LF, LF or CR) that has been peeked but not consumed.
    auto endLine = [this] {
        if (Get() == '\r' && Peek() == '\n') Get();
    };

    std::string field;
    for (;;) {
        field.clear();
        const std::string where = "field " + std::to_string(fields->size() + 1) + ": ";
        if (Peek() == '"') {
            Get();
            const std::int64_t openLine = line_;
            for (;;) {
                const int c = Get();
                if (c < 0)
                    return Fail(openLine, where + "quoted field not closed before the end of the input");
                if (c == '"') {
                    if (Peek() != '"') break;
                    Get();
                }
                field.push_back(static_cast<char>(c));
            }
            const int c = Peek();
            if (c != ',' && c != '\r' && c != '\n' && c >= 0)
                return Fail(line_, where + "text after the closing quote (a quote inside a quoted field is "
                                           "written twice)");
        } else {
            for (;;) {
                const int c = Peek();
                if (c < 0 || c == ',' || c == '\r' || c == '\n') break;
                if (c == '"') return Fail(line_, where + "quote inside a field that does not start with one");
                field.push_back(static_cast<char>(Get()));
            }
        }
        fields->push_back(field);
        const int c = Peek();
        if (c == ',') {
            Get();
            continue;
        }
        if (c >= 0) endLine();
        return TResult::Record;
    }
}

std::string CsvField(std::string_view value) {
    // A value starting with U+FEFF is quoted too: as the first field of a file, a reader would take it
    // for the byte order mark and skip it.
    const bool startsWithMark = value.substr(0, 3) == "\xEF\xBB\xBF";
    if (!startsWithMark && value.find_first_of(",\"\r\n") == std::string_view::npos) return std::string(value);
    std::string out;
    out.reserve(value.size() + 2);
    out.push_back('"');
    for (char c : value) {
        if (c == '"') out.push_back('"');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

std::string CsvRecord(const std::vector<std::string>& fields) {
    std::string out;
    if (fields.size() == 1 && fields[0].empty()) {
        out = "\"\"";
    } else {
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (i > 0) out.push_back(',');
            out += CsvField(fields[i]);
        }
    }
    out += "\r\n";
    return out;
}

void WriteCsvRecord(std::ostream& out, const std::vector<std::string>& fields) {
    out << CsvRecord(fields);
}

} // namespace velmo
