// Addresses, station names and numbers: what is accepted, what a name becomes as a file name and
// what the launcher's menu then shows, and the numbers new stations get.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "library/stream_library.h"
#include "stations/address.h"
#include "stations/station_name.h"

namespace kavuno::stations {
namespace {

TEST(AddressProblem, OnlyHttpAndHttpsUrlsWithAHostAndNothingHidden)
{
    struct Row {
        std::string address;
        std::optional<Problem> problem;
    };
    const std::vector<Row> rows = {
        {"http://radio.example/stream", std::nullopt},
        {"https://radio.example:8443/a?b=c#d", std::nullopt},
        {"HTTP://RADIO.EXAMPLE/", std::nullopt},
        {"http://user:pw@radio.example/", std::nullopt},
        {"http://[2001:db8::1]:8000/", std::nullopt},
        {"http://radio.example/\xC3\xA9t\xC3\xA9", std::nullopt},
        {"", Problem::empty_address},
        {"-http://radio.example/", Problem::not_http},
        {"--no-terminal", Problem::not_http},
        {"ftp://radio.example/", Problem::not_http},
        {"file:///etc/passwd", Problem::not_http},
        {"httpx://radio.example/", Problem::not_http},
        {"http:/radio.example/", Problem::not_http},
        {"radio.example/stream", Problem::not_http},
        {"av://lavfi:sine", Problem::not_http},
        {"http://", Problem::no_host},
        {"http:///path", Problem::no_host},
        {"http://user@/path", Problem::no_host},
        {"http://:8000/", Problem::no_host},
        {"http://radio.example/a b", Problem::white_space},
        {" http://radio.example/", Problem::white_space},
        {"http://radio.example/\t", Problem::white_space},
        {"http://radio.example/\xE3\x80\x80", Problem::white_space},
        {"http://radio.example/\n--x", Problem::white_space},
        {"http://radio.example/\x01", Problem::control_character},
        {"http://radio.example/\x7F", Problem::control_character},
        {"http://radio.example/\xC2\x9B", Problem::control_character},
        {std::string("http://radio.example/\0", 22), Problem::control_character},
        {"http://radio.example/\xFF", Problem::not_utf8},
        {"http://radio.example/" + std::string(longest_address - 21, 'a'), std::nullopt},
        {"http://radio.example/" + std::string(longest_address - 20, 'a'), Problem::too_long},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address.substr(0, 60));
        EXPECT_EQ(address_problem(row.address), row.problem);
    }
}

TEST(NameFromAddress, HostAndTheLastPieceOfThePath)
{
    struct Row {
        const char* address;
        const char* name;
    };
    const Row rows[] = {
        {"http://radio.example/", "radio.example"},
        {"http://radio.example", "radio.example"},
        {"https://user:secret@radio.example:8000/live/jazz.mp3?token=1#x", "radio.example jazz.mp3"},
        {"http://radio.example/live/", "radio.example live"},
        {"http://[2001:db8::1]:8000/a", "[2001:db8::1] a"},
        {"http://radio.example/%E2%99%AB%20x%2", "radio.example \xE2\x99\xAB x%2"},
        {"http://", ""},
        {"ftp://radio.example/a", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.address);
        EXPECT_EQ(name_from_address(row.address), row.name);
    }
}

TEST(SafeStationName, FileNamesForLinuxAndWindows)
{
    struct Row {
        const char* label;
        std::string name;
        std::string safe;
    };
    const std::vector<Row> rows = {
        {"plain", "Jazz FM", "Jazz FM"},
        {"UTF-8 kept",
         "R\xC3\xA1"
         "dio \xE6\x97\xA5\xE6\x9C\xAC",
         "R\xC3\xA1"
         "dio \xE6\x97\xA5\xE6\x9C\xAC"},
        {"separators", "AC/DC\\Live", "AC_DC_Live"},
        {"reserved characters", "a<b>c:d\"e|f?g*h", "a_b_c_d_e_f_g_h"},
        {"path climbing", "../../etc/passwd", ".._.._etc_passwd"},
        {"controls dropped, tabs and line breaks become spaces",
         "A\tB\r\nC\x07"
         "D\x1B[31mE\x7F\xC2\x9B"
         "F",
         "A B CD[31mEF"},
        {"runs of white space", "  A   \xC2\xA0 B  ", "A B"},
        {"bidirectional controls", "evil\xE2\x80\xAEgpj.exe", "evilgpj.exe"},
        {"bytes that are not UTF-8", "Caf\xE9", "Caf_"},
        {"trailing dots and spaces", "Name. . ..", "Name"},
        {"only dots", "...", ""},
        {"only controls and spaces", "\x01 \x02\t", ""},
        {"empty", "", ""},
        {"device name", "CON", "CON_"},
        {"device name in small letters with an extension", "nul.txt", "nul_.txt"},
        {"device name with a space before the extension", "aux .mp3", "aux _.mp3"},
        {"numbered devices", "COM1", "COM1_"},
        {"printer ports", "lpt9.x.y", "lpt9_.x.y"},
        {"superscript digit devices", "COM\xC2\xB9", "COM\xC2\xB9_"},
        {"console devices", "CONIN$", "CONIN$_"},
        {"not devices", "CONSOLE", "CONSOLE"},
        {"not devices: no digit", "COM", "COM"},
        {"not devices: two digits", "LPT10", "LPT10"},
        {"a name with digits and a dash stays whole", "123-Go", "123-Go"},
        {"a name ending in the playlist ending", "list.m3u", "list.m3u"},
        {"cut at the length", std::string(200, 'a'), std::string(longest_name, 'a')},
        {"a device name at the start of a long name: the end makes way for the mark", "con." + std::string(200, 'x'),
         "con_." + std::string(longest_name - 5, 'x')},
        {"cut at a character boundary",
         std::string(longest_name - 2, 'a') +
             "\xE2\x82\xAC"
             "b",
         std::string(longest_name - 2, 'a')},
        {"cut, then trailing spaces removed", std::string(longest_name - 1, 'a') + "  bbbb",
         std::string(longest_name - 1, 'a')},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        EXPECT_EQ(safe_station_name(row.name), row.safe);
        EXPECT_EQ(safe_station_name(row.safe), row.safe) << "a safe name stays as it is";
    }
}

TEST(SafeStationName, ADeviceNameAtTheLengthStaysSafeWhenMadeSafeAgain)
{
    // Found by the M3U importer's fuzz target: a name from an address whose host begins with
    // "con.", its path long enough to reach the length, lost a character each time it was made
    // safe again.
    const std::string name = "con.exht-tp liaht" + std::string(58 * 2, 'y') + "txampF:-";
    const std::string safe = safe_station_name(name);
    EXPECT_TRUE(safe.starts_with("con_.exht-tp liaht"));
    EXPECT_EQ(safe.size(), longest_name);
    EXPECT_EQ(safe_station_name(safe), safe);
}

TEST(StationFileNamePart, TitleThenAddressThenFallback)
{
    EXPECT_EQ(station_file_name_part("Jazz", "http://a.example/x"), "Jazz");
    EXPECT_EQ(station_file_name_part(" \x01 ", "http://a.example/x"), "a.example x");
    EXPECT_EQ(station_file_name_part("", "http://a.example:80/a%2Fb"), "a.example a_b");
    EXPECT_EQ(station_file_name_part("...", "not an address"), fallback_name);
}

TEST(PlaylistFileName, TheLaunchersMenuShowsTheName)
{
    const std::vector<std::string> names = {
        "Jazz FM", "123-Go", "-dash", "list.m3u",    "x.M3U",
        "CON_",    "a.b.c",  "007",   "Caf\xC3\xA9", std::string(longest_name, 'n')};
    for (const auto& name : names)
        for (std::string prefix : {"01", "99", "100", "999"})
            for (unsigned copy : {1U, 2U, 17U}) {
                SCOPED_TRACE(name + " " + prefix + " " + std::to_string(copy));
                const std::string file = playlist_file_name(prefix, name, copy);
                EXPECT_TRUE(library::has_playlist_suffix(file));
                EXPECT_EQ(library::display_name(file), numbered_name(name, copy));
                EXPECT_EQ(number_prefix(file), prefix);
            }
    EXPECT_EQ(playlist_file_name("07", "Jazz", 1), "07-Jazz.m3u");
    EXPECT_EQ(playlist_file_name("07", "Jazz", 2), "07-Jazz (2).m3u");
}

TEST(PlaylistText, ExactBytes)
{
    EXPECT_EQ(playlist_text("Jazz FM", "http://a.example/x"), "#EXTM3U\n#EXTINF:-1,Jazz FM\nhttp://a.example/x\n");
}

TEST(Numbering, ContinuesAfterTheHighestPrefixAsWideAsIt)
{
    struct Row {
        const char* label;
        std::vector<std::string> existing;
        std::vector<std::optional<std::string>> next;
    };
    const std::vector<Row> rows = {
        {"empty directory", {}, {"01", "02"}},
        {"two digits", {"01-A.m3u", "02-B.m3u"}, {"03", "04"}},
        {"the highest, not the last in order", {"10-A.m3u", "9-B.m3u", "02-C.m3u"}, {"11"}},
        {"one digit widens to two", {"7-A.m3u"}, {"08"}},
        {"width 3 kept", {"001-A.m3u", "005-B.m3u"}, {"006", "007"}},
        {"the widest spelling of the highest", {"05-A.m3u", "005-B.m3u"}, {"006"}},
        {"widened when the number needs it, and kept", {"98-A.m3u"}, {"99", "100", "101"}},
        {"any entry counts, playlist or not", {"41-notes.txt", "12-A.m3u"}, {"42"}},
        {"names the launcher does not strip do not count",
         {"1234-Year.m3u", "-A.m3u", "05A.m3u", "x-01.m3u", "5"},
         {"01"}},
        {"999 is the last", {"998-A.m3u"}, {"999", std::nullopt, std::nullopt}},
        {"nothing after 999", {"999-A.m3u"}, {std::nullopt}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Numbering numbering(row.existing);
        for (const auto& expected : row.next)
            EXPECT_EQ(numbering.take(), expected);
    }
}

TEST(Numbering, TellsWhenANumberIsWiderThanThoseBefore)
{
    struct Row {
        const char* label;
        std::vector<std::string> existing;
        std::vector<bool> widened;
    };
    const std::vector<Row> rows = {
        {"nothing before", {}, {false, false}},
        {"as wide", {"05-A.m3u"}, {false}},
        {"one digit before two", {"7-A.m3u"}, {true, true}},
        {"two digits before three", {"98-A.m3u"}, {false, true, true}},
        {"three digits kept", {"099-A.m3u"}, {false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.label);
        Numbering numbering(row.existing);
        for (bool widened : row.widened) {
            ASSERT_TRUE(numbering.take().has_value());
            EXPECT_EQ(numbering.widened(), widened);
        }
    }
}

}  // namespace
}  // namespace kavuno::stations
