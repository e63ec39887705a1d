// Opening, creating and examining a store by its address (storeaddress.h): a record file (TFileStore,
// file/store.h) or a register on a database server. These functions are the only ones that switch on the
// kind of address; everything above them holds a TRecordStore. Schema files stay files, whatever the
// data's store.
#pragma once

#include "engine/recordstore.h"
#include "engine/status.h"
#include "engine/storeaddress.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <vector>

namespace velmo {

// Whether the store exists (a file: whether anything has its name). IOError when that cannot be told.
TStatus StoreExists(const TStoreAddress& address, bool* exists);

// Opens an existing store; `readOnly` (may be null) receives whether it is open for reading only. NotFound
// when it does not exist; Corrupt for one that is not ours, newer, schema-only or damaged.
TStatus OpenStore(const TStoreAddress& address, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                  bool* readOnly = nullptr);

// Opens the store when it exists, as OpenStore does; when it does not, answers OK with `exists` false and
// no store. On a failure `exists` says whether the store was found (and refused for what it holds) or
// could not be looked for. A register is looked for and opened on one connection: the separate
// StoreExists and OpenStore cost two.
TStatus OpenExistingStore(const TStoreAddress& address, TOpenMode mode, std::unique_ptr<TRecordStore>* store,
                          bool* exists, bool* readOnly = nullptr);

// Creates a new, empty store with these fields (InvalidArgument for bad fields or when it exists) and opens
// it for writing.
TStatus CreateStore(const TStoreAddress& address, const std::vector<TFieldDef>& fields,
                    std::unique_ptr<TRecordStore>* store);

// What may lie beside a record file, as part of it: its write-ahead log, shared memory and rollback
// journal, named by these suffixes to the file's name.
inline constexpr const char* kRecordFileCompanions[] = {"-wal", "-shm", "-journal"};

// Creates a new store with these fields (refused as CreateStore refuses) and fills it: `body` makes its
// writes on the new store, as inside TRecordStore::Batch. Both happen or neither does: when `body` fails or
// throws (the exception is raised again) or its writes cannot be committed, no store is left. A register
// is made inside the transaction of the body's writes, so that a lost connection or a crash at any moment
// leaves nothing; a file is made first and removed again after a failure (a crash of this process in
// between leaves it, empty).
TStatus CreateFilledStore(const TStoreAddress& address, const std::vector<TFieldDef>& fields,
                          const std::function<TStatus(TRecordStore&)>& body);

// Removes a store with everything it holds: a file with its companions (write-ahead log, shared memory,
// journal), a register with what its creation made (TServerStore::Remove: never what others added). For
// undoing a store that this process created and could not fill, and for removing one its user named after
// opening it; nothing may have it open. A store that is not there is no error.
TStatus RemoveStore(const TStoreAddress& address);

// The field definitions of a store, or of a schema file, read without opening it for records.
TStatus ReadDefinitions(const TStoreAddress& address, std::vector<TFieldDef>* fields);

// Writes a schema file (replacing a schema file or creating one). Refuses (InvalidArgument) to overwrite
// a data file or a foreign file.
TStatus WriteSchemaFile(const std::filesystem::path& file, const std::vector<TFieldDef>& fields);

} // namespace velmo
