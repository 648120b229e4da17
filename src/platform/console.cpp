#include "platform/console.h"

#include <utility>

namespace kavuno::platform {

ReadResult LineReader::read_line(std::string& line, const ExitSignals* interrupt)
{
    // The pieces of a line gather in line_, which keeps them over an interrupted read.
    auto result = read_pieces([this](std::string_view piece) { line_.append(piece); }, interrupt);
    if (result == ReadResult::line) {
        line = std::move(line_);
        line_.clear();
    }
    return result;
}

}  // namespace kavuno::platform
