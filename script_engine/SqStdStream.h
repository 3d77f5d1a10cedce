#pragma once
// Native streams and the script class "std_stream" that exposes them: readblob, readn, writeblob, writen,
// seek, tell, len, eos, flush. The blob and file classes derive from it; each script instance owns its
// native stream (deleted by the instance's release hook).
//
// Read/write letters: 'l' and 'i' 32-bit signed, 's' 16-bit signed, 'w' 16-bit unsigned, 'c' 8-bit
// signed, 'b' 8-bit unsigned, 'f' 32-bit float, 'd' 64-bit double (read back as a 32-bit float); all in
// the machine's byte order.

#include "script_engine/SqObject.h"
#include "script_engine/SqTypes.h"

#include <cstdint>

inline constexpr int SQ_SEEK_CUR = 0;
inline constexpr int SQ_SEEK_END = 1;
inline constexpr int SQ_SEEK_SET = 2;

inline SQUserPointer SqStreamTag(uintptr_t tag) { return reinterpret_cast<SQUserPointer>(tag); }
inline const SQUserPointer SQSTD_STREAM_TYPE_TAG = SqStreamTag(0x80000000u);
inline const SQUserPointer SQSTD_FILE_TYPE_TAG = SqStreamTag(0x80000001u);
inline const SQUserPointer SQSTD_BLOB_TYPE_TAG = SqStreamTag(0x80000002u);

struct SQStream {
    virtual ~SQStream() = default;
    virtual SQInteger Read(void* buffer, SQInteger size) = 0;
    virtual SQInteger Write(const void* buffer, SQInteger size) = 0;
    virtual SQInteger Flush() = 0; // 0 on success
    virtual SQInteger Tell() = 0;
    virtual SQInteger Len() = 0;
    virtual SQInteger Seek(SQInteger offset, int origin) = 0; // 0, or -1 when refused
    virtual bool IsValid() = 0;
    virtual bool EOS() = 0;
};

struct SQRegFunction;

// The class "std_stream" from the registry, created there on first use. False when memory runs out.
bool sqstd_getstreamclass(HSQUIRRELVM v, SQObjectPtr& cls);
// A class derived from "std_stream" with the tag and methods, stored in the registry under regname and
// in the root table under name. SQ_ERROR when memory runs out.
SQRESULT sqstd_declarestreamclass(HSQUIRRELVM v, const SQChar* regname, const SQChar* name, SQUserPointer typetag,
    const SQRegFunction* methods, SQObjectPtr& cls);
// Attaches stream (owned) to the instance at stack index idx; deleting the stream on failure.
SQRESULT sqstd_attachstream(HSQUIRRELVM v, SQInteger idx, SQStream* stream);
