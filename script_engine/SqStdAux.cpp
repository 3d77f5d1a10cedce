// The error reporters.

#include "script_engine/SqStdAux.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqString.h"
#include "script_engine/SqVM.h"

namespace {

// Locals are printed for call levels 0 through 9.
constexpr SQUnsignedInteger kLocalLevels = 10;
// A call stack deeper than twice this shows its innermost and outermost frames this many each, and the
// number of frames between them.
constexpr SQInteger kStackEndFrames = 10;

// Prints one local with a tag for its type; an integer goes through int and a float is printed
// with up to 14 significant digits. A type not listed prints nothing.
void PrintLocal(HSQUIRRELVM v, SQPRINTFUNCTION pf, const SQChar* name, const SQObject& o)
{
    switch (o._type) {
    case OT_NULL: pf(v, "[%s] NULL\n", name); break;
    case OT_INTEGER: pf(v, "[%s] %d\n", name, int(o._unVal.nInteger)); break;
    case OT_FLOAT: pf(v, "[%s] %.14g\n", name, double(o._unVal.fFloat)); break;
    case OT_USERPOINTER: pf(v, "[%s] USERPOINTER\n", name); break;
    case OT_STRING: pf(v, "[%s] \"%s\"\n", name, _stringval(o)); break;
    case OT_TABLE: pf(v, "[%s] TABLE\n", name); break;
    case OT_ARRAY: pf(v, "[%s] ARRAY\n", name); break;
    case OT_CLOSURE: pf(v, "[%s] CLOSURE\n", name); break;
    case OT_NATIVECLOSURE: pf(v, "[%s] NATIVECLOSURE\n", name); break;
    case OT_GENERATOR: pf(v, "[%s] GENERATOR\n", name); break;
    case OT_USERDATA: pf(v, "[%s] USERDATA\n", name); break;
    case OT_THREAD: pf(v, "[%s] THREAD\n", name); break;
    case OT_CLASS: pf(v, "[%s] CLASS\n", name); break;
    case OT_INSTANCE: pf(v, "[%s] INSTANCE\n", name); break;
    case OT_WEAKREF: pf(v, "[%s] WEAKREF\n", name); break;
    case OT_BOOL: pf(v, "[%s] %s\n", name, o._unVal.nInteger ? "true" : "false"); break;
    default: break;
    }
}

// Installed as the error handler: argument 2 is the error value. Only a string is shown; anything
// else prints as unknown, and the call stack follows.
SQInteger aux_printerror(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_getprintfunc(v);
    if (!pf) return 0;
    const SQObjectPtr& e = v->GetAt(v->_stackbase + 1);
    if (sq_gettop(v) >= 2 && e._type == OT_STRING) pf(v, "\nAN ERROR HAS OCCURED [%s]\n", _stringval(e));
    else pf(v, "\nAN ERROR HAS OCCURED [unknown]\n");
    sqstd_printcallstack(v);
    return 0;
}

// A null source prints as unknown and a null description as empty.
void aux_compiler_error(HSQUIRRELVM v, const SQChar* desc, const SQChar* source, SQInteger line, SQInteger column)
{
    if (SQPRINTFUNCTION pf = sq_getprintfunc(v))
        pf(v, "%s line = (%d) column = (%d) : error %s\n", source ? source : "unknown", int(line), int(column), desc ? desc : "");
}

} // namespace

void sqstd_printcallstack(HSQUIRRELVM v)
{
    SQPRINTFUNCTION pf = sq_getprintfunc(v);
    if (!pf) return;
    pf(v, "\nCALLSTACK\n");
    // Level 0 is this reporter's own frame.
    const SQInteger levels = v->_callsstacksize;
    SQStackInfos si;
    // Example: with 30 levels, 29 > 20, so levels 1 to 10 print. At level 11, skipped is 9 and
    // level jumps to 19; the loop's increment makes it 20, and levels 20 to 29 print, ten frames
    // on each side.
    for (SQInteger level = 1; level < levels && sq_stackinfos(v, level, &si) == SQ_OK; ++level) {
        if (levels - 1 > 2 * kStackEndFrames && level == 1 + kStackEndFrames) {
            const SQInteger skipped = levels - 1 - 2 * kStackEndFrames;
            pf(v, "*... %d more frames ...\n", int(skipped));
            level += skipped - 1;
            continue;
        }
        pf(v, "*FUNCTION [%s()] %s line [%d]\n", si.funcname ? si.funcname : "unknown", si.source ? si.source : "unknown",
            int(si.line));
    }
    pf(v, "\nLOCALS\n");
    // sq_getlocal pushes the local's value, so each is printed from the top and popped to keep the
    // stack balanced. A null name ends that level.
    for (SQUnsignedInteger level = 0; level < kLocalLevels; ++level) {
        for (SQUnsignedInteger seq = 0;; ++seq) {
            const SQChar* name = sq_getlocal(v, level, seq);
            if (!name) break;
            PrintLocal(v, pf, name, v->Top());
            v->Pop();
        }
    }
}

void sqstd_seterrorhandlers(HSQUIRRELVM v)
{
    // Pushes a native closure with no free variables; sq_seterrorhandler takes the closure from
    // the stack.
    sq_newclosure(v, aux_printerror, 0);
    sq_seterrorhandler(v);
    sq_setcompilererrorhandler(v, aux_compiler_error);
}
