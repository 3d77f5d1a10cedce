/*
 * Opens font bytes as a FreeType face and wraps that face in a Cairo font face. The Cairo face
 * owns a Holder through its user data: the optional private copy of the bytes, the FreeType face,
 * the face's metrics in font units and a cache of glyph advances. The Typeface keeps one Cairo
 * reference and drops it when destroyed. The holder is freed only when Cairo releases the face's
 * last reference. The embedded fonts are each made once and read in place.
 */
#include "toolkit_multiwindow/gui/Typeface.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include FT_TRUETYPE_TABLES_H

#include "common/utils/Embedded.h"

#include <atomic>
#include <new>
#include <unordered_map>
#include <vector>

HQZ_DECLARE_EMBEDDED(guiDefaultFont);
HQZ_DECLARE_EMBEDDED(guiManropeFont);

namespace Toolkit {

struct Typeface::Holder {
    std::vector<std::uint8_t> bytes; // the private copy; empty when the face reads bytes that outlive it
    FT_Face ftFace = nullptr;
    Typeface::FaceUnits units;
    // Unhinted advances in font units by glyph index, filled on first request; glyphs that failed
    // to load are kept too, as 0.
    std::unordered_map<unsigned, double> advances;
};

namespace {

FT_Library library()
{
    // Lives for the process: Cairo may release faces during static destruction.
    static FT_Library instance = [] {
        FT_Library made = nullptr;
        return FT_Init_FreeType(&made) == 0 ? made : nullptr;
    }();
    return instance;
}

// Only this object's address matters: it is the key that finds the holder among the Cairo face's
// user data.
const cairo_user_data_key_t holderKey{};

// Cairo's release hook for the user data: closes the FreeType face before freeing the holder,
// because the face may still read the holder's bytes.
void releaseHolder(void* data)
{
    auto* holder = static_cast<Typeface::Holder*>(data);
    FT_Done_Face(holder->ftFace);
    delete holder;
}

} // namespace

std::shared_ptr<Typeface> Typeface::fromBytes(std::span<const std::uint8_t> bytes) { return make(bytes, true); }

std::shared_ptr<Typeface> Typeface::make(std::span<const std::uint8_t> bytes, bool copy)
{
    FT_Library ft = library();
    if (!ft || bytes.empty())
        return nullptr;
    // nothrow: a failed allocation gives a null typeface instead of an exception.
    auto* holder = new (std::nothrow) Holder();
    if (!holder)
        return nullptr;
    if (copy) {
        holder->bytes.assign(bytes.begin(), bytes.end());
        // From here FreeType reads the holder's copy, which lives exactly as long as the face, and
        // not the caller's buffer.
        bytes = holder->bytes;
    }
    if (FT_New_Memory_Face(ft, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &holder->ftFace) != 0) {
        delete holder;
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(holder->ftFace, 0);
    // Until the user data is set, Cairo does not own the holder, so this path frees the face and
    // the holder by hand.
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &holderKey, holder, releaseHolder) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(holder->ftFace);
        delete holder;
        return nullptr;
    }
    FT_Face f = holder->ftFace;
    FaceUnits& u = holder->units;
    // A face that reports 0 units per em gets 1000, so scale factors computed from unitsPerEm are
    // never divided by zero.
    u.unitsPerEm = f->units_per_EM > 0 ? f->units_per_EM : 1000;
    u.ascender = f->ascender;
    u.descender = f->descender;
    u.height = f->height;
    u.xMin = static_cast<double>(f->bbox.xMin);
    u.yMin = static_cast<double>(f->bbox.yMin);
    u.xMax = static_cast<double>(f->bbox.xMax);
    u.yMax = static_cast<double>(f->bbox.yMax);
    // A version of 0xffff is skipped; then avgCharWidth and xHeight keep their defaults of 0.
    if (const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2)); os2 && os2->version != 0xffff) {
        u.avgCharWidth = os2->xAvgCharWidth;
        // sxHeight exists only from OS/2 version 2 on; older tables give an x-height of 0.
        u.xHeight = os2->version >= 2 ? os2->sxHeight : 0;
    }
    std::shared_ptr<Typeface> typeface(new Typeface());
    typeface->face = face;
    typeface->holder = holder;
    static std::atomic<std::uint64_t> made{0};
    // The counter starts at 0 and is pre-incremented, so the first serial is 1 and no typeface
    // ever has serial 0.
    typeface->number = ++made;
    return typeface;
}

Typeface::~Typeface() { cairo_font_face_destroy(face); }

const char* Typeface::familyName() const { return holder->ftFace->family_name ? holder->ftFace->family_name : ""; }

const Typeface::FaceUnits& Typeface::units() const { return holder->units; }

unsigned Typeface::glyphIndex(char32_t codepoint) const { return FT_Get_Char_Index(holder->ftFace, codepoint); }

double Typeface::advanceUnits(unsigned glyph) const
{
    const auto found = holder->advances.find(glyph);
    if (found != holder->advances.end())
        return found->second;
    double advance = 0;
    // Unscaled, unhinted and untransformed, so the advance is in raw font units and does not
    // depend on size.
    if (FT_Load_Glyph(holder->ftFace, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_IGNORE_TRANSFORM) == 0)
        advance = static_cast<double>(holder->ftFace->glyph->advance.x);
    holder->advances.emplace(glyph, advance);
    return advance;
}

std::shared_ptr<Typeface> Typeface::defaultTypeface()
{
    // The library's own bytes live as long as its code (and so as the face's release hook): no copy.
    static const std::shared_ptr<Typeface> made = make(HQZ_EMBEDDED(guiDefaultFont), false);
    return made;
}

std::shared_ptr<Typeface> Typeface::embedded(const std::string& family)
{
    // "Open Sans" returns the default typeface itself, so both names share one face and one
    // serial.
    if (family == "Open Sans")
        return defaultTypeface();
    if (family == "Manrope") {
        static const std::shared_ptr<Typeface> made = make(HQZ_EMBEDDED(guiManropeFont), false);
        return made;
    }
    return nullptr;
}

} // namespace Toolkit
