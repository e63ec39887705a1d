// The register branch of storeopen.cpp (engine/serverbranch.h): registers are TServerStore's.
#include "engine/serverbranch.h"

#include "engine/server/store.h"

#include <utility>

namespace velmo {

// Forwards register operations, each given an address, to TServerStore's static methods. Opening
// and creating hand the result back as a TRecordStore, and only after success, so a failure leaves
// the caller's store pointer as it was.
TStatus ServerStoreExists(const TRegisterAddress& address, bool* exists) {
    return TServerStore::Exists(address, exists);
}

TStatus OpenServerStore(const TRegisterAddress& address, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                        bool* readOnly) {
    // Open fills a pointer to the concrete type, which cannot alias the caller's base-class
    // pointer, hence the local.
    std::unique_ptr<TServerStore> opened;
    VELMO_TRY(TServerStore::Open(address, mode, &opened));
    // Asked before the move below, which leaves `opened` null. Callers may pass null for readOnly.
    if (readOnly) *readOnly = opened->ReadOnly();
    *store = std::move(opened);
    return TStatus::OK();
}

TStatus CreateServerStore(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                          std::unique_ptr<TRecordStore>* store) {
    std::unique_ptr<TServerStore> created;
    VELMO_TRY(TServerStore::Create(address, fields, &created));
    *store = std::move(created);
    return TStatus::OK();
}

TStatus CreateFilledServerStore(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                                const std::function<TStatus(TRecordStore&)>& body) {
    return TServerStore::CreateFilled(address, fields, body);
}

TStatus RemoveServerStore(const TRegisterAddress& address) {
    // A register that does not exist counts as removed and gives OK.
    return TServerStore::Remove(address);
}

TStatus ReadServerDefinitions(const TRegisterAddress& address, std::vector<TFieldDef>* fields) {
    // Runs the same table checks as opening, so a damaged register gives an error rather than
    // fields.
    return TServerStore::ReadDefinitions(address, fields);
}

} // namespace velmo
