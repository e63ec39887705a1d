// File names of the engine object; the contract is in filenames.h.
#include "engine/filenames.h"

#include "engine/operation.h"

#include <system_error>

namespace velmo::filedataset {

namespace fs = std::filesystem;
using Code = TStatus::Code;

bool SameFile(const fs::path& a, const fs::path& b) {
    std::error_code ec;
    const bool same = fs::equivalent(a, b, ec);
    if (!ec) return same;
    const fs::path ca = fs::weakly_canonical(a, ec);
    if (ec) return a.lexically_normal() == b.lexically_normal();
    const fs::path cb = fs::weakly_canonical(b, ec);
    if (ec) return a.lexically_normal() == b.lexically_normal();
    return ca == cb;
}

bool SameFile(const fs::path& file, const TStoreAddress& address) {
    const auto* other = std::get_if<fs::path>(&address);
    return other && SameFile(file, *other);
}

TStatus MakeParentFolder(const char* op, const TStoreAddress& address) {
    const auto* file = std::get_if<fs::path>(&address);
    return file ? MakeParentFolder(op, *file) : TStatus::OK();
}

TStatus MakeParentFolder(const char* op, const fs::path& file) {
    const fs::path parent = file.parent_path();
    if (parent.empty()) return TStatus::OK();
    std::error_code ec;
    fs::create_directories(parent, ec);
    if (ec)
        return OpError(Code::IOError, op,
                       "cannot create the folder '" + parent.string() + "': " + ec.message());
    return TStatus::OK();
}

} // namespace velmo::filedataset
