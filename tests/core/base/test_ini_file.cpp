// The INI reader on a file written on another system: line ends "\r\n", blanks around
// names and values, quoted values, comments and lines that are neither.
#include "core/base/ini_file.h"

#include <gtest/gtest.h>

namespace {

TEST(IniFile, ReadsSectionsAndValuesOfACrLfFile)
{
    CIniFile file;
    file.Parse("; drivers\r\n"
               "[ Libraries ]\r\n"
               "  Ldv32 = \"/opt/lon/libldv.so\" \r\n"
               "# comment\r\n"
               "no value here\r\n"
               "[U10]\r\n"
               "Type=VNI\r\n"
               "Empty =\r\n"
               "[broken\r\n"
               "Key = after the broken header\r\n");
    ASSERT_EQ(file.Sections().size(), 2u);
    const CIniSection* libraries = file.FindSection("LIBRARIES");
    ASSERT_NE(libraries, nullptr);
    EXPECT_EQ(libraries->name, "Libraries");
    ASSERT_EQ(libraries->values.size(), 1u);
    EXPECT_EQ(libraries->values[0].first, "Ldv32");
    ASSERT_NE(libraries->Find("ldv32"), nullptr);
    EXPECT_EQ(*libraries->Find("ldv32"), "/opt/lon/libldv.so");
    const CIniSection* u10 = file.FindSection("u10");
    ASSERT_NE(u10, nullptr);
    ASSERT_NE(u10->Find("TYPE"), nullptr);
    EXPECT_EQ(*u10->Find("TYPE"), "VNI");
    ASSERT_NE(u10->Find("empty"), nullptr);
    EXPECT_EQ(*u10->Find("empty"), "");
    ASSERT_NE(u10->Find("key"), nullptr);
    EXPECT_EQ(*u10->Find("key"), "after the broken header");
    EXPECT_EQ(file.FindSection("broken"), nullptr);
}

}  // namespace
