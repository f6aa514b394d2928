// The save transaction under failing system calls: two saves of one to five files into a folder,
// the first with one chosen call failed (any open, write, data sync, folder sync, rename, link,
// removal, close, read, folder creation or removal), with old files or none, links written
// through (a second folder) or replaced, a link in a shared sticky folder, a folder in a
// target's place, or a cancel. After each save and the settling of whatever it left (as the next
// save does first): all targets old after a failure or cancel, all new after success or a
// failure past the commit point, and after
// the second, clean save nothing of ours left. Inputs with a flag set are also read as a save
// record: one that decodes encodes back to the same bytes, and names only plain names.
#include "core/FileSystem.h"
#include "core/SaveRecord.h"
#include "core/SaveRecovery.h"
#include "core/SaveTransaction.h"
#include "fuzz/FuzzSupport.h"
#include "tests/fault/SyscallFaults.h"

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace {

using fuzzsupport::check;

constexpr int kFaultErrors[] = {EIO, ENOSPC, EACCES, EXDEV, EPERM, EROFS, EDQUOT, EBUSY, ENOENT};

std::string folder()
{
    return fuzzsupport::ScratchFolder::path();
}

std::string target(int k)
{
    return folder() + "/file" + std::to_string(k);
}

struct Plan
{
    int files = 1;
    unsigned oldFiles = 0;     // bit k: target k exists before
    bool writeThrough = false; // the last target is a link, written through
    bool sharedLink = false;   // ... planted by another user in a shared sticky folder
    int folderAt = -1;         // a folder stands at this target
    bool cancel = false;
    syscallfaults::Call call = syscallfaults::Call::Open;
    int nth = 0; // 0: no fault
    int errorNumber = EIO;
    std::vector<std::string> contents;
};

std::string linkedFile()
{
    return folder() + "/elsewhere/linked";
}

std::string linkPath(const Plan& plan)
{
    return plan.sharedLink ? folder() + "/shared/link" : target(plan.files - 1);
}

// What the file at target k holds, reading through the link where there is one.
std::string contentOf(const Plan& plan, int k)
{
    if (plan.writeThrough && k == plan.files - 1)
        return fuzzsupport::readFile(linkedFile());
    return fuzzsupport::readFile(target(k));
}

std::string oldContent(int k)
{
    return "old " + std::to_string(k);
}

void prepare(const Plan& plan)
{
    fuzzsupport::ScratchFolder::clear();
    for (int k = 0; k < plan.files; ++k) {
        if (plan.oldFiles & (1u << k))
            testfiles::writeFile(target(k), oldContent(k));
    }
    if (plan.writeThrough) {
        ::mkdir((folder() + "/elsewhere").c_str(), 0755);
        testfiles::writeFile(linkedFile(), oldContent(plan.files - 1));
        ::unlink(target(plan.files - 1).c_str());
        if (plan.sharedLink) {
            ::mkdir((folder() + "/shared").c_str(), 01777);
            ::chmod((folder() + "/shared").c_str(), 01777);
        }
        [[maybe_unused]] const int linked = ::symlink(linkedFile().c_str(), linkPath(plan).c_str());
        if (plan.sharedLink) { // another user's link, where the fuzzer runs as root
            [[maybe_unused]] const int given = ::lchown(linkPath(plan).c_str(), 65534, 65534);
        }
    }
    if (plan.folderAt >= 0 && !(plan.writeThrough && plan.folderAt == plan.files - 1)) {
        ::unlink(target(plan.folderAt).c_str());
        ::mkdir(target(plan.folderAt).c_str(), 0755);
    }
}

WriteResult save(const Plan& plan, const std::vector<std::string>& contents)
{
    SaveTransaction files;
    std::vector<SaveTarget> targets;
    for (int k = 0; k < plan.files; ++k) {
        const bool through = plan.writeThrough && k == plan.files - 1;
        targets.push_back({through ? linkPath(plan) : target(k),
                           through ? SaveLinks::WriteThrough : SaveLinks::Replace});
    }
    if (files.open(targets)) {
        for (std::size_t k = 0; k < targets.size(); ++k)
            if (!files.begin(targets[k].path, targets[k].links) || !files.write(contents[k]) ||
                !files.end())
                break;
    }
    if (plan.cancel)
        files.abandon();
    files.commit();
    return files.result();
}

// No file of ours in the folder or the folders beside the targets: no staging folder.
bool noneOfOurs()
{
    for (const std::string& sub :
         {std::string(), std::string("/elsewhere"), std::string("/shared")})
        if (!testfiles::leftovers(folder() + sub).empty())
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::ByteReader in(data, size);
    Plan plan;
    plan.files = 1 + in.next() % 5;
    const unsigned char flags = in.next();
    plan.oldFiles = in.next();
    plan.writeThrough = flags & 1;
    plan.sharedLink = plan.writeThrough && (flags & 2) && ::geteuid() == 0;
    plan.cancel = (flags & 4) && (flags & 8);
    plan.folderAt = (flags & 16) ? in.next() % plan.files : -1;
    if (flags & 64) {
        const std::string_view bytes(reinterpret_cast<const char*>(data), size);
        SaveRecord record;
        if (DecodeSaveRecord(bytes, record)) {
            check(EncodeSaveRecord(record) == bytes, "a decoded record encodes otherwise");
            for (const SaveRecord::Entry& entry : record.entries)
                check(IsPlainName(entry.staged) && IsPlainName(entry.target),
                      "a decoded record names a path");
        }
    }
    // The first nine calls, then the file-system sync and the access change, each up to its
    // 16th occurrence.
    constexpr int kFirstCalls = 9;
    constexpr int kLaterCalls = 2;
    const unsigned char fault = in.next();
    if (fault < kFirstCalls * 16 + kLaterCalls * 16) {
        const bool later = fault >= kFirstCalls * 16;
        const int f = later ? fault - kFirstCalls * 16 : fault;
        const int calls = later ? kLaterCalls : kFirstCalls;
        plan.call = static_cast<syscallfaults::Call>((later ? kFirstCalls : 0) + f % calls);
        plan.nth = 1 + f / calls;
        plan.errorNumber = kFaultErrors[in.next() % 9];
    }
    std::vector<std::string> contents;
    for (int k = 0; k < plan.files; ++k) {
        std::string text = "new " + std::to_string(k) + ":";
        for (int n = in.next() % 16; n > 0 && !in.empty(); --n)
            text += static_cast<char>(in.next());
        contents.push_back(text);
    }

    prepare(plan);
    if (plan.nth > 0)
        syscallfaults::arm(plan.call, plan.nth, plan.errorNumber);
    const WriteResult first = save(plan, contents);
    syscallfaults::disarm();
    // The next save into the folder first settles whatever this one left.
    RecoverFolder(folder());

    const bool refused = plan.sharedLink;
    const bool blocked =
        plan.folderAt >= 0 && !(plan.writeThrough && plan.folderAt == plan.files - 1);
    if (refused || blocked || plan.cancel)
        check(!first.ok, "a save that had to fail succeeded");
    if (plan.cancel && !refused && !blocked && plan.nth == 0)
        check(first.cancelled, "a cancelled save is not reported as cancelled");
    for (int k = 0; k < plan.files; ++k) {
        if (plan.folderAt == k && blocked)
            continue;
        const std::string found = contentOf(plan, k);
        const bool hadOld =
            (plan.oldFiles & (1u << k)) || (plan.writeThrough && k == plan.files - 1);
        if (first.ok || first.committed)
            check(found == contents[k], "a target of a successful save is not new");
        else
            check(found == (hadOld ? oldContent(k) : std::string()),
                  "a target of a failed save is not as it was");
    }
    // The written-through file's folder is settled by the save into it, here the clean one.
    if (!plan.writeThrough)
        check(noneOfOurs(), "a file of ours left after the next save settled the folder");

    // A clean second save over whatever the first left.
    if (!refused && !blocked) {
        plan.cancel = false;
        const WriteResult second = save(plan, contents);
        check(second.ok, "a clean save after a failed one failed");
        for (int k = 0; k < plan.files; ++k)
            check(contentOf(plan, k) == contents[k], "a target of the clean save is not new");
        if (plan.writeThrough)
            RecoverFolder(folder() + "/elsewhere");
        check(noneOfOurs(), "a file of ours left after a clean save");
    }
    return 0;
}
