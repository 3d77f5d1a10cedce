#pragma once
// Basic types of the script engine: the 32-bit number build with 8-bit characters and 64-bit pointers.
// Every other engine header includes this one.

#include <cstdint>

using SQInteger = int32_t;
using SQUnsignedInteger = uint32_t;
using SQFloat = float;
using SQChar = char; // classify as unsigned char: ctype functions on negative char values are undefined
using SQBool = uint32_t;
using SQRESULT = int32_t;
using SQHash = uint32_t;
using SQUserPointer = void*;

inline constexpr SQRESULT SQ_OK = 0;
inline constexpr SQRESULT SQ_ERROR = -1;
inline constexpr SQBool SQTrue = 1;
inline constexpr SQBool SQFalse = 0;

struct SQVM;
using HSQUIRRELVM = SQVM*;

// A native function called by the script; returns 1 when it pushed a result, 0 for none, < 0 on error.
using SQFUNCTION = SQInteger (*)(HSQUIRRELVM);
// Called when a userdata, instance or class is freed, with its payload pointer (or type tag) and size.
using SQRELEASEHOOK = SQInteger (*)(SQUserPointer, SQInteger size);

// Type tag of a value: bits 0-23 the raw type (one bit), bits 24-27 flags.
using SQObjectType = uint32_t;

inline constexpr SQObjectType SQOBJECT_CANBEFALSE = 0x01000000;
inline constexpr SQObjectType SQOBJECT_DELEGABLE = 0x02000000;
inline constexpr SQObjectType SQOBJECT_NUMERIC = 0x04000000;
inline constexpr SQObjectType SQOBJECT_REF_COUNTED = 0x08000000;
inline constexpr SQObjectType SQ_RAWTYPE_MASK = 0x00FFFFFF;

inline constexpr SQObjectType OT_NULL = 0x1 | SQOBJECT_CANBEFALSE;
inline constexpr SQObjectType OT_INTEGER = 0x2 | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE;
inline constexpr SQObjectType OT_FLOAT = 0x4 | SQOBJECT_NUMERIC | SQOBJECT_CANBEFALSE;
inline constexpr SQObjectType OT_BOOL = 0x8 | SQOBJECT_CANBEFALSE;
inline constexpr SQObjectType OT_STRING = 0x10 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_TABLE = 0x20 | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE;
inline constexpr SQObjectType OT_ARRAY = 0x40 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_USERDATA = 0x80 | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE;
inline constexpr SQObjectType OT_CLOSURE = 0x100 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_NATIVECLOSURE = 0x200 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_GENERATOR = 0x400 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_USERPOINTER = 0x800;
inline constexpr SQObjectType OT_THREAD = 0x1000 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_FUNCPROTO = 0x2000 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_CLASS = 0x4000 | SQOBJECT_REF_COUNTED;
inline constexpr SQObjectType OT_INSTANCE = 0x8000 | SQOBJECT_REF_COUNTED | SQOBJECT_DELEGABLE;
inline constexpr SQObjectType OT_WEAKREF = 0x10000 | SQOBJECT_REF_COUNTED;

inline constexpr SQObjectType sq_rawtype(SQObjectType t) { return t & SQ_RAWTYPE_MASK; }
inline constexpr bool sq_isrefcounted(SQObjectType t) { return (t & SQOBJECT_REF_COUNTED) != 0; }
inline constexpr bool sq_isnumeric(SQObjectType t) { return (t & SQOBJECT_NUMERIC) != 0; }

// Metamethod numbers: the order of the shared state's metamethod names and of a class's metamethods.
enum SQMetaMethod : SQInteger {
    MT_ADD = 0, MT_SUB, MT_MUL, MT_DIV, MT_UNM, MT_MODULO, MT_SET, MT_GET, MT_TYPEOF, MT_NEXTI, MT_CMP,
    MT_CALL, MT_CLONED, MT_NEWSLOT, MT_DELSLOT, MT_TOSTRING, MT_NEWMEMBER, MT_INHERITED,
    MT_LAST
};

// Print function of a shared state (the base library's print, the error reporters).
using SQPRINTFUNCTION = void (*)(HSQUIRRELVM, const SQChar* format, ...);
// Compile-error handler: description, source name, line, column.
using SQCOMPILERERROR = void (*)(HSQUIRRELVM, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column);
