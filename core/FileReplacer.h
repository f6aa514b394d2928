#pragma once

#include "WriteResult.h"

#include <string>
#include <string_view>
#include <vector>

// Replaces one or more files together, the way careful editors save: each new file is written
// to a temporary file with a random name in its target's folder (created exclusively), every
// write is checked, the data are synced, and only then are the temporaries renamed over their
// targets, in the order they were staged. If anything fails, the temporaries are removed and
// targets already replaced get their old files back, so the old files stay exactly as they were.
// An object that is destroyed without a successful commit() leaves no trace.
class FileReplacer
{
public:
    enum class Links
    {
        // A target that is a symbolic link is written through to the file it names.
        WriteThrough,
        // A target that is a link, or any other non-regular file, is itself replaced.
        Replace,
    };

    enum class Sync
    {
        // fsync each file as it is ended: for one or a few files.
        EachFile,
        // Sync the target folder's file system once before renaming: for many small files.
        Once,
    };

    FileReplacer(Links links, Sync sync);
    ~FileReplacer();
    FileReplacer(const FileReplacer&) = delete;
    FileReplacer& operator=(const FileReplacer&) = delete;

    // Starts the next file. Only one file is open at a time. Each call returns false once
    // anything has failed; error() then tells what. The first form treats links as the
    // constructor says; the second chooses for this one file. An existing regular file's
    // permission bits are kept either way.
    bool begin(const std::string& target);
    bool begin(const std::string& target, Links links);
    bool write(std::string_view bytes);
    bool end();
    WriteResult commit();

    const WriteResult& error() const { return m_error; }

private:
    struct Staged
    {
        std::string shown; // the path as the caller gave it, for messages
        std::string target;
        std::string temporary;
        std::string backup;
        bool replaced = false;
    };

    bool fail(const std::string& path, int errorNumber);
    bool writeOut(const char* data, std::size_t size);
    bool flushBuffer();
    void discard();
    void rollBack(std::size_t replacedCount);

    Links m_links;
    Sync m_sync;
    std::vector<Staged> m_staged;
    std::string m_buffer;
    int m_fd = -1;
    long long m_written = 0; // bytes written to the open file
    bool m_committed = false;
    WriteResult m_error;
};

// The reason text for a system error number.
std::string systemReason(int errorNumber);
