#pragma once

#include "core/PathForm.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

// The folder prefix for `directory`: the path with one trailing separator removed, if it has
// one, and exactly one separator appended. "C:\" stays "C:\", "/" stays "/".
std::string MakeFolderPrefix(std::string_view directory, PathForm form = kNativePathForm);

// The ordered list of chosen files. Entry i is (Prefixes()[i], Names()[i]); both columns always
// have the same length and every operation changes them together. Strings are byte strings and
// are never converted, trimmed or case-folded. SelectedIndex() is -1 or a valid index.
//
// Every click costs what it changes, not the size of the list: the list keeps an index of its
// names, kept right by every operation, so AddFiles of k names costs O(k) on average; moves
// cost O(1) and a delete moves one 4-byte word per later entry. Entries live in fixed blocks
// that are never reallocated, and equal folder prefixes are stored once, so an entry takes
// 52 bytes besides its name's text, plus 16 to 32 bytes of index per distinct name, and a
// growing list has no large copying steps.
class TWorkList
{
public:
    // One column (names or prefixes) of the list, read like a vector of strings. A view: valid
    // while the list lives, and it sees the list's later changes.
    class Column
    {
    public:
        class const_iterator
        {
        public:
            using iterator_category = std::random_access_iterator_tag;
            using value_type = std::string;
            using difference_type = std::ptrdiff_t;
            using pointer = const std::string*;
            using reference = const std::string&;

            const_iterator() = default;
            const_iterator(const Column* column, std::size_t at) : m_column(column), m_at(at) {}
            reference operator*() const { return (*m_column)[m_at]; }
            pointer operator->() const { return &(*m_column)[m_at]; }
            reference operator[](difference_type n) const
            {
                return (*m_column)[m_at + static_cast<std::size_t>(n)];
            }
            const_iterator& operator++() { return ++m_at, *this; }
            const_iterator operator++(int) { return {m_column, m_at++}; }
            const_iterator& operator--() { return --m_at, *this; }
            const_iterator operator--(int) { return {m_column, m_at--}; }
            const_iterator& operator+=(difference_type n)
            {
                m_at += static_cast<std::size_t>(n);
                return *this;
            }
            const_iterator& operator-=(difference_type n)
            {
                m_at -= static_cast<std::size_t>(n);
                return *this;
            }
            friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
            friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
            friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
            friend difference_type operator-(const_iterator a, const_iterator b)
            {
                return static_cast<difference_type>(a.m_at) - static_cast<difference_type>(b.m_at);
            }
            friend bool operator==(const_iterator a, const_iterator b) { return a.m_at == b.m_at; }
            friend bool operator!=(const_iterator a, const_iterator b) { return a.m_at != b.m_at; }
            friend bool operator<(const_iterator a, const_iterator b) { return a.m_at < b.m_at; }
            friend bool operator>(const_iterator a, const_iterator b) { return a.m_at > b.m_at; }
            friend bool operator<=(const_iterator a, const_iterator b) { return a.m_at <= b.m_at; }
            friend bool operator>=(const_iterator a, const_iterator b) { return a.m_at >= b.m_at; }

        private:
            const Column* m_column = nullptr;
            std::size_t m_at = 0;
        };
        using iterator = const_iterator;
        using value_type = std::string;
        using size_type = std::size_t;

        std::size_t size() const { return m_list->m_order.size(); }
        bool empty() const { return m_list->m_order.empty(); }
        const std::string& operator[](std::size_t i) const
        {
            const Entry& e = m_list->entry(m_list->m_order[i]);
            return m_names ? e.name : m_list->m_prefixTexts[e.prefix];
        }
        const std::string& at(std::size_t i) const;
        const std::string& front() const { return (*this)[0]; }
        const std::string& back() const { return (*this)[size() - 1]; }
        const_iterator begin() const { return {this, 0}; }
        const_iterator end() const { return {this, size()}; }

        // A copy of the column.
        operator std::vector<std::string>() const { return {begin(), end()}; }
        friend bool operator==(const Column& a, const std::vector<std::string>& b)
        {
            if (a.size() != b.size())
                return false;
            for (std::size_t i = 0; i < b.size(); ++i) {
                if (a[i] != b[i])
                    return false;
            }
            return true;
        }

    private:
        friend class TWorkList;
        Column(const TWorkList* list, bool names) : m_list(list), m_names(names) {}
        const TWorkList* m_list;
        bool m_names;
    };

    explicit TWorkList(PathForm form = kNativePathForm) : m_form(form) {}

    PathForm form() const { return m_form; }
    Column Names() const { return {this, true}; }
    Column Prefixes() const { return {this, false}; }
    int Count() const { return static_cast<int>(m_order.size()); }
    int SelectedIndex() const { return m_selectedIndex; }
    // Accepts -1 or a valid index; anything else is ignored.
    void SetSelectedIndex(int index);

    // Prefixes()[i] followed directly by Names()[i].
    std::string FullPath(int i) const;

    // Appends, in the file list's order, each selected name that is not yet among Names()
    // (exact bytes; names appended earlier in the same call count), with the folder prefix of
    // `directory`. Costs O(fileNames.size()) on average, whatever the list's length. Returns how
    // many entries were appended. `fileSelected` may be shorter than `fileNames`: missing flags
    // count as not selected.
    int AddFiles(std::string_view directory, const std::vector<std::string>& fileNames,
                 const std::vector<bool>& fileSelected);

    void DeleteSelected();
    void DeleteAll();
    void MoveUp();
    void MoveDown();
    // Appends the pair unchanged, without any comparison.
    void Append(std::string prefix, std::string name);

    // Removes the entries from index `count` on (a no-op when count >= Count()), as if they had
    // never been appended; a selection among them becomes -1. Undoes an unfinished load.
    void Truncate(int count);
    // Makes room for `count` entries in all, so that appending up to there allocates in small
    // steps only.
    void Reserve(int count);

    // Whether the name index agrees with the entries: every entry found under its own name,
    // and nothing else in it. For tests; costs O(Count()).
    bool IndexIsConsistent() const;

private:
    static constexpr std::uint32_t kNone = 0xFFFFFFFFu;
    static constexpr unsigned kBlockBits = 10;
    static constexpr std::uint32_t kBlockSize = 1u << kBlockBits;

    struct Entry
    {
        std::string name;
        std::uint32_t prefix = 0;       // index into m_prefixTexts
        std::uint32_t hash = 0;         // of the name
        std::uint32_t prevSame = kNone; // the other entries of the same name, a chain whose
        std::uint32_t nextSame = kNone; // head the index holds; nextSame links free slots too
    };

    struct Slot
    {
        std::uint32_t id = kNone;
        std::uint32_t hash = 0;
    };

    struct Probe
    {
        std::size_t slot;
        bool found;
    };

    Entry& entry(std::uint32_t id) { return m_blocks[id >> kBlockBits][id & (kBlockSize - 1)]; }
    const Entry& entry(std::uint32_t id) const
    {
        return m_blocks[id >> kBlockBits][id & (kBlockSize - 1)];
    }
    static std::uint32_t hashOf(std::string_view name);

    Probe find(std::string_view name, std::uint32_t hash) const;
    void makeRoomForOneName();
    void rehash(std::size_t slots);
    bool chainIsConsistent(std::size_t slot, std::size_t& chained) const;
    bool prefixUsesAreConsistent() const;
    bool freeChainIsConsistent() const;
    void eraseSlot(std::size_t slot);
    std::uint32_t newEntry();
    // Appends an entry at the end; `probe` is find()'s answer for the name.
    void appendEntry(std::string&& name, std::uint32_t hash, std::uint32_t prefix, Probe probe);
    // Takes the entry out of the index and frees its slot; the order is the caller's.
    void removeEntry(std::uint32_t id);

    std::uint32_t acquirePrefix(const std::string& prefix);
    void releasePrefix(std::uint32_t prefix);

    PathForm m_form;
    std::vector<std::uint32_t> m_order;       // entry ids in list order
    std::vector<std::vector<Entry>> m_blocks; // each holds up to kBlockSize entries
    std::uint32_t m_freeEntry = kNone;        // the first free entry slot, chained by nextSame
    // Open addressing with linear probing: the chain heads, each with its name's hash, so that a
    // probe reads an entry only when the hash matches.
    std::vector<Slot> m_index;
    std::size_t m_distinctNames = 0;
    std::vector<std::string> m_prefixTexts;
    std::vector<std::uint32_t> m_prefixUses;
    std::unordered_map<std::string, std::uint32_t> m_prefixIds;
    std::uint32_t m_lastPrefix = kNone; // a cache for runs of appends with the same prefix
    int m_selectedIndex = -1;
};
