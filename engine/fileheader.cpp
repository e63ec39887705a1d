// Telling files apart by their first bytes; the contract is in fileheader.h.
#include "engine/fileheader.h"

#include "engine/fileformat.h"
#include "engine/storeerror.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <string>
#include <string_view>

namespace velmo {

namespace {

// SQLite's file formats: the database header's first 16 bytes (the text and its terminating zero), the
// write-ahead log's magic number (its low bit gives the checksums' byte order) and the rollback journal's.
constexpr std::string_view kDatabaseMagic{"SQLite format 3", 16};
constexpr std::string_view kLogMagicBigEndian{"\x37\x7f\x06\x83", 4};
constexpr std::string_view kLogMagicLittleEndian{"\x37\x7f\x06\x82", 4};
constexpr std::string_view kJournalMagic{"\xd9\xd5\x05\xf9\x20\xa1\x63\xd7", 8};

// Where the database header keeps the user version and the application id (4 bytes each, big-endian).
constexpr std::size_t kUserVersionAt = 60;
constexpr std::size_t kApplicationIdAt = 68;
constexpr std::size_t kHeaderSize = 100;

std::uint32_t BigEndian32(std::string_view bytes, std::size_t at) {
    if (bytes.size() < at + 4) return 0;
    std::uint32_t v = 0;
    for (std::size_t i = at; i < at + 4; ++i)
        v = v << 8 | static_cast<unsigned char>(bytes[i]);
    return v;
}

bool StartsWith(std::string_view bytes, std::string_view magic) {
    return bytes.substr(0, magic.size()) == magic;
}

} // namespace

bool TFileHeader::RecordFile() const {
    return kind == TKind::Database && applicationId == static_cast<std::uint32_t>(store::kApplicationId);
}

TStatus ReadFileHeader(const std::filesystem::path& file, TFileHeader* header) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        return store::Fail(TStatus::Code::IOError,
                           store::Quoted(file) + " cannot be opened: " + std::strerror(errno));
    std::string bytes(kHeaderSize, '\0');
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (in.bad())
        return store::Fail(TStatus::Code::IOError,
                           store::Quoted(file) + " cannot be read: " + std::strerror(errno));
    bytes.resize(static_cast<std::size_t>(in.gcount()));

    *header = TFileHeader{};
    header->bytes = bytes;
    if (StartsWith(bytes, kDatabaseMagic)) {
        header->kind = TFileHeader::TKind::Database;
        header->userVersion = BigEndian32(bytes, kUserVersionAt);
        header->applicationId = BigEndian32(bytes, kApplicationIdAt);
    } else if (StartsWith(bytes, kLogMagicBigEndian) || StartsWith(bytes, kLogMagicLittleEndian)) {
        header->kind = TFileHeader::TKind::WriteAheadLog;
    } else if (StartsWith(bytes, kJournalMagic)) {
        header->kind = TFileHeader::TKind::RollbackJournal;
    }
    return TStatus::OK();
}

} // namespace velmo
