// How the record store words its refusals: every message names the file it is about (quoted), and a file
// that fails the checks of file/FORMAT.md ("What makes a file not ours") is refused in one form.
#pragma once

#include "engine/status.h"

#include <cstdint>
#include <filesystem>
#include <string>
#include <utility>

namespace velmo::store {

using Code = TStatus::Code;
namespace fs = std::filesystem;

inline std::string Quoted(const fs::path& file) {
    // Appended piece by piece: GCC 12 warns (-Wrestrict) about its own code for "'" + std::string.
    std::string text;
    text.reserve(file.native().size() + 2);
    text += '\'';
    text += file.native();
    text += '\'';
    return text;
}

inline TStatus Fail(Code code, std::string message) {
    return TStatus::Error(code, std::move(message));
}

inline TStatus NotOurs(const fs::path& file, const std::string& why) {
    return Fail(Code::Corrupt, Quoted(file) + " is not a record file: " + why);
}

inline std::string Plural(std::int64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

} // namespace velmo::store
