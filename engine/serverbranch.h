// The register branch of storeopen.cpp: stores on a database server. Each function has the contract of its
// namesake in storeopen.h, for a register's address.
//
// The server store (engine/server/branch.cpp) implements them, as it does ParseRegisterAddress
// (storeaddress.h, in engine/server/address.cpp). A build without it
// (VELMO_SERVER_STORE off) has noserverbranch.cpp instead, where each refuses with kNoServerStores.
#pragma once

#include "engine/recordstore.h"
#include "engine/status.h"
#include "engine/storeaddress.h"

#include <functional>
#include <memory>
#include <vector>

namespace velmo {

inline constexpr char kNoServerStores[] = "this build opens no registers on a server";

TStatus ServerStoreExists(const TRegisterAddress& address, bool* exists);
TStatus OpenServerStore(const TRegisterAddress& address, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                        bool* readOnly);
TStatus CreateServerStore(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                          std::unique_ptr<TRecordStore>* store);
TStatus CreateFilledServerStore(const TRegisterAddress& address, const std::vector<TFieldDef>& fields,
                                const std::function<TStatus(TRecordStore&)>& body);
TStatus RemoveServerStore(const TRegisterAddress& address);
TStatus ReadServerDefinitions(const TRegisterAddress& address, std::vector<TFieldDef>* fields);

} // namespace velmo
