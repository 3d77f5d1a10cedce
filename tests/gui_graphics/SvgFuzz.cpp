// libFuzzer target of the SVG parser: any bytes parse or fail cleanly, within the parser's limits.
#include "toolkit_multiwindow/gui/SVG.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto doc = Toolkit::SvgDocument::parse(std::string(reinterpret_cast<const char*>(data), size));
    if (doc) {
        std::size_t points = 0;
        for (const Toolkit::SvgShape& shape : doc->shapes)
            for (const auto& path : shape.paths)
                points += path.size();
        if (points / 2 > Toolkit::SvgDocument::kMaxPoints + 16)
            __builtin_trap();
    }
    return 0;
}
