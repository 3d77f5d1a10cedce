#pragma once
// Toolkit::Typeface: one font face made from font file bytes with FreeType, with the Cairo font face
// that draws it. The typeface owns a private copy of the bytes (the library's embedded fonts are read in
// place); the bytes and the FreeType face are
// released when Cairo lets go of its font face (Cairo's scaled-font cache may hold it a little longer
// than the Typeface itself). Main thread only (one FreeType library for the process).

#include <cairo.h>

#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace Toolkit {

class Typeface {
public:
    // Null when the bytes hold no face FreeType can open (face index 0).
    static std::shared_ptr<Typeface> fromBytes(std::span<const std::uint8_t> bytes);
    ~Typeface();
    Typeface(const Typeface&) = delete;
    Typeface& operator=(const Typeface&) = delete;

    cairo_font_face_t* cairoFace() const { return face; }
    // A number no other typeface of the process has (kept results can name the face without holding it).
    std::uint64_t serial() const { return number; }
    const char* familyName() const;

    // The face's own values in font units (unhinted), for measuring text as it is drawn.
    struct FaceUnits {
        double unitsPerEm = 1000, ascender = 0, descender = 0, height = 0;
        double xMin = 0, yMin = 0, xMax = 0, yMax = 0, avgCharWidth = 0, xHeight = 0;
    };
    const FaceUnits& units() const;
    // The glyph of a code point (0, the missing glyph, when the face has none).
    unsigned glyphIndex(char32_t codepoint) const;
    // The glyph's horizontal advance in font units (cached; 0 for a glyph FreeType cannot load).
    double advanceUnits(unsigned glyph) const;
    // Typeface of the embedded Open Sans Regular, the font of a new painter (null only without memory).
    static std::shared_ptr<Typeface> defaultTypeface();
    // The fonts built into the library by family name: "Open Sans" and "Manrope" (Regular); null for others.
    static std::shared_ptr<Typeface> embedded(const std::string& family);

    // The bytes and the FreeType face, owned by the Cairo face (released with its last reference).
    struct Holder;

private:
    Typeface() = default;
    static std::shared_ptr<Typeface> make(std::span<const std::uint8_t> bytes, bool copy);
    cairo_font_face_t* face = nullptr;
    Holder* holder = nullptr; // owned by the Cairo face's user data
    std::uint64_t number = 0;
};

} // namespace Toolkit
