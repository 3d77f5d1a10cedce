#pragma once
// Our own declarations of the base of the VST 3 binary interface: result codes, interface ids and
// FUnknown. Interfaces are plain abstract classes with no destructor in the table, so that the order of
// the virtual operations below is exactly the order hosts call them by. Linux form: plain C++ calls,
// interface ids stored as four big-endian 32-bit words.

#include <array>
#include <cstdint>
#include <cstring>

namespace Steinberg {

using int8 = std::int8_t;
using uint8 = std::uint8_t;
using int16 = std::int16_t;
using uint16 = std::uint16_t;
using int32 = std::int32_t;
using uint32 = std::uint32_t;
using int64 = std::int64_t;
using uint64 = std::uint64_t;
using TBool = uint8;
using char8 = char;
using char16 = char16_t;
using TChar = char16;
using tresult = int32;
using FIDString = const char8*;
using CString = const char8*;
using TUID = char[16];

enum : tresult {
    kNoInterface = -1,
    kResultOk = 0,
    kResultTrue = 0,
    kResultFalse = 1,
    kInvalidArgument = 2,
    kNotImplemented = 3,
    kInternalError = 4,
    kNotInitialized = 5,
    kOutOfMemory = 6,
};

// An interface or class id as 16 bytes in the order hosts compare them.
using Uid = std::array<char, 16>;

constexpr Uid makeUid(uint32 a, uint32 b, uint32 c, uint32 d)
{
    Uid id{};
    const uint32 words[4] = {a, b, c, d};
    for (int w = 0; w < 4; ++w)
        for (int i = 0; i < 4; ++i)
            id[w * 4 + i] = static_cast<char>((words[w] >> (24 - 8 * i)) & 0xFF);
    return id;
}

inline bool sameUid(const char* raw, const Uid& id)
{
    return raw != nullptr && std::memcmp(raw, id.data(), id.size()) == 0;
}

class FUnknown {
public:
    static constexpr Uid iid = makeUid(0x00000000, 0x00000000, 0xC0000000, 0x00000046);
    virtual tresult queryInterface(const TUID iid, void** obj) = 0;
    virtual uint32 addRef() = 0;
    virtual uint32 release() = 0;
};

// Asks any interface for another; null when it is not offered. The caller releases the result.
template <typename Interface>
Interface* queryOrNull(FUnknown* from)
{
    void* obj = nullptr;
    if (from == nullptr || from->queryInterface(Interface::iid.data(), &obj) != kResultOk)
        return nullptr;
    return static_cast<Interface*>(obj);
}

class IPluginBase : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0x22888DDB, 0x156E45AE, 0x8358B348, 0x08190625);
    virtual tresult initialize(FUnknown* context) = 0;
    virtual tresult terminate() = 0;
};

// Host stream of bytes.
class IBStream : public FUnknown {
public:
    static constexpr Uid iid = makeUid(0xC3BF6EA2, 0x30994752, 0x9B6BF990, 0x1EE33E9B);
    enum SeekMode : int32 { kIBSeekSet = 0, kIBSeekCur = 1, kIBSeekEnd = 2 };
    virtual tresult read(void* buffer, int32 numBytes, int32* numBytesRead) = 0;
    virtual tresult write(void* buffer, int32 numBytes, int32* numBytesWritten) = 0;
    virtual tresult seek(int64 pos, int32 mode, int64* result) = 0;
    virtual tresult tell(int64* pos) = 0;
};

} // namespace Steinberg
