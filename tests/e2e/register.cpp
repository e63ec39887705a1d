/*
 * Reads a register by running the sqlite3 client as a shell command and cutting its printed output
 * into lines and fields.
 */
#include "tests/e2e/register.h"

#include "tests/e2e/e2e.h"

#include <sstream>

namespace velmo::e2e {

std::string Sqlite(const std::filesystem::path& file, const std::string& sql) {
    return CommandOutput("sqlite3 '" + file.string() + "' \"" + sql + "\"");
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    std::stringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Starting with one field makes the result one longer than the number of bars: "a||b" gives "a",
// "" and "b", and an empty row gives one empty field.
std::vector<std::string> Fields(const std::string& row) {
    std::vector<std::string> fields(1);
    for (char c : row) {
        if (c == '|')
            fields.emplace_back();
        else
            fields.back() += c;
    }
    return fields;
}

std::string Records(const std::filesystem::path& file) {
    return Sqlite(file, "SELECT rid, ver, c0, c1, c2, c3, c4, c5, c6 FROM records ORDER BY sk");
}

} // namespace velmo::e2e
