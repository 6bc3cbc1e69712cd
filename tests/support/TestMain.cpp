// Every test program starts here: it gets a private home and settings folder,
// runs headless, and can never reach the user's real USB tower node.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "support/TestEnv.h"

int main(int argc, char** argv)
{
    zumi_test::PrepareEnvironment();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
