// The constants of the record file format (file/FORMAT.md), shared by the code that checks files and the code
// that writes them.
#pragma once

#include <cstdint>

namespace velmo::store {

constexpr std::int64_t kApplicationId = 0x56454C4D; // "VELM": PRAGMA application_id
constexpr std::int64_t kFormatVersion = 1;          // PRAGMA user_version
constexpr int kMaxFieldSize = 65535;                // characters a field may hold at most

// The two kinds of record file: a data file (`.XDB`: definitions, records, order index) and a schema file
// (`.SFD`: definitions only).
enum class FileKind { Data, Schema };

} // namespace velmo::store
