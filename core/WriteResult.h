#pragma once

#include <string>

// The outcome of writing one or more files. On failure `path` names the file that failed
// (or the entry that could not be stored) and `reason` says why, in the system's words.
struct WriteResult
{
    bool ok = true;
    std::string path;
    std::string reason;

    static WriteResult success() { return {}; }
    static WriteResult failure(std::string path, std::string reason)
    {
        return {false, std::move(path), std::move(reason)};
    }
    explicit operator bool() const { return ok; }
};
