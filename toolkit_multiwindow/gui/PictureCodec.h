#pragma once
// Toolkit::PictureCodec: pictures from and to bytes. The format is told by the bytes themselves (PNG,
// JPEG or WebP signatures, or the packed form below), never by a file name. Decoding gives 32-bit pixels (colour type 6) that are
// unpremultiplied when the picture carries transparency (an alpha channel or a transparency chunk) and
// opaque otherwise; an unpremultiplied result already holds its premultiplied drawing copy.
//
// Truncated, corrupt or unknown data, pictures larger than PixelBlock::kMaxSide on a side and pictures of
// more than kMaxPixels pixels give null: never a crash and never partly decoded pixels. The size is read
// from the picture's header and refused before any pixel memory is taken, so a small file declaring a
// huge picture costs nothing. Any thread; no shared state.

#include "toolkit_multiwindow/gui/PixelBlock.h"

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace Toolkit {

class PictureCodec {
public:
    enum class Format { Unknown, Png, Jpeg, WebP, Packed };

    // The pixel budget of one picture: the editor's largest picture, the gallery (669 x 467 units), at its
    // largest scale (editor scale 2 on a display scale of 4) is 5352 x 3736 pixels.
    static constexpr std::int64_t kMaxPixels = std::int64_t{5352} * 3736;

    static Format sniff(std::span<const std::uint8_t> bytes);
    static std::shared_ptr<PixelBlock> decode(std::span<const std::uint8_t> bytes);
    // For pictures that are only drawn (the editor's built-in ones): a PNG is checked up to its header
    // here and decoded when its pixels are first used, straight into the premultiplied form the painter
    // draws (alpha type premultiplied, or opaque), so it is never held twice; the block keeps a copy of
    // the bytes until then. Should the data turn out damaged then, the pixels stay transparent. Other
    // formats are decoded at once, as by decode().
    static std::shared_ptr<PixelBlock> decodeWhenDrawn(std::span<const std::uint8_t> bytes);
    // The packed form: a picture the build has already decoded, as the painter draws it (premultiplied
    // or opaque 32-bit pixels), in runs (one colour repeated, pixels as they are, the pixels of the row
    // above) compressed with zlib. It decodes many times faster than PNG, and a form that does not read
    // is refused as damaged PNG data is. The editor's built-in pictures are embedded in it
    // (tools/picture-pack); decode() and decodeWhenDrawn() take it, and give the very pixels that were
    // packed. Empty when the block is not 32-bit premultiplied or opaque pixels.
    static std::vector<std::uint8_t> encodePacked(PixelBlock& block);
    // The block as a PNG file (8-bit, unpremultiplied; RGB for opaque blocks, grey + alpha for alpha
    // masks); empty when encoding fails.
    static std::vector<std::uint8_t> encodePng(const PixelBlock& block);
};

} // namespace Toolkit
