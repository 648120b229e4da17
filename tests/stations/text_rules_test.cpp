/*
 * Runs a table of Content-Type values through media_type() and compares each with the bare,
 * lower-case type it must give.
 */
#include "stations/text_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kavuno::stations {
namespace {

TEST(MediaType, ParametersWhiteSpaceAndCaseAreDropped)
{
    struct Case {
        const char* content_type;
        const char* type;
    };
    // Nothing before the semicolon gives an empty type, as an empty value does; a semicolon with
    // nothing after it is dropped too.
    const std::vector<Case> cases = {
        {"audio/mpeg", "audio/mpeg"},
        {"Audio/MPEG", "audio/mpeg"},
        {"  audio/x-scpls\t; charset=UTF-8", "audio/x-scpls"},
        {"application/vnd.apple.mpegurl;", "application/vnd.apple.mpegurl"},
        {"; charset=x", ""},
        {"", ""},
        {"\tText/HTML ;Charset=ISO-8859-1", "text/html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.content_type);
        EXPECT_EQ(media_type(c.content_type), c.type);
    }
}

}  // namespace
}  // namespace kavuno::stations
