#include "platform/file.h"

namespace kavuno::platform {

std::FILE* open_file(const std::string& path, const char* mode)
{
    return std::fopen(path.c_str(), mode);
}

}  // namespace kavuno::platform
