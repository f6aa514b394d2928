#include "core/TWorkList.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <utility>

std::string MakeFolderPrefix(std::string_view directory, PathForm form)
{
    const char sep = separatorOf(form);
    std::string prefix(directory);
    if (!prefix.empty()) {
        const std::size_t last = LastCharacterStart(prefix, form);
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

void TWorkList::SetSelectedIndex(int index)
{
    if (index >= -1 && index < Count())
        m_selectedIndex = index;
}

std::string TWorkList::FullPath(int i) const
{
    const Entry& e = entry(m_order[static_cast<std::size_t>(i)]);
    const std::string& prefix = m_prefixTexts[e.prefix];
    std::string path;
    path.reserve(prefix.size() + e.name.size());
    path += prefix;
    path += e.name;
    return path;
}

std::uint32_t TWorkList::hashOf(std::string_view name)
{
    const std::uint64_t h = std::hash<std::string_view>{}(name);
    return static_cast<std::uint32_t>(h ^ (h >> 32));
}

TWorkList::Probe TWorkList::find(std::string_view name, std::uint32_t hash) const
{
    const std::size_t mask = m_index.size() - 1;
    for (std::size_t slot = hash & mask;; slot = (slot + 1) & mask) {
        const Slot& held = m_index[slot];
        if (held.id == kNone)
            return {slot, false};
        if (held.hash == hash && entry(held.id).name == name)
            return {slot, true};
    }
}

void TWorkList::makeRoomForOneName()
{
    // At most half full, so that probes stay short.
    if ((m_distinctNames + 1) * 2 > m_index.size())
        rehash(std::max<std::size_t>(16, m_index.size() * 2));
}

void TWorkList::rehash(std::size_t slots)
{
    std::vector<Slot> old(slots);
    old.swap(m_index);
    const std::size_t mask = slots - 1;
    for (const Slot& held : old) {
        if (held.id == kNone)
            continue;
        std::size_t slot = held.hash & mask;
        while (m_index[slot].id != kNone)
            slot = (slot + 1) & mask;
        m_index[slot] = held;
    }
}

void TWorkList::eraseSlot(std::size_t slot)
{
    // Backward-shift deletion: later members of the probe run move up into the gap unless their
    // home slot lies cyclically after the gap.
    const std::size_t mask = m_index.size() - 1;
    std::size_t gap = slot;
    for (std::size_t next = (gap + 1) & mask; m_index[next].id != kNone; next = (next + 1) & mask) {
        const std::size_t home = m_index[next].hash & mask;
        const bool stays =
            gap <= next ? (gap < home && home <= next) : (gap < home || home <= next);
        if (!stays) {
            m_index[gap] = m_index[next];
            gap = next;
        }
    }
    m_index[gap] = Slot{};
    --m_distinctNames;
}

std::uint32_t TWorkList::newEntry()
{
    if (m_freeEntry != kNone) {
        const std::uint32_t id = m_freeEntry;
        m_freeEntry = entry(id).nextSame;
        return id;
    }
    if (m_blocks.empty() || m_blocks.back().size() == kBlockSize) {
        if (m_blocks.size() >= (std::size_t{1} << (32 - kBlockBits)))
            throw std::length_error("the work list is full");
        m_blocks.emplace_back().reserve(kBlockSize);
    }
    m_blocks.back().emplace_back();
    return static_cast<std::uint32_t>(((m_blocks.size() - 1) << kBlockBits) |
                                      (m_blocks.back().size() - 1));
}

void TWorkList::appendEntry(std::string&& name, std::uint32_t hash, std::uint32_t prefix,
                            Probe probe)
{
    // Room first: a failed allocation must leave the list as it was.
    if (m_order.size() == m_order.capacity())
        m_order.reserve(std::max<std::size_t>(16, m_order.capacity() * 2));
    const std::uint32_t id = newEntry();
    Entry& e = entry(id);
    e.name = std::move(name);
    e.prefix = prefix;
    e.hash = hash;
    if (probe.found) {
        // Joins the chain of its name, right after the head.
        Entry& head = entry(m_index[probe.slot].id);
        e.prevSame = m_index[probe.slot].id;
        e.nextSame = head.nextSame;
        if (head.nextSame != kNone)
            entry(head.nextSame).prevSame = id;
        head.nextSame = id;
    } else {
        e.prevSame = kNone;
        e.nextSame = kNone;
        m_index[probe.slot] = Slot{id, hash};
        ++m_distinctNames;
    }
    ++m_prefixUses[prefix];
    m_order.push_back(id);
}

void TWorkList::removeEntry(std::uint32_t id)
{
    Entry& e = entry(id);
    if (e.prevSame != kNone) {
        entry(e.prevSame).nextSame = e.nextSame;
        if (e.nextSame != kNone)
            entry(e.nextSame).prevSame = e.prevSame;
    } else {
        const std::size_t mask = m_index.size() - 1;
        std::size_t slot = e.hash & mask;
        while (m_index[slot].id != id)
            slot = (slot + 1) & mask;
        if (e.nextSame != kNone) {
            m_index[slot].id = e.nextSame;
            entry(e.nextSame).prevSame = kNone;
        } else {
            eraseSlot(slot);
        }
    }
    releasePrefix(e.prefix);
    std::string().swap(e.name);
    e.prefix = kNone; // marks a free slot
    e.prevSame = kNone;
    e.nextSame = m_freeEntry;
    m_freeEntry = id;
}

std::uint32_t TWorkList::acquirePrefix(const std::string& prefix)
{
    if (m_lastPrefix != kNone && m_prefixTexts[m_lastPrefix] == prefix)
        return m_lastPrefix;
    const auto found = m_prefixIds.find(prefix);
    if (found != m_prefixIds.end())
        return m_lastPrefix = found->second;
    const auto id = static_cast<std::uint32_t>(m_prefixTexts.size());
    m_prefixTexts.push_back(prefix);
    try {
        m_prefixUses.push_back(0);
        m_prefixIds.emplace(prefix, id);
    } catch (...) {
        m_prefixTexts.pop_back();
        m_prefixUses.resize(m_prefixTexts.size());
        throw;
    }
    return m_lastPrefix = id;
}

void TWorkList::releasePrefix(std::uint32_t prefix)
{
    // A prefix stays known (until DeleteAll) when no entry uses it any more: there are about as
    // many as folders visited, and giving back nothing here means taking entries back after a
    // failed allocation cannot fail.
    --m_prefixUses[prefix];
}

int TWorkList::AddFiles(std::string_view directory, const std::vector<std::string>& fileNames,
                        const std::vector<bool>& fileSelected)
{
    const std::size_t flags = std::min(fileNames.size(), fileSelected.size());
    std::uint32_t prefix = kNone;
    int added = 0;
    for (std::size_t k = 0; k < flags; ++k) {
        if (!fileSelected[k])
            continue;
        const std::string& name = fileNames[k];
        const std::uint32_t hash = hashOf(name);
        makeRoomForOneName();
        const Probe probe = find(name, hash);
        if (probe.found)
            continue;
        if (prefix == kNone)
            prefix = acquirePrefix(MakeFolderPrefix(directory, m_form));
        appendEntry(std::string(name), hash, prefix, probe);
        ++added;
    }
    return added;
}

void TWorkList::DeleteSelected()
{
    if (m_selectedIndex < 0)
        return;
    const auto at = static_cast<std::size_t>(m_selectedIndex);
    removeEntry(m_order[at]);
    m_order.erase(m_order.begin() + static_cast<std::ptrdiff_t>(at));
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

void TWorkList::Append(std::string prefix, std::string name)
{
    const std::uint32_t hash = hashOf(name);
    makeRoomForOneName();
    const Probe probe = find(name, hash);
    const std::uint32_t prefixId = acquirePrefix(prefix);
    appendEntry(std::move(name), hash, prefixId, probe);
}

void TWorkList::Truncate(int count)
{
    const std::size_t keep = static_cast<std::size_t>(std::max(count, 0));
    if (keep >= m_order.size())
        return;
    for (std::size_t i = m_order.size(); i-- > keep;)
        removeEntry(m_order[i]);
    m_order.resize(keep);
    if (m_selectedIndex >= static_cast<int>(keep))
        m_selectedIndex = -1;

    // A load taken back gives its memory back: the blocks it filled at the end are wholly free
    // now, and the order's room is far more than it needs. Nothing here allocates (libstdc++'s
    // shrink_to_fit keeps the old room when it cannot get new).
    bool popped = false;
    while (!m_blocks.empty() && std::all_of(m_blocks.back().begin(), m_blocks.back().end(),
                                            [](const Entry& e) { return e.prefix == kNone; })) {
        m_blocks.pop_back();
        popped = true;
    }
    if (popped) {
        m_blocks.shrink_to_fit(); // its room, allocated late, would hold the heap's top in place
        m_freeEntry = kNone;
        for (std::size_t b = m_blocks.size(); b-- > 0;) {
            for (std::size_t k = m_blocks[b].size(); k-- > 0;) {
                if (m_blocks[b][k].prefix == kNone) {
                    m_blocks[b][k].nextSame = m_freeEntry;
                    m_freeEntry = static_cast<std::uint32_t>((b << kBlockBits) | k);
                }
            }
        }
    }
    if (m_order.capacity() > 2 * m_order.size() + 1024)
        m_order.shrink_to_fit();
}

void TWorkList::Reserve(int count)
{
    if (count > 0)
        m_order.reserve(static_cast<std::size_t>(count));
}

bool TWorkList::IndexIsConsistent() const
{
    std::size_t chained = 0;
    std::size_t heads = 0;
    for (std::size_t slot = 0; slot < m_index.size(); ++slot) {
        if (m_index[slot].id == kNone)
            continue;
        ++heads;
        if (!chainIsConsistent(slot, chained))
            return false;
    }
    return heads == m_distinctNames && chained == m_order.size() && prefixUsesAreConsistent() &&
           freeChainIsConsistent();
}

bool TWorkList::chainIsConsistent(std::size_t slot, std::size_t& chained) const
{
    const std::uint32_t head = m_index[slot].id;
    const Entry& h = entry(head);
    if (h.prevSame != kNone || hashOf(h.name) != h.hash || m_index[slot].hash != h.hash)
        return false;
    // The head must be where a probe for its name ends.
    const Probe probe = find(h.name, h.hash);
    if (!probe.found || probe.slot != slot)
        return false;
    std::uint32_t previous = kNone;
    for (std::uint32_t id = head; id != kNone; id = entry(id).nextSame) {
        const Entry& e = entry(id);
        if (e.prevSame != previous || e.name != h.name || e.hash != h.hash)
            return false;
        previous = id;
        if (++chained > m_order.size())
            return false;
    }
    return true;
}

// Every entry in the order is a live one, each once (the chains held exactly Count()), and the
// prefix use counts are what the order holds.
bool TWorkList::prefixUsesAreConsistent() const
{
    std::vector<std::uint32_t> uses(m_prefixUses.size(), 0);
    for (const std::uint32_t id : m_order) {
        const Entry& e = entry(id);
        if (!find(e.name, e.hash).found || e.prefix >= uses.size())
            return false;
        ++uses[e.prefix];
    }
    return uses == m_prefixUses;
}

// Every slot is either an entry of the list or on the free chain.
bool TWorkList::freeChainIsConsistent() const
{
    std::size_t slots = 0;
    for (const auto& block : m_blocks)
        slots += block.size();
    std::size_t free = 0;
    for (std::uint32_t id = m_freeEntry; id != kNone; id = entry(id).nextSame) {
        if (entry(id).prefix != kNone || ++free > slots)
            return false;
    }
    return free + m_order.size() == slots;
}
