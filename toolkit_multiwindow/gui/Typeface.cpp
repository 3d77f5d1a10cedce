#include "toolkit_multiwindow/gui/Typeface.h"

#include <cairo-ft.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <new>
#include <vector>

namespace Toolkit {

struct Typeface::Holder {
    std::vector<std::uint8_t> bytes;
    FT_Face ftFace = nullptr;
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

const cairo_user_data_key_t holderKey{};

void releaseHolder(void* data)
{
    auto* holder = static_cast<Typeface::Holder*>(data);
    FT_Done_Face(holder->ftFace);
    delete holder;
}

} // namespace

std::shared_ptr<Typeface> Typeface::fromBytes(std::span<const std::uint8_t> bytes)
{
    FT_Library ft = library();
    if (!ft || bytes.empty())
        return nullptr;
    auto* holder = new (std::nothrow) Holder();
    if (!holder)
        return nullptr;
    holder->bytes.assign(bytes.begin(), bytes.end());
    if (FT_New_Memory_Face(ft, holder->bytes.data(), static_cast<FT_Long>(holder->bytes.size()), 0, &holder->ftFace) != 0) {
        delete holder;
        return nullptr;
    }
    cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(holder->ftFace, 0);
    if (cairo_font_face_status(face) != CAIRO_STATUS_SUCCESS ||
        cairo_font_face_set_user_data(face, &holderKey, holder, releaseHolder) != CAIRO_STATUS_SUCCESS) {
        cairo_font_face_destroy(face);
        FT_Done_Face(holder->ftFace);
        delete holder;
        return nullptr;
    }
    std::shared_ptr<Typeface> typeface(new Typeface());
    typeface->face = face;
    typeface->holder = holder;
    return typeface;
}

Typeface::~Typeface() { cairo_font_face_destroy(face); }

const char* Typeface::familyName() const { return holder->ftFace->family_name ? holder->ftFace->family_name : ""; }

} // namespace Toolkit
