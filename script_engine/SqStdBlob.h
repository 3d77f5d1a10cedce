#pragma once
// The blob library: class "blob" (a growable byte buffer with a read/write position, derived from
// "std_stream", indexable by byte and iterable with foreach) and the globals casti2f, castf2i, swap2,
// swap4, swapfloat. Registered into the root table by the script host.

#include "script_engine/SqStdStream.h"

#include <vector>

// A byte buffer of a size within an allocated capacity; a write past the end grows the capacity to the
// larger of twice the size and what is needed. Seeks stay within 0..size.
class SQBlob final : public SQStream {
public:
    explicit SQBlob(SQInteger size);

    SQInteger Read(void* buffer, SQInteger size) override;
    SQInteger Write(const void* buffer, SQInteger size) override;
    SQInteger Flush() override { return 0; }
    SQInteger Tell() override { return _pos; }
    SQInteger Len() override { return _size; }
    SQInteger Seek(SQInteger offset, int origin) override;
    bool IsValid() override { return true; }
    bool EOS() override { return _pos == _size; }

    // Reallocates to exactly n bytes (zero-filled beyond the old data); size and position are clamped.
    void Resize(SQInteger n);
    SQInteger Capacity() const { return SQInteger(_buf.size()); }
    unsigned char* Data() { return _buf.data(); }

private:
    std::vector<unsigned char> _buf; // its size is the capacity
    SQInteger _size = 0;
    SQInteger _pos = 0;
};

// Pushes a new zero-filled script blob of size bytes and returns its buffer; null with the error set.
SQBlob* sqstd_createblob(HSQUIRRELVM v, SQInteger size);

// SQ_ERROR when memory runs out.
SQRESULT sqstd_register_bloblib(HSQUIRRELVM v);
