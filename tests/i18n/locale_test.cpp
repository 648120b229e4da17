// The platform's locale and environment calls that localization builds on.

#include "platform/locale.h"

#include <clocale>
#include <cstdlib>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "latin1_locale.h"
#include "platform/text_encoding.h"
#include "support/temp_dir.h"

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

// Sets environment variables and the locale for one test, and puts them back after it.
class LocaleScope {
public:
    LocaleScope()
        : locale_(current_locale())
    {
    }
    ~LocaleScope()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
        std::setlocale(LC_ALL, locale_.c_str());
    }
    LocaleScope(const LocaleScope&) = delete;
    LocaleScope& operator=(const LocaleScope&) = delete;

    /// Sets `name` to `value`, or unsets it for none.
    void set(const std::string& name, const std::optional<std::string>& value)
    {
        const char* before = std::getenv(name.c_str());
        saved_.emplace_back(name, before != nullptr ? std::optional<std::string>(before) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value->c_str(), 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::string locale_;
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(PlatformLocale, TextIsShownInTheCodesetOfTheLocaleSet)
{
    LocaleScope scope;
    scope.set("LC_CTYPE", std::nullopt);
    scope.set("LANG", std::nullopt);
    struct Row {
        const char* name;
        const char* locale;
        std::optional<std::string> lc_all;
        std::string encoding;
    };
    // xx_XX names no locale on any system; only its codeset counts.
    const Row rows[] = {
        {"the locale set, not the environment", "C.UTF-8", "xx_XX.ISO-8859-15", "UTF-8"},
        {"in the C locale, the environment's codeset", "C", "xx_XX.ISO-8859-15", "ISO-8859-15"},
        {"in the C locale, a codeset the system lacks", "C", "xx_XX.X-NO-SUCH-CHARSET", "UTF-8"},
        {"in the C locale, an environment naming none", "C", "C", "UTF-8"},
        {"in the C locale, nothing set", "C", std::nullopt, "UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scope.set("LC_ALL", row.lc_all);
        ASSERT_TRUE(set_locale(row.locale));
        EXPECT_EQ(internal_text_encoding(), row.encoding);
    }
}

TEST(PlatformLocale, OutputIsReadInTheEncodingTheEnvironmentNames)
{
    // Where the locale set and the environment disagree, or the environment names an encoding
    // the system lacks, the terminal still reads by the environment's name: the two encodings
    // part.
    LocaleScope scope;
    scope.set("LC_CTYPE", std::nullopt);
    scope.set("LANG", std::nullopt);
    struct Row {
        const char* name;
        const char* locale;
        std::optional<std::string> lc_all;
        std::string output;
        std::string internal;
    };
    const Row rows[] = {
        {"the environment, not the locale set", "C.UTF-8", "xx_XX.ISO-8859-15", "ISO-8859-15", "UTF-8"},
        {"a codeset the system lacks", "C", "xx_XX.X-NO-SUCH-CHARSET", "X-NO-SUCH-CHARSET", "UTF-8"},
        {"in the C locale, the environment's codeset", "C", "xx_XX.ISO-8859-15", "ISO-8859-15", "ISO-8859-15"},
        {"an environment naming none", "C.UTF-8", "C", "UTF-8", "UTF-8"},
        {"nothing set", "C", std::nullopt, "UTF-8", "UTF-8"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        scope.set("LC_ALL", row.lc_all);
        ASSERT_TRUE(set_locale(row.locale));
        EXPECT_EQ(output_text_encoding(), row.output);
        EXPECT_EQ(internal_text_encoding(), row.internal);
    }
}

TEST(PlatformLocale, TextIsShownInLatin1InALatin1Locale)
{
    kavuno::test_support::TempDir locales;
    if (!kavuno::test_support::compile_latin1_locale(locales.path()))
        GTEST_SKIP() << "localedef or the de_DE locale sources are missing";
    LocaleScope scope;
    scope.set("LOCPATH", locales.path().string());
    scope.set("LC_ALL", "C.UTF-8");
    ASSERT_TRUE(set_locale(std::string(kavuno::test_support::latin1_locale)));
    EXPECT_EQ(internal_text_encoding(), "ISO-8859-1");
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
