// Default-delegate tables and the type masks of native parameters.

#include "script_engine/SqBaseLib.h"
#include "script_engine/SqClosure.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

// Turns a parameter type mask into one entry per parameter in res. Each entry is the OR of the
// raw-type bits of its letters, with '|' joining alternatives. A '.' gives -1 for any type, spaces
// are skipped, and any other character fails. For "s|n." the entries are string|integer|float,
// then -1.
bool CompileTypemask(sqvector<SQInteger>& res, const SQChar* typemask)
{
    SQInteger mask = 0;
    bool pending = false; // a '|' waits for its alternative
    for (const SQChar* p = typemask; *p; ++p) {
        SQInteger bit = 0;
        switch (*p) {
        case 'o': bit = SQInteger(sq_rawtype(OT_NULL)); break;
        case 'i': bit = SQInteger(sq_rawtype(OT_INTEGER)); break;
        case 'f': bit = SQInteger(sq_rawtype(OT_FLOAT)); break;
        case 'n': bit = SQInteger(sq_rawtype(OT_INTEGER) | sq_rawtype(OT_FLOAT)); break;
        case 's': bit = SQInteger(sq_rawtype(OT_STRING)); break;
        case 't': bit = SQInteger(sq_rawtype(OT_TABLE)); break;
        case 'a': bit = SQInteger(sq_rawtype(OT_ARRAY)); break;
        case 'u': bit = SQInteger(sq_rawtype(OT_USERDATA)); break;
        case 'c': bit = SQInteger(sq_rawtype(OT_CLOSURE) | sq_rawtype(OT_NATIVECLOSURE)); break;
        case 'b': bit = SQInteger(sq_rawtype(OT_BOOL)); break;
        case 'g': bit = SQInteger(sq_rawtype(OT_GENERATOR)); break;
        case 'p': bit = SQInteger(sq_rawtype(OT_USERPOINTER)); break;
        case 'v': bit = SQInteger(sq_rawtype(OT_THREAD)); break;
        case 'x': bit = SQInteger(sq_rawtype(OT_INSTANCE)); break;
        case 'y': bit = SQInteger(sq_rawtype(OT_CLASS)); break;
        case 'r': bit = SQInteger(sq_rawtype(OT_WEAKREF)); break;
        case '.':
            // A '.' directly after '|' leaves the alternative missing, so the mask is rejected.
            if (pending) return false;
            res.push_back(-1);
            mask = 0;
            continue;
        case ' ': continue;
        case '|':
            // Rejects a '|' with no letter before it, and a doubled "||".
            if (mask == 0 || p[1] == '|') return false;
            pending = true;
            continue;
        default: return false;
        }
        mask |= bit;
        // The next character is '|', so this letter's bit stays in mask for the alternative that
        // follows instead of closing the parameter.
        if (p[1] == '|') continue;
        res.push_back(mask);
        mask = 0;
        pending = false;
    }
    // A trailing '|' leaves pending set and fails the whole mask, though res may already hold the
    // earlier entries.
    return !pending;
}

SQObjectPtr CreateDefaultDelegate(SQSharedState* ss, const SQRegFunction* funcz)
{
    // Fills a table with native closures named after the entries of funcz, which ends at the first
    // entry with a null name; a null funcz gives an empty table.
    SQObjectPtr table(SQTable::Create(ss, 0));
    for (SQInteger i = 0; funcz && funcz[i].name; ++i) {
        SQObjectPtr nc(SQNativeClosure::Create(ss, funcz[i].f));
        _nativeclosure(nc)->_nparamscheck = funcz[i].nparamscheck;
        _nativeclosure(nc)->_name = SQStr(ss, funcz[i].name);
        // A malformed typemask discards the table and returns a default-constructed SQObjectPtr.
        if (funcz[i].typemask && !CompileTypemask(_nativeclosure(nc)->_typecheck, funcz[i].typemask)) return SQObjectPtr();
        _table(table)->NewSlot(SQStr(ss, funcz[i].name), nc);
    }
    return table;
}

void sq_createdefaultdelegates(SQSharedState* ss)
{
    // Each family of value types gets its own delegate table in the shared state. A failed mask
    // leaves that member holding the default-constructed SQObjectPtr.
    ss->_table_default_delegate = CreateDefaultDelegate(ss, sq_table_delegate_funcz);
    ss->_array_default_delegate = CreateDefaultDelegate(ss, sq_array_delegate_funcz);
    ss->_string_default_delegate = CreateDefaultDelegate(ss, sq_string_delegate_funcz);
    ss->_number_default_delegate = CreateDefaultDelegate(ss, sq_number_delegate_funcz);
    ss->_closure_default_delegate = CreateDefaultDelegate(ss, sq_closure_delegate_funcz);
    ss->_generator_default_delegate = CreateDefaultDelegate(ss, sq_generator_delegate_funcz);
    ss->_thread_default_delegate = CreateDefaultDelegate(ss, sq_thread_delegate_funcz);
    ss->_class_default_delegate = CreateDefaultDelegate(ss, sq_class_delegate_funcz);
    ss->_instance_default_delegate = CreateDefaultDelegate(ss, sq_instance_delegate_funcz);
    ss->_weakref_default_delegate = CreateDefaultDelegate(ss, sq_weakref_delegate_funcz);
}
