// Where stored file names point on this machine.
//
// Forms and datasets store file names as their authors wrote them, often Windows-style
// ("C:\Corbel\Brindle\file.XDB"). `MapDataPath` turns a stored name into a path of this machine:
// - a drive-letter path ("C:\dir\file.XDB" or "c:/dir/file.XDB") lies under the per-user data root, in
//   a folder named after the drive letter in upper case: <root>/C/dir/file.XDB;
// - any other name is taken as a path of this machine, unchanged.
// Stored names are ANSI text; the answer is a UTF-8 path, as the file system expects. ".." segments of
// a drive-letter path are refused (EConvertError), so a stored name cannot point outside the root.
//
// The data root is `$XDG_DATA_HOME/velmodb`, or `~/.local/share/velmodb` without XDG_DATA_HOME; a test
// can set it with `SetDataRoot` (an empty path returns to the default).
#pragma once

#include <filesystem>

#include "platform/core/types.h"

namespace velmo {

std::filesystem::path DataRoot();
void SetDataRoot(const std::filesystem::path& root);

std::filesystem::path MapDataPath(const String& stored);

} // namespace velmo
