#pragma once

#include "core/SaveRecord.h"

#include <functional>
#include <string>

// Settles what interrupted saves left in a folder, by the recovery table of
// core/SaveTransaction.h. `holds(id)` tells whether the caller holds the lock of the folder
// whose device and inode are `id`; the lock of `folder` itself must be held.
void RecoverLockedFolder(const std::string& folder,
                         const std::function<bool(const FileId&)>& holds);

// Takes the lock of `folder` if it is free and settles it; false if the lock was held or the
// folder could not be read.
bool RecoverFolder(const std::string& folder);
