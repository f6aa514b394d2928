#pragma once

#include "PathForm.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

// The folder prefix for `directory`: the path with one trailing separator removed, if it has
// one, and exactly one separator appended. "C:\" stays "C:\", "/" stays "/".
std::string MakeFolderPrefix(std::string_view directory, PathForm form = kNativePathForm);

// The ordered list of chosen files. Entry i is (Prefixes()[i], Names()[i]); both lists always
// have the same length and every operation changes them together. Strings are byte strings and
// are never converted, trimmed or case-folded. SelectedIndex() is -1 or a valid index.
class TWorkList
{
public:
    explicit TWorkList(PathForm form = kNativePathForm) : m_form(form) {}

    PathForm form() const { return m_form; }
    const std::vector<std::string>& Names() const { return m_names; }
    const std::vector<std::string>& Prefixes() const { return m_prefixes; }
    int Count() const { return static_cast<int>(m_names.size()); }
    int SelectedIndex() const { return m_selectedIndex; }
    // Accepts -1 or a valid index; anything else is ignored.
    void SetSelectedIndex(int index);

    // Prefixes()[i] followed directly by Names()[i].
    std::string FullPath(int i) const;

    // Appends, in the file list's order, each selected name that is not yet among Names()
    // (exact bytes; names appended earlier in the same call count), with the folder prefix of
    // `directory`. Runs in time linear in Count() plus fileNames.size(). Returns how many
    // entries were appended. `fileSelected` may be shorter than `fileNames`: missing flags
    // count as not selected.
    int AddFiles(std::string_view directory, const std::vector<std::string>& fileNames,
                 const std::vector<bool>& fileSelected);

    void DeleteSelected();
    void DeleteAll();
    void MoveUp();
    void MoveDown();
    // Appends the pair unchanged, without any comparison.
    void Append(std::string prefix, std::string name);

private:
    PathForm m_form;
    std::vector<std::string> m_names;
    std::vector<std::string> m_prefixes;
    int m_selectedIndex = -1;
};
