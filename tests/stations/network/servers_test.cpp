// The directory's servers from DNS answers built here (the live lookups need the internet and are
// not tested), and the host names taken from them.

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "stations/network_servers.h"

namespace kavuno::stations::dns {
namespace {

// A DNS reply for _api._tcp.radio-browser.info, written record by record.
class Message {
public:
    // Writes the header and the question. The number of answers is fixed here, before any record
    // exists, so a test must then add just as many with srv() or record().
    explicit Message(std::uint16_t answers)
    {
        put16(0x1234);  // id
        put16(0x8180);  // a reply, recursion desired and available, no error
        put16(1);  // one question
        put16(answers);
        put16(0);
        put16(0);
        // The header is six 16-bit fields, so the name starts at offset 12. Records point back to
        // this offset instead of repeating the name.
        question_name_ = static_cast<std::uint16_t>(bytes_.size());
        // "_api" and "_tcp" take five bytes each, a length byte and four letters. That is why
        // domain_offset() adds 10: the domain starts at 12 + 10 = 22.
        put_name("_api._tcp.radio-browser.info");
        put16(33);  // SRV
        put16(1);  // IN
    }

    /// Offset of "radio-browser.info" in the question, for compressed names.
    [[nodiscard]] std::uint16_t domain_offset() const { return static_cast<std::uint16_t>(question_name_ + 10); }

    /// An SRV record: priority, weight, `port`, then `target` (labels, or with a pointer).
    void srv(std::uint16_t port, const std::vector<std::uint8_t>& target, std::uint16_t type = 33,
             std::uint16_t record_class = 1, std::uint16_t owner = 0)
    {
        // Priority 1, weight 100, then the port with its high byte first: 8443 becomes 0x20, 0xFB.
        std::vector<std::uint8_t> data = {
            0, 1, 0, 100, static_cast<std::uint8_t>(port >> 8), static_cast<std::uint8_t>(port & 0xFF)};
        data.insert(data.end(), target.begin(), target.end());
        record(type, record_class, data, owner);
    }

    /// A record of the answer section with `data` as its rdata, for the question's name or the
    /// one at `owner`.
    void record(std::uint16_t type, std::uint16_t record_class, const std::vector<std::uint8_t>& data,
                std::uint16_t owner = 0)
    {
        // Two set top bits mark a compression pointer and the rest is the offset: the question's
        // name at 12 gives 0xC00C. An `owner` of 0 can stand for "the question's name" because
        // offset 0 lies in the header, where no name starts.
        put16(static_cast<std::uint16_t>(0xC000 | (owner != 0 ? owner : question_name_)));
        put16(type);
        put16(record_class);
        // The upper half of the 32-bit time to live.
        put16(0);
        put16(300);  // time to live
        put16(static_cast<std::uint16_t>(data.size()));
        bytes_.insert(bytes_.end(), data.begin(), data.end());
    }

    [[nodiscard]] const std::vector<std::uint8_t>& bytes() const { return bytes_; }
    std::vector<std::uint8_t>& bytes() { return bytes_; }

private:
    void put16(std::uint16_t value)
    {
        bytes_.push_back(static_cast<std::uint8_t>(value >> 8));
        bytes_.push_back(static_cast<std::uint8_t>(value & 0xFF));
    }
    void put_name(std::string_view name)
    {
        auto encoded = labels(name);
        bytes_.insert(bytes_.end(), encoded.begin(), encoded.end());
    }

public:
    /// `name` in DNS labels, ending with the root; "" is the root alone.
    static std::vector<std::uint8_t> labels(std::string_view name, bool end = true)
    {
        // Each label is its length followed by its bytes: "de1.api" becomes 3 'd' 'e' '1' 3 'a'
        // 'p' 'i' and, with `end`, a closing 0.
        std::vector<std::uint8_t> out;
        while (!name.empty()) {
            auto dot = name.find('.');
            auto label = name.substr(0, dot);
            out.push_back(static_cast<std::uint8_t>(label.size()));
            out.insert(out.end(), label.begin(), label.end());
            // The last label has no dot after it. Without this case npos + 1 would wrap to 0, the
            // name would stay as it is and the loop would never end.
            name = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
        }
        if (end)
            out.push_back(0);
        return out;
    }

private:
    std::vector<std::uint8_t> bytes_;
    std::uint16_t question_name_ = 0;
};

// Ends a name with a pointer to `offset`, so that it goes on with the labels found there: offset
// 22 adds 0xC0, 0x16. `labels` must come without the closing root (`end` false), or a reader would
// stop before the pointer. Empty labels give a name that is the pointer alone.
std::vector<std::uint8_t> with_pointer(std::vector<std::uint8_t> labels, std::uint16_t offset)
{
    labels.push_back(static_cast<std::uint8_t>(0xC0 | (offset >> 8)));
    labels.push_back(static_cast<std::uint8_t>(offset & 0xFF));
    return labels;
}

TEST(SrvServers, NamesEachTargetAsAnHttpsServer)
{
    Message message(3);
    message.srv(443, Message::labels("de1.api.radio-browser.info"));
    // "at1.api" followed by a pointer to "radio-browser.info" in the question reads as one full
    // name.
    message.srv(443, with_pointer(Message::labels("at1.api", false), message.domain_offset()));
    message.srv(8443, Message::labels("nl1.api.radio-browser.info"));
    EXPECT_EQ(srv_servers(message.bytes()),
              (std::vector<std::string>{"https://de1.api.radio-browser.info", "https://at1.api.radio-browser.info",
                                        "https://nl1.api.radio-browser.info:8443"}));
}

TEST(SrvServers, LeavesOutWhatNamesNoServer)
{
    // As the rdata of the CNAME row this is a well-formed name, so only the record's type can be
    // the reason for passing it over.
    const std::vector<std::uint8_t> good = Message::labels("de1.api.radio-browser.info");
    struct Case {
        const char* what;
        std::uint16_t type;
        std::uint16_t record_class;
        std::vector<std::uint8_t> data;
    };
    // The bytes 1, 187 are port 443 (256 + 187). With sound numbers in front, the target alone
    // decides in the rows that use this.
    auto srv_data = [](const std::vector<std::uint8_t>& target) {
        std::vector<std::uint8_t> data = {0, 1, 0, 100, 1, 187};
        data.insert(data.end(), target.begin(), target.end());
        return data;
    };
    const std::vector<Case> cases = {
        {"no service (the root)", 33, 1, srv_data(Message::labels(""))},
        {"a slash in a label", 33, 1, srv_data(Message::labels("evil.example/path"))},
        {"a space in a label", 33, 1, srv_data(Message::labels("a b.example"))},
        {"an at sign", 33, 1, srv_data(Message::labels("user@host.example"))},
        {"a label beginning with a dash", 33, 1, srv_data(Message::labels("-x.example"))},
        {"a CNAME record", 5, 1, good},
        {"an SRV record of class CHAOS", 33, 3, srv_data(good)},
        {"port 0 (found by the fuzzer)", 33, 1, {0, 1, 0, 100, 0, 0, 3, 'n', 'l', '1', 0}},
        {"rdata too short for a target", 33, 1, {0, 1, 0, 100, 1, 187}},
        {"rdata too short for a port", 33, 1, {0, 1, 0, 100, 1}},
        // Read on into the next record, whose owner is "radio-browser.info", the name would be
        // "de1.radio-browser.info".
        {"a name running past its rdata", 33, 1, srv_data({3, 'd', 'e', '1'})},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.what);
        // The record under test comes first and a good one follows. Finding just the good one
        // shows that the bad record is stepped over by its length and does not end the reading.
        Message message(2);
        message.record(row.type, row.record_class, row.data);
        // Type and class repeat their defaults only to reach `owner`. This owner is what a name
        // running past its rdata would read on into.
        message.srv(443, Message::labels("fi1.api.radio-browser.info"), 33, 1, message.domain_offset());
        EXPECT_EQ(srv_servers(message.bytes()), std::vector<std::string>{"https://fi1.api.radio-browser.info"});
    }
}

TEST(SrvServers, NamesEachServerOnce)
{
    // Names are compared byte for byte: the third repeats the first and is dropped, while "DE1"
    // differs in case and stays, in the order of the records.
    Message message(3);
    message.srv(443, Message::labels("de1.api.radio-browser.info"));
    message.srv(443, Message::labels("DE1.api.radio-browser.info"));
    message.srv(443, Message::labels("de1.api.radio-browser.info"));
    auto servers = srv_servers(message.bytes());
    EXPECT_EQ(servers,
              (std::vector<std::string>{"https://de1.api.radio-browser.info", "https://DE1.api.radio-browser.info"}));
}

TEST(SrvServers, GivesNoneForBrokenMessages)
{
    Message whole(1);
    whole.srv(443, Message::labels("de1.api.radio-browser.info"));
    // The uncut message must give its server, or the empty results below would prove nothing about
    // the cuts.
    ASSERT_EQ(srv_servers(whole.bytes()).size(), 1U);
    // Cut anywhere, the message parses no more.
    for (std::size_t length = 0; length < whole.bytes().size(); ++length) {
        // The lengths run from 0, an empty message, to one byte short of the whole, where only the
        // closing root of the target is missing.
        SCOPED_TRACE(length);
        std::vector<std::uint8_t> cut(whole.bytes().begin(),
                                      whole.bytes().begin() + static_cast<std::ptrdiff_t>(length));
        EXPECT_TRUE(srv_servers(cut).empty());
    }
    // A target that points at itself is passed over.
    Message loop(2);
    // Must be taken before srv() adds the record. The target will lie behind 12 bytes of record
    // header (owner 2, type 2, class 2, time to live 4, length 2) and 6 of priority, weight and
    // port, so the pointer written there leads to itself. A reader that followed it without a
    // bound would never return.
    auto at = static_cast<std::uint16_t>(loop.bytes().size() + 12 + 6);
    loop.srv(443, with_pointer({}, at));
    loop.srv(443, Message::labels("fi1.api.radio-browser.info"));
    EXPECT_EQ(srv_servers(loop.bytes()), std::vector<std::string>{"https://fi1.api.radio-browser.info"});
}

TEST(HostName, TakesOnlyNamesAUrlCanCarry)
{
    struct Case {
        std::string name;
        bool valid;
    };
    // One dot at the end is fine, an empty label elsewhere is not. Labels have 1 to 63 letters,
    // digits or dashes, with no dash at either end. The name with a zero byte is built with its
    // length, since a plain literal would end at that byte.
    const std::vector<Case> cases = {
        {"de1.api.radio-browser.info", true},
        {"de1.api.radio-browser.info.", true},
        {"localhost", true},
        {"x-1.example", true},
        {std::string(63, 'a') + ".example", true},
        {std::string(64, 'a') + ".example", false},
        {"", false},
        {".", false},
        {"a..b", false},
        {".a", false},
        {"a.b..", false},
        {"-a.example", false},
        {"a-.example", false},
        {"a_b.example", false},
        {"a\\.b", false},
        {"a/b", false},
        {"a:80", false},
        {"a b", false},
        {std::string("a\0b", 3), false},
        {"caf\xC3\xA9.example", false},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_host_name(row.name), row.valid);
    }
    // Grows by two after the first letter, so it stops at exactly 253 characters (1 + 2 * 126).
    // One more "a" makes the last label "aa", which is fine by itself: only the total of 254 is
    // too long.
    std::string longest;
    while (longest.size() < 253)
        longest += longest.empty() ? "a" : ".a";
    EXPECT_TRUE(is_host_name(longest));
    EXPECT_FALSE(is_host_name(longest + "a"));
}

TEST(ServerUrl, AddsAPortOtherThanHttps)
{
    // The dot that ends a fully qualified name does not go into the address, and neither does 443,
    // the default port of https.
    EXPECT_EQ(server_url("de1.api.radio-browser.info."), "https://de1.api.radio-browser.info");
    EXPECT_EQ(server_url("host", 443), "https://host");
    EXPECT_EQ(server_url("host", 8080), "https://host:8080");
}

}  // namespace
}  // namespace kavuno::stations::dns
