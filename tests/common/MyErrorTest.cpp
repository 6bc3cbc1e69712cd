#include <gtest/gtest.h>

#include <exception>
#include <string>

#include "common/MyError.h"

namespace {

// Whoever catches the standard base gets the text the user would be shown,
// and a copy keeps it after the original is gone.
TEST(MyError, CaughtAsStdExceptionTellsItsText)
{
    for (const char* text : {"Unable to create DirectInput", "", "Unable to set keyboard dataformat"}) {
        try {
            throw CMyError(text);
        } catch (const std::exception& e) {
            EXPECT_STREQ(e.what(), text);
            ASSERT_NE(dynamic_cast<const CMyError*>(&e), nullptr);
            const CMyError copy = *dynamic_cast<const CMyError*>(&e);
            EXPECT_EQ(copy.GetText(), text);
            EXPECT_STREQ(copy.what(), text);
        }
    }
}

} // namespace
