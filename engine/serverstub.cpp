// The register branch of storeopen.cpp in a build without the server store: every register is refused.
#include "engine/serverstoreopen.h"
#include "engine/storeerror.h"

namespace velmo {

namespace {

// Only `shown` goes into the text, so the connection string never reaches a message.
TStatus NotAvailable(const TRegisterAddress& address) {
    // InvalidState, because OpenExistingStore turns NotFound into OK with no store.
    return store::Fail(TStatus::Code::InvalidState,
                       "The " + address.shown +
                           " cannot be reached: registers on a server are not available "
                           "in this build");
}

} // namespace

// Leaves `exists` unwritten; StoreExists has already set it to false.
TStatus ServerStoreExists(const TRegisterAddress& address, bool*) {
    return NotAvailable(address);
}

// The outputs stay untouched: OpenStore has reset `store` and returns before writing `readOnly`.
TStatus OpenServerStore(const TRegisterAddress& address, TOpenMode, std::unique_ptr<TRecordStore>*, bool*) {
    return NotAvailable(address);
}

TStatus CreateServerStore(const TRegisterAddress& address, const std::vector<TFieldDef>&,
                          std::unique_ptr<TRecordStore>*) {
    return NotAvailable(address);
}

// Fails even for a register that is not there, since nothing here can look.
TStatus RemoveServerStore(const TRegisterAddress& address) {
    return NotAvailable(address);
}

TStatus ReadServerDefinitions(const TRegisterAddress& address, std::vector<TFieldDef>*) {
    return NotAvailable(address);
}

} // namespace velmo
