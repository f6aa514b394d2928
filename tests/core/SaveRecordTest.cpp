// The save record: a record decodes to what was encoded, and only whole, so a record cut short
// or changed at any byte, or naming anything but plain names, is no record. Its content check:
// a file written in pieces of any size checks the same as the file read back in other pieces,
// and a change of any byte or of the length shows.
#include "core/SaveRecord.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace {

// Checks the bytes as three pieces with an empty one between the last two. Needs first <= second
// <= bytes.size(): otherwise second - first wraps around or substr throws. For 37 bytes with first
// 3 and second 10 the pieces are 3, 7, 0 and 27 bytes long.
std::uint64_t checkOf(std::string_view bytes, std::size_t first, std::size_t second)
{
    ContentCheck check;
    check.add(bytes.substr(0, first));
    check.add(bytes.substr(first, second - first));
    // An empty piece must leave the running value as it was.
    check.add({});
    check.add(bytes.substr(second));
    return check.value();
}

TEST(ContentCheck, SameWhateverPiecesTheContentComesIn)
{
    std::string bytes;
    // 73 is odd, so the 37 values all differ modulo 256 (11, 84, 157, 230, then 303 - 256 = 47). A
    // piece dropped, repeated or taken out of order therefore changes the content that is checked.
    for (int i = 0; i < 37; ++i)
        bytes.push_back(static_cast<char>(i * 73 + 11));
    ContentCheck whole;
    whole.add(bytes);
    // Both bounds are inclusive, so the first, middle and last piece each get to be empty, and so
    // do several at once.
    for (std::size_t first = 0; first <= bytes.size(); ++first)
        for (std::size_t second = first; second <= bytes.size(); ++second)
            ASSERT_EQ(checkOf(bytes, first, second), whole.value()) << first << " " << second;
}

TEST(ContentCheck, EveryByteAndTheLengthCount)
{
    const std::string base(21, 'x');
    // Holds the values met so far. insert() reports false for a value already there, so each new
    // content is compared with all the earlier ones and not only with the base.
    std::set<std::uint64_t> seen;
    const auto valueOf = [](const std::string& bytes) {
        ContentCheck check;
        check.add(bytes);
        return check.value();
    };
    seen.insert(valueOf(base));
    // The base is one repeated letter, so the changed contents differ from each other only in
    // where the 'y' stands. Their values can differ only if the check depends on position.
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string changed = base;
        changed[i] = 'y';
        EXPECT_TRUE(seen.insert(valueOf(changed)).second) << "byte " << i;
    }
    // Trailing zero bytes, as a file cut short and padded would have them.
    for (std::size_t n = 0; n <= 16; ++n)
        EXPECT_TRUE(seen.insert(valueOf(std::string(n, '\0'))).second) << n << " zero bytes";
}

// A valid record that the tests below alter one field at a time. Its two entries cover both cases
// of hadOld: one with the identity of an old file, one with that identity left empty.
SaveRecord twoFolders()
{
    SaveRecord record;
    record.parts.push_back({"/home/user/elsewhere", ".velmora-abcdefghijklmnop.stage", {9, 77}});
    record.entries.push_back({"n0", "000.html", {9, 12}, 5, 99, true, {9, 13}});
    record.entries.push_back(
        {"n1", std::string("\xe7\x94\xbb\xe5\x83\x8f.html\r", 11), {9, 14}, 0, 7, false, {}});
    return record;
}

// Compares field by field. A field added to the record has to be added here too, or its loss in
// decoding would go unnoticed.
bool same(const SaveRecord& a, const SaveRecord& b)
{
    // The sizes must be compared first, because the loops below use an index of a to read b.
    if (a.role != b.role || a.parts.size() != b.parts.size() ||
        a.entries.size() != b.entries.size())
        return false;
    for (std::size_t i = 0; i < a.parts.size(); ++i)
        if (a.parts[i].folder != b.parts[i].folder || a.parts[i].stage != b.parts[i].stage ||
            a.parts[i].id != b.parts[i].id)
            return false;
    for (std::size_t i = 0; i < a.entries.size(); ++i) {
        const SaveRecord::Entry& x = a.entries[i];
        const SaveRecord::Entry& y = b.entries[i];
        if (x.staged != y.staged || x.target != y.target || x.stagedId != y.stagedId ||
            x.size != y.size || x.check != y.check || x.hadOld != y.hadOld || x.oldId != y.oldId)
            return false;
    }
    return true;
}

TEST(SaveRecord, DecodesWhatWasEncodedAndNothingCutShortOrChanged)
{
    SaveRecord prepared;
    prepared.role = SaveRecord::Role::Prepared;
    prepared.parts.push_back({"/a", ".velmora-bbbbbbbbbbbbbbbb.stage", {1, 2}});
    // The size does not fit in 32 bits and the check has all 64 bits set, so a field narrowed on
    // the way shows.
    prepared.entries.push_back({"n0", "index.html", {1, 3}, 123456789012, ~0ULL, true, {1, 4}});
    for (const SaveRecord& record : {twoFolders(), prepared, SaveRecord{}}) {
        const std::string bytes = EncodeSaveRecord(record);
        SaveRecord decoded;
        ASSERT_TRUE(DecodeSaveRecord(bytes, decoded)) << bytes;
        EXPECT_TRUE(same(decoded, record)) << bytes;
        // Starts at length 0, so empty input is refused too.
        for (std::size_t cut = 0; cut < bytes.size(); ++cut)
            EXPECT_FALSE(DecodeSaveRecord(bytes.substr(0, cut), decoded)) << cut;
        EXPECT_FALSE(DecodeSaveRecord(bytes + "x", decoded));
        for (std::size_t at = 0; at < bytes.size(); ++at) {
            std::string changed = bytes;
            // Flipping the lowest bit can turn one digit into another, '0' into '1', so the
            // changed text may still look well formed and has to be refused all the same.
            changed[at] = static_cast<char>(changed[at] ^ 0x01);
            EXPECT_FALSE(DecodeSaveRecord(changed, decoded)) << at;
        }
    }
}

TEST(SaveRecord, NamesThatAreNotPlainMakeNoRecord)
{
    // In "\x83\\\\b" the bytes are 83 5C 5C 62: the first 5C belongs to the character begun by 83,
    // the second is a real separator. The last name needs its explicit length, or it would end at
    // the NUL and be the plain name "a".
    const std::string_view refused[] = {"",     ".",         "..",
                                        "../x", "a/b",       "/etc/passwd",
                                        "a\\b", "\x83\\\\b", std::string_view("a\0b", 3)};
    for (const std::string_view name : refused) {
        EXPECT_FALSE(IsPlainName(name)) << name;
        for (const bool staged : {true, false}) {
            // A fresh record for each try keeps the bad name the only thing wrong with it. The
            // record is encoded after the change, so the refusal comes from the name and not from
            // damaged bytes.
            SaveRecord record = twoFolders();
            (staged ? record.entries[0].staged : record.entries[0].target) = name;
            SaveRecord decoded;
            EXPECT_FALSE(DecodeSaveRecord(EncodeSaveRecord(record), decoded)) << name;
        }
        SaveRecord record = twoFolders();
        record.parts[0].stage = name;
        SaveRecord decoded;
        EXPECT_FALSE(DecodeSaveRecord(EncodeSaveRecord(record), decoded)) << name;
    }
    // "ソ.html" in code page 932: its 0x5C is the second byte of a character.
    for (const std::string_view name :
         {"a", "...", ".velmora-x", "index.html", "\xff\xfe", "\x83\x5c.html"})
        EXPECT_TRUE(IsPlainName(name)) << name;
}

} // namespace
