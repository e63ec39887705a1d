// The register branch of a build without the server store (serverbranch.h, and ParseRegisterAddress of
// storeaddress.h): every register's address is refused, saying so, before anything is opened.
#include "engine/serverbranch.h"

#include "engine/storeerror.h"

namespace velmo {

namespace {

TStatus NoServerStores() {
    return store::Fail(TStatus::Code::InvalidArgument, std::string("The register address is refused: ") + kNoServerStores);
}

} // namespace

TStatus ParseRegisterAddress(const std::string&, TRegisterAddress*) {
    return NoServerStores();
}

TStatus ServerStoreExists(const TRegisterAddress&, bool*) {
    return NoServerStores();
}

TStatus OpenServerStore(const TRegisterAddress&, TOpenMode, std::unique_ptr<TRecordStore>*, bool*) {
    return NoServerStores();
}

TStatus CreateServerStore(const TRegisterAddress&, const std::vector<TFieldDef>&, std::unique_ptr<TRecordStore>*) {
    return NoServerStores();
}

TStatus CreateFilledServerStore(const TRegisterAddress&, const std::vector<TFieldDef>&,
                                const std::function<TStatus(TRecordStore&)>&) {
    return NoServerStores();
}

TStatus RemoveServerStore(const TRegisterAddress&) {
    return NoServerStores();
}

TStatus ReadServerDefinitions(const TRegisterAddress&, std::vector<TFieldDef>*) {
    return NoServerStores();
}

} // namespace velmo
