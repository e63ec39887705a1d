#include "tests/support/templatefile.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <system_error>
#include <unistd.h>

namespace velmo::testsupport {

namespace {

namespace fs = std::filesystem;

// 64-bit FNV-1a: a file name for a key of any length.
std::string Hash(const std::string& key) {
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : key) {
        h ^= c;
        h *= 1099511628211ull;
    }
    char text[17];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(h));
    return text;
}

// The folder of this build's templates, made on first use, the folders of earlier builds removed;
// empty when there is none to be had.
const fs::path& TemplateFolder() {
    static const fs::path folder = [] {
        std::error_code ec;
        const fs::path executable = fs::read_symlink("/proc/self/exe", ec);
        if (ec) return fs::path();
        const auto built = fs::last_write_time(executable, ec);
        if (ec) return fs::path();
        const fs::path root = executable.string() + ".templates";
        const auto since = std::chrono::duration_cast<std::chrono::nanoseconds>(
            fs::file_time_type::clock::to_sys(built).time_since_epoch());
        const std::string build = std::to_string(since.count());
        for (const fs::directory_entry& entry : fs::directory_iterator(root, ec))
            if (entry.path().filename() != build) fs::remove_all(entry.path(), ec);
        fs::create_directories(root / build, ec);
        return ec ? fs::path() : root / build;
    }();
    return folder;
}

// The template named by `key`; empty when templates cannot be kept.
fs::path TemplateOf(const std::string& key) {
    const fs::path& folder = TemplateFolder();
    return folder.empty() ? fs::path() : folder / Hash(key);
}

} // namespace

bool CopyTemplate(const std::string& key, const fs::path& target) {
    const fs::path templateFile = TemplateOf(key);
    std::error_code ec;
    if (templateFile.empty() || !fs::exists(templateFile, ec)) return false;
    fs::create_directories(target.parent_path(), ec);
    if (fs::copy_file(templateFile, target, ec)) return true;
    fs::remove(target, ec);
    return false;
}

void KeepAsTemplate(const std::string& key, const fs::path& built) {
    const fs::path templateFile = TemplateOf(key);
    if (templateFile.empty()) return;
    // Copied under a name of this process's and renamed, so that no test copies a template half written.
    const fs::path partial = templateFile.string() + ".partial-" + std::to_string(getpid());
    std::error_code ec;
    if (fs::copy_file(built, partial, fs::copy_options::overwrite_existing, ec))
        fs::rename(partial, templateFile, ec);
    if (ec) fs::remove(partial, ec);
}

} // namespace velmo::testsupport
