#pragma once
// Toolkit::Typeface: one font face made from font file bytes with FreeType, with the Cairo font face
// that draws it. The typeface owns a private copy of the bytes; the bytes and the FreeType face are
// released when Cairo lets go of its font face (Cairo's scaled-font cache may hold it a little longer
// than the Typeface itself). Main thread only (one FreeType library for the process).

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>

namespace Toolkit {

class Typeface {
public:
    // Null when the bytes hold no face FreeType can open (face index 0).
    static std::shared_ptr<Typeface> fromBytes(std::span<const std::uint8_t> bytes);
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    cairo_font_face_t* cairoFace() const { return face; }
    const char* familyName() const;

    // The bytes and the FreeType face, owned by the Cairo face (released with its last reference).
    struct Holder;

private:
    Typeface() = default;
    cairo_font_face_t* face = nullptr;
    Holder* holder = nullptr; // owned by the Cairo face's user data
};

} // namespace Toolkit
