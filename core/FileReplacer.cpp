#include "FileReplacer.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr std::size_t kBufferSize = 1 << 20;
constexpr int kMaxLinkHops = 40;

std::string randomSuffix()
{
    static std::mt19937_64 generator{std::random_device{}()};
    static constexpr char kDigits[] = "abcdefghijklmnopqrstuvwxyz234567";
    std::uint64_t bits = generator();
    std::string suffix;
    for (int i = 0; i < 12; ++i, bits >>= 5)
        suffix.push_back(kDigits[bits & 31]);
    return suffix;
}

std::string parentOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// Follows symbolic links from `path` to the file they finally name (which need not exist).
std::string resolveLinks(std::string path)
{
    for (int hop = 0; hop < kMaxLinkHops; ++hop) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode))
            return path;
        std::string link(static_cast<std::size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
        const ssize_t n = ::readlink(path.c_str(), link.data(), link.size());
        if (n <= 0 || static_cast<std::size_t>(n) >= link.size())
            return path;
        link.resize(static_cast<std::size_t>(n));
        path = link.front() == '/' ? link : parentOf(path) + "/" + link;
    }
    return path;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (n == 0) {
            errno = EIO;
            return false;
        }
        data += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

void syncFolder(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

std::string systemReason(int errorNumber)
{
    return std::error_code(errorNumber, std::generic_category()).message();
}

FileReplacer::FileReplacer(Links links, Sync sync) : m_links(links), m_sync(sync) {}

FileReplacer::~FileReplacer()
{
    if (!m_committed)
        discard();
}

bool FileReplacer::fail(const std::string& path, int errorNumber)
{
    if (m_error.ok)
        m_error = WriteResult::failure(path, systemReason(errorNumber));
    return false;
}

bool FileReplacer::begin(const std::string& target)
{
    return begin(target, m_links);
}

bool FileReplacer::begin(const std::string& target, Links links)
{
    if (!m_error.ok || m_committed)
        return false;
    if (m_fd >= 0 && !end())
        return false;
    if (target.empty())
        return fail(target, ENOENT);

    Staged staged;
    staged.shown = target;
    staged.target = links == Links::WriteThrough ? resolveLinks(target) : target;

    struct stat st;
    bool keepMode = false;
    mode_t mode = 0;
    if (::lstat(staged.target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return fail(target, EISDIR);
        if (S_ISREG(st.st_mode)) {
            keepMode = true;
            mode = st.st_mode & 07777;
        }
    }

    const std::string folder = parentOf(staged.target);
    for (int attempt = 0; attempt < 100; ++attempt) {
        staged.temporary = folder + "/.velmora-" + randomSuffix() + ".tmp";
        m_fd = ::open(staged.temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        m_written = 0;
        if (m_fd >= 0 || errno != EEXIST)
            break;
    }
    if (m_fd < 0)
        return fail(target, errno);
    if (keepMode)
        ::fchmod(m_fd, mode); // best effort: some file systems keep no permission bits
    m_staged.push_back(std::move(staged));
    return true;
}

bool FileReplacer::writeOut(const char* data, std::size_t size)
{
    if (!writeAll(m_fd, data, size))
        return fail(m_staged.back().shown, errno);
    // A large file that is synced at its end starts going to the disk now, while the rest is
    // still being produced; the sync then waits for less.
    if (m_sync == Sync::EachFile && size >= kBufferSize)
        ::sync_file_range(m_fd, m_written, static_cast<off_t>(size), SYNC_FILE_RANGE_WRITE);
    m_written += static_cast<off_t>(size);
    return true;
}

bool FileReplacer::flushBuffer()
{
    if (m_buffer.empty())
        return true;
    const bool ok = writeOut(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return ok;
}

bool FileReplacer::write(std::string_view bytes)
{
    if (!m_error.ok || m_fd < 0)
        return false;
    if (m_buffer.size() + bytes.size() <= kBufferSize) {
        m_buffer.append(bytes);
        return true;
    }
    if (!flushBuffer())
        return false;
    if (bytes.size() >= kBufferSize)
        return writeOut(bytes.data(), bytes.size());
    m_buffer.append(bytes);
    return true;
}

bool FileReplacer::end()
{
    if (m_fd < 0)
        return m_error.ok;
    bool ok = flushBuffer();
    if (ok && m_sync == Sync::EachFile && ::fsync(m_fd) != 0)
        ok = fail(m_staged.back().shown, errno);
    if (::close(m_fd) != 0 && ok)
        ok = fail(m_staged.back().shown, errno);
    m_fd = -1;
    return ok;
}

WriteResult FileReplacer::commit()
{
    if (m_fd >= 0)
        end();
    if (!m_error.ok || m_committed) {
        discard();
        return m_error;
    }
    if (m_sync == Sync::Once) {
        // One sync per file system; a target reached through a link may lie on another one.
        std::vector<dev_t> synced;
        std::string lastFolder;
        for (const Staged& staged : m_staged) {
            std::string folder = parentOf(staged.target);
            if (folder == lastFolder)
                continue;
            lastFolder = std::move(folder);
            const int fd = ::open(lastFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat st;
            bool ok = fd >= 0 && ::fstat(fd, &st) == 0;
            if (ok && std::find(synced.begin(), synced.end(), st.st_dev) == synced.end()) {
                ok = ::syncfs(fd) == 0;
                synced.push_back(st.st_dev);
            }
            const int why = errno;
            if (fd >= 0)
                ::close(fd);
            if (!ok) {
                fail(staged.shown, why);
                discard();
                return m_error;
            }
        }
    }

    for (std::size_t i = 0; i < m_staged.size(); ++i) {
        Staged& staged = m_staged[i];
        struct stat st;
        bool movedAside = false;
        if (::lstat(staged.target.c_str(), &st) == 0) {
            // A folder may have appeared since begin(); it must never be moved aside.
            if (S_ISDIR(st.st_mode)) {
                fail(staged.shown, EISDIR);
                rollBack(i);
                return m_error;
            }
            // Keep the old file under a second name until every target is replaced.
            staged.backup = parentOf(staged.target) + "/.velmora-" + randomSuffix() + ".old";
            if (::link(staged.target.c_str(), staged.backup.c_str()) != 0) {
                if (::rename(staged.target.c_str(), staged.backup.c_str()) != 0) {
                    const int why = errno;
                    staged.backup.clear();
                    fail(staged.shown, why);
                    rollBack(i);
                    return m_error;
                }
                movedAside = true;
            }
        }
        if (::rename(staged.temporary.c_str(), staged.target.c_str()) != 0) {
            const int why = errno;
            if (movedAside)
                ::rename(staged.backup.c_str(), staged.target.c_str());
            else if (!staged.backup.empty())
                ::unlink(staged.backup.c_str());
            staged.backup.clear();
            fail(staged.shown, why);
            rollBack(i);
            return m_error;
        }
        staged.replaced = true;
    }

    m_committed = true;
    std::string lastFolder;
    for (const Staged& staged : m_staged) {
        if (!staged.backup.empty())
            ::unlink(staged.backup.c_str());
        const std::string folder = parentOf(staged.target);
        if (folder != lastFolder)
            syncFolder(folder);
        lastFolder = folder;
    }
    return WriteResult::success();
}

void FileReplacer::rollBack(std::size_t replacedCount)
{
    for (std::size_t j = replacedCount; j-- > 0;) {
        Staged& staged = m_staged[j];
        if (!staged.replaced)
            continue;
        if (!staged.backup.empty()) {
            // Whether or not the old file could be put back, its copy must not be removed.
            ::rename(staged.backup.c_str(), staged.target.c_str());
            staged.backup.clear();
        } else {
            ::unlink(staged.target.c_str());
        }
        staged.replaced = false;
    }
    discard();
}

void FileReplacer::discard()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    for (Staged& staged : m_staged) {
        if (!staged.replaced && !staged.temporary.empty())
            ::unlink(staged.temporary.c_str());
        if (!staged.backup.empty())
            ::unlink(staged.backup.c_str());
    }
    m_staged.clear();
    m_buffer.clear();
}
