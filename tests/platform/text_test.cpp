#include "platform/text.h"

#include <gtest/gtest.h>

using platform::text::compareNoCase;
using platform::text::equalsNoCase;

namespace {

TEST(TextNoCase, OnlyAsciiLettersFold) {
    const struct {
        const char* a;
        const char* b;
        bool equal;
    } cases[] = {
        {"Server.1", "SERVER.1", true},
        {"", "", true},
        {"CD", "cd ", false},             // lengths differ
        {"\xC9", "\xE9", false},          // Latin-1 E acute, upper and lower: bytes, not letters
        {"\xC3\x89", "\xC3\xA9", false},  // the same in UTF-8
        {"@[`{", "@[`{", true},           // the neighbours of the letters stay themselves
        {"[", "{", false},
    };
    for (const auto& k : cases) EXPECT_EQ(equalsNoCase(k.a, k.b), k.equal) << k.a << " / " << k.b;
}

TEST(TextNoCase, OrderFoldsToLowerCaseAndPutsAPrefixFirst) {
    EXPECT_EQ(compareNoCase("Office", "oFFICE"), 0);
    EXPECT_LT(compareNoCase("apple", "Banana"), 0);
    EXPECT_GT(compareNoCase("b", "A"), 0);
    EXPECT_LT(compareNoCase("Lab", "lab2"), 0);
    // Folded to lower case, "_" (0x5F) sorts before every letter, in either case.
    EXPECT_LT(compareNoCase("_x", "A"), 0);
    EXPECT_LT(compareNoCase("_x", "a"), 0);
    // Bytes above ASCII sort after it, as unsigned values.
    EXPECT_GT(compareNoCase("\xE9", "z"), 0);
}

}  // namespace
