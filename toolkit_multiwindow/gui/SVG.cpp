/*
 * Loads an SVG document from a file, from handed-out memory or from a string. Every path ends in
 * load, which replaces the shared parsed document with the parser's result, or with null when
 * parsing fails. Every scale argument is ignored.
 */
#include "toolkit_multiwindow/gui/SVG.h"

#include "toolkit_multiwindow/gui/HandedOutMemory.h"

#include "common/utils/FileReading.h"

#include <vector>

namespace Toolkit {

bool SVG::load(const std::string& text)
{
    document = SvgDocument::parse(text);
    return document != nullptr;
}

bool SVG::initFromFile(const std::string& path, float)
{
    std::vector<char> bytes;
    std::string why;
    if (hqz::utils::readRegularFile(path, bytes, why) != hqz::utils::FileReadStatus::read) {
        // The failure is reported only when the reader gives a reason; either way the previous
        // document is dropped.
        if (!why.empty())
            hqz::utils::reportRefusedFile("the drawing is not loaded: " + why);
        document.reset();
        return false;
    }
    return load(std::string(bytes.begin(), bytes.end()));
}

bool SVG::initFromData(const void* data, int size, float)
{
    if (!HandedOutMemory::contains(data, size)) {
        document.reset();
        return false;
    }
    std::string text(static_cast<const char*>(data), static_cast<std::size_t>(size));
    // Trailing NUL bytes are stripped, such as the terminator of a C string stored with its
    // buffer.
    while (!text.empty() && text.back() == '\0')
        text.pop_back();
    return load(text);
}

bool SVG::initFromString(const std::string& text, float) { return load(text); }

} // namespace Toolkit
