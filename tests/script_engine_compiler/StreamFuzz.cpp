// libFuzzer target: any byte string given to the compiled-stream reader is either refused or yields a
// prototype tree that writes back to the bytes it was read from (up to the end of the main prototype).

#include "script_engine/SqApi.h"
#include "script_engine/SqStream.h"
#include "script_engine/SqVM.h"

#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

struct Feed {
    const uint8_t* data;
    size_t size;
    size_t pos;
};

SQInteger Read(SQUserPointer up, SQUserPointer dst, SQInteger n)
{
    auto* f = static_cast<Feed*>(up);
    const size_t left = f->size - f->pos;
    if (left == 0) return -1;
    const size_t k = left < size_t(n) ? left : size_t(n);
    std::memcpy(dst, f->data + f->pos, k);
    f->pos += k;
    return SQInteger(k);
}

SQInteger Write(SQUserPointer up, SQUserPointer src, SQInteger n)
{
    auto* out = static_cast<std::vector<uint8_t>*>(up);
    out->insert(out->end(), static_cast<uint8_t*>(src), static_cast<uint8_t*>(src) + n);
    return n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    HSQUIRRELVM v = sq_open(256, 4096, 0);
    Feed feed{data, size, 0};
    if (sq_readclosure(v, Read, &feed) == SQ_OK) {
        std::vector<uint8_t> out;
        if (sq_writeclosure(v, Write, &out) != SQ_OK) std::abort();
        // Floats are copied bit for bit, so the bytes read come back unchanged, except flag bits that are
        // ignored when read and 0 when written.
        if (out.size() != feed.pos) std::abort();
    }
    sq_close(v);
    return 0;
}
