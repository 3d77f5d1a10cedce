/*
 * Lays out UTF-8 text as glyph runs for a Font, measures widths, maps byte offsets to caret
 * positions, turns runs into vector outlines, reports scaled face metrics and cap height, and
 * shortens text to fit a width. Width queries all follow the same path: untilNul, UTF-8 repair,
 * decoding to code points, then layoutCodepoints, which places glyphs by the face's advances
 * scaled by unitScaleX. A font that fails usable() yields empty runs and zero metrics instead of
 * an error. The outline context and the cap-height cache are function statics with no locking, so
 * outline and cap-height calls belong on one thread.
 */
#include "toolkit_multiwindow/gui/Text.h"

#include "common/utils/ProcessResources.h"

#include "toolkit_multiwindow/view/TextConversion.h"

#include <cairo.h>

#include <algorithm>
#include <cmath>
#include <limits>

namespace Toolkit {

namespace {

// U+FFFD, written wherever utf16ToUtf8 finds an unpaired surrogate.
constexpr char32_t kReplacement = 0xfffd;
// Glyph coordinates at or beyond this magnitude are dropped before Cairo sees them.
constexpr double kFarAway = 1e7;

// A font is usable only with a face, a finite positive size, a finite nonzero horizontal scale and
// a finite skew; every size-derived value checks this first.
bool usable(const Font& font)
{
    return font.face() && std::isfinite(font.size) && font.size > 0.0f && std::isfinite(font.scaleX) &&
           font.scaleX != 0.0f && std::isfinite(font.skewX);
}

// Everything from the first NUL onward is ignored, so embedded NULs truncate rather than render.
std::string_view untilNul(std::string_view text)
{
    const std::size_t nul = text.find('\0');
    return nul == std::string_view::npos ? text : text.substr(0, nul);
}

// A scratch context for glyph outlines (main thread, like all drawing), released when the module unloads.
struct OutlineContext {
    OutlineContext()
        : surface(cairo_recording_surface_create(CAIRO_CONTENT_ALPHA, nullptr)) // unbounded: no glyph is culled
        , context(cairo_create(surface))
    {
        // Hinting is switched off so outlines keep the unhinted shapes and advances that
        // layoutCodepoints assumes.
        cairo_font_options_t* options = cairo_font_options_create();
        cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
        cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
        cairo_set_font_options(context, options);
        cairo_font_options_destroy(options);
    }
    ~OutlineContext()
    {
        cairo_destroy(context);
        cairo_surface_destroy(surface);
    }
    OutlineContext(const OutlineContext&) = delete;
    OutlineContext& operator=(const OutlineContext&) = delete;

    cairo_surface_t* surface;
    cairo_t* context;
};

cairo_t* outlineContext()
{
    static hqz::ProcessWide<OutlineContext> shared([] { return std::make_shared<OutlineContext>(); });
    return shared.get()->context;
}

// Matches space and the control characters tab through carriage return (0x09 to 0x0D).
bool isBlank(char16_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool isVowel(char16_t c)
{
    switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
    case 'A': case 'E': case 'I': case 'O': case 'U': case 'Y':
        return true;
    default:
        return false;
    }
}

} // namespace

// A null typeface falls back to the default typeface.
const Typeface* Font::face() const { return typeface ? typeface.get() : Typeface::defaultTypeface().get(); }

// Converts font units to pixels: a size of 12 on a face with 1000 units per em gives 0.012. An
// unusable font gives 0, which callers treat as "nothing to lay out".
double Font::unitScaleY() const { return usable(*this) ? size / face()->units().unitsPerEm : 0.0; }
double Font::unitScaleX() const { return unitScaleY() * scaleX; }

// Each wide character becomes one char32_t, after truncation at NUL and repair of invalid bytes.
std::u32string decodeUtf8(std::string_view text)
{
    const std::wstring wide = hqz::utils::utf8ToWide(hqz::utils::makeValidUtf8(untilNul(text)));
    return std::u32string(wide.begin(), wide.end());
}

std::u16string utf8ToUtf16(std::string_view text)
{
    return hqz::utils::utf8ToUtf16(hqz::utils::makeValidUtf8(untilNul(text)));
}

// Keeps well-formed surrogate pairs and replaces each lone high or low surrogate with U+FFFD
// before conversion, so a cut in the middle of a pair still converts.
std::string utf16ToUtf8(std::u16string_view text)
{
    std::u16string paired(text);
    for (std::size_t i = 0; i < paired.size(); ++i) {
        const bool high = paired[i] >= 0xd800 && paired[i] <= 0xdbff;
        if (high && i + 1 < paired.size() && paired[i + 1] >= 0xdc00 && paired[i + 1] <= 0xdfff)
            ++i;
        else if (high || (paired[i] >= 0xdc00 && paired[i] <= 0xdfff))
            paired[i] = static_cast<char16_t>(kReplacement);
    }
    return hqz::utils::utf16ToUtf8(paired);
}

namespace {

GlyphRun layoutCodepoints(const Font& font, const std::u32string& codepoints, double x, double spacing)
{
    GlyphRun run;
    run.end = x;
    const double unit = font.unitScaleX();
    // With an unusable font the run is empty and ends where it started.
    if (unit == 0.0)
        return run;
    const Typeface* face = font.face();
    run.glyphs.reserve(codepoints.size());
    run.x.reserve(codepoints.size());
    double pen = x;
    for (char32_t c : codepoints) {
        const unsigned glyph = face->glyphIndex(c);
        run.glyphs.push_back(glyph);
        run.x.push_back(pen);
        // Spacing follows every glyph, the last one included: at x = 10 with advances 5 and 6 and
        // spacing 1, the glyphs sit at 10 and 16 and the run ends at 23.
        pen += face->advanceUnits(glyph) * unit + spacing;
    }
    run.end = pen;
    return run;
}

bool continuesSequence(char byte) { return (static_cast<unsigned char>(byte) & 0xC0) == 0x80; }

// The bytes that code point c took at text[at] in the decoding: a replacement character stands for one
// offending byte unless the text spells it out; every other code point was copied as it was encoded.
std::size_t decodedLength(std::string_view text, std::size_t at, char32_t c)
{
    if (c == kReplacement)
        return text.substr(at, 3) == "\xEF\xBF\xBD" ? 3 : 1;
    return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4;
}

} // namespace

GlyphRun layoutText(const Font& font, std::string_view text, double x, double spacing)
{
    return layoutCodepoints(font, decodeUtf8(text), x, spacing);
}

float measureText(const Font& font, std::string_view text)
{
    const GlyphRun run = layoutText(font, text, 0.0);
    return static_cast<float>(run.end);
}

std::vector<float> caretOffsets(const Font& font, std::string_view text)
{
    // Cut at a byte that starts no UTF-8 continuation, a text decodes to the characters the whole text
    // starts with, so the pen before each character is the width of the text before it. Past a NUL the
    // text measures as far as the NUL.
    const std::string_view shown = untilNul(text);
    const std::u32string codepoints = decodeUtf8(shown);
    const GlyphRun run = layoutCodepoints(font, codepoints, 0.0, 0.0);
    // One entry per byte plus one for the end; bytes past a NUL keep the full width.
    std::vector<float> offsets(text.size() + 1, static_cast<float>(run.end));
    std::size_t at = 0;
    for (std::size_t k = 0; k < codepoints.size() && at < shown.size(); ++k) {
        // With an unusable font run.x is empty, so every offset falls back to run.end, which is 0.
        const float x = static_cast<float>(k < run.x.size() ? run.x[k] : run.end);
        const std::size_t end = std::min(shown.size(), at + decodedLength(shown, at, codepoints[k]));
        // Continuation bytes copy the offset of the byte before them, so a caret inside a
        // multibyte character sits at its start: for "aé" with advances 5 and 6 the offsets are 0,
        // 5, 5, 11.
        for (; at < end; ++at)
            offsets[at] = at > 0 && continuesSequence(text[at]) ? offsets[at - 1] : x;
    }
    return offsets;
}

void appendTextOutline(const Font& font, const GlyphRun& run, double y, PathRecord& path)
{
    // Nothing is appended for an empty run, an unusable font or a non-finite baseline.
    if (run.glyphs.empty() || !usable(font) || !std::isfinite(y))
        return;
    cairo_t* c = outlineContext();
    cairo_set_font_face(c, font.face()->cairoFace());
    cairo_matrix_t matrix;
    // The horizontal scale multiplies x, and the skew shifts x in proportion to the glyph's
    // height; the current transformation matrix stays at identity, so outline points come back in
    // run coordinates.
    cairo_matrix_init(&matrix, font.size * font.scaleX, 0, font.skewX * font.size, font.size, 0, 0);
    cairo_set_font_matrix(c, &matrix);
    constexpr std::size_t kChunk = 512; // outlines of long texts are taken in pieces
    std::vector<cairo_glyph_t> glyphs;
    for (std::size_t start = 0; start < run.glyphs.size(); start += kChunk) {
        const std::size_t end = std::min(run.glyphs.size(), start + kChunk);
        glyphs.clear();
        // A skipped glyph leaves a gap in the outline without moving the ones after it.
        for (std::size_t i = start; i < end; ++i)
            if (std::abs(run.x[i]) < kFarAway && std::abs(y) < kFarAway) // beyond any canvas, and Cairo's fixed point
                glyphs.push_back({run.glyphs[i], run.x[i], y});
        // Clears the path left from the previous chunk so that each copy holds only this chunk's
        // glyphs.
        cairo_new_path(c);
        cairo_glyph_path(c, glyphs.data(), static_cast<int>(glyphs.size()));
        cairo_path_t* outline = cairo_copy_path(c);
        if (outline->status == CAIRO_STATUS_SUCCESS) {
            // Each element's header length counts the header plus its points, so stepping by it
            // reaches the next element.
            for (int i = 0; i < outline->num_data; i += outline->data[i].header.length) {
                const cairo_path_data_t* d = &outline->data[i];
                switch (d->header.type) {
                case CAIRO_PATH_MOVE_TO: path.moveTo(d[1].point.x, d[1].point.y); break;
                case CAIRO_PATH_LINE_TO: path.lineTo(d[1].point.x, d[1].point.y); break;
                case CAIRO_PATH_CURVE_TO:
                    path.cubicTo(d[1].point.x, d[1].point.y, d[2].point.x, d[2].point.y, d[3].point.x, d[3].point.y);
                    break;
                case CAIRO_PATH_CLOSE_PATH: path.close(); break;
                }
            }
        }
        cairo_path_destroy(outline);
    }
    // Leaves the shared context without a path for the next caller.
    cairo_new_path(c);
}

namespace {

// Outlines a single "X" at the origin and takes its vertical extent as the cap height; an unusable
// font or a glyph without an outline gives 0.
float outlineCapHeight(const Font& font)
{
    PathRecord outline;
    appendTextOutline(font, layoutText(font, "X", 0.0), 0.0, outline);
    const std::vector<double>& points = outline.pointList();
    if (points.empty())
        return 0.0f;
    double top = std::numeric_limits<double>::max(), bottom = -top;
    // The point list alternates x and y, so odd indices are y values.
    for (std::size_t i = 1; i < points.size(); i += 2) {
        top = std::min(top, points[i]);
        bottom = std::max(bottom, points[i]);
    }
    return static_cast<float>(bottom - top);
}

} // namespace

float capHeight(const Font& font)
{
    // Kept per face, size, scale and skew: labels ask for it at every draw.
    struct Kept {
        std::uint64_t face;
        float size, scaleX, skewX, height;
    };
    static std::vector<Kept> kept;
    // A missing face is keyed as serial 0.
    const std::uint64_t face = font.face() ? font.face()->serial() : 0;
    for (const Kept& k : kept)
        if (k.face == face && k.size == font.size && k.scaleX == font.scaleX && k.skewX == font.skewX)
            return k.height;
    const float height = outlineCapHeight(font);
    // At most 64 entries are kept, and the oldest is evicted first.
    if (kept.size() >= 64)
        kept.erase(kept.begin());
    kept.push_back({face, font.size, font.scaleX, font.skewX, height});
    return height;
}

// Font-unit values are negated for vertical metrics because y grows downward, so top and ascent
// are negative above the baseline.
FontMetrics fontMetrics(const Font& font)
{
    FontMetrics m;
    const double sy = font.unitScaleY(), sx = font.unitScaleX();
    if (sy == 0.0)
        return m;
    const Typeface::FaceUnits& u = font.face()->units();
    m.top = static_cast<float>(-u.yMax * sy);
    m.ascent = static_cast<float>(-u.ascender * sy);
    m.descent = static_cast<float>(-u.descender * sy);
    m.bottom = static_cast<float>(-u.yMin * sy);
    // The descender is typically negative: with 1000 units per em, size 10, height 1200, ascender
    // 800 and descender -200, leading is (1200 - 800 - 200) × 0.01 = 2.
    m.leading = static_cast<float>(std::max(0.0, u.height - u.ascender + u.descender) * sy);
    m.avgCharWidth = static_cast<float>(u.avgCharWidth * sx);
    m.maxCharWidth = static_cast<float>((u.xMax - u.xMin) * sx);
    m.xMin = static_cast<float>(u.xMin * sx);
    m.xMax = static_cast<float>(u.xMax * sx);
    m.xHeight = static_cast<float>(u.xHeight * sy);
    return m;
}

// Returns the trimmed text if it fits. Failing that, it drops all blanks, then the vowels between
// the first and last unit, and finally cuts from the middle. Widths come from the caller's
// measure, which receives UTF-8.
std::string elidedText(std::string_view text, int maxWidth, const TextMeasure& measure)
{
    if (maxWidth <= 0)
        return {};
    // Working in UTF-16 units means cuts can split a surrogate pair; utf16ToUtf8 turns the halves
    // into U+FFFD.
    std::u16string units = utf8ToUtf16(text);
    std::size_t first = 0, last = units.size();
    while (first < last && isBlank(units[first]))
        ++first;
    while (last > first && isBlank(units[last - 1]))
        --last;
    units = units.substr(first, last - first);
    const float limit = static_cast<float>(maxWidth);
    auto fits = [&](const std::u16string& candidate) { return measure(utf16ToUtf8(candidate)) <= limit; };
    if (units.empty() || fits(units))
        return utf16ToUtf8(units);
    std::erase_if(units, isBlank);
    if (fits(units))
        return utf16ToUtf8(units);
    // Two or fewer units that still don't fit are dropped entirely.
    if (units.size() > 2) {
        std::u16string kept(1, units.front());
        for (std::size_t i = 1; i + 1 < units.size(); ++i)
            if (!isVowel(units[i]))
                kept += units[i];
        kept += units.back();
        units = std::move(kept);
    } else {
        units.clear();
    }
    // Removing the unit at n / 2 again and again leaves, at length m, the first (m + 1) / 2 units and the
    // last m / 2: find the longest such text that fits.
    auto candidate = [&](std::size_t m) {
        // For "abcdef" and m = 3 this gives "ab" + "f" = "abf".
        std::u16string out = units.substr(0, (m + 1) / 2);
        out.append(units, units.size() - m / 2, m / 2);
        return out;
    };
    // high starts at a length that does not fit, since the full text just failed.
    std::size_t low = 0, high = units.size(); // candidate(low) fits (empty); find the largest that does
    if (fits(units))
        return utf16ToUtf8(units);
    // Keeps candidate(low) fitting and candidate(high) not fitting until the two are adjacent.
    while (high - low > 1) {
        const std::size_t middle = low + (high - low) / 2;
        if (fits(candidate(middle)))
            low = middle;
        else
            high = middle;
    }
    return utf16ToUtf8(candidate(low));
}

} // namespace Toolkit
