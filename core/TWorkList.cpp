#include "TWorkList.h"

#include <algorithm>
#include <cstdint>
#include <utility>

namespace {

bool isCp932LeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Offset of the first byte of the last character of `s`, read in code page 932.
std::size_t lastCharacterStartCp932(std::string_view s)
{
    std::size_t start = 0;
    for (std::size_t i = 0; i < s.size();) {
        start = i;
        i += (isCp932LeadByte(static_cast<unsigned char>(s[i])) && i + 1 < s.size()) ? 2 : 1;
    }
    return start;
}

std::uint64_t hashBytes(std::string_view s)
{
    // FNV-1a with a final mix, so that the low bits used as a slot depend on every byte.
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : s) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h ^ (h >> 29);
}

// An open-addressing set of indices into a vector of names, compared by exact bytes.
class NameIndex
{
public:
    NameIndex(const std::vector<std::string>& names, std::size_t expected) : m_names(names)
    {
        std::size_t capacity = 16;
        while (capacity < expected * 2)
            capacity *= 2;
        m_slots.assign(capacity, kEmpty);
        m_mask = capacity - 1;
    }

    // Inserts index `i` of the names unless an equal name is present; returns whether it did.
    bool insert(std::uint32_t i)
    {
        const std::string& name = m_names[i];
        for (std::size_t slot = hashBytes(name) & m_mask;; slot = (slot + 1) & m_mask) {
            const std::uint32_t held = m_slots[slot];
            if (held == kEmpty) {
                m_slots[slot] = i;
                return true;
            }
            if (m_names[held] == name)
                return false;
        }
    }

    bool contains(std::string_view name) const
    {
        for (std::size_t slot = hashBytes(name) & m_mask;; slot = (slot + 1) & m_mask) {
            const std::uint32_t held = m_slots[slot];
            if (held == kEmpty)
                return false;
            if (m_names[held] == name)
                return true;
        }
    }

private:
    static constexpr std::uint32_t kEmpty = 0xFFFFFFFFu;
    const std::vector<std::string>& m_names;
    std::vector<std::uint32_t> m_slots;
    std::size_t m_mask = 0;
};

} // namespace

std::string MakeFolderPrefix(std::string_view directory, PathForm form)
{
    const char sep = separatorOf(form);
    std::string prefix(directory);
    if (!prefix.empty()) {
        const std::size_t last =
            form == PathForm::Windows ? lastCharacterStartCp932(prefix) : prefix.size() - 1;
        if (last == prefix.size() - 1 && prefix[last] == sep)
            prefix.pop_back();
    }
    prefix.push_back(sep);
    return prefix;
}

void TWorkList::SetSelectedIndex(int index)
{
    if (index >= -1 && index < Count())
        m_selectedIndex = index;
}

std::string TWorkList::FullPath(int i) const
{
    const auto k = static_cast<std::size_t>(i);
    std::string path;
    path.reserve(m_prefixes[k].size() + m_names[k].size());
    path += m_prefixes[k];
    path += m_names[k];
    return path;
}

int TWorkList::AddFiles(std::string_view directory, const std::vector<std::string>& fileNames,
                        const std::vector<bool>& fileSelected)
{
    const std::size_t flags = std::min(fileNames.size(), fileSelected.size());
    std::size_t candidates = 0;
    for (std::size_t k = 0; k < flags; ++k)
        candidates += fileSelected[k] ? 1 : 0;
    if (candidates == 0)
        return 0;

    const std::string prefix = MakeFolderPrefix(directory, m_form);
    const std::size_t before = m_names.size();
    NameIndex index(m_names, before + candidates);
    for (std::size_t i = 0; i < before; ++i)
        index.insert(static_cast<std::uint32_t>(i));

    m_names.reserve(before + candidates);
    m_prefixes.reserve(before + candidates);
    for (std::size_t k = 0; k < flags; ++k) {
        if (!fileSelected[k] || index.contains(fileNames[k]))
            continue;
        m_names.push_back(fileNames[k]);
        m_prefixes.push_back(prefix);
        index.insert(static_cast<std::uint32_t>(m_names.size() - 1));
    }
    return static_cast<int>(m_names.size() - before);
}

void TWorkList::DeleteSelected()
{
    if (m_selectedIndex < 0)
        return;
    const auto at = static_cast<std::ptrdiff_t>(m_selectedIndex);
    m_names.erase(m_names.begin() + at);
    m_prefixes.erase(m_prefixes.begin() + at);
    m_selectedIndex = -1;
}

void TWorkList::DeleteAll()
{
    m_names.clear();
    m_prefixes.clear();
    m_selectedIndex = -1;
}

void TWorkList::MoveUp()
{
    const int i = m_selectedIndex;
    if (i <= 0)
        return;
    std::swap(m_names[i], m_names[i - 1]);
    std::swap(m_prefixes[i], m_prefixes[i - 1]);
    m_selectedIndex = i - 1;
}

void TWorkList::MoveDown()
{
    const int i = m_selectedIndex;
    if (i < 0 || i >= Count() - 1)
        return;
    std::swap(m_names[i], m_names[i + 1]);
    std::swap(m_prefixes[i], m_prefixes[i + 1]);
    m_selectedIndex = i + 1;
}

void TWorkList::Append(std::string prefix, std::string name)
{
    m_prefixes.push_back(std::move(prefix));
    m_names.push_back(std::move(name));
}
