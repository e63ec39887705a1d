// Record files named as a dataset names them; the contract is in accessfiles.h.
#include "data/accessfiles.h"

#include "engine/storeaddress.h"
#include "engine/storeopen.h"
#include "platform/core/exception.h"

namespace velmo {

void RemoveAccessFile(const String& accessFile) {
    TStoreAddress address;
    TStatus st = ParseStoredAccessName(accessFile, &address);
    if (st.ok()) st = RemoveStore(address);
    if (!st.ok()) throw EEngineError(st.Message());
}

} // namespace velmo
