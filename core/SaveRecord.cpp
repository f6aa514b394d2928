/*
 * Turns a SaveRecord into self-checking text and back, and computes a running check value over
 * content that arrives in pieces. Writer and Reader mirror each other: fields carry no names, so
 * their order alone gives them meaning, and both count fields and hash the text for the end line.
 * Decoding checks ranges and names field by field, but learns whether the text is whole only at
 * that end line. ContentCheck is separate from this hash and works on eight-byte words.
 */
#include "core/SaveRecord.h"

#include <cstring>

namespace {

// "velmora save record 1\n", then each field as "<length>:<bytes>\n" (numbers in decimal),
// then "end <fields> <hash of everything before>\n". A record without its end line, or whose
// end line does not match, was cut short.
constexpr std::string_view kMagic = "velmora save record 1\n";

std::uint64_t hashBytes(std::string_view bytes)
{
    std::uint64_t h = 0xcbf29ce484222325ULL;
    for (const char c : bytes) {
        // The cast matters where char is signed: a byte of 0x80 or more would otherwise be
        // sign-extended and change the upper bits of the hash as well.
        h ^= static_cast<unsigned char>(c);
        h *= 0x100000001b3ULL;
    }
    return h;
}

std::uint64_t mixWord(std::uint64_t h, std::uint64_t word)
{
    h = (h ^ word) * 0x9E3779B97F4A7C15ULL;
    // Multiplying carries changes only towards higher bits; the shift brings the upper half back
    // down, so the low bits depend on it too.
    return h ^ (h >> 32);
}

class Writer
{
public:
    // The length goes first, so the text may itself hold colons, line feeds or any other byte.
    // "commit" becomes "6:commit" and a line feed.
    void field(std::string_view text)
    {
        m_out += std::to_string(text.size());
        m_out += ':';
        m_out += text;
        m_out += '\n';
        ++m_fields;
    }
    void number(std::uint64_t value) { field(std::to_string(value)); }
    std::string finish()
    {
        // The hash is taken before the end line is added, matching what Reader::end hashes. The
        // text is then moved out, so this is the last call on a Writer.
        const std::uint64_t hash = hashBytes(m_out);
        m_out += "end " + std::to_string(m_fields) + " " + std::to_string(hash) + "\n";
        return std::move(m_out);
    }

private:
    std::string m_out{kMagic};
    std::size_t m_fields = 0;
};

class Reader
{
public:
    explicit Reader(std::string_view bytes) : m_all(bytes), m_in(bytes) {}

    bool magic()
    {
        if (m_in.substr(0, kMagic.size()) != kMagic)
            return false;
        m_in.remove_prefix(kMagic.size());
        return true;
    }
    bool field(std::string& out)
    {
        std::size_t length = 0;
        std::size_t i = 0;
        for (; i < m_in.size() && i < 10 && m_in[i] >= '0' && m_in[i] <= '9'; ++i)
            length = length * 10 + static_cast<std::size_t>(m_in[i] - '0');
        // The order of these tests keeps the reads in range: `i` is known to be inside the text
        // before the subtraction, and the extra 1 is the closing line feed. For "6:commit" with
        // its line feed, i is 1, the 7 bytes after the colon are just enough, and 9 bytes are
        // consumed. A refused field leaves m_in where it was.
        if (i == 0 || i >= m_in.size() || m_in[i] != ':' || m_in.size() - i - 1 < length + 1 ||
            m_in[i + 1 + length] != '\n')
            return false;
        out.assign(m_in.substr(i + 1, length));
        m_in.remove_prefix(i + 1 + length + 1);
        ++m_fields;
        return true;
    }
    bool number(std::uint64_t& value)
    {
        std::string text;
        // 20 digits are enough for the largest 64-bit value. Leading zeros are refused, so each
        // number has a single spelling.
        if (!field(text) || text.empty() || text.size() > 20 || (text.size() > 1 && text[0] == '0'))
            return false;
        value = 0;
        for (const char c : text) {
            if (c < '0' || c > '9')
                return false;
            const std::uint64_t next = value * 10 + static_cast<std::uint64_t>(c - '0');
            // A wrapped result no longer divides back to the old value: 1844674407370955161
            // followed by the digit 6 wraps to 0, and 0 / 10 differs. On failure `value` may
            // already hold the leading digits.
            if (next / 10 != value)
                return false; // too large
            value = next;
        }
        return true;
    }
    bool name(std::string& out) { return field(out) && IsPlainName(out); }
    bool id(FileId& id) { return number(id.device) && number(id.inode); }
    // The end line, and nothing after it.
    bool end()
    {
        // The body is what the calls so far have consumed, so this works only after the last field
        // has been read. Comparing the entire remainder also refuses trailing bytes and a
        // differing field count.
        const std::string_view body = m_all.substr(0, m_all.size() - m_in.size());
        const std::string line =
            "end " + std::to_string(m_fields) + " " + std::to_string(hashBytes(body)) + "\n";
        return m_in == line;
    }

private:
    std::string_view m_all;
    std::string_view m_in;
    std::size_t m_fields = 0;
};

} // namespace

// The result does not depend on how the content is cut into pieces, because bytes short of a full
// word wait in m_tail. Adding 5 bytes and then 6 first completes a word with 3 of the 6 and keeps
// 3, just as adding 11 at once mixes one word and keeps 3.
void ContentCheck::add(std::string_view bytes)
{
    if (bytes.empty())
        return; // an empty view may hold no address at all
    m_length += bytes.size();
    if (m_tailSize > 0) {
        const std::size_t take = std::min(bytes.size(), sizeof m_tail - m_tailSize);
        std::memcpy(m_tail + m_tailSize, bytes.data(), take);
        m_tailSize += take;
        bytes.remove_prefix(take);
        if (m_tailSize < sizeof m_tail)
            return;
        std::uint64_t word = 0;
        std::memcpy(&word, m_tail, sizeof word);
        m_hash = mixWord(m_hash, word);
        m_tailSize = 0;
    }
    for (; bytes.size() >= 8; bytes.remove_prefix(8)) {
        std::uint64_t word = 0;
        std::memcpy(&word, bytes.data(), sizeof word);
        m_hash = mixWord(m_hash, word);
    }
    if (!bytes.empty())
        std::memcpy(m_tail, bytes.data(), bytes.size());
    m_tailSize = bytes.size();
}

std::uint64_t ContentCheck::value() const
{
    // The waiting bytes are padded with zeros, so the length is mixed in last to tell content
    // ending in zero bytes from shorter content. Nothing is stored, so more content may be added
    // afterwards.
    std::uint64_t word = 0;
    std::memcpy(&word, m_tail, m_tailSize);
    return mixWord(mixWord(m_hash, word), m_length);
}

bool IsPlainName(std::string_view name)
{
    if (name.empty() || name == "." || name == "..")
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        // A lead byte of code page 932 takes the next byte with it: a 0x5C there is the second
        // byte of a character (as in "ソ"), not a separator.
        if (((c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC)) && i + 1 < name.size())
            ++i;
        else if (c == '/' || c == '\\' || c == '\0')
            return false;
    }
    return true;
}

// Fields in order: the role ("commit" or "prepared"), whether ids are kept ("0"/"1"), the
// number of parts, each part (folder,
// stage, device, inode), the number of entries, each entry (staged, target, device, inode,
// size, check, had-old "0"/"1", old device, old inode).
std::string EncodeSaveRecord(const SaveRecord& record)
{
    Writer out;
    out.field(record.role == SaveRecord::Role::Commit ? "commit" : "prepared");
    out.number(record.idsKept ? 1 : 0);
    out.number(record.parts.size());
    for (const SaveRecord::Part& part : record.parts) {
        out.field(part.folder);
        out.field(part.stage);
        out.number(part.id.device);
        out.number(part.id.inode);
    }
    out.number(record.entries.size());
    for (const SaveRecord::Entry& entry : record.entries) {
        out.field(entry.staged);
        out.field(entry.target);
        out.number(entry.stagedId.device);
        out.number(entry.stagedId.inode);
        // A negative size turns into a number above INT64_MAX, which decoding refuses.
        out.number(static_cast<std::uint64_t>(entry.size));
        out.number(entry.check);
        out.number(entry.hadOld ? 1 : 0);
        out.number(entry.oldId.device);
        out.number(entry.oldId.inode);
    }
    return out.finish();
}

// The record is reset first and filled while reading, so after a false result it may hold some of
// the parts and entries and must not be used.
bool DecodeSaveRecord(std::string_view bytes, SaveRecord& record)
{
    record = SaveRecord{};
    Reader in(bytes);
    std::string role;
    std::uint64_t idsKept = 0;
    std::uint64_t parts = 0;
    if (!in.magic() || !in.field(role) || (role != "commit" && role != "prepared") ||
        !in.number(idsKept) || idsKept > 1 || !in.number(parts))
        return false;
    record.idsKept = idsKept == 1;
    record.role = role == "commit" ? SaveRecord::Role::Commit : SaveRecord::Role::Prepared;
    // A prepared part names the one commit part; each part takes at least 16 bytes.
    if ((record.role == SaveRecord::Role::Prepared && parts != 1) || parts > bytes.size() / 16)
        return false;
    for (std::uint64_t i = 0; i < parts; ++i) {
        SaveRecord::Part part;
        if (!in.field(part.folder) || part.folder.empty() || !in.name(part.stage) ||
            !in.id(part.id))
            return false;
        record.parts.push_back(std::move(part));
    }
    std::uint64_t entries = 0;
    // An entry has nine fields and so needs more than 16 bytes; the bound is loose but enough to
    // keep the reserve below in proportion to the input. A record of 1600 bytes can ask for room
    // for 100 entries at most.
    if (!in.number(entries) || entries > bytes.size() / 16)
        return false;
    record.entries.reserve(static_cast<std::size_t>(entries));
    for (std::uint64_t i = 0; i < entries; ++i) {
        SaveRecord::Entry entry;
        std::uint64_t size = 0;
        std::uint64_t hadOld = 0;
        if (!in.name(entry.staged) || !in.name(entry.target) || !in.id(entry.stagedId) ||
            !in.number(size) || size > INT64_MAX || !in.number(entry.check) || !in.number(hadOld) ||
            hadOld > 1 || !in.id(entry.oldId))
            return false;
        entry.size = static_cast<std::int64_t>(size);
        entry.hadOld = hadOld == 1;
        record.entries.push_back(std::move(entry));
    }
    // Only here is the hash compared, so values that merely looked plausible above are confirmed
    // or refused together.
    return in.end();
}
