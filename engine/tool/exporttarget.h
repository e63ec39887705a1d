// Where `xdbtool export` writes its CSV, and what it will not write over.
//
// Standard output, and a device or a pipe named as the target (/dev/null, a FIFO), take the CSV as it
// comes: nothing there can be kept. A file is written whole (engine/tempfile.h): a new file under a random
// name in the target's folder, mode 0600 while it is written, synced and renamed into place only when
// every record is in, so a failed export (a write error, a full disk, a record that cannot be read)
// leaves no partial CSV behind and an existing target as it was.
//
// Refused before anything is written, and left as it is byte for byte: the source itself under any name
// (the same device and inode: a hard or symbolic link, another spelling of its path) or one of its
// companions (-wal, -shm, -journal), a folder, and any existing file whose first bytes show that it holds
// a store's data: a record file (data or schema), another SQLite database, a SQLite write-ahead log or
// rollback journal (engine/fileheader.h). The name says nothing either way. The target is judged again
// just before the rename, so that what became such a file while a long export ran is not replaced either.
//
// Permissions: a replaced file keeps its permission bits, and its owner and group where the process may
// give them away; a new file gets 0666 less the umask, as a new file of any program does. A symbolic link
// as the target is followed: the file it points to is replaced, and the link stays.
#pragma once

#include "engine/status.h"
#include "engine/storeaddress.h"
#include "engine/tempfile.h"

#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

namespace velmo {

class TExportTarget {
public:
    // Standard output.
    static std::unique_ptr<TExportTarget> StandardOutput();
    // The file `target` names, for an export of `source`. InvalidArgument "target <target>: <why>" for a
    // refused target; IOError naming it when it cannot be looked at or its folder takes no new file.
    static TStatus Open(const std::string& target, const TStoreAddress& source,
                        std::unique_ptr<TExportTarget>* out);
    // Closes a file or device; a file not committed is removed, and the target stays as it was.
    ~TExportTarget();
    TExportTarget(const TExportTarget&) = delete;
    TExportTarget& operator=(const TExportTarget&) = delete;

    // How messages name it: the target as given, or "standard output".
    const std::string& Name() const { return name_; }
    // Whether the CSV goes to a file that appears only when complete: after a failure the target holds
    // nothing of this export.
    bool Whole() const { return temp_ != nullptr; }

    // Appends `text`; written out in large pieces. A failure is answered again by every later call.
    TStatus Write(std::string_view text);
    // Writes out the rest and, for a file, puts it in place.
    TStatus Commit();

private:
    TExportTarget(std::string name, const TStoreAddress& source);
    TStatus Flush();

    std::string name_;
    TStoreAddress source_;
    std::filesystem::path path_;      // a file's or device's path, links followed
    std::unique_ptr<TTempFile> temp_; // a file: the new file under its temporary name
    std::FILE* stream_ = nullptr;     // standard output or a device
    std::string buffer_;
    TStatus failed_ = TStatus::OK();
};

} // namespace velmo
