/*
 * Checks that the version text has exactly three dots and no space, and that an unknown key gives
 * an empty string.
 */
#include "core/base/version_info.h"

#include <gtest/gtest.h>

#include <algorithm>

TEST(VersionInfo, TextJoinsTheVersionNumbersWithDots)
{
    CVersionInfo info;
    const std::string text = info.GetVersionText();
    EXPECT_EQ(std::count(text.begin(), text.end(), '.'), 3) << text;
    EXPECT_EQ(text.find(' '), std::string::npos);
    EXPECT_FALSE(info.GetVersionString("LegalCopyright").empty());
    EXPECT_TRUE(info.GetVersionString("NoSuchKey").empty());
}
