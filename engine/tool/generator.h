// A made-up student register for demonstrations, tests and benchmarks.
//
// Seven fields: 學號 (key, 10 digits), 性別 ("0"/"1"), 年級 ("1".."5"), 班別 (ASCII, such as "3B"),
// 姓名 (Chinese name, Unicode), 地址 (Chinese address with ASCII digits, Unicode) and 備註 (ASCII remark,
// often empty; Unicode). Record i depends only on the random seed and i, so any slice of a register can be
// produced alone and two runs with one seed give the same file. Keys are distinct for every i below
// 10^10 and are not in insertion order, so a generated file exercises the order index.
#pragma once

#include "engine/recordstore.h"
#include "engine/storeaddress.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace velmo {

class TStudentGenerator {
public:
    explicit TStudentGenerator(std::uint64_t seed) : seed_(seed) {}

    static std::vector<TFieldDef> Fields();
    // The values of record `index` (0-based), in the order of `Fields()`.
    std::vector<std::string> Row(std::uint64_t index) const;

private:
    std::uint64_t seed_;
};

// Creates the store at `address` (a file or a register; refused when it exists) and fills it with `count`
// generated records, all in one batch, inserted in runs of `sortRun` records sorted by key. `progress`
// (may be empty) is called with the number of records written so far, every thousand records and at the
// end. All or nothing (CreateFilledStore): a failure leaves no store.
TStatus GenerateStudentFile(const TStoreAddress& address, std::uint64_t count, std::uint64_t seed,
                            const std::function<void(std::uint64_t)>& progress = {},
                            std::uint64_t sortRun = 50000);

} // namespace velmo
