// What the text encodings of both systems share: nothing here calls the system itself.

#include "platform/text_encoding.h"

#include "text/text.h"

namespace kavuno::platform {

std::string shown(std::string_view text)
{
    return text::visible(text, text::controls_of(output_text_encoding()));
}

}  // namespace kavuno::platform
