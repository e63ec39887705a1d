// The record file on SQLite: opening and creating files, the field definitions, noticing other processes'
// commits. The contract is in recordstore.h and store.h, the file layout in FORMAT.md, the state of an
// open store in storeimpl.h; reads, writes, the filtered view and the integrity check have files of their
// own.
//
// SQL text is only ever built from constants and from field COUNTS and indices (c0..cN, filter terms by
// field index); names and values always travel as bound parameters, so any field name or value is data.
#include "engine/file/store.h"

#include "engine/file/access.h"
#include "engine/file/check.h"
#include "engine/file/create.h"
#include "engine/recordrules.h"
#include "engine/storeerror.h"
#include "engine/file/storeimpl.h"

#include <algorithm>
#include <system_error>
#include <utility>

namespace velmo {

using namespace store;

namespace {

// SQLite's page cache of a store's connection. A post descends four B-trees; below about 2 MiB their inner
// pages stop fitting at a million records and every post reads them again (bench/README.md).
constexpr int kPageCacheKiB = 2048;

// SQLite's page cache is per connection and would grow to 2 MiB on any file larger than that; the
// B-tree pages a read or write walks through (the upper levels of the records table, of the sort key
// index and of the order index) fit in far less, and the rest comes from the operating system's cache.
TStatus LimitPageCache(Connection& conn) {
    return conn.Exec("PRAGMA cache_size = -" + std::to_string(kPageCacheKiB), "opening");
}

// How often Sync looks whether the file was removed or replaced (storeimpl.h, `inPlaceAt`): far below the
// pace of a user's moves, far above that of a program's run of them.
constexpr std::chrono::milliseconds kInPlaceInterval{50};

} // namespace

// ---- The store's helpers ----

TStatus TFileStore::Impl::MetaInt(const char* key, std::int64_t* value) {
    Query q(*conn, "SELECT value FROM meta WHERE key = ?");
    q.Text(1, key);
    const int rc = q.Step();
    if (rc != SQLITE_ROW)
        return rc == SQLITE_DONE ? NotOurs(file, std::string("meta '") + key + "' is gone")
                                 : Error(rc, "reading meta");
    *value = q.ColumnInt(0);
    return TStatus::OK();
}

TStatus TFileStore::Impl::DataVersion(std::int64_t* value) {
    Query q(*conn, "PRAGMA data_version");
    const int rc = q.Step();
    if (rc != SQLITE_ROW) return Error(rc, "looking for other processes' changes");
    *value = q.ColumnInt(0);
    return TStatus::OK();
}

TStatus TFileStore::Impl::StillInPlace() {
    const auto now = std::chrono::steady_clock::now();
    if (now - inPlaceAt < kInPlaceInterval) return TStatus::OK();
    VELMO_TRY(CheckInPlace(*conn));
    inPlaceAt = now;
    return TStatus::OK();
}

TStatus TFileStore::Impl::Reopen(bool* reopened) {
    *reopened = false;
    if (!watch || StampOf(file) == stamp) return TStatus::OK();
    Definition def;
    Examined examined;
    VELMO_TRY(ExamineFile(file, &def, SQLITE_OPEN_READONLY, &examined));
    if (def.kind != FileKind::Data || def.fields != fields) return RemovedError(file);
    VELMO_TRY(LimitPageCache(*examined.conn));
    // The order index reads through the connection: it follows it before anything reads again.
    conn = std::move(examined.conn);
    blockTable = FileBlockTable(*conn);
    index.DropBlocks();
    watch = examined.watch;
    stamp = examined.stamp;
    count = def.count;
    dataVersion = examined.dataVersion;
    nextId = 0;
    *reopened = true;
    return TStatus::OK();
}

// ---- TFileStore ----

TFileStore::TFileStore(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
TFileStore::~TFileStore() = default;

TStatus TFileStore::Open(const fs::path& file, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                         bool* openedReadOnly) {
    store->reset();
    bool readOnly = mode == TOpenMode::ReadOnly;
    std::error_code ec;
    if (!readOnly && fs::exists(file, ec)) {
        // A connection for writing would fall back to reading by itself, and fail at its first write.
        if (const std::string why = WhyNotWritable(file); !why.empty()) {
            if (mode == TOpenMode::ReadWrite)
                return Fail(Code::InvalidState, Quoted(file) + " cannot be written: " + why);
            readOnly = true;
        }
    }
    Definition def;
    Examined examined;
    // One connection, examined before anything is written (see ExamineFile): opening the file a second
    // time would set up its write-ahead log index again, which costs more than the rest of opening.
    VELMO_TRY(ExamineFile(file, &def, readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE, &examined));
    std::unique_ptr<Connection> conn = std::move(examined.conn);
    if (def.kind != FileKind::Data)
        return Fail(Code::Corrupt, Quoted(file) + " is a schema file, which holds no records");
    if (!readOnly) {
        // Only now that the file is known to be ours may anything be written to it. Closing the last
        // connection checkpoints the log into the file and removes it again, as usual.
        if (sqlite3_db_config(conn->Db(), SQLITE_DBCONFIG_NO_CKPT_ON_CLOSE, 0, nullptr) != SQLITE_OK)
            return conn->Error(SQLITE_ERROR, "opening");
        {
            Query q(*conn, "PRAGMA journal_mode = WAL");
            const int rc = q.Step();
            if (rc != SQLITE_ROW) return conn->Error(rc, "opening");
            if (q.ColumnText(0) != "wal")
                return Fail(Code::IOError, Quoted(file) + " cannot be shared: WAL mode is not available");
        }
        VELMO_TRY(conn->Exec("PRAGMA synchronous = FULL", "opening"));
    }
    VELMO_TRY(LimitPageCache(*conn));
    auto impl = std::make_unique<Impl>(file, std::move(conn));
    impl->readOnly = readOnly;
    impl->watch = examined.watch;
    impl->stamp = examined.stamp;
    impl->fields = std::move(def.fields);
    impl->keyFields = KeyFieldsOf(impl->fields);
    impl->cols = RecordColumns(impl->fields.size());
    impl->filterCols = RecordColumns(impl->fields.size(), "r.");
    impl->count = def.count;
    impl->dataVersion = examined.dataVersion;
    store->reset(new TFileStore(std::move(impl)));
    if (openedReadOnly) *openedReadOnly = readOnly;
    return TStatus::OK();
}

TStatus TFileStore::Create(const fs::path& file, const std::vector<TFieldDef>& fields,
                           std::unique_ptr<TRecordStore>* store) {
    store->reset();
    VELMO_TRY(ValidateFieldDefs(fields));
    std::error_code ec;
    if (fs::exists(fs::symlink_status(file, ec)))
        return Fail(Code::InvalidArgument, Quoted(file) + " already exists");
    VELMO_TRY(BuildFile(file, FileKind::Data, fields, false));
    return Open(file, TOpenMode::ReadWrite, store);
}

TStatus TFileStore::ReadDefinitions(const fs::path& file, std::vector<TFieldDef>* fields) {
    Definition def;
    VELMO_TRY(ExamineFile(file, &def));
    *fields = std::move(def.fields);
    return TStatus::OK();
}

TStatus TFileStore::WriteSchemaFile(const fs::path& file, const std::vector<TFieldDef>& fields) {
    VELMO_TRY(ValidateFieldDefs(fields));
    Definition def;
    const TStatus found = ExamineFile(file, &def);
    if (found.code() == Code::NotFound) return BuildFile(file, FileKind::Schema, fields, false);
    if (found.code() == Code::Corrupt)
        return Fail(Code::InvalidArgument,
                    "A schema file does not replace " + Quoted(file) + ": " + found.Message());
    VELMO_TRY(found);
    if (def.kind == FileKind::Data)
        return Fail(Code::InvalidArgument,
                    Quoted(file) + " is a data file with records; a schema file does not replace it");
    return BuildFile(file, FileKind::Schema, fields, true);
}

const std::string& TFileStore::Name() const {
    return impl_->name;
}
const std::vector<TFieldDef>& TFileStore::Fields() const {
    return impl_->fields;
}

void TFileStore::SetDescending(bool descending) {
    impl_->descending = descending;
}
bool TFileStore::Descending() const {
    return impl_->descending;
}

void TFileStore::SetBlockSize(int size) {
    impl_->index.SetBlockSize(std::max(1, size));
}

TStatus TFileStore::Sync(bool* changed) {
    Impl& s = *impl_;
    if (changed) *changed = false;
    // This runs before every reporting move, and mostly nothing changed: one statement, so one short read
    // transaction, answers that (and now and then a stat, whether the file is still in place).
    VELMO_TRY(s.StillInPlace());
    bool others = false;
    VELMO_TRY(s.Reopen(&others));
    std::int64_t version = 0;
    if (!others) VELMO_TRY(s.DataVersion(&version));
    if (!others && version != s.dataVersion) {
        // Version and count from one snapshot, so the count belongs to the version remembered.
        Transaction txn(*s.conn, s.inBatch);
        VELMO_TRY(txn.Begin(false, "looking for other processes' changes"));
        std::int64_t count = 0;
        VELMO_TRY(s.DataVersion(&version));
        VELMO_TRY(s.MetaInt("count", &count));
        VELMO_TRY(txn.Commit("looking for other processes' changes"));
        s.dataVersion = version;
        s.count = count;
        s.index.DropBlocks();
        s.nextId = 0;
        others = true;
    }
    if (!s.terms.empty() && (others || s.filterStale)) VELMO_TRY(s.RebuildFilter());
    if (changed) *changed = others;
    return TStatus::OK();
}

std::int64_t TFileStore::Count() const {
    return impl_->terms.empty() ? impl_->count : impl_->filterCount;
}
std::int64_t TFileStore::TotalCount() const {
    return impl_->count;
}

TStatus TFileStore::Validate(const std::vector<std::string>& values, std::int64_t exceptId) {
    return impl_->Check(values, exceptId, nullptr);
}

} // namespace velmo
