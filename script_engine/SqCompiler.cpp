/*
 * Compiles script source into a function prototype with a recursive-descent parser that emits
 * instructions into an SQFuncState while reading tokens from the lexer. Each expression routine
 * leaves its result on the function state's target stack. Callers pop operands and push results,
 * and _es records whether the last expression is a local register, a field (object and key still
 * pushed) or a plain value, so assignment, increment, call and delete know what to emit. Forward
 * jumps are emitted first and patched once their target is known. Errors throw CompileError after
 * writing _compilererror; Run turns that into the error handler call and the VM's last error.
 */
#include "script_engine/SqCompiler.h"

#include "script_engine/SqCLocale.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqUserData.h"

#include <bit>
#include <cstdarg>
#include <cstring>
#include <new>

namespace {

// Leaves a compilation; the message is already in the compiler's buffer.
struct CompileError {};

// Cursor over an in-memory source for sq_compilebuffer: pos advances one char per read until it
// reaches size.
struct BufferFeed {
    const SQChar* buf;
    SQInteger size;
    SQInteger pos;
};

// The uint8_t cast keeps bytes from 128 to 255 positive, so a char of -61 yields 195 rather than a
// negative value; 0 is returned once pos reaches size.
SQInteger ReadBuffer(SQUserPointer p)
{
    auto* f = static_cast<BufferFeed*>(p);
    if (f->pos >= f->size) return 0;
    return SQInteger(uint8_t(f->buf[f->pos++]));
}

} // namespace

// The lexer gets the VM's shared state, and a null source name becomes an empty string.
SQCompiler::SQCompiler(SQVM* vm, SQLEXREADFUNC rg, SQUserPointer up, const SQChar* sourcename, bool raiseerror, bool lineinfo)
    : _vm(vm), _ss(vm->_sharedstate), _lex(vm->_sharedstate), _readf(rg), _up(up), _raiseerror(raiseerror), _lineinfo(lineinfo)
{
    _sourcename = SQStr(_ss, sourcename ? sourcename : "");
}

void SQCompiler::SetSourceName(const SQChar* text, SQInteger len) { _sourcename = SQStr(_ss, text, len); }

// Static callback handed to the lexer and function states with the compiler as target, so their
// errors leave the compilation the same way Error does; "%s" prints any percent signs in msg
// literally.
void SQCompiler::ThrowError(void* target, const SQChar* msg)
{
    auto* c = static_cast<SQCompiler*>(target);
    scsprintf(c->_compilererror, sizeof(c->_compilererror), "%s", msg);
    throw CompileError{};
}

// The message is formatted into the fixed buffer, truncated at its size, and the throw unwinds
// every parsing routine back to Run.
void SQCompiler::Error(const SQChar* fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    scvsprintf(_compilererror, sizeof(_compilererror), fmt, args);
    va_end(args);
    throw CompileError{};
}

// Only failure to allocate the compiler itself is reported here; every other failure is reported
// by Run before it returns false.
bool SQCompiler::Compile(SQVM* vm, SQLEXREADFUNC rg, SQUserPointer up, const SQChar* sourcename, SQObjectPtr& out,
    bool raiseerror, bool lineinfo)
{
    SQCompiler* c = nullptr;
    try {
        c = new SQCompiler(vm, rg, up, sourcename, raiseerror, lineinfo);
    } catch (const std::bad_alloc&) {
        vm->Raise_OutOfMemory();
        return false;
    }
    const bool ok = c->Run(out);
    delete c;
    return ok;
}

// The main function gets an implicit this parameter, like every function CreateFunction builds.
// Statements are read while the token is positive, and a statement not ended by '}' or ';' must be
// followed by ';' or a line feed. On success the prototype is built and stored in o.
bool SQCompiler::Run(SQObjectPtr& o)
{
    try {
        // The function state is built inside the outer try, so running out of memory while
        // constructing it is caught there as well.
        SQFuncState funcstate(_ss, nullptr, ThrowError, this);
        try {
            _lex.Init(_readf, _up, ThrowError, this, this);
            funcstate._name = SQStr(_ss, "main");
            _fs = &funcstate;
            _fs->AddParameter(_fs->CreateString("this"));
            _fs->_sourcename = _sourcename;
            const SQInteger stacksize = _fs->GetStackSize();
            Lex();
            while (_token > 0) {
                Statement();
                if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
            }
            // Locals declared at top level are dropped before the final return is appended.
            CleanStack(stacksize);
            _fs->AddLineInfos(_lex._currentline, _lineinfo, true);
            _fs->AddInstruction(_OP_RETURN, 0xFF);
            _fs->SetStackSize(0);
            SQFunctionProto* proto = _fs->BuildProto();
            o = SQObjectPtr(proto);
            // o now holds its own reference, so the one that came back from BuildProto is dropped.
            sq_release(proto);
            _fs = nullptr;
            return true;
        } catch (const CompileError&) {
        }
    } catch (const std::bad_alloc&) {
        // Out of memory bypasses the compiler error handler; the VM's error is whatever
        // Raise_OutOfMemory sets.
        _fs = nullptr;
        _vm->Raise_OutOfMemory();
        return false;
    }
    // Reached only after a CompileError. The handler runs only when raising was requested and a
    // handler is installed, and gets the message, the source name and the lexer's current line and
    // column; the message always becomes the VM's last error.
    _fs = nullptr;
    try {
        if (_raiseerror && _ss->_compilererrorhandler) {
            _ss->_compilererrorhandler(_vm, _compilererror,
                _sourcename._type == OT_STRING ? _stringval(_sourcename) : "unknown", _lex._currentline,
                _lex._currentcolumn);
        }
        _vm->_lasterror = SQStr(_ss, _compilererror);
    } catch (const std::bad_alloc&) {
        // Copying the message into a string can itself fail for lack of memory.
        _vm->Raise_OutOfMemory();
    }
    return false;
}

// Checks that the current token is tok, takes its value for identifiers, strings, integers and
// floats, then advances. When TK_CONSTRUCTOR is expected an identifier passes without error, but
// the value switch below looks at tok, so ret stays null for it.
SQObject SQCompiler::Expect(SQInteger tok)
{
    if (_token != tok) {
        if (tok == TK_CONSTRUCTOR && _token == TK_IDENTIFIER) {
            // a member named like a keyword-less identifier
        } else if (tok > 255) {
            const SQChar* name;
            switch (tok) {
            case TK_IDENTIFIER: name = "IDENTIFIER"; break;
            case TK_STRING_LITERAL: name = "STRING_LITERAL"; break;
            case TK_INTEGER: name = "INTEGER"; break;
            case TK_FLOAT: name = "FLOAT"; break;
            default: name = _lex.Tok2Str(tok); break;
            }
            // Value tokens get a fixed name, and other multi-character tokens get the lexer's
            // text; a null name prints as empty.
            Error("expected '%s'", name ? name : "");
        } else {
            // Single-character tokens are their own code, so expecting ')' reports "expected ')'".
            Error("expected '%c'", int(tok));
        }
    }
    SQObjectPtr ret;
    switch (tok) {
    case TK_IDENTIFIER: ret = _fs->CreateString(_lex._svalue); break;
    case TK_STRING_LITERAL: ret = _fs->CreateString(_lex._svalue, _lex.TokenLength() - 1); break;
    case TK_INTEGER: ret = SQObjectPtr(_lex._nvalue); break;
    case TK_FLOAT: ret = SQObjectPtr(_lex._fvalue); break;
    default: break;
    }
    Lex();
    return ret; // strings stay alive in the function state's string table
}

// A statement may end at a line feed before the current token, at end of input, or just before a
// '}' or ';'.
bool SQCompiler::IsEndOfStatement() const
{
    return _lex._prevtoken == '\n' || _token == 0 || _token == '}' || _token == ';';
}

// A ';' is consumed; anything else must already be an end of statement, or compilation fails.
void SQCompiler::OptionalSemicolon()
{
    if (_token == ';') {
        Lex();
        return;
    }
    if (!IsEndOfStatement()) Error("end of statement expected (; or lf)");
}

// Restores the stack size recorded before a block, dropping locals the block declared.
void SQCompiler::CleanStack(SQInteger stacksize)
{
    if (_fs->GetStackSize() != stacksize) _fs->SetStackSize(stacksize);
}

// Stops at '}', default or case, so a switch's case body ends at the next label without consuming
// it.
void SQCompiler::Statements()
{
    while (_token != '}' && _token != TK_DEFAULT && _token != TK_CASE) {
        Statement();
        if (_lex._prevtoken != '}' && _lex._prevtoken != ';') OptionalSemicolon();
    }
}

// Records how many breaks and continues are already pending, so EndBreakable patches only the ones
// added inside this loop. The pushed zeros count try blocks opened inside the loop, whose traps a
// break or continue must pop.
void SQCompiler::BeginBreakable(SQInteger& nbreaks, SQInteger& ncontinues)
{
    nbreaks = SQInteger(_fs->_unresolvedbreaks.size());
    ncontinues = SQInteger(_fs->_unresolvedcontinues.size());
    _fs->_breaktargets.push_back(0);
    _fs->_continuetargets.push_back(0);
}

// Converts the saved counts into counts added since BeginBreakable: 2 pending before and 5 after
// leaves 3 to patch.
void SQCompiler::EndBreakable(SQInteger nbreaks, SQInteger ncontinues, SQInteger continuetarget)
{
    nbreaks = SQInteger(_fs->_unresolvedbreaks.size()) - nbreaks;
    ncontinues = SQInteger(_fs->_unresolvedcontinues.size()) - ncontinues;
    if (ncontinues > 0) ResolveContinues(ncontinues, continuetarget);
    if (nbreaks > 0) ResolveBreaks(nbreaks);
    _fs->_breaktargets.pop_back();
    _fs->_continuetargets.pop_back();
}

// Patches the newest pending breaks to jump to the current position; a jump at 10 resolved when
// the current position is 17 gets offset 7.
void SQCompiler::ResolveBreaks(SQInteger ntoresolve)
{
    while (ntoresolve-- > 0) {
        const SQInteger pos = _fs->_unresolvedbreaks.top();
        _fs->_unresolvedbreaks.pop_back();
        _fs->SetIntructionParams(pos, 0, _fs->GetCurrentPos() - pos, 0);
    }
}

// Continues are patched toward targetpos, which can lie before the jump (a while loop's
// condition), giving a negative offset.
void SQCompiler::ResolveContinues(SQInteger ntoresolve, SQInteger targetpos)
{
    while (ntoresolve-- > 0) {
        const SQInteger pos = _fs->_unresolvedcontinues.top();
        _fs->_unresolvedcontinues.pop_back();
        _fs->SetIntructionParams(pos, 0, targetpos - pos, 0);
    }
}

void SQCompiler::Statement()
{
    _fs->AddLineInfos(_lex._currentline, _lineinfo);
    switch (_token) {
    case ';': Lex(); break;
    case TK_IF: IfStatement(); break;
    case TK_WHILE: WhileStatement(); break;
    case TK_DO: DoWhileStatement(); break;
    case TK_FOR: ForStatement(); break;
    case TK_FOREACH: ForEachStatement(); break;
    case TK_SWITCH: SwitchStatement(); break;
    case TK_LOCAL: LocalDeclStatement(); break;
    // With a value, CommaExpr leaves it in a target; without one, the instruction carries no value
    // register.
    case TK_RETURN:
    case TK_YIELD: {
        SQOpcode op;
        if (_token == TK_RETURN) {
            op = _OP_RETURN;
        } else {
            op = _OP_YIELD;
            // A single yield anywhere marks the whole function as a generator.
            _fs->_bgenerator = true;
        }
        Lex();
        if (!IsEndOfStatement()) {
            // GetCurrentPos is the last instruction emitted, so the returned expression starts one
            // past it.
            const SQInteger retexp = _fs->GetCurrentPos() + 1;
            CommaExpr();
            // A return inside try blocks pops all of the function's open traps before leaving.
            if (op == _OP_RETURN && _fs->_traps > 0) _fs->AddInstruction(_OP_POPTRAP, _fs->_traps, 0);
            _fs->_returnexp = retexp;
            _fs->AddInstruction(op, 1, _fs->PopTarget());
        } else {
            if (op == _OP_RETURN && _fs->_traps > 0) _fs->AddInstruction(_OP_POPTRAP, _fs->_traps, 0);
            _fs->_returnexp = -1;
            _fs->AddInstruction(op, 0xFF, op == _OP_YIELD ? 0xFF : 0);
        }
        break;
    }
    case TK_BREAK:
        // The top entry counts traps opened inside the innermost loop or switch; a break pops them
        // before jumping out.
        if (_fs->_breaktargets.empty()) Error("'break' has to be in a loop block");
        if (_fs->_breaktargets.top() > 0) _fs->AddInstruction(_OP_POPTRAP, _fs->_breaktargets.top(), 0);
        // The jump's offset is overwritten by ResolveBreaks when the enclosing loop or switch
        // ends, and its position is queued for that.
        _fs->AddInstruction(_OP_JMP, 0, -1234);
        _fs->_unresolvedbreaks.push_back(_fs->GetCurrentPos());
        Lex();
        break;
    case TK_CONTINUE:
        // The same scheme as break, except that a switch pushes no continue entry, so continue
        // inside a switch belongs to the enclosing loop.
        if (_fs->_continuetargets.empty()) Error("'continue' has to be in a loop block");
        if (_fs->_continuetargets.top() > 0) _fs->AddInstruction(_OP_POPTRAP, _fs->_continuetargets.top(), 0);
        _fs->AddInstruction(_OP_JMP, 0, -1234);
        _fs->_unresolvedcontinues.push_back(_fs->GetCurrentPos());
        Lex();
        break;
    case TK_FUNCTION: FunctionStatement(); break;
    case TK_CLASS: ClassStatement(); break;
    case TK_ENUM: EnumStatement(); break;
    // A braced block restores the stack size afterwards, so locals declared in it end with it.
    case '{': {
        const SQInteger stacksize = _fs->GetStackSize();
        Lex();
        Statements();
        Expect('}');
        _fs->SetStackSize(stacksize);
        break;
    }
    case TK_TRY: TryCatchStatement(); break;
    case TK_THROW:
        Lex();
        CommaExpr();
        _fs->AddInstruction(_OP_THROW, _fs->PopTarget());
        break;
    // The constant goes into the shared state's constants table rather than the function, and no
    // instruction is emitted.
    case TK_CONST: {
        Lex();
        SQObjectPtr id(Expect(TK_IDENTIFIER));
        Expect('=');
        SQObjectPtr val(ExpectScalar());
        OptionalSemicolon();
        _table(_ss->_consts)->NewSlot(id, val);
        break;
    }
    default:
        // An expression statement's value is computed and then discarded.
        CommaExpr();
        _fs->PopTarget();
        break;
    }
    _fs->SnoozeOpt();
}

// Operands are evaluated left to right; every value but the last is popped, and the last stays as
// the result.
void SQCompiler::CommaExpr()
{
    for (Expression(); _token == ',';) {
        _fs->PopTarget();
        Lex();
        Expression();
    }
}

// _es is saved and reset so a nested expression, such as an argument or index, leaves the
// enclosing expression's state untouched; it is restored at the end.
void SQCompiler::Expression(bool funcarg)
{
    const ExpState saved = _es;
    _es = ExpState{};
    _es._funcarg = funcarg;
    LogicalOrExp();
    switch (_token) {
    // The left side has already been parsed. Its state decides validity: a captured outer value, a
    // non-assignable expression, and '<-' on anything but a field are all rejected.
    case '=':
    case TK_NEWSLOT:
    case TK_MINUSEQ:
    case TK_PLUSEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MODEQ: {
        const SQInteger op = _token;
        const SQInteger ds = _es._deref;
        const bool freevar = _es._freevar;
        if (freevar) Error("free variables cannot be modified");
        if (ds == DEREF_NO_DEREF) Error("can't assign expression");
        if (op == TK_NEWSLOT && ds != DEREF_FIELD) Error("can't 'create' a local slot");
        Lex();
        Expression();
        switch (op) {
        case TK_NEWSLOT: EmitDerefOp(_OP_NEWSLOT); break;
        case '=':
            // A field assignment passes object, key and value registers to SET; a local is a plain
            // move into the local's register, which stays as the expression's result.
            if (ds == DEREF_FIELD) {
                EmitDerefOp(_OP_SET);
            } else {
                const SQInteger src = _fs->PopTarget();
                const SQInteger dst = _fs->TopTarget();
                _fs->AddInstruction(_OP_MOVE, dst, src);
            }
            break;
        // Compound operators read the old value, apply the operator and store the result in one
        // instruction.
        default: EmitCompoundArith(op, ds == DEREF_FIELD); break;
        }
        break;
    }
    // JZ on the condition skips the first branch and its trailing JMP, and both branches move into
    // the same register trg. For example, with JZ at 10, the first branch ending at 14 and the JMP
    // at 15, the JZ gets 14-10+1 = 5 and lands on the second branch.
    case '?': {
        Lex();
        _fs->AddInstruction(_OP_JZ, _fs->PopTarget());
        const SQInteger jzpos = _fs->GetCurrentPos();
        const SQInteger trg = _fs->PushTarget();
        Expression();
        const SQInteger first = _fs->PopTarget();
        if (trg != first) _fs->AddInstruction(_OP_MOVE, trg, first);
        const SQInteger endfirst = _fs->GetCurrentPos();
        _fs->AddInstruction(_OP_JMP, 0, 0);
        const SQInteger jmppos = _fs->GetCurrentPos();
        Expect(':');
        Expression();
        const SQInteger second = _fs->PopTarget();
        if (trg != second) _fs->AddInstruction(_OP_MOVE, trg, second);
        // The JMP after the first branch skips to the end of the second.
        _fs->SetIntructionParam(jmppos, 1, _fs->GetCurrentPos() - jmppos);
        _fs->SetIntructionParam(jzpos, 1, endfirst - jzpos + 1);
        _fs->SnoozeOpt();
        break;
    }
    default: break;
    }
    _es = saved;
}

// Parses the right operand at the next tighter level and combines the two top targets. op1 gets
// the right operand, which is popped first, and op2 the left; the result cannot be assigned to.
void SQCompiler::BinExp(SQOpcode op, void (SQCompiler::*f)(), SQInteger op3)
{
    Lex();
    (this->*f)();
    const SQInteger op1 = _fs->PopTarget();
    const SQInteger op2 = _fs->PopTarget();
    _fs->AddInstruction(op, _fs->PushTarget(), op1, op2, op3);
    _es._deref = DEREF_NO_DEREF;
    _es._freevar = false;
}

// Both operands end in the same register trg, so the result is whichever value decided it. The
// AND/OR instruction jumps over the right operand when the left decides, and that jump's length is
// patched once the right side is emitted.
void SQCompiler::ShortCircuit(SQOpcode op, void (SQCompiler::*rhs)())
{
    const SQInteger first = _fs->PopTarget();
    const SQInteger trg = _fs->PushTarget();
    _fs->AddInstruction(op, trg, 0, first, 0);
    const SQInteger jpos = _fs->GetCurrentPos();
    if (trg != first) _fs->AddInstruction(_OP_MOVE, trg, first);
    Lex();
    (this->*rhs)();
    _fs->SnoozeOpt();
    const SQInteger second = _fs->PopTarget();
    if (trg != second) _fs->AddInstruction(_OP_MOVE, trg, second);
    _fs->SnoozeOpt();
    _fs->SetIntructionParam(jpos, 1, _fs->GetCurrentPos() - jpos);
    _es._deref = DEREF_NO_DEREF;
    _es._freevar = false;
}

// The right side recurses into LogicalOrExp, so a || b || c groups as a || (b || c).
void SQCompiler::LogicalOrExp()
{
    LogicalAndExp();
    if (_token == TK_OR) ShortCircuit(_OP_OR, &SQCompiler::LogicalOrExp);
}

// 'in' and 'instanceof' share this level with '&&'.
void SQCompiler::LogicalAndExp()
{
    BitwiseOrExp();
    for (;;) {
        switch (_token) {
        case TK_AND: ShortCircuit(_OP_AND, &SQCompiler::LogicalAndExp); break;
        case TK_IN: BinExp(_OP_EXISTS, &SQCompiler::BitwiseOrExp); break;
        case TK_INSTANCEOF: BinExp(_OP_INSTANCEOF, &SQCompiler::BitwiseOrExp); break;
        default: return;
        }
    }
}

// Each level parses the next tighter level, then folds left to right while its operator follows,
// so a|b|c computes (a|b)|c.
void SQCompiler::BitwiseOrExp()
{
    BitwiseXorExp();
    while (_token == '|') BinExp(_OP_BITW, &SQCompiler::BitwiseXorExp, BW_OR);
}

void SQCompiler::BitwiseXorExp()
{
    BitwiseAndExp();
    while (_token == '^') BinExp(_OP_BITW, &SQCompiler::BitwiseAndExp, BW_XOR);
}

void SQCompiler::BitwiseAndExp()
{
    CompExp();
    while (_token == '&') BinExp(_OP_BITW, &SQCompiler::CompExp, BW_AND);
}

// All four orderings share one opcode, with the kind of comparison as the third operand.
void SQCompiler::CompExp()
{
    ShiftExp();
    for (;;) {
        switch (_token) {
        case TK_EQ: BinExp(_OP_EQ, &SQCompiler::ShiftExp); break;
        case TK_NE: BinExp(_OP_NE, &SQCompiler::ShiftExp); break;
        case '>': BinExp(_OP_CMP, &SQCompiler::ShiftExp, CMP_G); break;
        case '<': BinExp(_OP_CMP, &SQCompiler::ShiftExp, CMP_L); break;
        case TK_GE: BinExp(_OP_CMP, &SQCompiler::ShiftExp, CMP_GE); break;
        case TK_LE: BinExp(_OP_CMP, &SQCompiler::ShiftExp, CMP_LE); break;
        default: return;
        }
    }
}

void SQCompiler::ShiftExp()
{
    PlusExp();
    for (;;) {
        switch (_token) {
        case TK_USHIFTR: BinExp(_OP_BITW, &SQCompiler::PlusExp, BW_USHIFTR); break;
        case TK_SHIFTL: BinExp(_OP_BITW, &SQCompiler::PlusExp, BW_SHIFTL); break;
        case TK_SHIFTR: BinExp(_OP_BITW, &SQCompiler::PlusExp, BW_SHIFTR); break;
        default: return;
        }
    }
}

// _token is read as an argument before BinExp advances, so the operator character itself becomes
// the arithmetic operand.
void SQCompiler::PlusExp()
{
    MultExp();
    while (_token == '+' || _token == '-') BinExp(_OP_ARITH, &SQCompiler::MultExp, _token);
}

void SQCompiler::MultExp()
{
    PrefixedExpr();
    while (_token == '*' || _token == '/' || _token == '%') BinExp(_OP_ARITH, &SQCompiler::PrefixedExpr, _token);
}

// Decides whether a field must be loaded now. It is not loaded when the next token assigns to it
// or calls it, because those need the object and key apart. Under class, delete or prefix
// increment, only a field followed by another '.' or '[' is loaded.
bool SQCompiler::NeedGet() const
{
    switch (_token) {
    case '=':
    case '(':
    case TK_NEWSLOT:
    case TK_MODEQ:
    case TK_MULEQ:
    case TK_DIVEQ:
    case TK_MINUSEQ:
    case TK_PLUSEQ: return false;
    case TK_PLUSPLUS:
    case TK_MINUSMINUS:
        if (_lex._prevtoken != '\n') return false; // a ++ after a line feed starts the next statement
        break;
    default: break;
    }
    return !_es._class_or_delete || _token == '.' || _token == '[';
}

// p1 is the deeper target, so for GET it is the object and p2 the key.
void SQCompiler::Emit2ArgsOP(SQOpcode op, SQInteger p3)
{
    const SQInteger p2 = _fs->PopTarget();
    const SQInteger p1 = _fs->PopTarget();
    _fs->AddInstruction(op, _fs->PushTarget(), p1, p2, p3);
}

// The targets are popped in the reverse of their push order: value, key, then object.
void SQCompiler::EmitDerefOp(SQOpcode op)
{
    const SQInteger val = _fs->PopTarget();
    const SQInteger key = _fs->PopTarget();
    const SQInteger src = _fs->PopTarget();
    _fs->AddInstruction(op, _fs->PushTarget(), src, key, val);
}

// For a field, the object and value registers share one operand as (src << 16) | val, so object 3
// and value 5 give 0x30005. A local uses COMPARITHL with its register directly.
void SQCompiler::EmitCompoundArith(SQInteger tok, bool deref)
{
    SQInteger oper;
    switch (tok) {
    case TK_MINUSEQ: oper = '-'; break;
    case TK_PLUSEQ: oper = '+'; break;
    case TK_MULEQ: oper = '*'; break;
    case TK_DIVEQ: oper = '/'; break;
    // Callers pass only compound-assignment tokens, so the one left here is '%='.
    default: oper = '%'; break;
    }
    if (deref) {
        const SQInteger val = _fs->PopTarget();
        const SQInteger key = _fs->PopTarget();
        const SQInteger src = _fs->PopTarget();
        _fs->AddInstruction(_OP_COMPARITH, _fs->PushTarget(), (src << 16) | val, key, oper);
    } else {
        const SQInteger val = _fs->PopTarget();
        const SQInteger src = _fs->PopTarget();
        _fs->AddInstruction(_OP_COMPARITHL, _fs->PushTarget(), src, val, oper);
    }
}

// A negative target means a new one is pushed. Non-negative values go straight into LOADINT's
// operand, and negative ones through the numeric constant table.
void SQCompiler::EmitLoadConstInt(SQInteger value, SQInteger target)
{
    if (target < 0) target = _fs->PushTarget();
    if (value >= 0) _fs->AddInstruction(_OP_LOADINT, target, value);
    else _fs->AddInstruction(_OP_LOAD, target, _fs->GetNumericConstant(value));
}

// A call argument or case value that is a local would be used in its own register; copying it into
// a new top register keeps later writes to that register away from the variable.
void SQCompiler::MoveIfCurrentTargetIsLocal()
{
    const SQInteger trg = _fs->TopTarget();
    if (_fs->IsLocal(SQUnsignedInteger(trg))) {
        _fs->PopTarget();
        _fs->AddInstruction(_OP_MOVE, _fs->PushTarget(), trg);
    }
}

// pos is the local's register while the expression is still a bare local; any '.' or '[' resets it
// to -1.
void SQCompiler::PrefixedExpr()
{
    SQInteger pos = Factor();
    for (;;) {
        switch (_token) {
        case '.': {
            pos = -1;
            Lex();
            if (_token == TK_PARENT) {
                Lex();
                // The parent can only be read, never assigned or used as a call target.
                if (!NeedGet()) Error("parent cannot be set");
                const SQInteger src = _fs->PopTarget();
                _fs->AddInstruction(_OP_GETPARENT, _fs->PushTarget(), src);
                _es._deref = DEREF_NO_DEREF;
            } else {
                _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(), _fs->GetConstant(Expect(TK_IDENTIFIER)));
                if (NeedGet()) Emit2ArgsOP(_OP_GET);
                _es._deref = DEREF_FIELD;
            }
            _es._freevar = false;
            break;
        }
        case '[':
            // An index bracket at the start of a line is rejected instead of being read as
            // indexing the previous value.
            if (_lex._prevtoken == '\n') Error("cannot brake deref/or comma needed after [exp]=exp slot declaration");
            Lex();
            Expression();
            Expect(']');
            pos = -1;
            if (NeedGet()) Emit2ArgsOP(_OP_GET);
            _es._deref = DEREF_FIELD;
            _es._freevar = false;
            break;
        case TK_MINUSMINUS:
        case TK_PLUSPLUS: {
            // A ++ or -- on a new line is left for the next statement.
            if (_lex._prevtoken == '\n') return;
            const SQInteger diff = _token == TK_MINUSMINUS ? -1 : 1;
            Lex();
            if (_es._freevar) Error("free variables cannot be modified");
            if (_es._deref == DEREF_NO_DEREF) Error("can't assign expression");
            // A field increments through object and key, a local through its register, and either
            // way the result cannot be assigned again.
            if (_es._deref == DEREF_FIELD) {
                Emit2ArgsOP(_OP_PINC, diff);
            } else {
                const SQInteger src = _fs->PopTarget();
                _fs->AddInstruction(_OP_PINCL, _fs->PushTarget(), src, 0, diff);
            }
            _es._deref = DEREF_NO_DEREF;
            return;
        }
        case '(': {
            // A call on a field uses PREPCALL to put the function and the object, as this, into
            // two consecutive registers. Any other callee gets a copy of register 0, the current
            // this, in a new register above it.
            if (_es._deref != DEREF_NO_DEREF && pos < 0) {
                const SQInteger key = _fs->PopTarget();
                const SQInteger table = _fs->PopTarget();
                const SQInteger closure = _fs->PushTarget();
                const SQInteger ttarget = _fs->PushTarget();
                _fs->AddInstruction(_OP_PREPCALL, closure, key, table, ttarget);
            } else {
                _fs->AddInstruction(_OP_MOVE, _fs->PushTarget(), 0);
            }
            _es._deref = DEREF_NO_DEREF;
            _es._freevar = false;
            Lex();
            FunctionCallArgs();
            break;
        }
        default: return;
        }
    }
}

// nargs counts this plus each argument, so f(a, b) gives 3. After ')' every argument target is
// popped, then the this register (the stack base) and the function register, and CALL's result
// takes a new target.
void SQCompiler::FunctionCallArgs()
{
    SQInteger nargs = 1; // this
    while (_token != ')') {
        Expression(true);
        MoveIfCurrentTargetIsLocal();
        ++nargs;
        if (_token == ',') {
            Lex();
            // A trailing comma before ')' is rejected.
            if (_token == ')') Error("expression expected, found ')'");
        }
    }
    Lex();
    for (SQInteger i = 0; i < nargs - 1; ++i) _fs->PopTarget();
    const SQInteger stackbase = _fs->PopTarget();
    const SQInteger closure = _fs->PopTarget();
    _fs->AddInstruction(_OP_CALL, _fs->PushTarget(), closure, stackbase, nargs);
}

void SQCompiler::UnaryOP(SQOpcode op)
{
    PrefixedExpr();
    const SQInteger src = _fs->PopTarget();
    _fs->AddInstruction(op, _fs->PushTarget(), src);
    _es._deref = DEREF_NO_DEREF;
    _es._freevar = false;
}

// Returns the local's register for a bare local name and -1 for everything else.
SQInteger SQCompiler::Factor()
{
    _es._deref = DEREF_NO_DEREF;
    switch (_token) {
    case TK_STRING_LITERAL:
        _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(),
            _fs->GetConstant(_fs->CreateString(_lex._svalue, _lex.TokenLength() - 1)));
        Lex();
        break;
    case TK_EMBEDDATA: {
        SQObjectPtr ud(SQUserData::Create(_ss, _lex._nvalue));
        // The embedded bytes are copied into a user data that the function state holds while it is
        // referenced as a constant.
        if (_lex._nvalue > 0) std::memcpy(_userdata(ud)->Payload(), _lex._svalue, size_t(_lex._nvalue));
        _fs->Hold(ud);
        _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(), _fs->GetConstant(ud));
        Lex();
        break;
    }
    case TK_VARGC:
        Lex();
        _fs->AddInstruction(_OP_VARGC, _fs->PushTarget());
        break;
    case TK_VARGV: {
        Lex();
        Expect('[');
        Expression();
        Expect(']');
        const SQInteger src = _fs->PopTarget();
        _fs->AddInstruction(_OP_GETVARGV, _fs->PushTarget(), src);
        break;
    }
    case TK_IDENTIFIER:
    case TK_CONSTRUCTOR:
    case TK_THIS: {
        _es._freevar = false;
        // A name is resolved in order: local, captured outer value, constant, and finally a field
        // of this.
        SQObject id;
        switch (_token) {
        case TK_IDENTIFIER: id = _fs->CreateString(_lex._svalue); break;
        case TK_THIS: id = _fs->CreateString("this"); break;
        default: id = _fs->CreateString("constructor"); break;
        }
        Lex();
        SQInteger pos;
        SQObject constant;
        if ((pos = _fs->GetLocalVariable(id)) != -1) {
            _fs->PushTarget(pos);
            // _deref holds the local's register, so assignment and increment target it.
            _es._deref = pos;
            return pos;
        }
        if ((pos = _fs->GetOuterVariable(id)) != -1) {
            _fs->AddInstruction(_OP_LOADFREEVAR, _fs->PushTarget(), pos);
            // Captured values are copies, so they are marked as not assignable.
            _es._freevar = true;
            return -1;
        }
        // An enum name must be followed by '.member', which is looked up at compile time. Integers
        // of 0 or more are emitted inline, floats by their bit pattern, and anything else from the
        // constant table; the result is marked not assignable.
        if (_fs->IsConstant(id, constant)) {
            SQObjectPtr constval;
            if (constant._type == OT_TABLE) {
                Expect('.');
                SQObjectPtr constid(Expect(TK_IDENTIFIER));
                if (!_table(constant)->Get(constid, constval)) {
                    Error("invalid constant [%.100s.%.100s]", _stringval(id),
                        constid._type == OT_STRING ? _stringval(constid) : "");
                }
            } else {
                constval = constant;
            }
            const SQInteger epos = _fs->PushTarget();
            if (constval._type == OT_INTEGER && constval._unVal.nInteger >= 0) {
                _fs->AddInstruction(_OP_LOADINT, epos, constval._unVal.nInteger);
            } else if (constval._type == OT_FLOAT) {
                _fs->AddInstruction(_OP_LOADFLOAT, epos, std::bit_cast<SQInteger>(constval._unVal.fFloat));
            } else {
                _fs->AddInstruction(_OP_LOAD, epos, _fs->GetConstant(constval));
            }
            _es._freevar = true;
            return -1;
        }
        // A name found nowhere else is looked up as a field of this, which is register 0.
        _fs->PushTarget(0);
        _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
        if (NeedGet()) Emit2ArgsOP(_OP_GET);
        _es._deref = DEREF_FIELD;
        return -1;
    }
    case TK_PARENT:
        Lex();
        _fs->AddInstruction(_OP_GETPARENT, _fs->PushTarget(), 0);
        break;
    case TK_DOUBLE_COLON:
        // Replacing the token makes the following name go through PrefixedExpr's '.' handling.
        _fs->AddInstruction(_OP_LOADROOTTABLE, _fs->PushTarget());
        _es._deref = DEREF_FIELD;
        _token = '.'; // `::name` reads as `<root table>.name`
        return -1;
    case TK_NULL:
        _fs->AddInstruction(_OP_LOADNULLS, _fs->PushTarget(), 1);
        Lex();
        break;
    case TK_INTEGER:
        EmitLoadConstInt(_lex._nvalue, -1);
        Lex();
        break;
    case TK_FLOAT:
        _fs->AddInstruction(_OP_LOADFLOAT, _fs->PushTarget(), std::bit_cast<SQInteger>(_lex._fvalue));
        Lex();
        break;
    case TK_TRUE:
    case TK_FALSE:
        _fs->AddInstruction(_OP_LOADBOOL, _fs->PushTarget(), _token == TK_TRUE ? 1 : 0);
        Lex();
        break;
    // Commas between elements are optional. The element count is patched into NEWARRAY's second
    // operand afterwards, so [1, 2, 3] appends three times and stores 3.
    case '[': {
        _fs->AddInstruction(_OP_NEWARRAY, _fs->PushTarget());
        const SQInteger apos = _fs->GetCurrentPos();
        SQInteger key = 0;
        Lex();
        while (_token != ']') {
            Expression();
            if (_token == ',') Lex();
            const SQInteger val = _fs->PopTarget();
            const SQInteger array = _fs->TopTarget();
            _fs->AddInstruction(_OP_APPENDARRAY, array, val);
            ++key;
        }
        _fs->SetIntructionParam(apos, 1, key);
        Lex();
        break;
    }
    case '{':
        _fs->AddInstruction(_OP_NEWTABLE, _fs->PushTarget());
        Lex();
        ParseTableOrClass(',');
        break;
    case TK_FUNCTION: FunctionExp(); break;
    case TK_CLASS:
        Lex();
        ClassExp();
        break;
    case '-': Lex(); UnaryOP(_OP_NEG); break;
    case '!': Lex(); UnaryOP(_OP_NOT); break;
    case '~': Lex(); UnaryOP(_OP_BWNOT); break;
    case TK_TYPEOF: Lex(); UnaryOP(_OP_TYPEOF); break;
    case TK_RESUME: Lex(); UnaryOP(_OP_RESUME); break;
    case TK_CLONE: Lex(); UnaryOP(_OP_CLONE); break;
    case TK_MINUSMINUS:
    case TK_PLUSPLUS: PrefixIncDec(_token); break;
    case TK_DELETE: DeleteExpr(); break;
    case TK_DELEGATE: DelegateExpr(); break;
    case '(':
        Lex();
        CommaExpr();
        Expect(')');
        break;
    default: Error("expression expected");
    }
    // Every case that breaks out of the switch yields a plain value that cannot be assigned.
    _es._deref = DEREF_NO_DEREF;
    return -1;
}

// Shared by table literals and attribute tables (separator ',') and by class bodies (separator
// ';'). Only class bodies accept an attribute table and 'static' before a member. Each member
// leaves key and value targets, which NEWSLOTA stores into the container at TopTarget together
// with the attribute and static flags.
void SQCompiler::ParseTableOrClass(SQInteger separator, SQInteger terminator)
{
    const SQInteger tpos = _fs->GetCurrentPos();
    SQInteger nkeys = 0;
    while (_token != terminator) {
        bool hasattrs = false;
        bool isstatic = false;
        if (separator == ';') {
            if (_token == TK_ATTR_OPEN) {
                _fs->AddInstruction(_OP_NEWTABLE, _fs->PushTarget());
                Lex();
                ParseTableOrClass(',', TK_ATTR_CLOSE);
                hasattrs = true;
            }
            if (_token == TK_STATIC) {
                isstatic = true;
                Lex();
            }
        }
        switch (_token) {
        case TK_FUNCTION:
        case TK_CONSTRUCTOR: {
            const SQInteger tk = _token;
            Lex();
            SQObject id = tk == TK_FUNCTION ? Expect(TK_IDENTIFIER) : _fs->CreateString("constructor");
            Expect('(');
            _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
            CreateFunction(id);
            _fs->AddInstruction(_OP_CLOSURE, _fs->PushTarget(), SQInteger(_fs->_functions.size()) - 1, 0);
            break;
        }
        case '[':
            Lex();
            CommaExpr();
            Expect(']');
            Expect('=');
            Expression();
            break;
        default:
            _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(), _fs->GetConstant(Expect(TK_IDENTIFIER)));
            Expect('=');
            Expression();
            break;
        }
        // The separator after a member is optional.
        if (_token == separator) Lex();
        ++nkeys;
        const SQInteger val = _fs->PopTarget();
        const SQInteger key = _fs->PopTarget();
        // The attribute table was pushed before the key, so it is popped last.
        if (hasattrs) _fs->PopTarget();
        const SQInteger flags = (hasattrs ? NEW_SLOT_ATTRIBUTES_FLAG : 0) | (isstatic ? NEW_SLOT_STATIC_FLAG : 0);
        const SQInteger table = _fs->TopTarget();
        _fs->AddInstruction(_OP_NEWSLOTA, flags, table, key, val);
    }
    // tpos is the NEWTABLE or CLASS instruction emitted just before this call; only the comma
    // forms get the key count patched into it.
    if (separator == ',') _fs->SetIntructionParam(tpos, 1, nkeys);
    Lex();
}

// For 'local function f', the closure is created before f is declared, so inside its own body f is
// not one of the locals.
void SQCompiler::LocalDeclStatement()
{
    Lex();
    if (_token == TK_FUNCTION) {
        Lex();
        SQObject varname = Expect(TK_IDENTIFIER);
        Expect('(');
        CreateFunction(varname);
        _fs->AddInstruction(_OP_CLOSURE, _fs->PushTarget(), SQInteger(_fs->_functions.size()) - 1, 0);
        _fs->PopTarget();
        _fs->PushLocalVariable(varname);
        return;
    }
    for (;;) {
        SQObject varname = Expect(TK_IDENTIFIER);
        if (_token == '=') {
            Lex();
            Expression();
            const SQInteger src = _fs->PopTarget();
            const SQInteger dest = _fs->PushTarget();
            // A move is needed only when the value ended in another register; for 'local b = a'
            // with a local a, a's register is on top.
            if (dest != src) _fs->AddInstruction(_OP_MOVE, dest, src);
        } else {
            // A local without an initializer starts as null.
            _fs->AddInstruction(_OP_LOADNULLS, _fs->PushTarget(), 1);
        }
        _fs->PopTarget();
        _fs->PushLocalVariable(varname);
        if (_token != ',') break;
        Lex();
    }
}

// JZ skips the then-branch, plus one more for the JMP over the else branch when there is one. For
// example, JZ at 5 and a then-branch ending at 9 with an else give 9-5+1 = 5.
void SQCompiler::IfStatement()
{
    const SQInteger stacksize = _fs->GetStackSize();
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    _fs->AddInstruction(_OP_JZ, _fs->PopTarget());
    const SQInteger jnepos = _fs->GetCurrentPos();
    _fs->SnoozeOpt();
    Statement();
    // A semicolon is optional before 'else' or '}'.
    if (_token != '}' && _token != TK_ELSE) OptionalSemicolon();
    CleanStack(stacksize);
    const SQInteger endifblock = _fs->GetCurrentPos();
    bool haselse = false;
    if (_token == TK_ELSE) {
        haselse = true;
        _fs->AddInstruction(_OP_JMP);
        const SQInteger jmppos = _fs->GetCurrentPos();
        Lex();
        _fs->SnoozeOpt();
        Statement();
        CleanStack(stacksize);
        _fs->SetIntructionParam(jmppos, 1, _fs->GetCurrentPos() - jmppos);
    }
    _fs->SetIntructionParam(jnepos, 1, endifblock - jnepos + (haselse ? 1 : 0));
    _fs->SnoozeOpt();
}

// jmppos is the last instruction before the condition. The closing JMP jumps back to the
// condition's first instruction: with the last instruction at 12 and jmppos 4 it gets 4-12-1 = -9.
// continue targets the same place.
void SQCompiler::WhileStatement()
{
    const SQInteger jmppos = _fs->GetCurrentPos();
    Lex();
    _fs->SnoozeOpt();
    Expect('(');
    CommaExpr();
    Expect(')');
    SQInteger nb, nc;
    BeginBreakable(nb, nc);
    _fs->AddInstruction(_OP_JZ, _fs->PopTarget());
    const SQInteger jzpos = _fs->GetCurrentPos();
    const SQInteger stacksize = _fs->GetStackSize();
    _fs->SnoozeOpt();
    Statement();
    CleanStack(stacksize);
    _fs->AddInstruction(_OP_JMP, 0, jmppos - _fs->GetCurrentPos() - 1);
    // A false condition jumps past the closing JMP.
    _fs->SetIntructionParam(jzpos, 1, _fs->GetCurrentPos() - jzpos);
    EndBreakable(nb, nc, jmppos);
    _fs->SnoozeOpt();
}

// The body comes first. continue goes to the condition, and JNZ jumps back to the body's first
// instruction while the condition holds.
void SQCompiler::DoWhileStatement()
{
    Lex();
    const SQInteger jmptrg = _fs->GetCurrentPos();
    SQInteger nb, nc;
    BeginBreakable(nb, nc);
    const SQInteger stacksize = _fs->GetStackSize();
    _fs->SnoozeOpt();
    Statement();
    CleanStack(stacksize);
    Expect(TK_WHILE);
    const SQInteger continuetrg = _fs->GetCurrentPos();
    _fs->SnoozeOpt();
    Expect('(');
    CommaExpr();
    Expect(')');
    _fs->AddInstruction(_OP_JNZ, _fs->PopTarget(), jmptrg - _fs->GetCurrentPos() - 1);
    EndBreakable(nb, nc, continuetrg);
    _fs->SnoozeOpt();
}

// The step expression is compiled where it appears, then its instructions are copied out and
// removed, and appended again after the body, so it runs after each iteration and continue lands
// on it.
void SQCompiler::ForStatement()
{
    Lex();
    const SQInteger stacksize = _fs->GetStackSize();
    Expect('(');
    if (_token == TK_LOCAL) {
        LocalDeclStatement();
    } else if (_token != ';') {
        CommaExpr();
        _fs->PopTarget();
    }
    Expect(';');
    _fs->SnoozeOpt();
    const SQInteger jmppos = _fs->GetCurrentPos();
    SQInteger jzpos = -1;
    if (_token != ';') {
        CommaExpr();
        _fs->AddInstruction(_OP_JZ, _fs->PopTarget());
        jzpos = _fs->GetCurrentPos();
    }
    Expect(';');
    _fs->SnoozeOpt();
    // The step's instructions run from expstart to expend; with no step expression expsize is 0
    // and nothing is moved.
    const SQInteger expstart = _fs->GetCurrentPos() + 1;
    if (_token != ')') {
        CommaExpr();
        _fs->PopTarget();
    }
    Expect(')');
    _fs->SnoozeOpt();
    const SQInteger expend = _fs->GetCurrentPos();
    const SQInteger expsize = expend - expstart + 1;
    sqvector<SQInstruction> step(_ss->_alloc_ctx);
    for (SQInteger i = 0; i < expsize; ++i) step.push_back(_fs->GetInstr(expstart + i));
    _fs->PopInstructions(expsize);
    SQInteger nb, nc;
    BeginBreakable(nb, nc);
    Statement();
    const SQInteger continuetrg = _fs->GetCurrentPos();
    for (SQUnsignedInteger i = 0; i < step.size(); ++i) _fs->_instructions.push_back(step[i]);
    _fs->AddInstruction(_OP_JMP, 0, jmppos - _fs->GetCurrentPos() - 1, 0);
    // Without a condition there is no JZ, and the loop ends only through break, return or throw.
    if (jzpos != -1) _fs->SetIntructionParam(jzpos, 1, _fs->GetCurrentPos() - jzpos);
    CleanStack(stacksize);
    EndBreakable(nb, nc, continuetrg);
    _fs->SnoozeOpt();
}

// The index, value and iterator become three consecutive locals after the container. A single name
// is the value, and the index gets a fixed name.
void SQCompiler::ForEachStatement()
{
    Lex();
    Expect('(');
    SQObject valname = Expect(TK_IDENTIFIER);
    SQObject idxname;
    if (_token == ',') {
        idxname = valname;
        Lex();
        valname = Expect(TK_IDENTIFIER);
    } else {
        idxname = _fs->CreateString("@INDEX@");
    }
    Expect(TK_IN);
    const SQInteger stacksize = _fs->GetStackSize();
    Expression();
    Expect(')');
    const SQInteger container = _fs->TopTarget();
    // localsBase is restored after the loop, before the container's target is popped.
    const SQInteger localsBase = _fs->GetStackSize();
    const SQInteger indexpos = _fs->PushLocalVariable(idxname);
    _fs->AddInstruction(_OP_LOADNULLS, indexpos, 1);
    const SQInteger valuepos = _fs->PushLocalVariable(valname);
    _fs->AddInstruction(_OP_LOADNULLS, valuepos, 1);
    const SQInteger itrpos = _fs->PushLocalVariable(_fs->CreateString("@ITERATOR@"));
    _fs->AddInstruction(_OP_LOADNULLS, itrpos, 1);
    const SQInteger jmppos = _fs->GetCurrentPos();
    _fs->AddInstruction(_OP_FOREACH, container, 0, indexpos);
    const SQInteger foreachpos = _fs->GetCurrentPos();
    _fs->AddInstruction(_OP_POSTFOREACH, container, 0, indexpos);
    SQInteger nb, nc;
    BeginBreakable(nb, nc);
    _fs->SnoozeOpt();
    Statement();
    const SQInteger continuetrg = _fs->GetCurrentPos();
    _fs->AddInstruction(_OP_JMP, 0, jmppos - _fs->GetCurrentPos() - 1);
    // FOREACH and POSTFOREACH both receive current - foreachpos, so FOREACH at 20 with the back
    // JMP at 30 gives both 10.
    _fs->SetIntructionParam(foreachpos, 1, _fs->GetCurrentPos() - foreachpos);
    _fs->SetIntructionParam(foreachpos + 1, 1, _fs->GetCurrentPos() - foreachpos);
    EndBreakable(nb, nc, continuetrg);
    _fs->SetStackSize(localsBase);
    _fs->PopTarget();
    CleanStack(stacksize);
    _fs->SnoozeOpt();
}

// Each case compares its value with the switch value and uses JZ to jump to the next case's test.
// A body that falls through reaches a JMP that skips that test, so execution continues into the
// next body. The switch pushes its own break entry, but no continue entry.
void SQCompiler::SwitchStatement()
{
    Lex();
    Expect('(');
    CommaExpr();
    Expect(')');
    Expect('{');
    const SQInteger expr = _fs->TopTarget();
    bool bfirst = true;
    SQInteger tonextcondjmp = -1;
    SQInteger skipcondjmp = -1;
    const SQInteger nbreaks = SQInteger(_fs->_unresolvedbreaks.size());
    _fs->_breaktargets.push_back(0);
    while (_token == TK_CASE) {
        if (!bfirst) {
            _fs->AddInstruction(_OP_JMP, 0, 0);
            skipcondjmp = _fs->GetCurrentPos();
            _fs->SetIntructionParam(tonextcondjmp, 1, _fs->GetCurrentPos() - tonextcondjmp);
        }
        Lex();
        _fs->SnoozeOpt();
        Expression();
        Expect(':');
        // EQ writes its result into the case value's register, so a local case value is first
        // copied out of its variable.
        MoveIfCurrentTargetIsLocal();
        const SQInteger trg = _fs->PopTarget();
        _fs->AddInstruction(_OP_EQ, trg, trg, expr);
        _fs->AddInstruction(_OP_JZ, trg, 0);
        if (skipcondjmp != -1) _fs->SetIntructionParam(skipcondjmp, 1, _fs->GetCurrentPos() - skipcondjmp);
        tonextcondjmp = _fs->GetCurrentPos();
        const SQInteger stacksize = _fs->GetStackSize();
        _fs->SnoozeOpt();
        Statements();
        _fs->SetStackSize(stacksize);
        bfirst = false;
    }
    // The last case's JZ goes to the default body, or to the end when there is none.
    if (tonextcondjmp != -1) _fs->SetIntructionParam(tonextcondjmp, 1, _fs->GetCurrentPos() - tonextcondjmp);
    if (_token == TK_DEFAULT) {
        Lex();
        Expect(':');
        const SQInteger stacksize = _fs->GetStackSize();
        _fs->SnoozeOpt();
        Statements();
        _fs->SetStackSize(stacksize);
    }
    Expect('}');
    _fs->PopTarget();
    const SQInteger n = SQInteger(_fs->_unresolvedbreaks.size()) - nbreaks;
    if (n > 0) ResolveBreaks(n);
    _fs->_breaktargets.pop_back();
    _fs->SnoozeOpt();
}

// 'function a::b::c()' creates slot c in a.b, fetching each level with GET starting from this
// (register 0); a plain name creates the slot on this.
void SQCompiler::FunctionStatement()
{
    Lex();
    SQObject id = Expect(TK_IDENTIFIER);
    _fs->PushTarget(0);
    _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
    // GET runs only when another '::' follows, so the last name stays a key for NEWSLOT.
    if (_token == TK_DOUBLE_COLON) Emit2ArgsOP(_OP_GET);
    while (_token == TK_DOUBLE_COLON) {
        Lex();
        id = Expect(TK_IDENTIFIER);
        _fs->AddInstruction(_OP_LOAD, _fs->PushTarget(), _fs->GetConstant(id));
        if (_token == TK_DOUBLE_COLON) Emit2ArgsOP(_OP_GET);
    }
    Expect('(');
    CreateFunction(id);
    _fs->AddInstruction(_OP_CLOSURE, _fs->PushTarget(), SQInteger(_fs->_functions.size()) - 1, 0);
    EmitDerefOp(_OP_NEWSLOT);
    _fs->PopTarget();
}

// In class mode PrefixedExpr leaves the last field unloaded, with object and key on the stack for
// NEWSLOT; a plain expression or a local name is rejected.
void SQCompiler::ClassStatement()
{
    Lex();
    const ExpState saved = _es;
    _es = ExpState{};
    _es._class_or_delete = true;
    PrefixedExpr();
    if (_es._deref == DEREF_NO_DEREF) Error("invalid class name");
    if (_es._deref != DEREF_FIELD) Error("cannot create a class in a local with the syntax(class <local>)");
    ClassExp();
    EmitDerefOp(_OP_NEWSLOT);
    _fs->PopTarget();
    _es = saved;
}

SQObject SQCompiler::ExpectScalar()
{
    SQObjectPtr val;
    switch (_token) {
    case TK_INTEGER: val = _lex._nvalue; break;
    case TK_FLOAT: val = _lex._fvalue; break;
    case TK_STRING_LITERAL: val = _fs->CreateString(_lex._svalue, _lex.TokenLength() - 1); break;
    case '-':
        Lex();
        switch (_token) {
        // The negation is done in unsigned arithmetic, so the subtraction wraps instead of
        // overflowing a signed value.
        case TK_INTEGER: val = SQInteger(0u - SQUnsignedInteger(_lex._nvalue)); break;
        case TK_FLOAT: val = -_lex._fvalue; break;
        default: Error("scalar expected : integer,float");
        }
        break;
    default: Error("scalar expected : integer,float or string");
    }
    Lex();
    return val; // numbers, or a string held by the function state
}

// A counter starting at 0 numbers the members, advancing only for members without '='. enum E { A,
// B = 10, C } gives A 0, B 10 and C 1.
void SQCompiler::EnumStatement()
{
    Lex();
    SQObjectPtr id(Expect(TK_IDENTIFIER));
    Expect('{');
    SQObjectPtr table(_fs->CreateTable());
    SQInteger nval = 0;
    while (_token != '}') {
        SQObjectPtr key(Expect(TK_IDENTIFIER));
        SQObjectPtr val;
        if (_token == '=') {
            Lex();
            val = ExpectScalar();
        } else {
            val = nval++;
        }
        _table(table)->NewSlot(key, val);
        if (_token == ',') Lex();
    }
    // The enum's table becomes a constant of the shared state, and nothing is emitted.
    _table(_ss->_consts)->NewSlot(id, table);
    Lex();
}

// PUSHTRAP's first operand becomes the catch variable's register and its second the distance to
// the catch block. The try body counts as one more trap in the enclosing break and continue
// entries, so jumps out of it pop the trap.
void SQCompiler::TryCatchStatement()
{
    Lex();
    _fs->AddInstruction(_OP_PUSHTRAP, 0, 0);
    ++_fs->_traps;
    if (!_fs->_breaktargets.empty()) ++_fs->_breaktargets.top();
    if (!_fs->_continuetargets.empty()) ++_fs->_continuetargets.top();
    const SQInteger trappos = _fs->GetCurrentPos();
    Statement();
    --_fs->_traps;
    // Leaving the try body normally pops its trap and then jumps over the catch block.
    _fs->AddInstruction(_OP_POPTRAP, 1, 0);
    if (!_fs->_breaktargets.empty()) --_fs->_breaktargets.top();
    if (!_fs->_continuetargets.empty()) --_fs->_continuetargets.top();
    _fs->AddInstruction(_OP_JMP, 0, 0);
    const SQInteger jmppos = _fs->GetCurrentPos();
    // The trap's distance is measured after the JMP, so an exception lands on the catch block's
    // first instruction.
    _fs->SetIntructionParam(trappos, 1, _fs->GetCurrentPos() - trappos);
    Expect(TK_CATCH);
    Expect('(');
    SQObject exid = Expect(TK_IDENTIFIER);
    Expect(')');
    const SQInteger stacksize = _fs->GetStackSize();
    const SQInteger ex_target = _fs->PushLocalVariable(exid);
    // The exception is delivered into the catch variable's register.
    _fs->SetIntructionParam(trappos, 0, ex_target);
    _fs->SnoozeOpt();
    Statement();
    _fs->SetIntructionParams(jmppos, 0, _fs->GetCurrentPos() - jmppos, 0);
    CleanStack(stacksize);
    _fs->SnoozeOpt();
}

// An anonymous function gets a null name.
void SQCompiler::FunctionExp()
{
    Lex();
    Expect('(');
    CreateFunction(_null_);
    _fs->AddInstruction(_OP_CLOSURE, _fs->PushTarget(), SQInteger(_fs->_functions.size()) - 1, 0);
}

// A base of -1 means none, and MAX_FUNC_STACKSIZE as the third operand means no attribute table.
// Both targets are popped before CLASS pushes its own, and the body then becomes the class's
// members.
void SQCompiler::ClassExp()
{
    SQInteger base = -1;
    SQInteger attrs = -1;
    if (_token == TK_EXTENDS) {
        Lex();
        Expression();
        base = _fs->TopTarget();
    }
    if (_token == TK_ATTR_OPEN) {
        Lex();
        _fs->AddInstruction(_OP_NEWTABLE, _fs->PushTarget());
        ParseTableOrClass(',', TK_ATTR_CLOSE);
        attrs = _fs->TopTarget();
    }
    Expect('{');
    if (attrs != -1) _fs->PopTarget();
    if (base != -1) _fs->PopTarget();
    _fs->AddInstruction(_OP_CLASS, _fs->PushTarget(), base, attrs == -1 ? MAX_FUNC_STACKSIZE : attrs);
    ParseTableOrClass(';');
}

// The expression must end in a field left unloaded; DELETE gets the object and key registers.
void SQCompiler::DeleteExpr()
{
    Lex();
    const ExpState saved = _es;
    _es = ExpState{};
    _es._class_or_delete = true;
    PrefixedExpr();
    if (_es._deref == DEREF_NO_DEREF) Error("can't delete an expression");
    if (_es._deref != DEREF_FIELD) Error("cannot delete a local");
    Emit2ArgsOP(_OP_DELETE);
    _es = saved;
}

// As with delete, the last field stays unloaded, so INC gets object and key; a local uses INCL on
// its register.
void SQCompiler::PrefixIncDec(SQInteger token)
{
    const SQInteger diff = token == TK_MINUSMINUS ? -1 : 1;
    Lex();
    const ExpState saved = _es;
    _es = ExpState{};
    _es._class_or_delete = true;
    PrefixedExpr();
    if (_es._freevar) Error("free variables cannot be modified");
    if (_es._deref == DEREF_FIELD) {
        Emit2ArgsOP(_OP_INC, diff);
    } else if (_es._deref != DEREF_NO_DEREF) {
        const SQInteger src = _fs->PopTarget();
        _fs->AddInstruction(_OP_INCL, _fs->PushTarget(), src, 0, diff);
    } else {
        Error("can't assign expression");
    }
    _es = saved;
}

// The first expression is the delegate and the second the table, so the table is popped first.
void SQCompiler::DelegateExpr()
{
    Lex();
    CommaExpr();
    Expect(':');
    CommaExpr();
    const SQInteger table = _fs->PopTarget();
    const SQInteger delegate = _fs->PopTarget();
    _fs->AddInstruction(_OP_DELEGATE, _fs->PushTarget(), table, delegate);
}

// Parameters are declared in a child state. Default expressions are compiled in the parent,
// leaving their values in parent registers that AddDefaultParam records and that are popped after
// ')'; Capture later copies those registers when the closure is made. Once one parameter has a
// default, every later one needs one, and '...' cannot follow defaults.
void SQCompiler::CreateFunction(const SQObject& name)
{
    SQFuncState* funcstate = _fs->PushChildState(_ss);
    funcstate->_name = name;
    funcstate->AddParameter(funcstate->CreateString("this"));
    funcstate->_sourcename = _sourcename;
    SQInteger defparams = 0;
    while (_token != ')') {
        if (_token == TK_VARPARAMS) {
            if (defparams > 0) Error("function with default parameters cannot have variable number of parameters");
            funcstate->_varparams = true;
            Lex();
            if (_token != ')') Error("expected ')'");
            break;
        }
        SQObject paramname = Expect(TK_IDENTIFIER);
        funcstate->AddParameter(paramname);
        if (_token == '=') {
            Lex();
            Expression();
            funcstate->AddDefaultParam(_fs->TopTarget());
            ++defparams;
        } else if (defparams > 0) {
            Error("expected '='");
        }
        if (_token == ',') Lex();
        else if (_token != ')') Error("expected ')' or ','");
    }
    Expect(')');
    for (SQInteger n = 0; n < defparams; ++n) _fs->PopTarget();
    // Names listed in ':( ... )' become the function's outer values.
    if (_token == ':') {
        Lex();
        Expect('(');
        while (_token != ')') {
            SQObject outer = Expect(TK_IDENTIFIER);
            funcstate->AddOuterValue(outer);
            if (_token == ',') Lex();
            else if (_token != ')') Error("expected ')' or ','");
        }
        Lex();
    }
    SQFuncState* currchunk = _fs;
    _fs = funcstate;
    // The body is a single statement compiled with the child as current state.
    Statement();
    // A body ending at a line feed gets the line of its last token.
    funcstate->AddLineInfos(_lex._prevtoken == '\n' ? _lex._lasttokenline : _lex._currentline, _lineinfo, true);
    funcstate->AddInstruction(_OP_RETURN, 0xFF);
    funcstate->SetStackSize(0);
    SQFunctionProto* func = funcstate->BuildProto();
    SQObjectPtr holder(func);
    sq_release(func);
    _fs = currchunk;
    // The prototype is appended to the parent's functions, so callers emit CLOSURE with index size
    // - 1.
    _fs->_functions.push_back(holder);
    _fs->PopChildState();
}

// ---- native API ----

SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror)
{
    // On failure nothing is pushed; on success a new closure around the prototype is pushed.
    SQObjectPtr o;
    if (!SQCompiler::Compile(v, read, p, sourcename, o, raiseerror != 0, v->_sharedstate->_debuginfo)) return SQ_ERROR;
    try {
        SQObjectPtr closure(SQClosure::Create(v->_sharedstate, _funcproto(o)));
        v->Push(closure);
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
    return SQ_OK;
}

SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror)
{
    // sourcename passes straight through, and the feed reads exactly size chars from s.
    BufferFeed feed{s, size, 0};
    return sq_compile(v, ReadBuffer, &feed, sourcename, raiseerror);
}
