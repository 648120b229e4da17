// The PLS importer: what it finds (see import_checks.h), its entries in the order of their numbers.

#include "import_checks.h"
#include "stations/importers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavuno;
    auto imported = stations::import_pls(fuzz::as_text(data, size));
    fuzz::check_imported(imported);
    for (std::size_t i = 1; i < imported.skipped.size(); ++i)
        fuzz::check(imported.skipped[i - 1].number <= imported.skipped[i].number, "skipped entries in the order of N");
    for (const auto& skipped : imported.skipped)
        fuzz::check(skipped.place == stations::Place::entry, "PLS entries are named by their number");
    return 0;
}
