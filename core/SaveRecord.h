#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// The record a save keeps in its staging folder, and the check of a file's content it holds:
// bytes in, bytes out, nothing else (see core/SaveTransaction.h for what the record is for).

// A check of a file's content: eight bytes at a time, and the same whatever pieces the content
// comes in. It finds a file cut short or never written out; it proves nothing against anyone.
class ContentCheck
{
public:
    void add(std::string_view bytes);
    std::uint64_t value() const;

private:
    std::uint64_t m_hash = 0xcbf29ce484222325ULL;
    std::uint64_t m_length = 0;
    char m_tail[8] = {};
    std::size_t m_tailSize = 0;
};

// Which file, while it exists.
struct FileId
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;

    bool operator==(const FileId&) const = default;
};

struct SaveRecord
{
    // The first folder's record commits the whole save; any other folder's record is only
    // prepared, and is carried out only when the commit record is complete.
    enum class Role
    {
        Commit,
        Prepared,
    };

    // Another folder's part of the save.
    struct Part
    {
        std::string folder; // its path, as the save reached it
        std::string stage;  // the name of its staging folder there
        FileId id;          // of that staging folder
    };

    // One rename, staging folder -> its folder. Names are plain names.
    struct Entry
    {
        std::string staged; // the new file, in the staging folder
        std::string target; // its name in the folder
        FileId stagedId;
        std::int64_t size = 0;
        std::uint64_t check = 0; // ContentCheck of the new file
        bool hadOld = false;     // a file was at `target` when the save began it
        FileId oldId;            // ... that one
    };

    Role role = Role::Commit;
    // fsys::keepsInodeNumbers for the save's folders (what follows from it: the scheme in
    // core/SaveTransaction.h).
    bool idsKept = true;
    // Commit: every other folder's part. Prepared: one, the folder holding the commit record.
    std::vector<Part> parts;
    std::vector<Entry> entries;
};

std::string EncodeSaveRecord(const SaveRecord& record);
// False unless `bytes` are a whole record, as EncodeSaveRecord writes them, in which every name
// of a file is a plain name (IsPlainName).
bool DecodeSaveRecord(std::string_view bytes, SaveRecord& record);

// A name of a file in one folder: not empty, no '/', no '\\' (but as the second byte of a code
// page 932 character), no NUL, not "." or "..".
bool IsPlainName(std::string_view name);
