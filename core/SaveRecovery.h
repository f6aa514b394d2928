#pragma once

#include "core/FileSystem.h"
#include "core/SaveRecord.h"

#include <functional>
#include <string>

// Settles what interrupted saves left in a folder, by the recovery table of
// core/SaveTransaction.h. `lockHeld(id)` tells whether the caller holds the lock of the folder
// whose device and inode are `id`; the lock of `folder` itself must be held. True when a staging
// folder of this user's was found there (settled, or left as the table says).
bool RecoverLockedFolder(const fsys::Folder& folder,
                         const std::function<bool(const FileId&)>& lockHeld);

// Takes the lock of `folder` if it is free and settles it; false if the lock was held or the
// folder could not be read.
bool RecoverFolder(const std::string& folder);
