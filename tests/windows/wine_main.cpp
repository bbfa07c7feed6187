/*
 * Runs the tests inside one shared Wine environment, set up before the first.
 */
#include "wine_support.h"

int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    ::testing::AddGlobalTestEnvironment(new WineEnvironment);
    return RUN_ALL_TESTS();
}
