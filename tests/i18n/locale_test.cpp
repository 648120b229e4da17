// The platform's locale and environment calls that localization builds on.

#include "platform/locale.h"

#include <clocale>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

namespace kavuno::platform {
namespace {

std::string current_locale()
{
    return std::setlocale(LC_ALL, nullptr);
}

TEST(PlatformLocale, AMissingLocaleLeavesTheLocaleAsItWas)
{
    // Starting from a locale other than C shows that a failure does not fall back to C.
    // C.UTF-8 is on every current glibc system.
    ASSERT_TRUE(set_locale("C.UTF-8"));
    const std::string before = current_locale();
    ASSERT_NE(before, "C");
    for (const char* name : {"xx_XX.UTF-8", "de_XX.UTF-8@nonesuch", "../C"}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(set_locale(name));
        EXPECT_EQ(current_locale(), before);
    }
    EXPECT_TRUE(set_locale("POSIX"));
    EXPECT_EQ(current_locale(), "C");
}

TEST(PlatformLocale, EnvironmentVariablesAreSetForTheProcess)
{
    const std::string name = "KAVUNO_LOCALE_TEST_VARIABLE";
    EXPECT_FALSE(environment_variable(name));
    ASSERT_TRUE(set_environment_variable(name, "de_DE.UTF-8"));
    EXPECT_EQ(environment_variable(name), "de_DE.UTF-8");
    ASSERT_TRUE(set_environment_variable(name, ""));
    EXPECT_EQ(environment_variable(name), "");  // set, though empty
    EXPECT_FALSE(set_environment_variable("A=B", "x"));
    ::unsetenv(name.c_str());
}

}  // namespace
}  // namespace kavuno::platform
