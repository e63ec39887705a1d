// A folder whose files cannot be written, made as the machine allows, for tests of read-only media and
// write-protected files. The test puts its files into Writable(), then Seal() makes them read-only at
// ReadOnly(), in one of two ways:
// - Media, as root: a small tmpfs is mounted at <dir>/rw; Seal() mounts a second view of it at <dir>/ro
//   and remounts that view read-only. Through it, root meets EROFS as on read-only media, while Writable()
//   stays a way for another writer to change the same files (WritableAfterSeal()).
// - Permissions (and Media for a user other than root, who has no mounts): <dir>/files; Seal() gives its
//   files mode 0444 and the folder mode 0555, so that neither the files nor a log beside them can be
//   written by RunAsOtherUser()'s user (root may write anything outside a read-only mount).
// Unavailable() says why the folder cannot be had here (mounting refused to root), for GTEST_SKIP. The
// folder is unmounted and removed when the object goes.
//
// RunAsOtherUser() is how a test runs a program as a user who may not write such files: setpriv as the
// user nobody for root, the program itself otherwise.
#pragma once

#include "tests/support/programrun.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <sys/mount.h>
#include <system_error>
#include <unistd.h>
#include <vector>

namespace velmo::testsupport {

class TReadOnlyFolder {
public:
    enum TKind { Media, Permissions };

    TReadOnlyFolder(std::filesystem::path dir, TKind kind)
        : dir_(std::move(dir)), mount_(kind == Media && ::geteuid() == 0) {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::create_directories(Writable(), ec);
        if (ec) {
            unavailable_ = "cannot make " + Writable().string() + ": " + ec.message();
            return;
        }
        // Others must reach the folder to read it as another user.
        fs::permissions(dir_, fs::perms::all & ~(fs::perms::group_write | fs::perms::others_write), ec);
        if (mount_) {
            if (::mount("tmpfs", Writable().c_str(), "tmpfs", 0, "size=16m,mode=0755") != 0) {
                unavailable_ = std::string("mounting a tmpfs was refused: ") + std::strerror(errno);
                return;
            }
            mounted_.push_back(Writable());
        }
    }
    ~TReadOnlyFolder() {
        namespace fs = std::filesystem;
        for (auto it = mounted_.rbegin(); it != mounted_.rend(); ++it)
            ::umount2(it->c_str(), MNT_DETACH);
        std::error_code ec;
        if (!mount_) {
            fs::permissions(Writable(), fs::perms::owner_all, fs::perm_options::add, ec);
            for (const auto& entry : fs::directory_iterator(Writable(), ec))
                fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::add, ec);
        }
        fs::remove_all(dir_, ec);
    }
    TReadOnlyFolder(const TReadOnlyFolder&) = delete;
    TReadOnlyFolder& operator=(const TReadOnlyFolder&) = delete;

    const std::string& Unavailable() const { return unavailable_; }
    std::filesystem::path Writable() const { return dir_ / (mount_ ? "rw" : "files"); }
    std::filesystem::path ReadOnly() const { return mount_ ? dir_ / "ro" : Writable(); }
    bool WritableAfterSeal() const { return mount_; }

    // Makes the files put into Writable() read-only at ReadOnly(); false with Unavailable() set when it
    // cannot.
    bool Seal() {
        namespace fs = std::filesystem;
        std::error_code ec;
        if (!mount_) {
            for (const auto& entry : fs::directory_iterator(Writable(), ec))
                fs::permissions(entry.path(),
                                fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read, ec);
            fs::permissions(Writable(),
                            fs::perms::all &
                                ~(fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write),
                            ec);
            if (ec) unavailable_ = "cannot make " + Writable().string() + " read-only: " + ec.message();
            return !ec;
        }
        fs::create_directories(ReadOnly(), ec);
        if (::mount(Writable().c_str(), ReadOnly().c_str(), nullptr, MS_BIND, nullptr) != 0) {
            unavailable_ = std::string("a second view of a tmpfs was refused: ") + std::strerror(errno);
            return false;
        }
        mounted_.push_back(ReadOnly());
        if (::mount(nullptr, ReadOnly().c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
            unavailable_ = std::string("remounting a tmpfs read-only was refused: ") + std::strerror(errno);
            return false;
        }
        return true;
    }

private:
    std::filesystem::path dir_;
    bool mount_; // Media as root
    std::string unavailable_;
    std::vector<std::filesystem::path> mounted_;
};

// Runs `program` as RunProgram does, as a user who may not write another user's write-protected files.
inline TProgramRun RunAsOtherUser(const std::string& program, std::vector<std::string> args,
                                  const std::filesystem::path& folder) {
    if (::geteuid() != 0) return RunProgram(program, args, folder);
    std::vector<std::string> command{"--reuid=65534", "--regid=65534", "--clear-groups", program};
    command.insert(command.end(), args.begin(), args.end());
    return RunProgram("setpriv", command, folder);
}

} // namespace velmo::testsupport
