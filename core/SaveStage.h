#pragma once

#include "core/FileSystem.h"
#include "core/SaveRecord.h"

#include <functional>
#include <string>
#include <string_view>

// The staging folder of a save and the paths around it, shared by SaveTransaction and
// SaveRecovery (the scheme is in core/SaveTransaction.h).
namespace savestage {

// The name of the record in a staging folder.
inline constexpr std::string_view kRecordName = "record";

// A new staging folder's name: ".velmora-" + 16 letters from `random` + ".stage".
std::string stageName(std::string_view random);
// Whether `name` has the form of a staging folder's name.
bool isStageName(std::string_view name);

std::string parentOf(const std::string& path);
std::string baseName(const std::string& path);
std::string inFolder(const std::string& folder, std::string_view name);
FileId idOf(const fsys::Info& info);

// Whether `stage`, found in the folder `folder` describes, is provably this user's.
bool provablyOurs(const fsys::Info& stage, const fsys::Info& folder);
// Whether `record`, in a staging folder in `folder`, is a record this user wrote that nobody
// else may have changed.
bool recordIsOurs(const fsys::Info& record, const fsys::Info& folder);

// Reads the whole file at `path` (a record); false if it cannot, or if it is not small.
bool readRecord(const std::string& path, std::string& bytes);
// Whether the regular file at `path` has `size` bytes that check as `check`.
bool holds(const std::string& path, std::int64_t size, std::uint64_t check);
// Removes every file in the staging folder `stage` (the record first), then the folder, calling
// `between` (if set) after every few hundred. False if anything stays.
bool removeStage(const std::string& stage, const std::function<void()>& between = {});

} // namespace savestage
