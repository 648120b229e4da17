/*
 * Checks the filling of named placeholders into message texts, and that a translator holding no
 * catalogs hands every id back unchanged.
 */
#include "i18n/messages.h"

#include <gtest/gtest.h>

#include <vector>

namespace kavuno::i18n {
namespace {

TEST(Placeholders, FilledByName)
{
    struct Case {
        const char* name;
        const char* text;
        const char* expected;
    };
    const std::vector<Case> cases = {
        {"one marker", "File %(file)s not found.", "File /s/a.m3u not found."},
        {"reordered", "%(error)s while reading %(filename)s", "EACCES while reading /s/a.m3u"},
        {"repeated", "%(file)s, %(file)s", "/s/a.m3u, /s/a.m3u"},
        {"double percent is one", "100%% of %(file)s", "100% of /s/a.m3u"},
        {"unknown marker stays", "%(other)s", "%(other)s"},
        {"stray percent stays", "50% %d %(file)", "50% %d %(file)"},
        {"no markers", "Bye!", "Bye!"},
        {"percent at end", "%", "%"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        // Each row gets the same three values, so rows also show that a value whose name the text
        // lacks changes nothing.
        EXPECT_EQ(fill_placeholders(row.text, {{"file", "/s/a.m3u"}, {"filename", "/s/a.m3u"}, {"error", "EACCES"}}),
                  row.expected);
    }
}

TEST(Placeholders, ValuesAreNotScannedAgain)
{
    // The value holds a double percent and its own marker; scanning it again would shrink the one
    // and expand the other.
    EXPECT_EQ(fill_placeholders("Now playing: %(stream_name)s", {{"stream_name", "100%% %(stream_name)s"}}),
              "Now playing: 100%% %(stream_name)s");
}

TEST(Translator, ReturnsTheIdUntilCatalogsExist)
{
    EXPECT_EQ(Translator{}.translate("Available streams:"), "Available streams:");
}

}  // namespace
}  // namespace kavuno::i18n
