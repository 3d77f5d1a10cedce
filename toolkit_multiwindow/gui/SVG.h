#pragma once
// Toolkit::SVG (script class "SVG"): a parsed SVG document shared by every copy. Script members:
// initFromFile, initFromData, initFromString (each with a trailing scale that is accepted and not used),
// width, height (-1 without a document).
//
// The document itself (SvgDocument) is the parser's; until the parser of our icon subset is in, parsing
// finds no document and the loaders answer false. initFromData reads only handed-out memory.

#include "toolkit_multiwindow/gui/SharedPtr.h"
#include "toolkit_multiwindow/gui/WeakPtr.h"

#include <memory>
#include <string>

namespace Toolkit {

// A parsed document: its size in pixels at 96 dots per inch (and, with the parser, its shapes).
struct SvgDocument {
    float width = 0.0f;
    float height = 0.0f;

    // The document of the text; null when it holds none.
    static std::shared_ptr<const SvgDocument> parse(const std::string& text);
};

class SVG : public Shared {
public:
    bool initFromFile(const std::string& path, float scale = 1.0f);
    bool initFromData(const void* data, int size, float scale = 1.0f);
    bool initFromString(const std::string& text, float scale = 1.0f);
    float width() const { return document ? document->width : -1.0f; }
    float height() const { return document ? document->height : -1.0f; }

    const std::shared_ptr<const SvgDocument>& parsed() const { return document; }

private:
    bool load(const std::string& text);

    std::shared_ptr<const SvgDocument> document;
};

} // namespace Toolkit
