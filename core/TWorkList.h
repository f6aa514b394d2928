#pragma once

#include "core/PathForm.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// The folder prefix for `directory`: the path with one trailing separator removed, if it has
// one, and exactly one separator appended. "C:\" stays "C:\", "/" stays "/".
std::string MakeFolderPrefix(std::string_view directory, PathForm form = kNativePathForm);

// The ordered list of chosen files. Entry i is (Prefixes()[i], Names()[i]); both columns always
// have the same length and every operation changes them together. Strings are byte strings and
// are never converted, trimmed or case-folded. SelectedIndex() is -1 or a valid index.
//
// Every click costs what it changes, not the size of the list. The texts live in two standard
// hash tables whose nodes never move: each distinct name once, with the number of entries that
// hold it, and each distinct folder prefix once. The order is a vector of two pointers per entry
// into those nodes. So AddFiles of k names costs O(k) expected (one look-up each), a move swaps
// two pointers, a delete moves 16 bytes per later entry, and Append never compares anything.
// Growing doubles the vector and the name table's buckets now and then: O(1) amortized an entry.
//
// A name holding a '/' (or, in the Windows form, a ':'), such as a loaded playlist's line, a
// whole path, cannot be a name in a folder, which is all AddFiles compares; it stays out of the
// name table, in a text its entry owns, so that loading a million lines costs no look-ups.
// AddFiles given such a name anyway compares it with every entry: O(Count()) for that name, the
// same answer.
//
// Memory per entry, measured with mallinfo2 (heap in use, mapped blocks included) after adding
// 1,000,000 entries from 1,000 folders, each name's own text included:
//   names like "Track 0000000 - Song Title.mp3" (30 bytes, text on the heap)   140 bytes
//   names like "IMG_0000001.jpg" (15 bytes, text inside the string)              92 bytes
//   10,000,000 blank lines loaded (one name and one prefix shared by all)         27 bytes
//   whole paths loaded, like "/home/user/Music/Folder 0/Track 0000000.mp3" (43-45 bytes, their
//   entries' own texts, outside the name table)                                  129 bytes
// A hand-made open-addressing table with its own block allocator and duplicate chains measured
// 117, 69 and 55 bytes. It saves about 23 bytes an entry of distinct names (a hash node is
// larger than a probe slot) and loses where names repeat; no budget needs those bytes (a
// load's budget is 128 bytes an entry with the window's views), so the standard tables stay.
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
            const Entry& e = m_list->m_order[i];
            return m_names ? *e.name : *e.prefix;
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
    // A copy holds its own texts: its entries point into its own tables.
    TWorkList(const TWorkList& other);
    TWorkList& operator=(const TWorkList& other);
    // A moved-from list is empty.
    TWorkList(TWorkList&& other) noexcept;
    TWorkList& operator=(TWorkList&& other) noexcept;
    ~TWorkList();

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

    // Whether the tables agree with the entries: every entry points at its own name's and
    // prefix's node, each name counts exactly its entries, and no name is kept for none. For
    // tests; costs O(Count()).
    bool IndexIsConsistent() const;

private:
    // Both point into the nodes of m_names and m_prefixes, which stay where they are until the
    // text is erased (a name with no entry left) or the list is emptied.
    struct Entry
    {
        const std::string* prefix;
        const std::string* name;
    };

    // Throws std::length_error when the list cannot count one more entry; reserves room for it.
    void makeRoomForOne();
    const std::string* acquirePrefix(const std::string& prefix);
    // Whether a name goes into the name table: one that holds a '/' (or, in the Windows form, a
    // ':') cannot be a name in a folder, which is all that AddFiles looks up, so its entry owns
    // its text alone.
    bool isIndexed(std::string_view name) const;
    // The text for a new entry's name: the table's node, or a text of the entry's own.
    const std::string* acquireName(std::string&& name);
    // Takes one entry's hold on its name; erases the name when it was the last.
    void releaseName(const std::string* name) noexcept;
    // Whether an entry's name is `name`, by looking at every entry (for names not in the table).
    bool holdsOwnName(const std::string& name) const;
    // Frees the texts the entries own.
    void freeOwnNames() noexcept;

    PathForm m_form;
    std::vector<Entry> m_order;
    // Each distinct name, with how many entries hold it (more than one only through Append).
    std::unordered_map<std::string, std::uint32_t> m_names;
    // Each distinct prefix; one stays known while no entry uses it, until DeleteAll: there are
    // about as many as folders visited, and keeping them means taking entries back never fails.
    std::unordered_set<std::string> m_prefixes;
    const std::string* m_lastPrefix = nullptr; // a cache for runs of appends with one prefix
    int m_selectedIndex = -1;
};
