#include "i18n/messages.h"

namespace kavuno::i18n {

std::string fill_placeholders(std::string_view text, const std::vector<Placeholder>& values)
{
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        auto percent = text.find('%', i);
        if (percent == std::string_view::npos) {
            result.append(text.substr(i));
            break;
        }
        result.append(text.substr(i, percent - i));
        auto rest = text.substr(percent);
        if (rest.starts_with("%%")) {
            result += '%';
            i = percent + 2;
            continue;
        }
        if (rest.starts_with("%(")) {
            auto close = rest.find(")s");
            if (close != std::string_view::npos) {
                auto name = rest.substr(2, close - 2);
                bool filled = false;
                for (const auto& [key, value] : values) {
                    if (key == name) {
                        result.append(value);
                        filled = true;
                        break;
                    }
                }
                if (filled) {
                    i = percent + close + 2;
                    continue;
                }
            }
        }
        // Not a marker we can fill: keep the percent sign as written.
        result += '%';
        i = percent + 1;
    }
    return result;
}

}  // namespace kavuno::i18n
