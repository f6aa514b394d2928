// The work list's operations in random order against a plain reference: the straightforward
// algorithms (AddFiles compares each name with every entry), kept here only. After every step
// the list's name index must also agree with its entries.
#include "core/TWorkList.h"
#include "fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

using fuzzsupport::check;

// Several folders come with and without a trailing separator, so both spellings must lead to one
// prefix. "D:\\\x83\x5c" ends in the byte 0x5C, the backslash, but after the lead byte 0x83 it
// belongs to a two-byte character and is no separator in the Windows form. "E:\\\x83" ends in a
// lead byte with nothing after it.
const std::vector<std::string> kFolders = {
    "",           "C:\\",     "C:\\Music", "C:\\Music\\", "D:\\\x83\x5c", "D:\\\x83\x5c\\",
    "\\\\",       "E:\\\x83", "/",         "/home/u",     "/home/u/",     "//",
    "/m\xe3\x82", "\x83/",    "a\\b/",     "\x5c",
};

// The pool is small, so random picks repeat names often and reach the duplicate rule. Names
// differing just in case, a trailing space or a line feed count as different, because the
// reference compares bytes. The name with a zero byte needs its explicit length; built from the
// literal alone it would be empty.
const std::vector<std::string> kNames = {
    "a.mp3",
    "A.mp3",
    "a.MP3",
    "a.mp3 ",
    "",
    "\x83\x5c.mid",
    "\x83",
    "b.avi",
    "x\\y",
    std::string("\0z", 2),
    "\xff",
    "c.mid",
    "\xe3\x82\xbd.mp3",
    "\x83\x5c\\",
    "d.mp3",
    "e.mp3",
    "f.mp3",
    "a.mp3\n",
    std::string(300, 'n'),
};

// The parameter is unsigned, and callers cast to it, because a plain char may be signed and 0x83
// would then be negative and miss both ranges.
bool isCp932LeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Entry i is prefixes[i] followed by names[i], so each change must touch both vectors alike. The
// selection is -1 for none, or an index into them.
class Reference
{
public:
    explicit Reference(PathForm form) : m_form(form) {}

    // Ends the folder in a separator without doubling one: "C:\\Music" and "C:\\Music\\" both give
    // "C:\\Music\\" in the Windows form. At most one separator is taken off, so "//" stays "//" in
    // the Posix form, and an empty folder gives the separator alone.
    static std::string folderPrefix(std::string_view directory, PathForm form)
    {
        const char separator = form == PathForm::Windows ? '\\' : '/';
        std::string prefix(directory);
        if (!prefix.empty()) {
            // The last character: in code page 932 a lead byte takes the byte after it along.
            std::size_t last = prefix.size() - 1;
            if (form == PathForm::Windows) {
                // Steps by character, so that last ends on the start of the final one. For the
                // five bytes of "D:\\\x83\x5c" it takes the values 0, 1, 2, 3; as 3 is not the
                // last byte's index 4, the closing 0x5C is kept and a separator is added.
                for (std::size_t i = 0; i < prefix.size();) {
                    last = i;
                    const bool pair = isCp932LeadByte(static_cast<unsigned char>(prefix[i])) &&
                                      i + 1 < prefix.size();
                    i += pair ? 2 : 1;
                }
            }
            if (last == prefix.size() - 1 && prefix[last] == separator)
                prefix.pop_back();
        }
        prefix += separator;
        return prefix;
    }

    int addFiles(std::string_view directory, const std::vector<std::string>& fileNames,
                 const std::vector<bool>& fileSelected)
    {
        const std::string prefix = folderPrefix(directory, m_form);
        int added = 0;
        for (std::size_t k = 0; k < fileNames.size(); ++k) {
            if (k >= fileSelected.size() || !fileSelected[k])
                continue;
            bool present = false;
            // The folder plays no part: a name already listed from another folder is skipped. As
            // names grows during the outer loop, a name flagged twice in one call is added once.
            for (const std::string& name : names)
                present = present || name == fileNames[k];
            if (present)
                continue;
            prefixes.push_back(prefix);
            names.push_back(fileNames[k]);
            ++added;
        }
        return added;
    }

    void deleteSelected()
    {
        if (selected == -1)
            return;
        names.erase(names.begin() + selected);
        prefixes.erase(prefixes.begin() + selected);
        // Nothing is selected after a deletion, so a second one straight after it changes nothing.
        selected = -1;
    }

    void deleteAll()
    {
        names.clear();
        prefixes.clear();
        selected = -1;
    }

    void move(int step)
    {
        const int target = selected + step;
        // The test for -1 is needed besides the range: with no selection, a step of +1 gives
        // target 0, which would pass in a list that has entries.
        if (selected == -1 || target < 0 || target >= static_cast<int>(names.size()))
            return;
        // Taken out before the erase shifts the entries. With a, b, c and a selected, moving down
        // erases to b, c and inserts at 1, giving b, a, c; a target equal to the shortened size
        // inserts at the end.
        std::string name = names[static_cast<std::size_t>(selected)];
        std::string prefix = prefixes[static_cast<std::size_t>(selected)];
        names.erase(names.begin() + selected);
        prefixes.erase(prefixes.begin() + selected);
        names.insert(names.begin() + target, std::move(name));
        prefixes.insert(prefixes.begin() + target, std::move(prefix));
        selected = target;
    }

    void select(int index)
    {
        // An index outside the range leaves the selection as it was; -1 clears it.
        if (index >= -1 && index < static_cast<int>(names.size()))
            selected = index;
    }

    std::vector<std::string> names;
    std::vector<std::string> prefixes;
    int selected = -1;

private:
    PathForm m_form;
};

void compare(const TWorkList& list, const Reference& reference)
{
    check(list.Names() == reference.names, "Names differ from the reference");
    check(list.Prefixes() == reference.prefixes, "Prefixes differ from the reference");
    check(std::vector<std::string>(list.Names()) == reference.names, "a copy of Names differs");
    check(list.SelectedIndex() == reference.selected, "SelectedIndex differs from the reference");
    check(list.Count() == static_cast<int>(reference.names.size()), "Count differs");
    for (int i = 0; i < list.Count(); ++i) {
        const auto k = static_cast<std::size_t>(i);
        check(list.FullPath(i) == reference.prefixes[k] + reference.names[k],
              "FullPath is not the prefix followed by the name");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzzsupport::ByteReader in(data, size);
    // One byte fixes the path form for the whole run; the bytes after it choose operations and
    // their operands, so the same input repeats the same sequence.
    const PathForm form = in.next() & 1 ? PathForm::Windows : PathForm::Posix;
    TWorkList list(form);
    Reference reference(form);

    for (int step = 0; step < 200 && !in.empty(); ++step) {
        switch (in.next() % 9) {
        case 0:
        case 1: {
            const std::string& folder = kFolders[in.next() % kFolders.size()];
            const std::size_t count = in.next() % 12;
            std::vector<std::string> fileNames;
            std::vector<bool> fileSelected;
            for (std::size_t k = 0; k < count; ++k) {
                // One byte carries both choices: the low seven bits pick the name, the top bit is
                // the flag. 0x85 gives kNames[5], selected.
                const unsigned char pick = in.next();
                fileNames.push_back(kNames[(pick & 0x7F) % kNames.size()]);
                fileSelected.push_back((pick & 0x80) != 0);
            }
            // Fewer flags than names: the missing ones count as not selected.
            fileSelected.resize(fileSelected.size() -
                                std::min<std::size_t>(in.next() % 4 == 0, fileSelected.size()));
            const int added = list.AddFiles(folder, fileNames, fileSelected);
            check(added == reference.addFiles(folder, fileNames, fileSelected),
                  "AddFiles returned another count");
            // Checked directly as well, because a call that adds nothing leaves no new prefix in
            // the list to compare.
            check(MakeFolderPrefix(folder, form) == Reference::folderPrefix(folder, form),
                  "MakeFolderPrefix differs from the reference");
            break;
        }
        case 2:
            list.DeleteSelected();
            reference.deleteSelected();
            break;
        case 3:
            // Takes a further byte, so that roughly one such step in four empties the list and
            // longer lists can build up.
            if (in.next() % 4 == 0) {
                list.DeleteAll();
                reference.deleteAll();
            }
            break;
        case 4:
            list.MoveUp();
            reference.move(-1);
            break;
        case 5:
            list.MoveDown();
            reference.move(+1);
            break;
        case 6: {
            const std::string& prefix = kFolders[in.next() % kFolders.size()];
            const std::string& name = kNames[in.next() % kNames.size()];
            // Append takes the prefix as it stands and does not look for duplicates, so later
            // steps also run on lists that hold a name twice.
            list.Append(prefix, name);
            reference.prefixes.push_back(prefix);
            reference.names.push_back(name);
            break;
        }
        case 7: {
            // Reaches past both ends: with three entries the index runs from -2 to 4, where -2, 3
            // and 4 must leave the selection alone.
            const int index = static_cast<int>(in.next() % (list.Count() + 4)) - 2;
            list.SetSelectedIndex(index);
            reference.select(index);
            break;
        }
        case 8: { // a load taken back
            // With three entries keep runs from 0 to 4; 3 and 4 must change nothing. A selection
            // before the cut survives, one at or after it is cleared.
            const int keep = static_cast<int>(in.next() % (list.Count() + 2));
            list.Truncate(keep);
            if (keep < static_cast<int>(reference.names.size())) {
                reference.names.resize(static_cast<std::size_t>(keep));
                reference.prefixes.resize(static_cast<std::size_t>(keep));
                if (reference.selected >= keep)
                    reference.selected = -1;
            }
            break;
        }
        }
        // The reference has no index to compare with, so the list is asked to check its own.
        check(list.IndexIsConsistent(), "the name index disagrees with the entries");
        compare(list, reference);
    }
    return 0;
}
