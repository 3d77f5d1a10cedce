#pragma once
// Text for the painter: UTF-8 decoding, glyph layout and measuring with FreeType's unhinted advances (so
// measuring and drawing agree at every scale), glyph outlines as a path record, font metrics, and the
// shortening of labels (elidedText). No shaping: one glyph per code point, no kerning, which serves the
// Latin fonts the editor uses.
//
// Text is read up to its first NUL byte; invalid UTF-8 becomes U+FFFD, one per offending byte, and is
// never read past its end. Every function is linear in the text (elidedText n log n measurements).

#include "toolkit_multiwindow/gui/FontMetrics.h"
#include "toolkit_multiwindow/gui/PathRecord.h"
#include "toolkit_multiwindow/gui/Typeface.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace Toolkit {

// The painter's font: a typeface (the default one when null), its size in canvas units, horizontal
// scale and horizontal skew (x grows by skew times y; negative leans right).
struct Font {
    std::shared_ptr<Typeface> typeface;
    float size = 12.0f;
    float scaleX = 1.0f;
    float skewX = 0.0f;

    const Typeface* face() const;
    // Canvas units per font unit, horizontally and vertically (0 without a usable face).
    double unitScaleX() const;
    double unitScaleY() const;
};

std::u32string decodeUtf8(std::string_view text);
std::u16string utf8ToUtf16(std::string_view text);
std::string utf16ToUtf8(std::u16string_view text); // lone surrogates become U+FFFD

struct GlyphRun {
    std::vector<unsigned> glyphs;
    std::vector<double> x; // pen position of each glyph
    double end = 0;        // pen position after the last glyph
};

// Glyphs of the text placed from x, spacing added after each glyph's advance.
GlyphRun layoutText(const Font& font, std::string_view text, double x, double spacing = 0.0);
float measureText(const Font& font, std::string_view text);
// The caret x of every byte position 0..text.size() from one layout of the whole text: entry i is
// measureText of the bytes before i, taken back to the start of the character when byte i continues a
// UTF-8 sequence (a byte 10xxxxxx), so a caret inside a character stands at its start. Equal, value for
// value, to measuring each prefix on its own, since no glyph's advance depends on its neighbours.
std::vector<float> caretOffsets(const Font& font, std::string_view text);
// The glyph outlines at baseline y, appended to path.
void appendTextOutline(const Font& font, const GlyphRun& run, double y, PathRecord& path);
// Height of the outline of "X": bottom of its bounds minus top.
float capHeight(const Font& font);
FontMetrics fontMetrics(const Font& font);

// Shortens text until measure(text) <= maxWidth: trims blanks, then drops all blanks, then the vowels
// between the first and last code unit, then code units from the middle (the unit at n / 2 each time).
// measure must not grow when a code unit is removed (true of any sum of advances); the middle removals
// are then found by bisection instead of one measurement per unit, with the same result.
using TextMeasure = std::function<float(const std::string&)>;
std::string elidedText(std::string_view text, int maxWidth, const TextMeasure& measure);

} // namespace Toolkit
