/*
 * Checks stream addresses and derives station names from them. Both tasks cut off the scheme and
 * take host and path from split(), which works on views into the caller's text. The check reports
 * the first reason that applies in a fixed order: length, characters, scheme, host. Naming runs no
 * such check and gives an empty text when scheme or host is absent.
 */
#include "stations/address.h"

#include "stations/text_rules.h"
#include "text/text.h"

namespace kavuno::stations {

namespace {

// The part of an http or https address after "scheme://"; none for any other text.
std::optional<std::string_view> after_scheme(std::string_view address)
{
    for (std::string_view scheme : {"http://", "https://"})
        if (starts_with_letters(address, scheme))
            return address.substr(scheme.size());
    return std::nullopt;
}

struct Parts {
    std::string_view host;
    std::string_view path;  ///< from the "/" after the authority, without query and fragment
};

// The host and path of what follows "scheme://".
Parts split(std::string_view rest)
{
    auto authority_end = rest.find_first_of("/?#");
    std::string_view authority = rest.substr(0, authority_end);
    std::string_view path = authority_end == std::string_view::npos ? std::string_view{} : rest.substr(authority_end);
    // The user part must go before the colon is sought: in "user:pw@host" the last colon is the
    // password's.
    if (auto at = authority.rfind('@'); at != std::string_view::npos)
        authority.remove_prefix(at + 1);
    std::string_view host = authority;
    if (host.starts_with('[')) {
        // An IPv6 literal: the port follows its closing bracket.
        if (auto close = host.find(']'); close != std::string_view::npos)
            host = host.substr(0, close + 1);
    } else if (auto colon = host.rfind(':'); colon != std::string_view::npos) {
        host = host.substr(0, colon);
    }
    path = path.substr(0, path.find_first_of("?#"));
    return {host, path};
}

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    c = text::lower_ascii(c);
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string percent_decoded(std::string_view text)
{
    std::string decoded;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie within the text, so a cut "%4" or a "%zz" stays as it stands; "%20"
        // gives 2 * 16 + 0 = 32, a space.
        if (text[i] == '%' && i + 2 < text.size() && hex_value(text[i + 1]) >= 0 && hex_value(text[i + 2]) >= 0) {
            decoded.push_back(static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2])));
            i += 2;
        } else {
            decoded.push_back(text[i]);
        }
    }
    return decoded;
}

}  // namespace

std::optional<Problem> address_problem(std::string_view address)
{
    if (address.empty())
        return Problem::empty_address;
    if (address.size() > longest_address)
        return Problem::too_long;
    // Characters first: "http://a b" is refused for its space, not taken apart.
    bool utf8 = true;
    for (std::size_t i = 0; i < address.size();) {
        std::size_t length = 1;
        char32_t c = text::decode_utf8(address.substr(i), length);
        if (c == text::no_character)
            utf8 = false;
        else if (is_white_space(c))
            return Problem::white_space;
        else if (is_control(c))
            return Problem::control_character;
        i += length;
    }
    // Told only after the whole text was read, so a space or control character further on is the
    // reason given instead.
    if (!utf8)
        return Problem::not_utf8;
    auto rest = after_scheme(address);
    if (!rest)
        return Problem::not_http;
    if (split(*rest).host.empty())
        return Problem::no_host;
    return std::nullopt;
}

std::string name_from_address(std::string_view address)
{
    auto rest = after_scheme(address);
    if (!rest)
        return {};
    auto [host, path] = split(*rest);
    if (host.empty())
        return {};
    // Trailing slashes go first, so "/live/" still gives "live", and "/" alone leaves just the
    // host.
    while (path.ends_with('/'))
        path.remove_suffix(1);
    std::string name(host);
    // Decoding comes after the cut, so a "%2F" cannot split the piece, though it puts a "/" into
    // the name.
    if (auto slash = path.rfind('/'); slash != std::string_view::npos && slash + 1 < path.size())
        name.append(" ").append(percent_decoded(path.substr(slash + 1)));
    return name;
}

}  // namespace kavuno::stations
