// Paths to and from the program's texts on POSIX systems, where a path is its bytes, whatever
// they are.

#include "platform/program.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "platform/file.h"
#include "support/temp_dir.h"

namespace kavuno::platform {
namespace {

TEST(PlatformPaths, TextsComeBackByteForByte)
{
    // Holds the 255 bytes from 1 to 255. NUL is left out because it ends a path in the system's
    // calls.
    std::string every_byte;
    for (int byte = 1; byte < 256; ++byte)
        every_byte.push_back(static_cast<char>(byte));
    struct Case {
        const char* name;
        std::string text;
    };
    const Case cases[] = {
        {"ASCII", "streams/01-Jazz FM.m3u"},
        {"UTF-8", "Caf\xC3\xA9/\xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5.m3u"},
        {"Latin-1, not UTF-8", "Cr\xE8me.m3u"},
        {"malformed UTF-8", "\xFF\xFE\xC3(\xED\xA0\x80\xC0\xAF"},
        {"controls", "\x1B[31m\t\r\x7F\xC2\x9B\x9B"},
        {"every byte but NUL", every_byte},
        {"empty", ""},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        const auto path = path_from_text(row.text);
        // The stored form is compared as well as the text that comes back, so two conversions that
        // undo each other's changes would not pass.
        EXPECT_EQ(path.native(), row.text);
        EXPECT_EQ(path_to_text(path), row.text);
    }
}

TEST(PlatformPaths, TheTextOfAPathOpensItsFile)
{
    test_support::TempDir dir;
    // The bytes E8 and FF make this name invalid as UTF-8, so any decoding on the way would lose
    // or refuse it.
    const auto file = dir.path() / path_from_text("Cr\xE8me \xFF\x1B.ini");
    const std::string text = path_to_text(file);
    EXPECT_EQ(text, path_to_text(dir.path()) + "/Cr\xE8me \xFF\x1B.ini");
    EXPECT_EQ(path_to_text(file.filename()), "Cr\xE8me \xFF\x1B.ini");
    // The file is made from the raw name but opened by the converted text, so the read succeeds
    // just when both name the same entry.
    dir.write("Cr\xE8me \xFF\x1B.ini", "[Settings]\n");
    auto read = read_file(text, 64);
    ASSERT_TRUE(read.has_value()) << read.error().description;
    EXPECT_EQ(*read, "[Settings]\n");
}

}  // namespace
}  // namespace kavuno::platform
