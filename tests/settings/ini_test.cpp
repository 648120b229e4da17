// The INI reader: what text makes which sections, which text is refused and where, and how
// references between values are resolved.

#include "settings/ini.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace kavuno::settings {
namespace {

using Sections = std::map<std::string, std::map<std::string, std::string>>;

// Copies the parsed document into nested sorted maps, so that the order in which sections() yields
// sections and keys plays no part in the comparison. Values are taken raw from the entries without
// going through get, so references and '%%' appear here as written. A key met twice in a section
// would keep its last value.
Sections ordered(const IniDocument& document)
{
    Sections result;
    for (const auto& [name, section] : document.sections()) {
        // operator[] makes the entry before a key is seen, so a section without keys still shows
        // up with an empty map. The "[ Settings ]" row depends on this.
        auto& keys = result[std::string(name)];
        for (const auto& entry : section)
            keys[std::string(entry.key)] = entry.value;
    }
    return result;
}

// Compares the whole result of each parse, so an extra section or key fails a row just as a
// missing one does. Rows are independent: a row builds its own document.
TEST(IniParse, TextToSections)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        // A std::string and not a const char*, because the last row holds NUL bytes. Its literal
        // has the s suffix, which keeps the full length; without it the text would end at the
        // first NUL.
        std::string text;
        Sections expected;
        // Last and with a default, so rows in UTF-8 can leave it out. A new field without a
        // default would have to go before it and be given in each row.
        std::string encoding = "UTF-8";
    };
    // Indentation decides what continues a value. In "opts = --a", "  --b", "\t--c  " the later
    // lines are deeper than the key, so the value is "--a\n--b\n--c", with the blank line and the
    // comment dropped. In "  a = 1", "  b = 2" the indent is equal, so b is a new key. A bracket
    // alone makes no header: "[y] ; z: 2" has text after ']' but also a ':', so it is a key line
    // with the key "[y] ; z".
    const std::vector<Case> cases = {
        {"empty text", "", {}},
        {"only comments and blank lines", "# one\n; two\n\n   \n\t# three\n", {}},
        {"key and value trimmed",
         "[S]\n  key \t=  value with  inner  spaces \t\n",
         {{"S", {{"key", "value with  inner  spaces"}}}}},
        {"split at the first = or :",
         "[S]\na = b: c = d\nx: y = z\nurl = http://host:80/\n",
         {{"S", {{"a", "b: c = d"}, {"x", "y = z"}, {"url", "http://host:80/"}}}}},
        {"keys in small letters",
         "[S]\nPLAYER = vlc\nPlayer_Options = -v\n",
         {{"S", {{"player", "vlc"}, {"player_options", "-v"}}}}},
        {"section names keep their case", "[S]\na = 1\n[s]\na = 2\n", {{"S", {{"a", "1"}}}, {"s", {{"a", "2"}}}}},
        {"section name exactly as written", "[ Settings ]\n", {{" Settings ", {}}}},
        {"a key line may begin with a bracket", "[S]\n[x = 1\n[y] ; z: 2\n", {{"S", {{"[x", "1"}, {"[y] ; z", "2"}}}}},
        {"same key in two sections", "[A]\nk = 1\n[B]\nk = 2\n", {{"A", {{"k", "1"}}}, {"B", {{"k", "2"}}}}},
        {"comments only on their own line",
         "[S]\n# c\n  ; c\na = b # not a comment\nc = d ; neither\n",
         {{"S", {{"a", "b # not a comment"}, {"c", "d ; neither"}}}}},
        {"empty values", "[S]\na =\nb:   \t\n", {{"S", {{"a", ""}, {"b", ""}}}}},
        {"continuation lines joined with line breaks",
         "[S]\nopts = --a\n  --b\n\n  # a comment between\n\t--c  \nnext = 1\n",
         {{"S", {{"opts", "--a\n--b\n--c"}, {"next", "1"}}}}},
        {"continuation after an empty first line", "[S]\nopts =\n    --a\n    --b\n", {{"S", {{"opts", "--a\n--b"}}}}},
        {"only deeper lines continue",
         "[S]\n  a = 1\n  b = 2\n c = 3\n",
         {{"S", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}}},
        {"an indented header after a key continues its value", "[S]\na = 1\n  [T]\n", {{"S", {{"a", "1\n[T]"}}}}},
        {"a header closes the value", "[S]\na = 1\n[T]\n  b = 2\n", {{"S", {{"a", "1"}}}, {"T", {{"b", "2"}}}}},
        {"indented header with no value open", "  [S]\n  a = 1\n", {{"S", {{"a", "1"}}}}},
        {"line endings LF, CRLF and CR", "[S]\r\na = 1\r\nb = 2\rc = 3", {{"S", {{"a", "1"}, {"b", "2"}, {"c", "3"}}}}},
        {"byte-order mark", "\xEF\xBB\xBF[S]\na = 1\n", {{"S", {{"a", "1"}}}}},
        {"DEFAULT is kept as a section", "[DEFAULT]\nx = 1\n", {{"DEFAULT", {{"x", "1"}}}}},
        {"percent signs stay raw", "[S]\na = 100%\n", {{"S", {{"a", "100%"}}}}},
        {"UTF-8 text and Unicode spaces",
         "[S\xC3\xA4]\nn\xC3\xA4me = \xC2\xA0M\xC3\xBCller\xE3\x80\x80\n",
         {{"S\xC3\xA4", {{"n\xC3\xA4me", "M\xC3\xBCller"}}}}},
        {"Latin-1 bytes in a Latin-1 system", "[S]\na = caf\xE9\n", {{"S", {{"a", "caf\xE9"}}}}, "ISO-8859-1"},
        // Small letters that take more bytes (U+023A) or fewer (the Kelvin sign) than their capitals.
        {"keys in small letters beyond ASCII",
         "[S]\n\xC3\x89T\xC3\x89 = 1\n\xE2\x84\xAAnob = 2\n\xC8\xBA = 3\nZ = 4\n",
         {{"S", {{"\xC3\xA9t\xC3\xA9", "1"}, {"knob", "2"}, {"\xE2\xB1\xA5", "3"}, {"z", "4"}}}}},
        {"Latin-1 keys in small letters", "[S]\n\xC9T\xC9 = 1\n", {{"S", {{"\xE9t\xE9", "1"}}}}, "ISO-8859-1"},
        // A NUL byte is a character like any other: names that differ after one stay apart.
        {"NUL bytes in comments, names and values",
         "[S]\n# \0\na = b\0c\nk\0ey = 1\nk\0EY2 = 2\n[S\0a]\nk = 3\n[S\0b]\n"s,
         {{"S", {{"a", "b\0c"s}, {"k\0ey"s, "1"}, {"k\0ey2"s, "2"}}}, {"S\0a"s, {{"k", "3"}}}, {"S\0b"s, {}}}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto document = IniDocument::parse(row.text, row.encoding);
        // A fatal check, because the next line dereferences the result and a refused text has no
        // document in it. The streamed error is evaluated only when the check fails, which is when
        // error() may be called.
        ASSERT_TRUE(document) << document.error().description;
        EXPECT_EQ(ordered(*document), row.expected);
    }
}

// The counterpart of the table above: here each text is refused, and both the message and the
// separate line number of the error are checked. Lines count from 1, and blank and comment lines
// count too.
TEST(IniParse, StructuralFaultsNameTheirLine)
{
    using namespace std::string_literals;
    struct Case {
        const char* name;
        std::string text;
        // Has to begin with "line N:", since the expected line number is read out of this text
        // rather than held in a field of its own.
        std::string description;
        std::string encoding = "UTF-8";
    };
    const std::vector<Case> cases = {
        {"duplicate section", "[S]\na = 1\n[T]\n[S]\n", "line 4: duplicate section 'S'"},
        {"duplicate DEFAULT", "[DEFAULT]\n[DEFAULT]\n", "line 2: duplicate section 'DEFAULT'"},
        {"duplicate key in another letter case", "[S]\nkey = 1\n\nKEY = 2\n",
         "line 4: duplicate key 'KEY' in section 'S'"},
        {"duplicate key in other capitals beyond ASCII", "[S]\n\xC3\x89t\xC3\xA9 = 1\n\xC3\xA9T\xC3\x89 = 2\n",
         "line 3: duplicate key '\xC3\xA9T\xC3\x89' in section 'S'"},
        {"duplicate key written with the Kelvin sign", "[S]\n\xE2\x84\xAAnob = 1\nknob = 2\n",
         "line 3: duplicate key 'knob' in section 'S'"},
        {"duplicate key in a Latin-1 system", "[S]\n\xC9t\xE9 = 1\n\xE9t\xC9 = 2\n",
         "line 3: duplicate key '\xE9t\xC9' in section 'S'", "ISO-8859-1"},
        {"key line before the first header", "# fine\na = 1\n[S]\n",
         "line 2: a key line before the first section header"},
        {"a line of words", "[S]\njust words\n",
         "line 2: neither a section header, a key line (key = value), a comment nor a continuation"},
        {"header without its closing bracket", "[Settings\n", "line 1: a section header without its closing ']'"},
        {"text after a header", "[Settings] ; main\n", "line 1: text after the section header"},
        {"header without a name", "[S]\n[]\n", "line 2: a section header without a name"},
        {"key line without a key", "[S]\n = value\n", "line 2: a key line without a key name"},
        {"a line that is only a NUL byte", "[S]\n\0\n"s,
         "line 2: neither a section header, a key line (key = value), a comment nor a continuation (the line holds "
         "a NUL byte)"},
        {"a NUL byte is not white space after a header", "[S]\0\n"s, "line 1: text after the section header"},
        {"the same name with a NUL byte twice", "[S\0a]\n[S\0a]\n"s, "line 2: duplicate section 'S\0a'"s},
        {"invalid UTF-8 in a value", "[S]\na = \xFF\n", "line 2: text that is not valid UTF-8"},
        {"invalid UTF-8 in a comment", "[S]\n# caf\xC3\n", "line 2: text that is not valid UTF-8"},
        {"invalid UTF-8 in a continuation", "[S]\na = 1\n  \xE2\x82\n", "line 3: text that is not valid UTF-8"},
        {"UTF-8 bytes in an ASCII system", "[S]\n\na = caf\xC3\xA9\n", "line 3: text that is not valid ASCII", "ASCII"},
        {"a byte-order mark is text in other encodings", "\xEF\xBB\xBF[S]\n", "line 1: text that is not valid ASCII",
         "ASCII"},
        {"the first fault counts", "[S]\n[S]\n\xFF\n", "line 2: duplicate section 'S'"},
        {"lines counted across CRLF and CR", "[S]\r\na = 1\rb = 2\r\nb = 3\n",
         "line 4: duplicate key 'b' in section 'S'"},
        {"long names are cut short", "[S]\n" + std::string(50, 'k') + " = 1\n" + std::string(50, 'K') + " = 2\n",
         "line 3: duplicate key '" + std::string(40, 'K') + "...' in section 'S'"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto document = IniDocument::parse(row.text, row.encoding);
        // Must end the test when a text parses, since error() may not be called on a result that
        // holds a document.
        ASSERT_FALSE(document) << "parsed without a fault";
        EXPECT_EQ(document.error().description, row.description);
        EXPECT_EQ(document.error().line, std::stoul(row.description.substr(5)));
    }
}

// Shared by the two tests below, so a changed key can break either. The faulty values in S stand
// beside good ones on purpose: both tests first require the file to parse, which shows that a bad
// reference is a fault of reading that one value and not of the file. T has few keys of its own,
// so that reads from it fall back to DEFAULT.
constexpr const char* referencing_file = R"([DEFAULT]
base = /srv/radio
shared = from default
player = default-player
greeting = hello %(name)s

[S]
name = S
player = mpv
dir = %(base)s/streams
own = %(DIR)s/own
percent = 100%% sure
pct_in_ref = %(percent)s
twice = %(base)s|%(BASE)s
multi = first %(name)s
  second %(name)s
lone = 100% sure
trailing = 5%
unfinished = %(base
no_s = %(base)x
empty_name = %()s
missing = %(nothere)s
missing_deeper = %(missing)s
lone_deeper = x %(lone)s
self = %(self)s
loop_a = %(loop_b)s
loop_b = %(loop_a)s
via_loop = %(loop_a)s

[T]
name = T
x = 1
)";

// Covers reads that succeed, which includes reads that find nothing: get then returns a value
// holding an empty optional, not an error. That separates an absent key from one that is present
// but cannot be resolved.
TEST(IniGet, ValuesWithDefaultsAndReferences)
{
    auto document = IniDocument::parse(referencing_file, "UTF-8");
    ASSERT_TRUE(document) << document.error().description;
    struct Case {
        const char* section;
        const char* key;
        std::optional<std::string> expected;
    };
    // "own" goes through two references: %(DIR)s finds dir, whose %(base)s comes from DEFAULT,
    // giving "/srv/radio/streams" and then "/srv/radio/streams/own". "pct_in_ref" receives the
    // finished "100% sure" from percent, and that text is not scanned again, or its single '%'
    // would be an error. T does not see dir, because sections do not look into one another. The
    // unknown section U yields nothing, even though DEFAULT has base.
    const std::vector<Case> cases = {
        {"S", "player", "mpv"},
        {"S", "PLAYER", "mpv"},
        {"S", "shared", "from default"},
        {"T", "player", "default-player"},
        {"T", "base", "/srv/radio"},
        {"S", "dir", "/srv/radio/streams"},
        {"S", "own", "/srv/radio/streams/own"},
        {"S", "percent", "100% sure"},
        {"S", "pct_in_ref", "100% sure"},
        {"S", "twice", "/srv/radio|/srv/radio"},
        {"S", "multi", "first S\nsecond S"},
        // A DEFAULT value's references are looked up in the section that is read.
        {"S", "greeting", "hello S"},
        {"T", "greeting", "hello T"},
        {"DEFAULT", "base", "/srv/radio"},
        {"T", "dir", std::nullopt},
        {"S", "absent", std::nullopt},
        {"s", "player", std::nullopt},
        {"U", "base", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(std::string(row.section) + "/" + row.key);
        auto value = document->get(row.section, row.key);
        ASSERT_TRUE(value) << value.error();
        // Compares optional with optional, so a missing key matches only nullopt and cannot pass
        // for an empty string.
        EXPECT_EQ(*value, row.expected);
    }
}

// Each key is present in S, so a failure here comes from resolving its value. The same kind of
// fault is worded differently by depth: plain "in the value" when it lies in the key asked for,
// and "in the value of 'missing'" when it lies in a key reached through a reference.
TEST(IniGet, UnreadableValues)
{
    auto document = IniDocument::parse(referencing_file, "UTF-8");
    ASSERT_TRUE(document) << document.error().description;
    struct Case {
        const char* key;
        const char* error;
    };
    // A loop is reported from the first key that belongs to it. Reading via_loop enters loop_a,
    // goes on to loop_b and comes back to loop_a, so the message starts at 'loop_a' and leaves out
    // via_loop, which is not on the loop.
    const std::vector<Case> cases = {
        {"lone", "a lone '%' in the value (write '%%' for a percent sign)"},
        {"trailing", "a lone '%' in the value (write '%%' for a percent sign)"},
        {"unfinished", "an unfinished reference in the value (write '%(name)s')"},
        {"no_s", "an unfinished reference in the value (write '%(name)s')"},
        {"empty_name", "an unfinished reference in the value (write '%(name)s')"},
        {"missing", "reference to the missing key 'nothere' in the value"},
        {"missing_deeper", "reference to the missing key 'nothere' in the value of 'missing'"},
        {"lone_deeper", "a lone '%' in the value of 'lone' (write '%%' for a percent sign)"},
        {"self", "references loop: 'self' -> 'self'"},
        {"loop_a", "references loop: 'loop_a' -> 'loop_b' -> 'loop_a'"},
        {"via_loop", "references loop: 'loop_a' -> 'loop_b' -> 'loop_a'"},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        auto value = document->get("S", row.key);
        // The message runs only on failure, when get did return something, so going through
        // value-> is valid there. "(none)" tells an absent key from an empty value.
        ASSERT_FALSE(value) << "read as '" << value->value_or("(none)") << "'";
        EXPECT_EQ(value.error(), row.error);
    }
}

// A NUL byte cannot stand in a value that is taken, nor in one it references: the system's calls
// would cut it short there. Anywhere else it changes nothing.
TEST(IniGet, ANulByteMakesOnlyItsValueUnreadable)
{
    using namespace std::string_literals;
    // The s suffix applies to the two adjacent literals after they are joined, so the NUL bytes in
    // both parts are kept. Each \0 is followed by a character that is no octal digit; a digit
    // there would become part of the escape.
    auto document = IniDocument::parse("[DEFAULT]\nd = x\0\n[S]\nnul = a\0b\nvia = 1 %(nul)s\nvia_default = %(d)s\n"
                                       "name\0 = with\nname\0x = with x\nplain = ok\nin_name = %(na\0me)s\n"s,
                                       "UTF-8");
    ASSERT_TRUE(document) << document.error().description;
    struct Case {
        std::string key;
        // Holds all three outcomes of get: text, no such key, or an error message. One comparison
        // then covers them without branching on the kind of row.
        std::expected<std::optional<std::string>, std::string> expected;
    };
    // "in_name" has its NUL inside the name of a reference, and is reported as a NUL in the value
    // rather than as a missing key. The last three rows need names compared over their full
    // length: "name\0" and "name\0x" are two keys, and plain "name" is neither of them, though a
    // comparison that stops at NUL would take all three as equal.
    const std::vector<Case> cases = {
        {"nul", std::unexpected("a NUL byte in the value")},
        {"via", std::unexpected("a NUL byte in the value of 'nul'")},
        {"via_default", std::unexpected("a NUL byte in the value of 'd'")},
        {"in_name", std::unexpected("a NUL byte in the value")},
        {"plain", "ok"},
        {"name\0"s, "with"},
        {"NAME\0X"s, "with x"},
        {"name", std::nullopt},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        EXPECT_EQ(document->get("S", row.key), row.expected);
    }
}

// Fixes the depth limit from both sides, ten steps read and eleven refused, and checks that
// reusing keys already resolved does not hide part of a chain.
TEST(IniGet, ReferenceChainsOfAtMostTenSteps)
{
    // k0 -> k1 -> ... -> k11, each a reference to the next; k11 is plain text.
    std::string text = "[S]\n";
    // Runs to i = 10, so the last line written is "k10 = %(k11)s" and k11 must be added separately
    // as the end of the chain.
    for (int i = 0; i < 11; ++i)
        text += "k" + std::to_string(i) + " = %(k" + std::to_string(i + 1) + ")s\n";
    text += "k11 = end\n";
    // Whichever branch is resolved first, the longest chain decides.
    text += "short_first = %(k10)s|%(k2)s\nlong_first = %(k2)s|%(k10)s\ntoo_long_later = %(k10)s|%(k1)s\n";
    auto document = IniDocument::parse(text, "UTF-8");
    ASSERT_TRUE(document) << document.error().description;
    struct Case {
        const char* key;
        std::optional<std::string> expected;  // none: the chain is too deep
    };
    // For a key already resolved, the depth below it still has to count. In too_long_later, k10 is
    // resolved first and has one step below it. The second branch then takes one step to k1 and
    // nine more to k10, ten so far, and the remembered step makes eleven, so the value is refused.
    const std::vector<Case> cases = {
        {"k1", "end"},  // 10 steps
        {"k0", std::nullopt},  // 11 steps
        {"short_first", "end|end"},  // 2 steps, then 10 steps partly through keys already resolved
        {"long_first", "end|end"},
        {"too_long_later", std::nullopt},  // 2 steps, then 11 steps that end in keys already resolved
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.key);
        auto value = document->get("S", row.key);
        // An empty expectation means an error here, not an absent key, unlike in the table of
        // ValuesWithDefaultsAndReferences.
        if (row.expected) {
            ASSERT_TRUE(value) << value.error();
            EXPECT_EQ(*value, row.expected);
        } else {
            ASSERT_FALSE(value);
            EXPECT_EQ(value.error(), "references nested deeper than 10 steps");
        }
    }
}

TEST(IniGet, EveryKeyIsFoundWhateverItsBytes)
{
    // Keys with bytes above 127 among plain ones, written in mixed letter case: each is found
    // by its name in small letters, in a section and through DEFAULT.
    const std::vector<std::string> keys = {"a",         "Zed",  "\xC3\xA4rger", "\x9C\x9A", "language", "\xFFz",
                                           "Mixed\xE9", "0001", "~tilde",       "[x",       "z\x80"};
    std::string text = "[DEFAULT]\n";
    // The index goes into the value, so finding a neighbouring key instead of the right one shows
    // up as a wrong number. The "d" prefix keeps these names out of S, whose keys do not start
    // with that letter, so they can be found only through DEFAULT.
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += "d" + keys[i] + " = default " + std::to_string(i) + "\n";
    text += "[S]\n";
    for (std::size_t i = 0; i < keys.size(); ++i)
        text += keys[i] + " = value " + std::to_string(i) + "\n";
    // In ISO-8859-1 any byte stands for a character, so keys such as "\x9C\x9A" or "z\x80" are
    // accepted; read as UTF-8 the text would be refused.
    auto document = IniDocument::parse(text, "ISO-8859-1");
    ASSERT_TRUE(document) << document.error().description;
    for (std::size_t i = 0; i < keys.size(); ++i) {
        SCOPED_TRACE(i);
        std::string lowered = keys[i];
        // Changes ASCII capitals only. The byte 0xC3 in the third key is a capital letter in
        // Latin-1 and is asked for unchanged, so the lookup itself has to match it to the small
        // letter.
        for (char& c : lowered)
            if (c >= 'A' && c <= 'Z')
                c = static_cast<char>(c - 'A' + 'a');
        EXPECT_EQ(document->get("S", lowered), "value " + std::to_string(i));
        EXPECT_EQ(document->get("S", "d" + keys[i]), "default " + std::to_string(i));
    }
}

TEST(IniGet, NamesIgnoreLetterCaseBeyondAscii)
{
    // Each key is found by a name in other capitals, in a section, through DEFAULT and through a
    // reference, whatever the sizes of its small letters.
    struct Case {
        std::string written;
        std::string asked;
    };
    // The two spellings of a name may differ in length: the Kelvin sign takes three bytes where
    // 'K' takes one, and U+023A takes two where its small letter takes three. A lookup that
    // compared sizes before folding case would miss these.
    const std::vector<Case> cases = {
        {"\xC3\x89t\xC3\xA9", "\xC3\xA9T\xC3\x89"},  // Été, éTÉ
        {"\xE2\x84\xAAnob", "KNOB"},  // with the Kelvin sign
        {"\xC8\xBA", "\xE2\xB1\xA5"},  // U+023A and its small letter U+2C65
        {"\xC4\xB0stanbul", "istanbul"},  // dotted capital I
        {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCF\x83\xCE\x9F\xCE\xA6\xCE\x8A\xCE\x91"},  // Greek
        {"\xF0\x90\x90\x80", "\xF0\x90\x90\xA8"},  // Deseret, beyond the basic plane
        {"Zed", "zED"},
        {"a", "A"},
    };
    std::string text = "[DEFAULT]\n";
    for (std::size_t i = 0; i < cases.size(); ++i)
        text += "d" + cases[i].written + " = default " + std::to_string(i) + "\n";
    text += "[S]\n";
    // Writes two keys for each case, the name itself and a numbered ref key that refers to it in
    // the other spelling. The lookup by argument and the lookup from inside a value are thus
    // tested on the same names.
    for (std::size_t i = 0; i < cases.size(); ++i)
        text += cases[i].written + " = value " + std::to_string(i) + "\nref" + std::to_string(i) + " = %(" +
            cases[i].asked + ")s\n";
    text += "missing = %(\xC3\x89X)s\n";
    auto document = IniDocument::parse(text, "UTF-8");
    ASSERT_TRUE(document) << document.error().description;
    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].written);
        EXPECT_EQ(document->get("S", cases[i].asked), "value " + std::to_string(i));
        EXPECT_EQ(document->get("S", "D" + cases[i].asked), "default " + std::to_string(i));
        EXPECT_EQ(document->get("S", "ref" + std::to_string(i)), "value " + std::to_string(i));
    }
    auto missing = document->get("S", "missing");
    ASSERT_FALSE(missing);
    // The missing name is quoted in small letters although the file has it with capitals.
    // Duplicate keys, by contrast, are quoted as written.
    EXPECT_EQ(missing.error(), "reference to the missing key '\xC3\xA9x' in the value");
}

// Tests two separate guards. The big keys grow in size and must run into the length limit, while
// the e keys stay empty, so no length limit can stop them and only resolving each key once keeps
// the work small.
TEST(IniGet, ManyReferencesToTheSameKeysStayCheap)
{
    // Each level references the next a thousand times. Built naively this would be 1000^3
    // copies of "x", or 1000^9 empty expansions; each key is resolved once instead.
    auto level = [](const std::string& key, const std::string& next) {
        std::string line = key + " = ";
        for (int i = 0; i < 1000; ++i)
            line += "%(" + next + ")s";
        return line + "\n";
    };
    std::string text =
        "[S]\n" + level("big1", "big2") + level("big2", "big3") + "big3 = " + std::string(1000, 'x') + "\n";
    // The chain from e1 to e10 has nine steps, which stays within the limit of ten. Two more
    // levels would make e1 fail for its depth instead of testing the repeated references.
    for (int i = 1; i < 10; ++i)
        text += level("e" + std::to_string(i), "e" + std::to_string(i + 1));
    text += "e10 =\n";
    auto document = IniDocument::parse(text, "UTF-8");
    ASSERT_TRUE(document) << document.error().description;

    auto big = document->get("S", "big1");
    ASSERT_FALSE(big);
    // big2 resolves to 1000 * 1000 = 1,000,000 bytes, and big1 asks for a thousand of those. 64
    // MiB is 67,108,864 bytes, so 67 copies fit and the 68th goes over.
    EXPECT_EQ(big.error(), "references make the value longer than 64 MiB");
    // Read after big1 has failed: the failure belongs to big1 alone, and the same document still
    // gives big2 in full.
    auto fine = document->get("S", "big2");
    ASSERT_TRUE(fine) << fine.error();
    EXPECT_EQ(fine->value_or("").size(), 1000U * 1000U);
    auto empty = document->get("S", "e1");
    ASSERT_TRUE(empty) << empty.error();
    EXPECT_EQ(*empty, "");
}

// Eight words are accepted in any letter case. Anything else gives nullopt rather than false, so a
// caller can tell a mistyped setting from one that is switched off. The word must match as a whole
// and is not trimmed: "yes " and "truee" are both refused.
TEST(IniBoolean, Words)
{
    struct Case {
        const char* word;
        std::optional<bool> expected;
    };
    const std::vector<Case> cases = {
        {"1", true},
        {"yes", true},
        {"true", true},
        {"on", true},
        {"YES", true},
        {"True", true},
        {"oN", true},
        {"0", false},
        {"no", false},
        {"false", false},
        {"off", false},
        {"NO", false},
        {"FaLsE", false},
        {"OFF", false},
        {"maybe", std::nullopt},
        {"", std::nullopt},
        {"2", std::nullopt},
        {"y", std::nullopt},
        {"enabled", std::nullopt},
        {"yes ", std::nullopt},
        {"truee", std::nullopt},
    };
    for (const auto& row : cases) {
        // The quotes make the empty word and the trailing space of "yes " visible in a failure
        // message.
        SCOPED_TRACE(std::string("'") + row.word + "'");
        EXPECT_EQ(parse_boolean(row.word), row.expected);
    }
}

// The limit is 40 bytes, not characters, and text of exactly 40 is left whole. A cut never splits
// a UTF-8 character, so the kept part may be shorter: 39 letters followed by a two-byte character
// keep 39. In that last check "bbb" is a literal of its own because 'b' is a hexadecimal digit and
// would otherwise be read as part of the \xA9 escape.
TEST(IniQuotes, LongTextIsCutAtACharacterBoundary)
{
    EXPECT_EQ(in_quotes("player"), "'player'");
    EXPECT_EQ(in_quotes(std::string(40, 'a')), "'" + std::string(40, 'a') + "'");
    EXPECT_EQ(in_quotes(std::string(41, 'a')), "'" + std::string(40, 'a') + "...'");
    // "é" takes bytes 39 and 40: it is left out whole.
    EXPECT_EQ(in_quotes(std::string(39, 'a') + "\xC3\xA9" + "bbb"), "'" + std::string(39, 'a') + "...'");
}

}  // namespace
}  // namespace kavuno::settings
