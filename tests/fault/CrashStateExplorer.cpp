#include "tests/fault/CrashStateExplorer.h"

#include "tests/support/ChildProcess.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace crash {
namespace {

using fsys::Op;

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

bool isMetadata(Op op)
{
    switch (op) {
    case Op::Create:
    case Op::Replace:
    case Op::Remove:
    case Op::MakeFolder:
    case Op::RemoveFolder:
    case Op::SetAccess:
        return true;
    default:
        return false;
    }
}

// The folders whose entries a metadata step changes (for a change of access, the file's).
std::set<std::string> foldersOf(const Step& step)
{
    switch (step.op) {
    case Op::Replace:
        return {folderOf(step.path), folderOf(step.other)};
    default:
        return {folderOf(step.path)};
    }
}

// --- The steps' encoding, from the child to the parent -----------------------------------------

void put(std::string& out, std::uint64_t value)
{
    out += std::to_string(value);
    out += ';';
}

void put(std::string& out, const std::string& text)
{
    put(out, text.size());
    out += text;
}

struct Reader
{
    const std::string& in;
    std::size_t at = 0;

    std::uint64_t number()
    {
        const std::size_t end = in.find(';', at);
        if (end == std::string::npos)
            throw std::runtime_error("cut-off step record");
        const std::uint64_t value = std::stoull(in.substr(at, end - at));
        at = end + 1;
        return value;
    }
    std::string text()
    {
        const std::size_t size = number();
        if (at + size > in.size())
            throw std::runtime_error("cut-off step record");
        std::string value = in.substr(at, size);
        at += size;
        return value;
    }
};

std::string encode(const std::vector<Step>& steps)
{
    std::string out;
    for (const Step& s : steps) {
        put(out, static_cast<std::uint64_t>(s.op));
        put(out, s.call);
        put(out, s.path);
        put(out, s.other);
        put(out, s.inode);
        put(out, s.victim);
        put(out, s.kept);
        put(out, static_cast<std::uint64_t>(s.offset));
        put(out, static_cast<std::uint64_t>(s.size));
        put(out, s.mode);
        put(out, s.owner);
        put(out, s.group);
        put(out, s.done ? 1 : 0);
    }
    return out;
}

std::vector<Step> decode(const std::string& in)
{
    std::vector<Step> steps;
    Reader r{in};
    while (r.at < in.size()) {
        Step s;
        s.op = static_cast<Op>(r.number());
        s.call = r.number();
        s.path = r.text();
        s.other = r.text();
        s.inode = r.number();
        s.victim = r.number();
        s.kept = r.text();
        s.offset = static_cast<std::int64_t>(r.number());
        s.size = static_cast<std::int64_t>(r.number());
        s.mode = static_cast<unsigned>(r.number());
        s.owner = r.number();
        s.group = r.number();
        s.done = r.number() != 0;
        steps.push_back(std::move(s));
    }
    return steps;
}

// --- The child's side: noting each call before it is made --------------------------------------

// Ends the process just before its `stopAt`-th changing call, with what the calls before it did
// and what undoing them takes, told to the parent.
class StepRecorder final : public fsys::Recorder
{
public:
    static constexpr int kStopped = 0;
    static constexpr int kFinished = 3;

    StepRecorder(std::size_t stopAt, std::string side) : m_stopAt(stopAt), m_side(std::move(side))
    {}

    void before(const fsys::Call& call) override
    {
        // A call that names what is to be synced changes nothing itself: the syncs it makes
        // below it are told one by one.
        if (call.op == Op::SyncFiles || call.op == Op::SyncFolder)
            return;
        settle();
        if (m_calls == m_stopAt)
            end(kStopped);
        const std::size_t first = m_steps.size();
        if (call.paths) { // a removal of several files
            for (const std::string& path : *call.paths)
                m_steps.push_back(removal(resolved(call, path)));
        } else {
            m_steps.push_back(noted(call));
        }
        if (m_steps.size() == first)
            m_steps.emplace_back();
        for (std::size_t i = first; i < m_steps.size(); ++i) {
            m_steps[i].op = call.op;
            m_steps[i].call = m_calls;
        }
        m_unsettled = first;
        ++m_calls;
    }

    // After the save: what the last call did, then the whole log to the parent.
    [[noreturn]] void finish()
    {
        settle();
        end(kFinished);
    }

private:
    static std::uint64_t inodeOf(const std::string& path)
    {
        struct stat st;
        return ::lstat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    }

    static std::string pathOf(std::intptr_t handle)
    {
        char target[4096];
        const std::string link = "/proc/self/fd/" + std::to_string(handle);
        const ssize_t n = ::readlink(link.c_str(), target, sizeof target);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    }

    // Keeps a second name of the file at `path`, if any, in the side folder.
    void keep(const std::string& path, Step& s)
    {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
            return;
        const std::string kept = m_side + "/" + std::to_string(m_kept++);
        if (::link(path.c_str(), kept.c_str()) == 0) {
            s.victim = st.st_ino;
            s.kept = kept;
        }
    }

    Step removal(const std::string& path)
    {
        Step s;
        s.path = path;
        keep(path, s);
        return s;
    }

    // A name relative to the folder open as the call's handle, as a full path.
    static std::string resolved(const fsys::Call& call, std::string_view name,
                                std::intptr_t folder = fsys::File::kNone)
    {
        if (folder == fsys::File::kNone)
            folder = call.handle;
        if (name.empty() || name.front() == '/' || folder == fsys::File::kNone)
            return std::string(name);
        return pathOf(folder) + "/" + std::string(name);
    }

    Step noted(const fsys::Call& call)
    {
        Step s;
        s.path = resolved(call, call.path);
        s.other = resolved(call, call.other,
                           call.otherHandle != fsys::File::kNone ? call.otherHandle : call.handle);
        struct stat st;
        switch (call.op) {
        case Op::Create:
        case Op::MakeFolder:
            s.inode = inodeOf(s.path); // there before: the call cannot make it
            break;
        case Op::Replace:
            s.inode = inodeOf(s.path);
            keep(s.other, s);
            break;
        case Op::Remove:
            keep(s.path, s);
            break;
        case Op::SyncEntries:
            // Named as the folders of the entries it makes durable are.
            s.path = pathOf(call.handle);
            while (s.path.size() > 1 && s.path.back() == '/')
                s.path.pop_back();
            break;
        case Op::WaitWritten:
        case Op::SyncData:
            if (::fstat(static_cast<int>(call.handle), &st) == 0)
                s.inode = st.st_ino;
            s.path = pathOf(call.handle);
            break;
        case Op::RemoveFolder:
            if (::lstat(s.path.c_str(), &st) == 0)
                s.mode = st.st_mode & 07777;
            break;
        case Op::SetAccess:
            if (call.handle != fsys::File::kNone) {
                s.path = pathOf(call.handle);
                if (::fstat(static_cast<int>(call.handle), &st) != 0)
                    break;
            } else if (::stat(s.path.c_str(), &st) != 0) {
                break;
            }
            s.inode = st.st_ino;
            s.mode = st.st_mode & 07777;
            s.owner = st.st_uid;
            s.group = st.st_gid;
            break;
        case Op::Write:
            if (::fstat(static_cast<int>(call.handle), &st) == 0)
                s.inode = st.st_ino;
            s.path = pathOf(call.handle);
            s.offset = ::lseek(static_cast<int>(call.handle), 0, SEEK_CUR);
            s.size = call.size;
            break;
        default:
            break;
        }
        return s;
    }

    // Finds out what the steps of the last call did, now that it returned.
    void settle()
    {
        for (std::size_t i = m_unsettled; i < m_steps.size(); ++i) {
            Step& s = m_steps[i];
            struct stat st;
            switch (s.op) {
            case Op::Create:
            case Op::MakeFolder:
                s.done = s.inode == 0 && ::lstat(s.path.c_str(), &st) == 0;
                s.inode = s.done ? st.st_ino : 0;
                break;
            case Op::Replace:
                s.done = s.inode != 0 && inodeOf(s.other) == s.inode;
                break;
            case Op::Remove:
            case Op::RemoveFolder:
                s.done = !s.path.empty() && ::lstat(s.path.c_str(), &st) != 0;
                break;
            case Op::SetAccess:
            case Op::Write:
                s.done = s.inode != 0;
                break;
            default:
                s.done = true;
                break;
            }
            // A victim that was not taken away needs no second name.
            if (!s.done && !s.kept.empty()) {
                ::unlink(s.kept.c_str());
                s.kept.clear();
                s.victim = 0;
            }
        }
        m_unsettled = m_steps.size();
    }

    [[noreturn]] void end(int code)
    {
        testsupport::ChildProcess::tell(encode(m_steps));
        ::_exit(code);
    }

    std::size_t m_stopAt;
    std::string m_side;
    std::vector<Step> m_steps;
    std::size_t m_calls = 0;
    std::size_t m_unsettled = 0;
    std::size_t m_kept = 0;
};

// --- The parent's side: taking calls back --------------------------------------------------------

bool entryIs(const std::string& path, std::uint64_t inode)
{
    struct stat st;
    return inode != 0 && ::lstat(path.c_str(), &st) == 0 && st.st_ino == inode;
}

// The path of the file with `inode` under `folder`, or "".
std::string find(const std::string& folder, std::uint64_t inode)
{
    for (const std::string& name : testfiles::listFolder(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        if (st.st_ino == inode)
            return path;
        if (S_ISDIR(st.st_mode)) {
            std::string found = find(path, inode);
            if (!found.empty())
                return found;
        }
    }
    return "";
}

// Takes back one step, if what it made is still there.
void undo(const Step& s, const std::string& folder)
{
    switch (s.op) {
    case Op::Create:
        if (entryIs(s.path, s.inode))
            ::unlink(s.path.c_str());
        break;
    case Op::Replace:
        if (entryIs(s.other, s.inode)) {
            if (testfiles::exists(s.path))
                ::unlink(s.other.c_str());
            else
                ::rename(s.other.c_str(), s.path.c_str());
        }
        if (!s.kept.empty() && !testfiles::exists(s.other)) {
            [[maybe_unused]] const int linked = ::link(s.kept.c_str(), s.other.c_str());
        }
        break;
    case Op::Remove:
        if (!s.kept.empty() && !testfiles::exists(s.path)) {
            [[maybe_unused]] const int linked = ::link(s.kept.c_str(), s.path.c_str());
        }
        break;
    case Op::MakeFolder:
        if (entryIs(s.path, s.inode))
            testfiles::removeTree(s.path);
        break;
    case Op::RemoveFolder:
        if (!testfiles::exists(s.path))
            ::mkdir(s.path.c_str(), s.mode);
        break;
    case Op::SetAccess: {
        const std::string path = entryIs(s.path, s.inode) ? s.path : find(folder, s.inode);
        if (!path.empty()) {
            if (::lchown(path.c_str(), static_cast<uid_t>(s.owner), static_cast<gid_t>(s.group)))
                (void)0; // only root may; the bits below matter more
            ::chmod(path.c_str(), s.mode);
        }
        break;
    }
    default:
        break;
    }
}

void cutTo(const std::string& path, std::int64_t length)
{
    if (::truncate(path.c_str(), length) == 0 || errno != EACCES)
        return;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0)
        return;
    ::chmod(path.c_str(), (st.st_mode & 07777) | S_IWUSR);
    [[maybe_unused]] const int cut = ::truncate(path.c_str(), length);
    ::chmod(path.c_str(), st.st_mode & 07777);
}

// Every file under `folder`, by inode (the first name found of each).
void pathsByInode(const std::string& folder, std::map<std::uint64_t, std::string>& paths)
{
    for (const std::string& name : testfiles::listFolder(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        paths.emplace(st.st_ino, path);
        if (S_ISDIR(st.st_mode))
            pathsByInode(path, paths);
    }
}

void apply(const CutState& state, const std::vector<Step>& steps, const std::string& folder)
{
    for (auto i = state.undone.rbegin(); i != state.undone.rend(); ++i)
        undo(steps[*i], folder);
    if (state.lengths.empty())
        return;
    std::map<std::uint64_t, std::string> paths;
    pathsByInode(folder, paths);
    for (const auto& [inode, length] : state.lengths)
        if (const auto found = paths.find(inode); found != paths.end())
            cutTo(found->second, length);
}

std::string describe(const Step& s)
{
    std::string text = nameOf(s.op);
    const auto name = [](const std::string& path) { return path.substr(path.rfind('/') + 1); };
    if (!s.path.empty())
        text += " " + name(s.path);
    if (!s.other.empty())
        text += " -> " + name(s.other);
    if (s.op == Op::Write)
        text += " @" + std::to_string(s.offset) + "+" + std::to_string(s.size);
    return text;
}

std::string describe(const CutState& state, const std::vector<Step>& steps)
{
    std::string text = "taken back: [";
    for (std::size_t i = 0; i < state.undone.size(); ++i)
        text += (i ? ", " : "") + describe(steps[state.undone[i]]);
    text += "]; data: [";
    for (std::size_t i = 0; i < state.lengths.size(); ++i) {
        std::string whose = "inode " + std::to_string(state.lengths[i].first);
        for (const Step& s : steps)
            if (s.op == Op::Write && s.inode == state.lengths[i].first) {
                whose = s.path.substr(s.path.rfind('/') + 1);
                break;
            }
        text += (i ? ", " : "") + whose + " cut to " + std::to_string(state.lengths[i].second);
    }
    return text + "]";
}

// The names whose entries differ between two folder contents.
std::string differences(const std::map<std::string, std::string>& a,
                        const std::map<std::string, std::string>& b)
{
    std::set<std::string> names;
    for (const auto& [name, entry] : a)
        if (!b.count(name) || b.at(name) != entry)
            names.insert(name);
    for (const auto& [name, entry] : b)
        if (!a.count(name))
            names.insert(name);
    std::string text;
    for (const std::string& name : names)
        text += (text.empty() ? "" : " ") + name;
    return text.empty() ? "none" : text;
}

std::map<std::string, std::string> withoutOwnNames(std::map<std::string, std::string> entries)
{
    // Any part of a name: the saver's own folders in a sub-folder too, and what is in them.
    std::erase_if(entries, [](const auto& entry) {
        const std::string& name = entry.first;
        for (std::size_t at = 0; at < name.size(); at = name.find('/', at) + 1) {
            if (name.compare(at, 9, ".velmora-") == 0)
                return true;
            if (name.find('/', at) == std::string::npos)
                break;
        }
        return false;
    });
    return entries;
}

void contentsInto(const std::string& folder, const std::string& prefix,
                  std::map<std::string, std::string>& entries)
{
    for (const std::string& name : testfiles::listFolder(folder)) {
        const std::string path = folder + "/" + name;
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0)
            continue;
        char bits[8];
        std::snprintf(bits, sizeof bits, "%04o ", static_cast<unsigned>(st.st_mode & 07777));
        std::string& entry = entries[prefix + name];
        if (S_ISREG(st.st_mode)) {
            entry = std::string("file ") + bits + testfiles::readFile(path);
        } else if (S_ISDIR(st.st_mode)) {
            entry = std::string("folder ") + bits;
            contentsInto(path, prefix + name + "/", entries);
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            const ssize_t n = ::readlink(path.c_str(), target, sizeof target);
            entry = "link " + std::string(target, n > 0 ? static_cast<std::size_t>(n) : 0);
        } else {
            entry = "special";
        }
    }
}

// What a power cut after `steps` may lose under `model`, decided from the syncs the save really
// made (the persistence models of CrashStateExplorer.h): the metadata steps not yet durable, in
// order, and how far each file's data were written (by inode) and how far of that is durable.
struct Durability
{
    std::vector<std::size_t> pending;
    std::map<std::uint64_t, std::int64_t> written;
    std::map<std::uint64_t, std::int64_t> durable;
};

Durability durability(const std::vector<Step>& steps, Model model)
{
    Durability d;
    // ExFat: the folders each pending step waits for.
    std::map<std::size_t, std::set<std::string>> unsynced;
    // Ext4Ordered: what the running transaction of the journal holds (files by inode, folders by
    // path), and how far each file's data were written to the disk before its commit.
    std::set<std::uint64_t> changedFiles;
    std::set<std::string> changedFolders;
    std::map<std::uint64_t, std::int64_t> writtenOut;
    const auto commit = [&] {
        d.pending.clear();
        for (const auto& [inode, length] : writtenOut)
            d.durable[inode] = std::max(d.durable[inode], length);
        changedFiles.clear();
        changedFolders.clear();
    };
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (isMetadata(s.op)) {
            // exFAT keeps no permission bits: a change of access leaves nothing to lose there.
            if (!s.done || (s.op == Op::SetAccess && model == Model::ExFat))
                continue;
            d.pending.push_back(i);
            unsynced[i] = foldersOf(s);
            changedFiles.insert(s.inode);
            changedFolders.insert(unsynced[i].begin(), unsynced[i].end());
            continue;
        }
        switch (s.op) {
        case Op::Write:
            if (s.done) {
                d.written[s.inode] = std::max(d.written[s.inode], s.offset + s.size);
                changedFiles.insert(s.inode); // its size, and the blocks its data will take
            }
            break;
        case Op::WaitWritten:
            // Data written out take their blocks and log the file's size: its metadata join
            // the running transaction.
            if (d.written[s.inode] > writtenOut[s.inode])
                changedFiles.insert(s.inode);
            writtenOut[s.inode] = d.written[s.inode];
            break;
        case Op::SyncData:
            d.durable[s.inode] = d.written[s.inode];
            // On ext4 a file whose metadata wait in the running transaction is synced by that
            // transaction's commit, which carries everything else in it; else only its data go.
            if (model == Model::Ext4Ordered && changedFiles.count(s.inode))
                commit();
            break;
        case Op::SyncEntries:
            if (model == Model::Ext4Ordered) {
                if (changedFolders.count(s.path))
                    commit();
                break;
            }
            for (const std::size_t p : d.pending)
                unsynced[p].erase(s.path);
            std::erase_if(d.pending, [&](std::size_t p) { return unsynced[p].empty(); });
            break;
        case Op::SyncAll:
            commit();
            d.durable = d.written;
            break;
        default:
            break;
        }
    }
    return d;
}

// What a state leaves on the disk, as the model sees it: the metadata steps it keeps and how
// much of each surviving file's data (whole, what was synced, half of the rest, nothing), every
// file known by the first step that names it. Two states with the same key leave the same folder
// up to what differs from run to run anyway (the save's random names, and the inode numbers in
// its records, which may change their lengths by a byte), whichever cut they come from: a cut
// whose last steps are all taken back leaves what an earlier cut left.
std::string diskKey(const CutState& state, const std::vector<Step>& steps, Durability data)
{
    const std::set<std::size_t> undone(state.undone.begin(), state.undone.end());
    std::map<std::uint64_t, std::size_t> firstNaming;
    std::map<std::uint64_t, std::int64_t>& written = data.written;
    std::map<std::uint64_t, std::int64_t>& durable = data.durable;
    std::set<std::uint64_t> gone;
    std::string key;
    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& s = steps[i];
        if (!s.done)
            continue;
        if (s.inode != 0)
            firstNaming.emplace(s.inode, i);
        if (!isMetadata(s.op))
            continue;
        if (!undone.count(i))
            key += "m" + std::to_string(i) + " ";
        else if (s.op == Op::Create)
            gone.insert(s.inode);
    }
    // The files in the order the save named them (inode numbers come in no fixed order).
    std::map<std::size_t, std::string> files;
    std::map<std::uint64_t, std::int64_t> cut(state.lengths.begin(), state.lengths.end());
    for (const auto& [inode, bytes] : written) {
        if (gone.count(inode))
            continue;
        const std::int64_t kept = durable[inode];
        std::string how = "whole";
        if (const auto c = cut.find(inode); c != cut.end())
            how = c->second == kept                        ? "synced"
                  : c->second == kept + (bytes - kept) / 2 ? "half"
                  : c->second == 0                         ? "none"
                                                           : std::to_string(c->second);
        files[firstNaming[inode]] = how;
    }
    for (const auto& [first, how] : files)
        key += "d" + std::to_string(first) + ":" + how + " ";
    return key;
}

struct Run
{
    std::vector<Step> steps;
    bool finished = false; // the save ran to its end
    std::string trouble;   // why the run could not be used
};

// Runs the save on fresh old files, in a child that stops before its `stopAt`-th changing call.
Run runCut(const Scenario& scenario, const std::string& work, const std::string& side,
           std::size_t stopAt)
{
    testfiles::emptyFolder(work);
    testfiles::emptyFolder(side);
    scenario.prepare(work);
    testsupport::ChildProcess child([&] {
        StepRecorder recorder(stopAt, side);
        fsys::setRecorder(&recorder);
        const bool ok = scenario.save(work);
        fsys::setRecorder(nullptr);
        if (!ok)
            return 1;
        recorder.finish();
    });
    Run run;
    if (!child.started()) {
        run.trouble = std::string("cannot fork: ") + std::strerror(errno);
        return run;
    }
    const testsupport::ChildProcess::Ending ending = child.wait();
    if (ending.exitCode != StepRecorder::kStopped && ending.exitCode != StepRecorder::kFinished) {
        run.trouble = "the save in the child ended with status " + std::to_string(ending.exitCode) +
                      ", signal " + std::to_string(ending.signal);
        return run;
    }
    try {
        run.steps = decode(ending.told);
    } catch (const std::exception& e) {
        run.trouble = e.what();
    }
    run.finished = ending.exitCode == StepRecorder::kFinished;
    return run;
}

} // namespace

const char* nameOf(Model model)
{
    return model == Model::Ext4Ordered ? "ext4 (data=ordered)" : "exFAT";
}

const char* nameOf(fsys::Op op)
{
    static const char* const kNames[] = {
        "create",       "write",     "set-access",   "close",       "sync-files",
        "sync-folder",  "replace",   "remove",       "make-folder", "remove-folder",
        "wait-written", "sync-data", "sync-entries", "sync-all",
    };
    static_assert(std::size(kNames) == static_cast<std::size_t>(fsys::Op::SyncAll) + 1,
                  "a name for each call, in the order of fsys::Op");
    return kNames[static_cast<int>(op)];
}

std::vector<CutState> cutStates(const std::vector<Step>& steps, Model model)
{
    Durability data = durability(steps, model);
    const std::vector<std::size_t>& pending = data.pending;
    std::map<std::uint64_t, std::int64_t>& written = data.written;
    std::map<std::uint64_t, std::int64_t>& durable = data.durable;

    // The ways of the metadata: which pending steps are taken back, all kept first.
    std::vector<std::vector<std::size_t>> ways;
    if (model == Model::Ext4Ordered) {
        for (std::size_t keep = pending.size() + 1; keep-- > 0;)
            ways.emplace_back(pending.begin() + static_cast<std::ptrdiff_t>(keep), pending.end());
    } else {
        ways.emplace_back();
        for (const std::size_t p : pending)
            ways.push_back({p});
        if (pending.size() > 1)
            ways.push_back(pending);
    }

    // The ways of the data: each a length per file whose data are not all durable.
    using Lengths = std::vector<std::pair<std::uint64_t, std::int64_t>>;
    std::vector<std::uint64_t> files;
    for (const auto& [inode, length] : written)
        if (length > durable[inode])
            files.push_back(inode);
    const auto each = [&](const std::function<std::int64_t(std::uint64_t)>& length) {
        Lengths lengths;
        for (const std::uint64_t inode : files)
            lengths.emplace_back(inode, length(inode));
        return lengths;
    };
    const std::vector<Lengths> allAtOnce = {
        each([&](std::uint64_t inode) { return written[inode]; }),
        each([&](std::uint64_t inode) { return durable[inode]; }),
        each([&](std::uint64_t inode) {
            return durable[inode] + (written[inode] - durable[inode]) / 2;
        }),
        each([](std::uint64_t) { return std::int64_t{0}; }),
    };
    std::vector<Lengths> oneAtATime;
    if (files.size() > 1)
        for (const std::uint64_t one : files)
            oneAtATime.push_back(each([&](std::uint64_t inode) {
                return inode == one ? durable[inode] : written[inode];
            }));

    std::vector<CutState> states;
    std::set<std::pair<std::vector<std::size_t>, Lengths>> added;
    const auto add = [&](const std::vector<std::size_t>& undone, const Lengths& cut) {
        // A file whose creation is taken back is gone, whatever its length.
        std::set<std::uint64_t> gone;
        for (const std::size_t u : undone)
            if (steps[u].op == Op::Create)
                gone.insert(steps[u].inode);
        CutState state{undone, {}};
        for (const auto& [inode, length] : cut)
            if (!gone.count(inode) && length < written[inode])
                state.lengths.emplace_back(inode, length);
        if (added.emplace(state.undone, state.lengths).second)
            states.push_back(std::move(state));
    };
    for (const std::vector<std::size_t>& undone : ways)
        for (const Lengths& cut : allAtOnce)
            add(undone, cut);
    for (const Lengths& cut : oneAtATime)
        add(ways.front(), cut);
    return states;
}

std::map<std::string, std::string> contents(const std::string& folder)
{
    std::map<std::string, std::string> entries;
    contentsInto(folder, "", entries);
    return entries;
}

Report explore(const Scenario& scenario, Model model, const std::string& scratch, bool runRepeats)
{
    Report report;
    testfiles::makeFolder(scratch);
    // Paths as the system gives them back (through /proc/self/fd), so that folders compare.
    char* real = ::realpath(scratch.c_str(), nullptr);
    const std::string base = real ? real : scratch;
    std::free(real);
    const std::string work = base + "/work";
    const std::string side = base + "/side";
    testfiles::makeFolder(work);
    testfiles::makeFolder(side);
    const auto fail = [&](const std::string& text) {
        report.failures.push_back(text);
        return report;
    };

    // The save is told it is on the model's disk (its syncs do nothing here).
    const DiskShown shown(model == Model::Ext4Ordered ? Disk::Ext4WithJournal : Disk::ExFat);

    // The old files, and the new ones after a whole save.
    testfiles::emptyFolder(work);
    scenario.prepare(work);
    const auto oldFiles = contents(work);
    const Run whole = runCut(scenario, work, side, static_cast<std::size_t>(-1));
    if (!whole.trouble.empty() || !whole.finished)
        return fail("the whole save did not succeed: " + whole.trouble);
    const auto newFiles = contents(work);
    if (newFiles == oldFiles)
        return fail("the save changed nothing");
    report.calls = whole.steps.empty() ? 0 : whole.steps.back().call + 1;
    std::size_t firstSync = report.calls;
    for (const Step& s : whole.steps) {
        if (s.op == Op::WaitWritten || s.op == Op::SyncData || s.op == Op::SyncEntries ||
            s.op == Op::SyncAll) {
            ++report.syncs[s.op];
            firstSync = std::min(firstSync, s.call);
        }
    }

    std::set<std::map<std::string, std::string>> cleanStarts;
    // Each state checked, by what it leaves on the disk.
    struct Seen
    {
        std::map<std::string, std::string> visible; // before recovery, without the saver's own
        bool old = false;                           // recovery left the old files
        bool now = false;                           // or the new ones
    };
    std::map<std::string, Seen> seen;
    const std::size_t every = std::max<std::size_t>(scenario.everyNthCut, 1);
    for (std::size_t k = 0; k <= report.calls; ++k) {
        // Sampled: every n-th cut, the first sync's and the last.
        if (k % every != 0 && k != firstSync && k != report.calls)
            continue;
        ++report.cuts;
        const std::size_t firstLater =
            static_cast<std::size_t>(std::find_if(whole.steps.begin(), whole.steps.end(),
                                                  [&](const Step& s) { return s.call >= k; }) -
                                     whole.steps.begin());
        // A run cut before call k, checked: the same calls as the whole save, up to the cut.
        const auto cutRun = [&](Run& run) {
            run = runCut(scenario, work, side, k);
            if (!run.trouble.empty())
                return "cut before call " + std::to_string(k) + ": " + run.trouble;
            bool same = run.steps.size() == firstLater && run.finished == (k == report.calls);
            for (std::size_t i = 0; same && i < run.steps.size(); ++i)
                same = run.steps[i].op == whole.steps[i].op;
            return same ? std::string()
                        : "cut before call " + std::to_string(k) +
                              ": the save made other calls than the whole save";
        };
        // The states are looked at in the first run's order, each known by its key. A state
        // is made by the first run, or by a new one when that run's files were used already;
        // a new run gives its files other inodes, which may order its states otherwise.
        Run first;
        if (const std::string trouble = cutRun(first); !trouble.empty())
            return fail(trouble);
        const std::vector<CutState> order = cutStates(first.steps, model);
        const Durability firstData = durability(first.steps, model);
        bool firstUsed = false;
        for (const CutState& wanted : order) {
            const std::string key = diskKey(wanted, first.steps, firstData);
            const auto [checked, isNew] = seen.try_emplace(key);
            if (!isNew) {
                ++report.repeated;
                if (!runRepeats)
                    continue;
            }
            const Run* run = &first;
            const CutState* chosen = &wanted;
            Run again;
            std::vector<CutState> states;
            if (firstUsed) {
                if (const std::string trouble = cutRun(again); !trouble.empty())
                    return fail(trouble);
                states = cutStates(again.steps, model);
                const Durability data = durability(again.steps, model);
                const auto found =
                    std::find_if(states.begin(), states.end(), [&](const CutState& s) {
                        return diskKey(s, again.steps, data) == key;
                    });
                if (found == states.end())
                    return fail("cut before call " + std::to_string(k) +
                                ": a second run did not leave the state the first left");
                run = &again;
                chosen = &*found;
            }
            firstUsed = true;
            const CutState& state = *chosen;
            apply(state, run->steps, work);
            // What the user sees of the state, and what recovery makes of it.
            const auto visible = withoutOwnNames(contents(work));
            if (!isNew) {
                scenario.recover(work);
                const auto recovered = withoutOwnNames(contents(work));
                const Seen repeat{visible, recovered == oldFiles, recovered == newFiles};
                if (repeat.visible != checked->second.visible ||
                    repeat.old != checked->second.old || repeat.now != checked->second.now)
                    report.failures.push_back(
                        "cut before call " + std::to_string(k) + ", " +
                        describe(state, run->steps) + ": not the same as the state it repeats (" +
                        differences(repeat.visible, checked->second.visible) +
                        (repeat.old ? ", old" : "") + (repeat.now ? ", new" : "") + ")");
                continue;
            }
            ++report.states;
            const std::string where =
                "cut before call " + std::to_string(k) +
                (k < report.calls ? " (" + describe(whole.steps[firstLater]) + ")" : " (the end)") +
                ", " + describe(state, run->steps);
            scenario.recover(work);
            const auto found = contents(work);
            const auto recovered = withoutOwnNames(found);
            // What it left is kept only to compare the repeats with: a long save has many
            // states, each a copy of every file, and a large parent forks slowly.
            checked->second = {runRepeats ? visible : std::map<std::string, std::string>(),
                               recovered == oldFiles, recovered == newFiles};
            if (recovered != oldFiles && recovered != newFiles) {
                report.failures.push_back(where +
                                          ": after recovery neither old nor new; against "
                                          "the old files: " +
                                          differences(recovered, oldFiles) +
                                          "; against the new: " + differences(recovered, newFiles));
                continue;
            }
            report.old += recovered == oldFiles;
            report.now += recovered == newFiles;
            // The next save from a folder it has met before (and nothing of the saver's own
            // left in it) would do what it did then.
            if (found == recovered && !cleanStarts.insert(found).second)
                continue;
            if (!scenario.save(work)) {
                report.failures.push_back(where + ": the next save failed");
                continue;
            }
            const auto after = contents(work);
            const std::vector<std::string> left = testfiles::leftovers(work);
            if (after != newFiles || !left.empty())
                report.failures.push_back(where + ": after the next save, against the new files: " +
                                          differences(after, newFiles) +
                                          (left.empty() ? "" : "; left: " + left.front()));
        }
    }
    testfiles::emptyFolder(work);
    testfiles::emptyFolder(side);
    return report;
}

} // namespace crash
