#include "toolkit_multiwindow/gui/SVG.h"

#include "toolkit_multiwindow/gui/HandedOutMemory.h"

#include <fstream>
#include <iterator>

namespace Toolkit {

bool SVG::load(const std::string& text)
{
    document = SvgDocument::parse(text);
    return document != nullptr;
}

bool SVG::initFromFile(const std::string& path, float)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        document.reset();
        return false;
    }
    return load(std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>()));
}

bool SVG::initFromData(const void* data, int size, float)
{
    if (!HandedOutMemory::contains(data, size)) {
        document.reset();
        return false;
    }
    std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return load(text);
}

bool SVG::initFromString(const std::string& text, float) { return load(text); }

} // namespace Toolkit
