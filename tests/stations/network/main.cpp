// The network tests talk to fake servers on 127.0.0.1 only: no proxy that the environment names
// may stand between them.

#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    ::setenv("no_proxy", "127.0.0.1,localhost", 1);
    ::setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
