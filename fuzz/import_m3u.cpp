// The M3U importer: what it finds (see import_checks.h), the lines it skips within the input, and
// the same stations from the text with LF, CRLF or CR line ends.

#include <string>

#include "import_checks.h"
#include "stations/importers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavuno;
    auto text = fuzz::as_text(data, size);
    auto imported = stations::import_m3u(text);
    fuzz::check_imported(imported);

    std::size_t lines = 1;
    for (char c : text)
        lines += c == '\n' || c == '\r' ? 1 : 0;
    for (const auto& skipped : imported.skipped)
        fuzz::check(skipped.place == stations::Place::line && skipped.number >= 1 && skipped.number <= lines,
                    "a skipped entry names a line of the input");

    // Line ends do not matter: LF throughout gives the same stations.
    std::string lf;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r') {
            lf.push_back('\n');
            if (i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            lf.push_back(text[i]);
        }
    }
    auto again = stations::import_m3u(lf);
    fuzz::check(again.stations == imported.stations, "the same stations with other line ends");
    return 0;
}
