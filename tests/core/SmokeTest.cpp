/*
 * Checks that a folder path gains its form's separator where it lacks one, while a root that ends
 * in one stays unchanged.
 */
#include "Album.h"
#include "Playlist.h"

#include <gtest/gtest.h>

TEST(Smoke, PrefixForms)
{
    EXPECT_EQ(MakeFolderPrefix("C:\\", PathForm::Windows), "C:\\");
    EXPECT_EQ(MakeFolderPrefix("C:\\Music", PathForm::Windows), "C:\\Music\\");
    EXPECT_EQ(MakeFolderPrefix("D:\\\x83\x5c", PathForm::Windows), "D:\\\x83\x5c\\");
    EXPECT_EQ(MakeFolderPrefix("/", PathForm::Posix), "/");
    EXPECT_EQ(MakeFolderPrefix("/home/a", PathForm::Posix), "/home/a/");
}
