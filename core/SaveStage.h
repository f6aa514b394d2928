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

// Whether `stage`, found in the folder `folder` describes, is provably this user's (the rule is
// in core/SaveTransaction.h).
bool provablyOurs(const fsys::Info& stage, const fsys::Info& folder);
// Whether `record`, in a staging folder in `folder`, is a record this user wrote that nobody
// else may have changed.
bool recordIsOurs(const fsys::Info& record, const fsys::Info& folder);

// Opens the staging folder `name` in `folder` (described by `folderInfo`) and checks it on its
// handle: false unless it is a real folder, on the folder's own device, provably this user's.
// `info` describes what was opened.
bool openStage(const fsys::Folder& folder, const fsys::Info& folderInfo, const std::string& name,
               fsys::Folder& stage, fsys::Info& info);

// What readRecord found in a staging folder.
enum class RecordFound
{
    None,       // no record
    Foreign,    // a file there that is not provably this user's record: not to act on
    Unreadable, // this user's, but it cannot be read, or it is not small
    Read,
};
// Reads the whole record of `stage` (in the folder `folderInfo` describes), checked on the
// handle it is read through.
RecordFound readRecord(const fsys::Folder& stage, const fsys::Info& folderInfo, std::string& bytes);
// Whether the regular file `name` in `in` has `size` bytes whose ContentCheck is `check`.
bool contentChecks(const fsys::Folder& in, const std::string& name, std::int64_t size,
                   std::uint64_t check);
// Removes every file in the open staging folder `stage` (the record first), through its handle,
// then the folder itself from `folder`, if `name` there is still that folder (if someone moved
// it, it stays, empty, where they put it), and closes `stage`. Nothing is followed and nothing
// recurses: an entry that is not a file stays, and so does the folder.
// `between` (if set) is called after every few hundred. The first failure, if anything stays.
fsys::Error removeStage(const fsys::Folder& folder, const std::string& name, fsys::Folder& stage,
                        const std::function<void()>& between = {});

} // namespace savestage
