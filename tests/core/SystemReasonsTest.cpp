// The reasons under the program's Japanese messages are Japanese in every locale; only a code
// the table does not know shows the system's own words, after a Japanese sentence.
#include "core/SystemReasons.h"
#include "core/FileSystem.h"
#include "tests/support/TableRows.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <clocale>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace {

using testsupport::PrintTo;

// Every error a save or a load can meet: each has its own Japanese text.
TEST(SystemReasons, EveryCodeASaveOrLoadCanMeetHasJapaneseText)
{
    const std::vector<int> codes = {
        EACCES, EPERM,        ENOENT,  ENOTDIR,   EISDIR,    EEXIST,      ENOSPC,  EROFS,  EIO,
        EMFILE, ENFILE,       EXDEV,   EBUSY,     EFBIG,     EINVAL,      ENOMEM,  EAGAIN, EINTR,
        EMLINK, ENAMETOOLONG, ENXIO,   ENODEV,    ENOTEMPTY, EPIPE,       ENOSYS,  EBADF,
#ifndef _WIN32
        EDQUOT, ELOOP,        ETXTBSY, EOVERFLOW, ESTALE,    EWOULDBLOCK, ENOTSUP,
#endif
    };
    for (const int code : codes) {
        const std::string_view text = systemreasons::japanese(code);
        SCOPED_TRACE(std::to_string(code) + " " + std::strerror(code));
        ASSERT_FALSE(text.empty());
        // UTF-8 Japanese ending in a full stop, with no ASCII letters of an English reason.
        EXPECT_EQ(text.substr(text.size() - 3), "。");
        EXPECT_EQ(text.find_first_of("abcdefghijklmnopqrstuvwxyz"), std::string_view::npos);
        EXPECT_EQ(systemreasons::reasonFor(code, "system words"), text);
    }
    EXPECT_TRUE(systemreasons::japanese(0).empty());
}

TEST(SystemReasons, UnknownCodeKeepsTheSystemTextAfterAJapaneseSentence)
{
    EXPECT_EQ(systemreasons::reasonFor(4000, "Unknown error 4000"),
              "システムのエラーです（番号 4000）。 Unknown error 4000");
    EXPECT_EQ(systemreasons::reasonFor(-7, ""), "システムのエラーです（番号 -7）。");
}

#ifndef _WIN32
struct LocaleCase
{
    const char* label;
    int code;
    const char* text;
};

class ReasonInLocale : public ::testing::TestWithParam<LocaleCase>
{
protected:
    void TearDown() override { std::setlocale(LC_ALL, "C"); }
};

// The same Japanese text whether the messages' locale is English or Japanese (where that
// locale is installed).
TEST_P(ReasonInLocale, IsTheTablesJapaneseText)
{
    const LocaleCase& c = GetParam();
    int tried = 0;
    for (const char* locale : {"C.UTF-8", "ja_JP.UTF-8"}) {
        if (!std::setlocale(LC_ALL, locale))
            continue;
        ++tried;
        SCOPED_TRACE(locale);
        EXPECT_EQ(fsys::reasonFor(c.code), c.text);
        EXPECT_EQ(fsys::errorOf(c.code).reason, c.text);
    }
    EXPECT_GE(tried, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ReasonInLocale,
    ::testing::Values(LocaleCase{"Eacces", EACCES, "アクセスが許可されていません。"},
                      LocaleCase{"Enospc", ENOSPC, "ディスクの空きが足りません。"},
                      LocaleCase{"Enotdir", ENOTDIR, "パスの途中にフォルダでないものがあります。"},
                      LocaleCase{"Erofs", EROFS, "読み取り専用のディスクです。"}),
    testsupport::RowName());

TEST(SystemReasons, UnknownCodeGivesTheSystemsText)
{
    std::setlocale(LC_ALL, "C.UTF-8");
    const int unknown = 4000;
    const std::string system = std::error_code(unknown, std::generic_category()).message();
    ASSERT_FALSE(system.empty());
    EXPECT_EQ(fsys::reasonFor(unknown), "システムのエラーです（番号 4000）。 " + system);
    std::setlocale(LC_ALL, "C");
}
#endif

} // namespace
