// XSPF in a build without the expat XML parser (the Windows build): refused as unsupported.

#include "stations/importers.h"

namespace kavuno::stations {

std::expected<Imported, ImportError> import_xspf(std::string_view /*bytes*/)
{
    return std::unexpected(ImportError{ImportError::Kind::unsupported, {}, 0});
}

bool xspf_available()
{
    return false;
}

}  // namespace kavuno::stations
