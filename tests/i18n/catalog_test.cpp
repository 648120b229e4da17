// The MO reader: both byte orders, the entries it passes over, and malformed files.

#include "i18n/catalog.h"

#include <cstdint>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <vector>

#include <gtest/gtest.h>

#include "support/mo_file.h"
#include "support/temp_dir.h"

namespace kavuno::i18n {
namespace {

using test_support::ByteOrder;
using test_support::mo_file;
using test_support::put_number;
namespace header = test_support::mo_header;

// Reads the file as raw bytes. A path that cannot be opened gives an empty string and no error, so
// a caller that needs the file must check the size itself.
std::string read_file(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

std::string describe(ByteOrder order)
{
    return order == ByteOrder::little ? "little-endian" : "big-endian";
}

// What a lookup should give; none when the catalog must not have the id.
struct Lookup {
    std::string id;
    std::optional<std::string> expected;
};

// Runs each lookup against the catalog under a trace naming its id. The ASSERT leaves only this
// function when an expected id is missing: the lookups after it are skipped, while the calling
// test carries on with its next line.
void expect_lookups(const Catalog& catalog, const std::vector<Lookup>& lookups)
{
    for (const auto& lookup : lookups) {
        SCOPED_TRACE("id \"" + lookup.id + "\"");
        auto found = catalog.find(lookup.id);
        if (lookup.expected) {
            ASSERT_TRUE(found);
            EXPECT_EQ(*found, *lookup.expected);
        } else {
            // The message dereferences `found`, which is sound because gtest evaluates it only
            // when the check fails, and then there is a value.
            EXPECT_FALSE(found) << "found \"" << *found << "\"";
        }
    }
}

TEST(Catalog, ReadsBothByteOrdersAndPassesOverSpecialEntries)
{
    // Strings holding a NUL need an explicit length in bytes, since the constructor from a plain
    // literal stops at the first NUL. "Tschüss!\0Servus!" is 17: nine bytes for the first word, as
    // ü takes two in UTF-8, one for the NUL and seven for the second word.
    const std::vector<std::pair<std::string, std::string>> entries{
        {"", "Content-Type: text/plain; charset=UTF-8\n"},
        {"Exit", "Beenden"},
        {std::string("menu\4Exit"), "Verlassen"},
        {std::string("menu\4Bye!"), "Tschüss!"},
        {std::string("%(count)s stream\0%(count)s streams", 33), std::string("%(count)s Sender\0viele", 22)},
        {"Playing...", ""},
        {"Bye!", std::string("Tschüss!\0Servus!", 17)},
        {"Program number (0 to exit): ", "Programmnummer (0 zum Beenden): "},
    };
    const std::vector<Lookup> lookups{
        {"Exit", "Beenden"},  // not the translation with a context
        {"Program number (0 to exit): ", "Programmnummer (0 zum Beenden): "},
        {"Bye!", "Tschüss!"},  // up to the NUL: one message has one translation
        {"", std::nullopt},  // the header is not a message
        {"menu", std::nullopt},
        {std::string("menu\4Exit"), std::nullopt},
        {"%(count)s stream", std::nullopt},
        {std::string("%(count)s stream\0%(count)s streams", 33), std::nullopt},
        {"Playing...", std::nullopt},  // an empty translation is none
        {"exit", std::nullopt},
    };
    for (auto order : {ByteOrder::little, ByteOrder::big}) {
        SCOPED_TRACE(describe(order));
        auto catalog = Catalog::parse(mo_file(entries, order));
        ASSERT_TRUE(catalog);
        expect_lookups(*catalog, lookups);
        // Of the eight entries only "Exit", "Program number (0 to exit): " and "Bye!" count. The
        // header, the two ids with a context, the plural and the empty translation are left out of
        // the size as well as out of the lookups.
        EXPECT_EQ(catalog->size(), 3U);
    }
}

TEST(Catalog, ReadsWhatMsgfmtWritesInBothByteOrders)
{
    const std::vector<Lookup> lookups{
        {"Exit", "Beenden"},
        {"Error reading file %(filename)s: %(error)s", "%(error)s beim Lesen der Datei %(filename)s"},
        {"Program number (0 to exit): ", "Programmnummer (0 zum Beenden): "},
        {"Bye!", std::nullopt},  // only with a context
        {"%(count)s stream", std::nullopt},
        {"Invalid selection.", std::nullopt},  // fuzzy, so msgfmt left it out
        {"", std::nullopt},
    };
    for (const char* path : {SAMPLE_MO_LITTLE, SAMPLE_MO_BIG}) {
        SCOPED_TRACE(path);
        const std::string bytes = read_file(path);
        // A sample that is missing reads as empty, so this stops the test here with a clear cause
        // instead of a puzzling parse failure.
        ASSERT_GT(bytes.size(), std::size_t{header::size});
        auto catalog = Catalog::parse(bytes);
        ASSERT_TRUE(catalog);
        expect_lookups(*catalog, lookups);
    }
    // The two files really differ in byte order.
    EXPECT_NE(read_file(SAMPLE_MO_LITTLE).substr(0, 4), read_file(SAMPLE_MO_BIG).substr(0, 4));
}

// The upper 16 bits of the revision are the major number and the lower 16 the minor one, so the
// four values are 0.0, 0.1, 1.0 and 1.1. Each is patched into an otherwise ordinary file, in the
// byte order that file was written in.
TEST(Catalog, AcceptsTheKnownRevisions)
{
    for (std::uint32_t revision : {0x00000000U, 0x00000001U, 0x00010000U, 0x00010001U}) {
        SCOPED_TRACE(revision);
        std::string bytes = mo_file({{"Exit", "Beenden"}});
        put_number(bytes, header::revision, revision, ByteOrder::little);
        auto catalog = Catalog::parse(bytes);
        ASSERT_TRUE(catalog);
        EXPECT_EQ(catalog->find("Exit"), "Beenden");
    }
}

// Each row spoils one thing in a fresh, valid file, and the parser must then return nothing, in
// both byte orders.
TEST(Catalog, RejectsMalformedFiles)
{
    const std::vector<std::pair<std::string, std::string>> entries{
        {"", "Content-Type: text/plain; charset=UTF-8\n"},
        {"Exit", "Beenden"},
        {"Bye!", "Tschüss!"},
    };
    // Offsets in the file written by mo_file for these entries.
    const std::size_t originals = header::size;
    // Both tables hold eight bytes per entry, a 32-bit length followed by a 32-bit offset. With
    // three entries the translation table starts 24 bytes after the id table. A new entry moves
    // it, and the rows that address an entry by number must still point at the one they mean.
    const std::size_t translations = originals + 8 * entries.size();
    struct Row {
        const char* name;
        std::function<void(std::string&, ByteOrder)> spoil;
    };
    // Makes a spoiler that overwrites one number in the file's own byte order. The inner lambda
    // copies `offset` and `value`, because both parameters are gone by the time a row calls it.
    auto set = [](std::size_t offset, std::uint32_t value) {
        return [=](std::string& bytes, ByteOrder order) { put_number(bytes, offset, value, order); };
    };
    // Several values are picked to catch 32-bit arithmetic. A hash size of 0x40000000 times four
    // bytes is 2^32, which wraps to 0, and a length of 0xffffffff added to an offset wraps to one
    // less than the offset, which looks as if it were inside the file. In the tables, `originals +
    // 8` is the entry for "Exit" and `translations + 16` the one for "Bye!".
    const std::vector<Row> rows{
        {"empty", [](std::string& bytes, ByteOrder) { bytes.clear(); }},
        {"header cut short", [](std::string& bytes, ByteOrder) { bytes.resize(header::size - 1); }},
        {"tables cut short", [=](std::string& bytes, ByteOrder) { bytes.resize(translations + 4); }},
        {"strings cut short", [](std::string& bytes, ByteOrder) { bytes.resize(bytes.size() - 4); }},
        {"wrong magic", set(header::magic, 0x950412df)},
        {"magic of a text file", [](std::string& bytes, ByteOrder) { bytes.replace(0, 4, "msgi"); }},
        {"unknown major revision", set(header::revision, 0x00020000)},
        {"huge count", set(header::count, 0xffffffff)},
        {"count past the file", set(header::count, 1000)},
        {"id table past the end", set(header::originals, 0xfffffff0)},
        {"translation table past the end", set(header::translations, 0x7fffffff)},
        {"id table inside the header", set(header::originals, 4)},
        {"tables overlap", set(header::translations, originals + 8)},
        {"tables coincide", set(header::translations, originals)},
        {"hash table past the end",
         [](std::string& bytes, ByteOrder order) { put_number(bytes, header::hash_size, 0x40000000, order); }},
        {"id offset past the end", set(originals + 8 + 4, 0x7fffffff)},
        {"id length past the end", set(originals + 8, 0x00100000)},
        {"id length wraps around", set(originals + 8, 0xffffffff)},
        {"translation offset past the end", set(translations + 16 + 4, 0xfffffffe)},
        {"translation ends one byte past the file",
         [=](std::string& bytes, ByteOrder order) {
             // A length of 1 at an offset equal to the file size ends exactly one byte too far,
             // the smallest overrun a bounds check can miss.
             put_number(bytes, translations + 16, 1, order);
             put_number(bytes, translations + 16 + 4, static_cast<std::uint32_t>(bytes.size()), order);
         }},
    };
    for (auto order : {ByteOrder::little, ByteOrder::big}) {
        // The unspoiled file must parse first, or the rejections below would prove nothing.
        ASSERT_TRUE(Catalog::parse(mo_file(entries, order)));
        for (const auto& row : rows) {
            SCOPED_TRACE(describe(order) + ": " + row.name);
            std::string bytes = mo_file(entries, order);
            row.spoil(bytes, order);
            EXPECT_FALSE(Catalog::parse(bytes));
        }
    }
}

TEST(Catalog, EveryTruncationOrSpoiledByteIsSafe)
{
    const std::string bytes = mo_file({{"", "Content-Type: text/plain; charset=UTF-8\n"},
                                       {"Exit", "Beenden"},
                                       {"Now playing: %(stream_name)s", "Jetzt läuft: %(stream_name)s"}},
                                      ByteOrder::big);
    // Only the last string's closing NUL may go: every byte before it is needed.
    for (std::size_t size = 0; size + 1 < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        EXPECT_FALSE(Catalog::parse(bytes.substr(0, size)));
    }
    // A spoiled byte gives a catalog or none, never a read outside the bytes (the sanitizer
    // build checks that), and never more messages than the file has entries.
    for (std::size_t at = 0; at < bytes.size(); ++at)
        for (unsigned value : {0x00U, 0x01U, 0x80U, 0xffU}) {
            std::string spoiled = bytes;
            spoiled[at] = static_cast<char>(value);
            if (auto catalog = Catalog::parse(spoiled)) {
                EXPECT_LE(catalog->size(), 3U);
            }
        }
}

TEST(Catalog, LoadPassesOverWhatIsNoCatalogFile)
{
    kavuno::test_support::TempDir dir;
    const auto good = dir.write("good.mo", mo_file({{"Exit", "Beenden"}}));
    auto catalog = Catalog::load(good);
    ASSERT_TRUE(catalog);
    EXPECT_EQ(catalog->find("Exit"), "Beenden");

    EXPECT_FALSE(Catalog::load(dir.path() / "missing.mo"));
    // Opening a directory for reading can succeed on POSIX systems, so a check that the file opens
    // would not be enough.
    EXPECT_FALSE(Catalog::load(dir.path()));  // a directory
    EXPECT_FALSE(Catalog::load(dir.write("text.mo", "msgid \"Exit\"\nmsgstr \"Beenden\"\n")));
    // A FIFO would block a reader until someone writes to it.
    const auto fifo = dir.path() / "fifo.mo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    EXPECT_FALSE(Catalog::load(fifo));
    // Past the size limit a file is not read, however well-formed its start.
    std::string huge = mo_file({{"Exit", "Beenden"}});
    // The padding goes after the strings, so every offset in the file stays right and `parse`
    // still accepts it. Only the size, one byte past the limit, can then explain why `load`
    // refuses it.
    huge.resize(Catalog::max_file_size + 1, '\0');
    EXPECT_TRUE(Catalog::parse(huge));
    EXPECT_FALSE(Catalog::load(dir.write("huge.mo", huge)));
}

}  // namespace
}  // namespace kavuno::i18n
