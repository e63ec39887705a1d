// Stores by address; the contract is in storeopen.h. A file's functions are TFileStore's, a register's
// those of engine/serverbranch.h.
#include "engine/storeopen.h"

#include "engine/file/store.h"
#include "engine/serverbranch.h"
#include "engine/storeerror.h"

#include <system_error>

namespace velmo {

namespace fs = std::filesystem;

TStatus StoreExists(const TStoreAddress& address, bool* exists) {
    *exists = false;
    const auto* file = std::get_if<fs::path>(&address);
    if (!file) return ServerStoreExists(std::get<TRegisterAddress>(address), exists);
    std::error_code ec;
    *exists = fs::exists(*file, ec);
    if (ec)
        return store::Fail(TStatus::Code::IOError,
                           "cannot look for '" + file->string() + "': " + ec.message());
    return TStatus::OK();
}

TStatus OpenStore(const TStoreAddress& address, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                  bool* readOnly) {
    store->reset();
    const auto* file = std::get_if<fs::path>(&address);
    bool openReadOnly = false;
    if (!file) {
        VELMO_TRY(OpenServerStore(std::get<TRegisterAddress>(address), mode, store, &openReadOnly));
    } else {
        VELMO_TRY(TFileStore::Open(*file, mode, store, &openReadOnly));
    }
    if (readOnly) *readOnly = openReadOnly;
    return TStatus::OK();
}

TStatus OpenExistingStore(const TStoreAddress& address, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                          bool* exists, bool* readOnly) {
    *exists = false;
    store->reset();
    if (std::holds_alternative<fs::path>(address)) {
        VELMO_TRY(StoreExists(address, exists));
        return *exists ? OpenStore(address, mode, store, readOnly) : TStatus::OK();
    }
    // The open finds the register first: NotFound is its answer that there is none; an IOError that the
    // server could not be asked.
    const TStatus opened = OpenStore(address, mode, store, readOnly);
    if (opened.code() == TStatus::Code::NotFound) return TStatus::OK();
    *exists = opened.code() != TStatus::Code::IOError;
    return opened;
}

TStatus CreateStore(const TStoreAddress& address, const std::vector<TFieldDef>& fields,
                    std::unique_ptr<TRecordStore>* store) {
    if (const auto* file = std::get_if<fs::path>(&address)) return TFileStore::Create(*file, fields, store);
    return CreateServerStore(std::get<TRegisterAddress>(address), fields, store);
}

TStatus CreateFilledStore(const TStoreAddress& address, const std::vector<TFieldDef>& fields,
                          const std::function<TStatus(TRecordStore&)>& body) {
    const auto* file = std::get_if<fs::path>(&address);
    if (!file) return CreateFilledServerStore(std::get<TRegisterAddress>(address), fields, body);
    std::unique_ptr<TRecordStore> store;
    VELMO_TRY(TFileStore::Create(*file, fields, &store));
    // The file is this call's own (creating refuses an existing one): an empty one left behind would look
    // like a finished one.
    TStatus st;
    try {
        st = store->Batch([&] { return body(*store); });
    } catch (...) {
        store.reset();
        // The exception is the news: a file that cannot be removed stays, as after a crash.
        RemoveStore(address).ok();
        throw;
    }
    store.reset();
    if (st.ok()) return st;
    const TStatus removed = RemoveStore(address);
    return removed.ok() ? st : TStatus::Error(st.code(), st.Message() + "; and then: " + removed.Message());
}

TStatus RemoveStore(const TStoreAddress& address) {
    const auto* file = std::get_if<fs::path>(&address);
    if (!file) return RemoveServerStore(std::get<TRegisterAddress>(address));
    std::vector<fs::path> parts = {*file};
    for (const char* companion : kRecordFileCompanions)
        parts.push_back(file->string() + companion);
    for (const fs::path& path : parts) {
        std::error_code ec;
        fs::remove(path, ec);
        if (ec) return store::Fail(TStatus::Code::IOError, "cannot remove '" + path.string() + "': " + ec.message());
    }
    return TStatus::OK();
}

TStatus ReadDefinitions(const TStoreAddress& address, std::vector<TFieldDef>* fields) {
    if (const auto* file = std::get_if<fs::path>(&address)) return TFileStore::ReadDefinitions(*file, fields);
    return ReadServerDefinitions(std::get<TRegisterAddress>(address), fields);
}

TStatus WriteSchemaFile(const fs::path& file, const std::vector<TFieldDef>& fields) {
    return TFileStore::WriteSchemaFile(file, fields);
}

} // namespace velmo
