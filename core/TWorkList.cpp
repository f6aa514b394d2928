/*
 * Keeps an ordered list of files as pairs of pointers, one to a folder prefix and one to a file
 * name, whose texts live in tables that entries share. The name table also counts the entries
 * holding each name, which lets AddFiles spot a duplicate without scanning the list. A name that
 * isIndexed rejects stays out of that table: its entry owns a heap string, which must be deleted
 * by hand. Additions therefore go through makeRoomForOne before any name is acquired, and removals
 * release the name before the entry goes.
 */
#include "core/TWorkList.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <utility>

// Strips at most one trailing separator and then adds one: with '/' as separator, "a" and "a/"
// both give "a/", while an empty directory gives "/".
std::string MakeFolderPrefix(std::string_view directory, PathForm form)
{
    const char sep = separatorOf(form);
    std::string prefix(directory);
    if (!prefix.empty()) {
        const std::size_t last = LastCharacterStart(prefix, form);
        // The last character must start at the final byte: a two-byte character whose second byte
        // equals the separator is left whole.
        if (last == prefix.size() - 1 && prefix[last] == sep)
            prefix.pop_back();
    }
    prefix.push_back(sep);
    return prefix;
}

const std::string& TWorkList::Column::at(std::size_t i) const
{
    if (i >= size())
        throw std::out_of_range("List index out of bounds (" + std::to_string(i) + ")");
    return (*this)[i];
}

// Decides who owns a name's text, so acquiring and releasing must get the same answer for it. That
// answer depends on m_form as well: "a:b" is indexed except in the Windows form.
bool TWorkList::isIndexed(std::string_view name) const
{
    // Neither byte can be the second byte of a code page 932 character.
    return name.find('/') == std::string_view::npos &&
           (m_form != PathForm::Windows || name.find(':') == std::string_view::npos);
}

// Builds its own tables rather than copying pointers, which would lead into the other list.
// Prefixes that no entry uses any more are not carried over.
TWorkList::TWorkList(const TWorkList& other) : m_form(other.m_form)
{
    m_order.reserve(other.m_order.size());
    m_names.reserve(other.m_names.size());
    try {
        for (const Entry& e : other.m_order) {
            const std::string* prefix = acquirePrefix(*e.prefix);
            m_order.push_back({prefix, acquireName(std::string(*e.name))});
        }
    } catch (...) {
        // The destructor does not run for an object whose constructor throws, so the strings owned
        // so far are freed here.
        freeOwnNames();
        throw;
    }
    m_selectedIndex = other.m_selectedIndex;
}

TWorkList::~TWorkList()
{
    freeOwnNames();
}

void TWorkList::freeOwnNames() noexcept
{
    for (const Entry& e : m_order) {
        if (!isIndexed(*e.name))
            delete e.name;
    }
}

TWorkList& TWorkList::operator=(const TWorkList& other)
{
    if (this != &other) {
        TWorkList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

TWorkList::TWorkList(TWorkList&& other) noexcept
    : m_form(other.m_form), m_order(std::move(other.m_order)), m_names(std::move(other.m_names)),
      m_prefixes(std::move(other.m_prefixes)),
      m_lastPrefix(std::exchange(other.m_lastPrefix, nullptr)),
      m_selectedIndex(std::exchange(other.m_selectedIndex, -1))
{
    // A moved-from container may hold anything valid; an entry left here would let the other
    // list's destructor delete a string this list now owns.
    other.m_order.clear();
    other.m_names.clear();
    other.m_prefixes.clear();
}

TWorkList& TWorkList::operator=(TWorkList&& other) noexcept
{
    if (this != &other) {
        // Must come before m_form changes, since isIndexed reads it to tell which names are owned.
        freeOwnNames();
        m_form = other.m_form;
        m_order = std::move(other.m_order);
        m_names = std::move(other.m_names);
        m_prefixes = std::move(other.m_prefixes);
        m_lastPrefix = std::exchange(other.m_lastPrefix, nullptr);
        m_selectedIndex = std::exchange(other.m_selectedIndex, -1);
        other.m_order.clear();
        other.m_names.clear();
        other.m_prefixes.clear();
    }
    return *this;
}

void TWorkList::SetSelectedIndex(int index)
{
    // -1 clears the selection; any other index outside the list is ignored and the old selection
    // stays.
    if (index >= -1 && index < Count())
        m_selectedIndex = index;
}

std::string TWorkList::FullPath(int i) const
{
    const Entry& e = m_order[static_cast<std::size_t>(i)];
    std::string path;
    path.reserve(e.prefix->size() + e.name->size());
    path += *e.prefix;
    path += *e.name;
    return path;
}

void TWorkList::makeRoomForOne()
{
    // Positions are handed out as int, so the list may not outgrow that type.
    if (m_order.size() >= static_cast<std::size_t>(std::numeric_limits<int>::max()))
        throw std::length_error("the work list is full");
    // Grows by doubling (16, 32, 64), so that the push_back that follows neither reallocates nor
    // throws, which would leak an owned name or leave a count too high.
    if (m_order.size() == m_order.capacity())
        m_order.reserve(std::max<std::size_t>(16, m_order.capacity() * 2));
}

const std::string* TWorkList::acquirePrefix(const std::string& prefix)
{
    // Entries added in a row often share a folder; comparing with the last prefix saves a lookup.
    // Prefixes are not counted and stay in their table when entries are deleted.
    if (m_lastPrefix && *m_lastPrefix == prefix)
        return m_lastPrefix;
    return m_lastPrefix = &*m_prefixes.insert(prefix).first;
}

const std::string* TWorkList::acquireName(std::string&& name)
{
    if (!isIndexed(name))
        return new std::string(std::move(name));
    // A new name starts at 0 and goes to 1; one already held by two entries goes to 3.
    const auto named = m_names.try_emplace(std::move(name), 0).first;
    ++named->second;
    return &named->first;
}

void TWorkList::releaseName(const std::string* name) noexcept
{
    if (!isIndexed(*name)) {
        delete name;
        return;
    }
    // Hashing a string neither allocates nor throws.
    const auto found = m_names.find(*name);
    if (--found->second == 0)
        m_names.erase(found);
}

bool TWorkList::holdsOwnName(const std::string& name) const
{
    return std::any_of(m_order.begin(), m_order.end(),
                       [&](const Entry& e) { return *e.name == name; });
}

int TWorkList::AddFiles(std::string_view directory, const std::vector<std::string>& fileNames,
                        const std::vector<bool>& fileSelected)
{
    // A name without a matching flag is ignored: three names with two flags leave the third out.
    const std::size_t flags = std::min(fileNames.size(), fileSelected.size());
    const std::string* prefix = nullptr;
    int added = 0;
    for (std::size_t k = 0; k < flags; ++k) {
        if (!fileSelected[k])
            continue;
        // Room first, and the name's node taken back if the prefix cannot be had, so that a
        // failed allocation leaves the list as it was.
        makeRoomForOne();
        if (!isIndexed(fileNames[k])) {
            // No folder lists such a name; it is compared with every entry.
            if (holdsOwnName(fileNames[k]))
                continue;
            if (!prefix)
                prefix = acquirePrefix(MakeFolderPrefix(directory, m_form));
            m_order.push_back({prefix, new std::string(fileNames[k])});
            ++added;
            continue;
        }
        // Only the bare name is compared, so a file of the same name from another folder is
        // skipped too. A new name starts at 1 for the entry about to be pushed.
        const auto [named, isNew] = m_names.try_emplace(fileNames[k], 1);
        if (!isNew)
            continue;
        if (!prefix) {
            try {
                prefix = acquirePrefix(MakeFolderPrefix(directory, m_form));
            } catch (...) {
                m_names.erase(named);
                throw;
            }
        }
        m_order.push_back({prefix, &named->first});
        ++added;
    }
    return added;
}

void TWorkList::DeleteSelected()
{
    if (m_selectedIndex < 0)
        return;
    const auto at = m_order.begin() + m_selectedIndex;
    // The name is read through the entry, so it is released while the entry still exists.
    releaseName(at->name);
    m_order.erase(at);
    m_selectedIndex = -1;
}

void TWorkList::DeleteAll()
{
    // Everything is given back, not only emptied: a list of millions leaves no memory behind.
    TWorkList empty(m_form);
    std::swap(*this, empty);
}

void TWorkList::MoveUp()
{
    const int i = m_selectedIndex;
    if (i <= 0)
        return;
    std::swap(m_order[static_cast<std::size_t>(i)], m_order[static_cast<std::size_t>(i - 1)]);
    m_selectedIndex = i - 1;
}

void TWorkList::MoveDown()
{
    const int i = m_selectedIndex;
    if (i < 0 || i >= Count() - 1)
        return;
    std::swap(m_order[static_cast<std::size_t>(i)], m_order[static_cast<std::size_t>(i + 1)]);
    m_selectedIndex = i + 1;
}

// Makes no duplicate check, unlike AddFiles: this is how a name's count can rise above 1.
void TWorkList::Append(std::string prefix, std::string name)
{
    makeRoomForOne();
    const std::string* prefixText = acquirePrefix(prefix);
    m_order.push_back({prefixText, acquireName(std::move(name))});
}

void TWorkList::Truncate(int count)
{
    // A negative count empties the list.
    const std::size_t keep = static_cast<std::size_t>(std::max(count, 0));
    if (keep >= m_order.size())
        return;
    // Runs from the end down to keep: with 5 entries and keep 3, it releases 4, then 3.
    for (std::size_t i = m_order.size(); i-- > keep;)
        releaseName(m_order[i].name);
    m_order.resize(keep);
    if (m_selectedIndex >= static_cast<int>(keep))
        m_selectedIndex = -1;
    // A load taken back gives its memory back: the names' nodes went with their entries, and
    // the order's room is far more than it needs. Nothing here may fail: libstdc++'s
    // shrink_to_fit keeps the old room when it cannot get new, and a smaller bucket array is
    // only a wish.
    if (m_order.capacity() > 2 * m_order.size() + 1024)
        m_order.shrink_to_fit();
    if (m_names.bucket_count() > 4 * m_names.size() + 1024) {
        try {
            m_names.rehash(0);
        } catch (...) {
        }
    }
}

void TWorkList::Reserve(int count)
{
    if (count > 0) {
        m_order.reserve(static_cast<std::size_t>(count));
        m_names.reserve(static_cast<std::size_t>(count));
    }
}

// Recounts the holders of each name and compares them with the table. Pointers are compared as
// well as texts, since an entry must point at the table's own string, not at an equal one.
bool TWorkList::IndexIsConsistent() const
{
    std::unordered_map<const std::string*, std::uint32_t> holds;
    for (const Entry& e : m_order) {
        const auto prefixFound = m_prefixes.find(*e.prefix);
        if (!isIndexed(*e.name)) { // its own text, which no table knows
            if (m_names.count(*e.name) != 0 || prefixFound == m_prefixes.end() ||
                &*prefixFound != e.prefix)
                return false;
            continue;
        }
        const auto name = m_names.find(*e.name);
        const auto prefix = m_prefixes.find(*e.prefix);
        if (name == m_names.end() || &name->first != e.name || prefix == m_prefixes.end() ||
            &*prefix != e.prefix)
            return false;
        ++holds[e.name];
    }
    // Each address in holds is a key of the table by now, so a differing size means a name that no
    // entry holds.
    if (holds.size() != m_names.size())
        return false;
    for (const auto& [name, count] : m_names) {
        const auto held = holds.find(&name);
        if (held == holds.end() || held->second != count)
            return false;
    }
    return true;
}
