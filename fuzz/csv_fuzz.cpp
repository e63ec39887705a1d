// The CSV reader of xdbtool import: any bytes give records or an error naming a line, and the records
// read, written back as the exporter writes them, read again as the same records.
#include "engine/tool/csv.h"
#include "fuzz/fuzztarget.h"

#include <sstream>
#include <string>
#include <vector>

using velmo::TCsvReader;
using velmo::fuzz::FuzzRequire;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    TCsvReader reader(in);
    std::vector<std::vector<std::string>> records;
    std::vector<std::string> fields;
    TCsvReader::TResult result;
    while ((result = reader.Next(&fields)) == TCsvReader::TResult::Record) {
        records.push_back(fields);
    }
    if (result == TCsvReader::TResult::Error) {
        FuzzRequire(!reader.Error().empty() && reader.ErrorLine() >= 1, "an error says what and where");
        FuzzRequire(reader.Next(&fields) == TCsvReader::TResult::Error, "an error stays an error");
        return 0;
    }
    FuzzRequire(reader.BytesRead() == size, "the whole input is read");

    std::ostringstream out;
    for (const std::vector<std::string>& record : records)
        velmo::WriteCsvRecord(out, record);
    std::istringstream again(out.str());
    TCsvReader reread(again);
    for (const std::vector<std::string>& record : records) {
        FuzzRequire(reread.Next(&fields) == TCsvReader::TResult::Record, "a written record reads back");
        FuzzRequire(fields == record, "a written record reads back the same");
    }
    FuzzRequire(reread.Next(&fields) == TCsvReader::TResult::End, "nothing more reads back");
    return 0;
}
