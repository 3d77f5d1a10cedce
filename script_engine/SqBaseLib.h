#pragma once
// The base library: the global functions every script finds in its root table, and the functions of the
// ten default-delegate tables (the methods of numbers, strings, tables, arrays, functions, generators,
// threads, classes, instances and weak references).
//
// Registration runs once per opened machine family (sq_open) on the root machine. Everything here runs
// on the thread that drives the machine; nothing locks. Every failure is a script error on the calling
// machine; no exception leaves a library function.

#include "script_engine/SqObject.h"
#include "script_engine/SqTypes.h"

struct SQRegFunction;

// Puts the base functions and the version slots into v's root table. SQ_ERROR when memory runs out.
SQRESULT sq_registerbaselib(HSQUIRRELVM v);

// Adds named native closures (with their parameter checks) to target, a table or a class.
SQRESULT sq_registerfuncs(HSQUIRRELVM v, const SQObject& target, const SQRegFunction* funcs);

// Text to number as every run-time conversion does: with a '.' anywhere the text is a float read in the
// "C" locale, otherwise a base-10 integer (clamped to the 32-bit range). Trailing text is ignored; false
// only when no character could be read as a number.
bool sq_str2num(const SQChar* s, SQObjectPtr& res);

// The default-delegate registration lists, each ending with an empty row.
extern const SQRegFunction sq_number_delegate_funcz[];
extern const SQRegFunction sq_table_delegate_funcz[];
extern const SQRegFunction sq_array_delegate_funcz[];
extern const SQRegFunction sq_string_delegate_funcz[];
extern const SQRegFunction sq_generator_delegate_funcz[];
extern const SQRegFunction sq_closure_delegate_funcz[];
extern const SQRegFunction sq_thread_delegate_funcz[];
extern const SQRegFunction sq_class_delegate_funcz[];
extern const SQRegFunction sq_instance_delegate_funcz[];
extern const SQRegFunction sq_weakref_delegate_funcz[];
