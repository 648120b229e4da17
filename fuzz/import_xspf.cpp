// The XSPF importer: what it finds (see import_checks.h), tracks counted from 1, and a refused
// document that says why.

#include "import_checks.h"
#include "stations/importers.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace kavuno;
    auto imported = stations::import_xspf(fuzz::as_text(data, size));
    if (!imported) {
        if (imported.error().kind == stations::ImportError::Kind::malformed)
            fuzz::check(!imported.error().detail.empty(), "a malformed document says what is wrong");
        return 0;
    }
    fuzz::check_imported(*imported);
    for (const auto& skipped : imported->skipped)
        fuzz::check(skipped.place == stations::Place::track && skipped.number >= 1, "tracks are counted from 1");
    return 0;
}
