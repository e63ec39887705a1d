// A file written whole under a temporary name beside its target and put in place only when complete: a
// crash, a full disk or a failed write leaves the target as it was (or no file at all), never part of a
// new one.
//
// The temporary name is `.<target's name>.tmp-<16 hex digits>` in the target's folder, the digits from
// the kernel's random source, and the file is created exclusively without following a link (O_CREAT |
// O_EXCL | O_NOFOLLOW | O_CLOEXEC): no name can be guessed ahead, and a link another program planted in
// the folder cannot redirect the write to a file of its choosing. Until the file is put in place it is
// removed when its owner goes.
//
// Putting it in place is a rename (or, to take only a free name, a hard link) inside the folder, then an
// fsync of the folder, so that the new name survives a crash of the machine. Every error names the
// target, never the temporary name.
#pragma once

#include "engine/status.h"

#include <filesystem>
#include <memory>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

namespace velmo {

class TTempFile {
public:
    // Creates the file beside `target` with the permission bits `mode` (less the umask, as open applies
    // it), open for writing; `*out` owns it. IOError naming the target when its folder refuses (missing,
    // not writable, full).
    static TStatus Create(const std::filesystem::path& target, mode_t mode, std::unique_ptr<TTempFile>* out);
    // Closes the file and removes it unless it was put in place.
    ~TTempFile();
    TTempFile(const TTempFile&) = delete;
    TTempFile& operator=(const TTempFile&) = delete;

    // The temporary name.
    const std::filesystem::path& Path() const { return path_; }

    // Appends `data`. IOError "'<target>' cannot be written: <reason>" ("No space left on device", ...).
    TStatus Write(std::string_view data);
    // Gives the file the permission bits `mode` and, when `owner` is given, that file's owner and group
    // where the process may give them away; then writes it to disk (fsync) and closes it.
    TStatus Seal(mode_t mode, const struct stat* owner = nullptr);
    // Closes the file without syncing it, for a file that another layer opens by its name and syncs
    // itself (SQLite): a descriptor of the same process closed later would drop that layer's locks.
    void Close();

    // Renames the file over the target, whatever is there now, and syncs the folder.
    TStatus Replace();
    // Gives the file the target's name only while that name is free (InvalidArgument "'<target>' already
    // exists" when it is not), and syncs the folder.
    TStatus Claim();

private:
    TTempFile(std::filesystem::path target, std::filesystem::path path, int fd);
    TStatus SyncFolder() const;

    std::filesystem::path target_;
    std::filesystem::path path_;
    int fd_ = -1;         // open for writing until sealed or closed
    bool placed_ = false; // the temporary name no longer holds the file
};

} // namespace velmo
