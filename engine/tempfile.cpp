// Files written whole beside their target; the contract is in tempfile.h.
#include "engine/tempfile.h"

#include "engine/storeerror.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/random.h>
#include <system_error>
#include <unistd.h>

namespace velmo {

namespace {

using store::Fail;
using store::Quoted;
using Code = TStatus::Code;

// Names taken by chance (or planted) before a fresh random one is tried; with 64 random bits a second
// try is already a sign that something else is wrong.
constexpr int kNameTries = 8;

// `.<name>.tmp-<16 hex digits>` beside `target`; false when the kernel gives no random bytes.
bool RandomName(const std::filesystem::path& target, std::filesystem::path* path) {
    unsigned char random[8];
    std::size_t got = 0;
    while (got < sizeof random) {
        const ssize_t n = ::getrandom(random + got, sizeof random - got, 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        got += static_cast<std::size_t>(n);
    }
    char hex[2 * sizeof random + 1];
    for (std::size_t i = 0; i < sizeof random; ++i)
        std::snprintf(hex + 2 * i, 3, "%02x", random[i]);
    *path = target;
    path->replace_filename("." + target.filename().string() + ".tmp-" + hex);
    return true;
}

} // namespace

TTempFile::TTempFile(std::filesystem::path target, std::filesystem::path path, int fd)
    : target_(std::move(target)), path_(std::move(path)), fd_(fd) {}

TStatus TTempFile::Create(const std::filesystem::path& target, mode_t mode, std::unique_ptr<TTempFile>* out) {
    int err = EEXIST;
    for (int i = 0; i < kNameTries && err == EEXIST; ++i) {
        std::filesystem::path path;
        if (!RandomName(target, &path)) {
            err = errno;
            break;
        }
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
        if (fd >= 0) {
            out->reset(new TTempFile(target, std::move(path), fd));
            return TStatus::OK();
        }
        err = errno;
    }
    return Fail(Code::IOError, Quoted(target) + " cannot be created: " + std::strerror(err));
}

TTempFile::~TTempFile() {
    Close();
    if (!placed_) ::unlink(path_.c_str());
}

TStatus TTempFile::Write(std::string_view data) {
    while (!data.empty()) {
        const ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0 && errno == EINTR) continue;
        if (n < 0)
            return Fail(Code::IOError, Quoted(target_) + " cannot be written: " + std::strerror(errno));
        data.remove_prefix(static_cast<std::size_t>(n));
    }
    return TStatus::OK();
}

TStatus TTempFile::Seal(mode_t mode, const struct stat* owner) {
    // Giving a file away clears its set-id bits, so the owner comes first and the bits after. Only root
    // may give a file to another user: for anyone else the new file stays theirs, as any file they write.
    if (owner && ::fchown(fd_, owner->st_uid, owner->st_gid) != 0 && errno != EPERM)
        return Fail(Code::IOError, Quoted(target_) + " cannot be given its owner: " + std::strerror(errno));
    if (::fchmod(fd_, mode) != 0)
        return Fail(Code::IOError,
                    Quoted(target_) + " cannot be given its permissions: " + std::strerror(errno));
    if (::fsync(fd_) != 0)
        return Fail(Code::IOError, Quoted(target_) + " cannot be written to disk: " + std::strerror(errno));
    const int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return Fail(Code::IOError, Quoted(target_) + " cannot be written: " + std::strerror(errno));
    return TStatus::OK();
}

void TTempFile::Close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

TStatus TTempFile::Replace() {
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        return Fail(Code::IOError, Quoted(target_) + " cannot be replaced: " + std::strerror(errno));
    placed_ = true;
    return SyncFolder();
}

TStatus TTempFile::Claim() {
    if (::link(path_.c_str(), target_.c_str()) == 0) {
        ::unlink(path_.c_str());
        placed_ = true;
        return SyncFolder();
    }
    const int err = errno;
    if (err == EEXIST) return Fail(Code::InvalidArgument, Quoted(target_) + " already exists");
    // Some file systems have no hard links: there the name is checked first and then renamed to.
    const bool noLinks = err == EPERM || err == ENOTSUP || err == EOPNOTSUPP || err == ENOSYS;
    if (!noLinks) return Fail(Code::IOError, Quoted(target_) + " cannot be created: " + std::strerror(err));
    std::error_code ec;
    if (std::filesystem::exists(std::filesystem::symlink_status(target_, ec)))
        return Fail(Code::InvalidArgument, Quoted(target_) + " already exists");
    if (::rename(path_.c_str(), target_.c_str()) != 0)
        return Fail(Code::IOError, Quoted(target_) + " cannot be created: " + std::strerror(errno));
    placed_ = true;
    return SyncFolder();
}

TStatus TTempFile::SyncFolder() const {
    const std::filesystem::path dir = target_.has_parent_path() ? target_.parent_path() : ".";
    const int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return Fail(Code::IOError,
                    Quoted(target_) + ": its folder cannot be opened: " + std::strerror(errno));
    const int rc = ::fsync(fd);
    const int err = errno;
    ::close(fd);
    if (rc != 0)
        return Fail(Code::IOError, Quoted(target_) + ": its folder cannot be synced: " + std::strerror(err));
    return TStatus::OK();
}

} // namespace velmo
