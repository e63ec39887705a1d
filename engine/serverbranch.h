// The register branch of storeopen.cpp: stores on a database server. Each function has the contract of
// its namesake in storeopen.h, for a register's address.
#pragma once

#include "engine/recordstore.h"
#include "engine/status.h"
#include "engine/storeaddress.h"
#include "engine/storeopen.h"

#include <memory>
#include <vector>

namespace velmo {

TStatus ServerStoreExists(const TRegisterAddress& address, bool* exists);
TStatus OpenServerStore(const TRegisterAddress& address, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                        bool* readOnly);
TStatus CreateServerStore(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                          std::unique_ptr<TRecordStore>* store);
TStatus RemoveServerStore(const TRegisterAddress& address);
TStatus ReadServerDefinitions(const TRegisterAddress& address, std::vector<TFieldDef>* fields);

} // namespace velmo
