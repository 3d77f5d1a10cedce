// picture-pack IN.png OUT: decodes a PNG the way the editor decodes its built-in pictures (premultiplied
// or opaque pixels) and writes them in the packed picture form. The packed bytes are read back and
// compared before anything is written, so a picture that would not come out the same fails the build.

#include "toolkit_multiwindow/gui/PictureCodec.h"

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

int fail(const std::string& message)
{
    std::fprintf(stderr, "picture-pack: %s\n", message.c_str());
    return 1;
}

bool samePixels(Toolkit::PixelBlock& a, Toolkit::PixelBlock& b)
{
    return a.width() == b.width() && a.height() == b.height() && a.alphaType() == b.alphaType() &&
           a.rowBytes() == b.rowBytes() && a.data() && b.data() && std::memcmp(a.data(), b.data(), a.byteSize()) == 0;
}

} // namespace

int main(int argc, char** argv)
{
    using Toolkit::PictureCodec;
    if (argc != 3)
        return fail("usage: picture-pack IN.png OUT");
    std::ifstream in(argv[1], std::ios::binary);
    const std::vector<std::uint8_t> png{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (!in.good() && !in.eof())
        return fail(std::string("cannot read ") + argv[1]);
    // decode() checks the whole file; the pixels come from the editor's own path for built-in pictures.
    if (PictureCodec::sniff(png) != PictureCodec::Format::Png || !PictureCodec::decode(png))
        return fail(std::string(argv[1]) + " is not a PNG picture that decodes");
    const auto pixels = PictureCodec::decodeWhenDrawn(png);
    if (!pixels || !pixels->data())
        return fail(std::string("cannot decode ") + argv[1]);
    const std::vector<std::uint8_t> packed = PictureCodec::encodePacked(*pixels);
    const auto back = packed.empty() ? nullptr : PictureCodec::decode(packed);
    if (!back || !samePixels(*pixels, *back))
        return fail(std::string("packing ") + argv[1] + " does not give the same pixels back");
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(packed.data()), static_cast<std::streamsize>(packed.size()));
    out.close();
    if (!out)
        return fail(std::string("cannot write ") + argv[2]);
    return 0;
}
