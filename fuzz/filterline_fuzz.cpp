// Filter lines: any text parses into a condition or an error quoting the line, and a condition applied
// to the student register filters it without failing.
#include "app/sampleregister.h"
#include "engine/filterline.h"
#include "engine/storeaddress.h"
#include "engine/storeopen.h"
#include "fuzz/fuzzscratch.h"
#include "fuzz/fuzztarget.h"
#include "platform/runtime/runtime.h"

#include <memory>
#include <string>
#include <vector>

namespace {

using namespace velmo;
using velmo::fuzz::FuzzRequire;

// Opened once by the initializer and shared by every input, so a run that sets a filter has to
// take it off again.
std::unique_ptr<TRecordStore> gStore;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const std::string file = (velmo::fuzz::ScratchFolder() / "STUDENTS.XDB").string();
    EnsureStudentRegister(String(file));
    TStoreAddress address;
    FuzzRequire(ParseAccessName(file, &address).ok(), "the register's name parses");
    // Read-only is enough, since inputs only filter and read; the records stay the same from one
    // input to the next.
    FuzzRequire(OpenStore(address, TOpenMode::ReadOnly, &gStore).ok(), "the register opens");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // Each line of the input is one condition, as a dataset's filter lines are.
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<TFilterTerm> terms;
    std::size_t from = 0;
    // With `<=`, text after the last newline counts as a line even when empty: "a\n" gives "a" at
    // 0, then "" at 2, and ends with `from` at 3. Empty input gives one empty line.
    while (from <= text.size()) {
        const std::size_t end = std::min(text.find('\n', from), text.size());
        const std::string line = text.substr(from, end - from);
        from = end + 1;
        TFilterTerm term;
        const TStatus parsed = ParseFilterLine(line, gStore->Fields(), &term);
        // Returning here needs no cleanup, because no filter has been set yet.
        if (!parsed.ok()) {
            FuzzRequire(parsed.code() == TStatus::Code::InvalidArgument, "a bad line is an invalid argument");
            FuzzRequire(!parsed.Message().empty(), "a bad line is named");
            return 0;
        }
        terms.push_back(std::move(term));
    }
    const TStatus filtered = gStore->SetFilter(terms);
    if (filtered.ok()) {
        std::vector<TRecord> page;
        FuzzRequire(gStore->ReadAt(1, 10, &page).ok(), "a filtered register reads");
        FuzzRequire(gStore->Count() <= gStore->TotalCount(), "a filter keeps at most every record");
        // Count() follows the filter: 3 matching records must give a page of 3, and 25 a page of
        // 10.
        FuzzRequire(page.size() == static_cast<std::size_t>(std::min<std::int64_t>(gStore->Count(), 10)),
                    "the first page holds the records the count says");
    } else {
        FuzzRequire(filtered.code() == TStatus::Code::InvalidArgument, "a refused filter is an invalid argument");
    }
    // Also runs after a refused filter, so the next input starts from the unfiltered register.
    FuzzRequire(gStore->SetFilter({}).ok(), "the filter is taken off");
    return 0;
}
