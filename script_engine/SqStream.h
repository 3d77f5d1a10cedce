#pragma once
// The compiled-script stream: one closure's prototype tree as little-endian bytes behind the head
// 0xFAFA (SQ_BYTECODE_STREAM_TAG), written and read through callbacks.
//
// Reading never trusts the stream. Memory grows only with bytes actually delivered (a count or length
// larger than the data fails at the truncation, before any large allocation), nesting is bounded, and every
// prototype is checked before it is used: object kinds of names and parameters, outer-value and
// local-variable records, known opcodes, registers below the stack size, literal, function and outer
// indices in range, and jump targets inside the function. A stream that fails any check is refused with
// the read-failure message and nothing is pushed.
//
// One thread per machine family; errors are left as the machine's last error; no exception leaves here.

#include "script_engine/SqApi.h"
#include "script_engine/SqFuncProto.h"

inline constexpr uint16_t SQ_BYTECODE_STREAM_TAG = 0xFAFA;

// Writes one prototype tree (no head). False with the machine's error set on a write failure or a literal
// of a kind the stream cannot hold.
bool SaveFunctionProto(SQVM* v, SQFunctionProto* f, SQUserPointer up, SQWRITEFUNC write);
// Reads and checks one prototype tree (no head); out receives it (OT_FUNCPROTO).
bool LoadFunctionProto(SQVM* v, SQUserPointer up, SQREADFUNC read, SQObjectPtr& out);
// Checks a prototype's records and instructions against its own counts (its nested prototypes are checked
// when they are read). True when it can run without reaching outside what it owns.
bool ValidateFunctionProto(const SQFunctionProto* f);

// Writes the closure on top of the stack as a stream; nothing is written when the top is not a closure.
SQRESULT sq_writeclosure(HSQUIRRELVM v, SQWRITEFUNC writef, SQUserPointer up);
// Reads a stream and pushes a new closure of its main prototype.
SQRESULT sq_readclosure(HSQUIRRELVM v, SQREADFUNC readf, SQUserPointer up);
