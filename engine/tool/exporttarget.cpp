// The target of an export; the contract is in exporttarget.h.
#include "engine/tool/exporttarget.h"

#include "engine/fileheader.h"
#include "engine/storeerror.h"
#include "engine/storeopen.h"

#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <system_error>
#include <utility>
#include <variant>

namespace velmo {

namespace {

namespace fs = std::filesystem;
using Code = TStatus::Code;

// Written out in pieces of this size: large enough that a system call costs little per record.
constexpr std::size_t kFlushAt = 1 << 16;
// Only the exporting user may read the records while the file is being written.
constexpr mode_t kWritingMode = 0600;
// What a program asks for a new file that is no program: everyone may read and write, less the umask.
constexpr mode_t kNewFileMode = 0666;

// The process's umask. Reading it means setting it for a moment, which a tool of one thread may do.
mode_t Umask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

// The refusal of a target that is `what`.
TStatus Refused(const std::string& name, const std::string& what) {
    return TStatus::Error(Code::InvalidArgument,
                          "target " + name + ": is " + what + ", which export never writes over");
}

// Whether `other` is the file `st` describes: the same device and inode, however either is named.
bool SameFile(const struct stat& st, const fs::path& other) {
    struct stat o {};
    return ::stat(other.c_str(), &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino;
}

// What stands at a target's path.
enum class TFound { Nothing, File, Device };

// Judges what stands at `path` (the target `name` with its links followed) for an export of `source`:
// nothing, a file that may be replaced (its status in `*st`), or a device or pipe; or refuses it.
TStatus Judge(const fs::path& path, const std::string& name, const TStoreAddress& source, TFound* found,
              struct stat* st) {
    if (::stat(path.c_str(), st) != 0) {
        if (errno != ENOENT)
            return TStatus::Error(Code::IOError,
                                  "target " + name + ": cannot be looked at: " + std::strerror(errno));
        *found = TFound::Nothing;
        return TStatus::OK();
    }
    if (const auto* file = std::get_if<fs::path>(&source)) {
        if (SameFile(*st, *file)) return Refused(name, "the source itself");
        for (const char* companion : kRecordFileCompanions)
            if (SameFile(*st, file->string() + companion))
                return Refused(name, std::string("part of the source (its ") + companion + " file)");
    }
    if (S_ISDIR(st->st_mode)) return Refused(name, "a folder");
    if (!S_ISREG(st->st_mode)) {
        *found = TFound::Device;
        return TStatus::OK();
    }
    TFileHeader header;
    if (TStatus read = ReadFileHeader(path, &header); !read.ok())
        return TStatus::Error(read.code(), "target " + name + ": " + read.Message());
    switch (header.kind) {
    case TFileHeader::TKind::Database:
        if (header.RecordFile()) return Refused(name, "a record file (a data or schema file)");
        return Refused(name, "a SQLite database");
    case TFileHeader::TKind::WriteAheadLog:
        return Refused(name, "a SQLite write-ahead log");
    case TFileHeader::TKind::RollbackJournal:
        return Refused(name, "a SQLite rollback journal");
    case TFileHeader::TKind::Other:
        break;
    }
    *found = TFound::File;
    return TStatus::OK();
}

} // namespace

TExportTarget::TExportTarget(std::string name, const TStoreAddress& source)
    : name_(std::move(name)), source_(source) {}

TExportTarget::~TExportTarget() {
    if (stream_ && stream_ != stdout) std::fclose(stream_);
}

std::unique_ptr<TExportTarget> TExportTarget::StandardOutput() {
    std::unique_ptr<TExportTarget> target(new TExportTarget("standard output", TStoreAddress{}));
    target->stream_ = stdout;
    return target;
}

TStatus TExportTarget::Open(const std::string& name, const TStoreAddress& source,
                            std::unique_ptr<TExportTarget>* out) {
    fs::path path = name;
    std::error_code ec;
    if (fs::is_symlink(fs::symlink_status(path, ec))) {
        // A link that leads nowhere is replaced itself.
        const fs::path resolved = fs::canonical(path, ec);
        if (!ec) path = resolved;
    }
    TFound found = TFound::Nothing;
    struct stat st {};
    VELMO_TRY(Judge(path, name, source, &found, &st));

    std::unique_ptr<TExportTarget> target(new TExportTarget(name, source));
    target->path_ = path;
    if (found == TFound::Device) {
        target->stream_ = std::fopen(path.c_str(), "wbe");
        if (!target->stream_)
            return TStatus::Error(Code::IOError, store::Quoted(path) + " cannot be opened for writing: " +
                                                     std::strerror(errno));
    } else {
        VELMO_TRY(TTempFile::Create(path, kWritingMode, &target->temp_));
    }
    *out = std::move(target);
    return TStatus::OK();
}

TStatus TExportTarget::Write(std::string_view text) {
    if (!failed_.ok()) return failed_;
    buffer_ += text;
    return buffer_.size() >= kFlushAt ? Flush() : TStatus::OK();
}

TStatus TExportTarget::Flush() {
    if (!failed_.ok()) return failed_;
    if (temp_) {
        failed_ = temp_->Write(buffer_);
    } else if (std::fwrite(buffer_.data(), 1, buffer_.size(), stream_) != buffer_.size() ||
               std::fflush(stream_) != 0) {
        failed_ = TStatus::Error(Code::IOError, name_ + ": write failed: " + std::strerror(errno));
    }
    buffer_.clear();
    return failed_;
}

TStatus TExportTarget::Commit() {
    VELMO_TRY(Flush());
    if (!temp_) {
        if (stream_ == stdout) return TStatus::OK();
        const int rc = std::fclose(stream_);
        stream_ = nullptr;
        if (rc != 0) return TStatus::Error(Code::IOError, name_ + ": write failed: " + std::strerror(errno));
        return TStatus::OK();
    }
    TFound found = TFound::Nothing;
    struct stat st {};
    VELMO_TRY(Judge(path_, name_, source_, &found, &st));
    if (found == TFound::Device)
        return TStatus::Error(Code::InvalidArgument,
                              "target " + name_ + ": something other than a file took its name meanwhile");
    const bool replacing = found == TFound::File;
    VELMO_TRY(
        temp_->Seal(replacing ? st.st_mode & 07777 : kNewFileMode & ~Umask(), replacing ? &st : nullptr));
    return temp_->Replace();
}

} // namespace velmo
