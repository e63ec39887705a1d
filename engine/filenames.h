// The file names an engine object is given: telling whether two name one file, and making the folder a
// new file goes into. A register's address (storeaddress.h) is no file: it names none, and the server
// holds it.
#pragma once

#include "engine/status.h"
#include "engine/storeaddress.h"

#include <filesystem>

namespace velmo::filedataset {

// Whether two names denote one file: by identity when both exist, else by their normalised form.
bool SameFile(const std::filesystem::path& a, const std::filesystem::path& b);
// Whether a store's address is the file `file`; never for a register.
bool SameFile(const std::filesystem::path& file, const TStoreAddress& address);

// Creates the folders of `file`'s path that do not exist yet; IOError "<op>: cannot create the folder
// ..." when that fails. A mapped drive-letter name points into a per-user data root whose folders do not
// exist until a file is first written there.
TStatus MakeParentFolder(const char* op, const std::filesystem::path& file);
// The same for a store's address; nothing for a register.
TStatus MakeParentFolder(const char* op, const TStoreAddress& address);

} // namespace velmo::filedataset
