/*
 * Resolves stored file names to local paths: drive-letter names are rebuilt segment by segment
 * under the data root, others are only converted to UTF-8. The root is a mutex-guarded override
 * or, while that is empty, worked out from the environment on each call.
 */
#include "platform/core/paths.h"

#include <cstdlib>
#include <mutex>

#include "platform/core/ansi.h"
#include "platform/core/exception.h"

namespace velmo {

namespace {

std::mutex rootMutex;
std::filesystem::path rootOverride;

// "C:" and "C:file" fail this test, since a separator must follow the colon.
bool IsDriveLetterPath(const std::string& s) {
    return s.size() >= 3 && ((s[0] >= 'A' && s[0] <= 'Z') || (s[0] >= 'a' && s[0] <= 'z')) && s[1] == ':' &&
           (s[2] == '\\' || s[2] == '/');
}

} // namespace

std::filesystem::path DataRoot() {
    {
        std::lock_guard lock(rootMutex);
        if (!rootOverride.empty()) return rootOverride;
    }
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg) return std::filesystem::path(xdg) / "velmodb";
    const char* home = std::getenv("HOME");
    return std::filesystem::path(home && *home ? home : ".") / ".local" / "share" / "velmodb";
}

void SetDataRoot(const std::filesystem::path& root) {
    std::lock_guard lock(rootMutex);
    rootOverride = root;
}

std::filesystem::path MapDataPath(const String& stored) {
    const std::string utf8 = AnsiToUtf8(stored);
    if (!IsDriveLetterPath(utf8)) return std::filesystem::path(utf8);

    std::filesystem::path result = DataRoot() / std::string(1, static_cast<char>(std::toupper(utf8[0])));
    std::string segment;
    // Empty and "." segments are dropped, so "C:\a\\.\b" becomes C/a/b under the root.
    auto flush = [&] {
        if (segment == "..") throw EConvertError("The file name '" + stored + "' leaves its drive");
        if (!segment.empty() && segment != ".") result /= segment;
        segment.clear();
    };
    for (std::size_t i = 3; i < utf8.size(); ++i) {
        if (utf8[i] == '\\' || utf8[i] == '/')
            flush();
        else
            segment += utf8[i];
    }
    // The last segment has no separator after it to trigger this.
    flush();
    return result;
}

} // namespace velmo
