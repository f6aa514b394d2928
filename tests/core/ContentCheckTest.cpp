// The content check of the intent record: a file written in pieces of any size checks the same
// as the file read back in other pieces, and a change of any byte or of the length shows.
#include "core/SaveRecord.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>

namespace {

std::uint64_t checkOf(std::string_view bytes, std::size_t first, std::size_t second)
{
    ContentCheck check;
    check.add(bytes.substr(0, first));
    check.add(bytes.substr(first, second - first));
    check.add({});
    check.add(bytes.substr(second));
    return check.value();
}

TEST(ContentCheck, SameWhateverPiecesTheContentComesIn)
{
    std::string bytes;
    for (int i = 0; i < 37; ++i)
        bytes.push_back(static_cast<char>(i * 73 + 11));
    ContentCheck whole;
    whole.add(bytes);
    for (std::size_t first = 0; first <= bytes.size(); ++first)
        for (std::size_t second = first; second <= bytes.size(); ++second)
            ASSERT_EQ(checkOf(bytes, first, second), whole.value()) << first << " " << second;
}

TEST(ContentCheck, EveryByteAndTheLengthCount)
{
    const std::string base(21, 'x');
    std::set<std::uint64_t> seen;
    const auto valueOf = [](const std::string& bytes) {
        ContentCheck check;
        check.add(bytes);
        return check.value();
    };
    seen.insert(valueOf(base));
    for (std::size_t i = 0; i < base.size(); ++i) {
        std::string changed = base;
        changed[i] = 'y';
        EXPECT_TRUE(seen.insert(valueOf(changed)).second) << "byte " << i;
    }
    // Trailing zero bytes, as a file cut short and padded would have them.
    for (std::size_t n = 0; n <= 16; ++n)
        EXPECT_TRUE(seen.insert(valueOf(std::string(n, '\0'))).second) << n << " zero bytes";
}

} // namespace
