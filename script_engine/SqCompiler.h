#pragma once
// The single-pass compiler: script text to a tree of function prototypes, straight from the lexer's
// tokens (one token of look-ahead, no syntax tree). One SQCompiler per compilation; it owns its lexer
// and the root function state.
//
// A compile error formats its message into this compilation's own buffer (never shared between machines
// or compilations, never overrun), abandons the compilation, calls the shared state's compile-error
// handler when asked to, and leaves the message as the machine's last error. Nothing created by a failed
// compilation stays alive except named constants already declared. No exception leaves these entry points.

#include "script_engine/SqFuncState.h"
#include "script_engine/SqLexer.h"

class SQCompiler {
public:
    // Compiles the whole feed; on success out holds the main prototype (OT_FUNCPROTO).
    static bool Compile(SQVM* vm, SQLEXREADFUNC rg, SQUserPointer up, const SQChar* sourcename, SQObjectPtr& out,
        bool raiseerror, bool lineinfo);

    // The current source name becomes text (len bytes); called by the lexer for each line marker.
    void SetSourceName(const SQChar* text, SQInteger len);

    static constexpr SQInteger kMessageSize = 256;

private:
    struct ExpState {
        SQInteger _deref = -1; // -1 a value, -2 a slot (object and key on the target stack), >= 0 a local
        bool _freevar = false;
        bool _class_or_delete = false;
        bool _funcarg = false;
    };
    static constexpr SQInteger DEREF_NO_DEREF = -1;
    static constexpr SQInteger DEREF_FIELD = -2;

    SQCompiler(SQVM* vm, SQLEXREADFUNC rg, SQUserPointer up, const SQChar* sourcename, bool raiseerror, bool lineinfo);
    bool Run(SQObjectPtr& o);
    static void ThrowError(void* target, const SQChar* msg);
    [[noreturn]] void Error(const SQChar* fmt, ...) __attribute__((format(printf, 2, 3)));

    void Lex() { _token = _lex.Lex(); }
    SQObject Expect(SQInteger tok);
    bool IsEndOfStatement() const;
    void OptionalSemicolon();
    void Statements();
    void Statement();
    void CommaExpr();
    void Expression(bool funcarg = false);
    void BinExp(SQOpcode op, void (SQCompiler::*f)(), SQInteger op3 = 0);
    // `a && b` / `a || b`: the jump over the right side (parsed by rhs) and the moves into one target.
    void ShortCircuit(SQOpcode op, void (SQCompiler::*rhs)());
    void LogicalOrExp();
    void LogicalAndExp();
    void BitwiseOrExp();
    void BitwiseXorExp();
    void BitwiseAndExp();
    void CompExp();
    void ShiftExp();
    void PlusExp();
    void MultExp();
    void PrefixedExpr();
    SQInteger Factor();
    void UnaryOP(SQOpcode op);
    bool NeedGet() const;
    void Emit2ArgsOP(SQOpcode op, SQInteger p3 = 0);
    void EmitDerefOp(SQOpcode op);
    void EmitCompoundArith(SQInteger tok, bool deref);
    void EmitLoadConstInt(SQInteger value, SQInteger target);
    void MoveIfCurrentTargetIsLocal();
    void FunctionCallArgs();
    void ParseTableOrClass(SQInteger separator, SQInteger terminator = '}');
    void LocalDeclStatement();
    void IfStatement();
    void WhileStatement();
    void DoWhileStatement();
    void ForStatement();
    void ForEachStatement();
    void SwitchStatement();
    void FunctionStatement();
    void ClassStatement();
    void EnumStatement();
    void TryCatchStatement();
    void FunctionExp();
    void ClassExp();
    void DeleteExpr();
    void PrefixIncDec(SQInteger token);
    void DelegateExpr();
    SQObject ExpectScalar();
    void CreateFunction(const SQObject& name);
    void CleanStack(SQInteger stacksize);
    void BeginBreakable(SQInteger& nbreaks, SQInteger& ncontinues);
    void EndBreakable(SQInteger nbreaks, SQInteger ncontinues, SQInteger continuetarget);
    void ResolveBreaks(SQInteger ntoresolve);
    void ResolveContinues(SQInteger ntoresolve, SQInteger targetpos);

    SQVM* _vm;
    SQSharedState* _ss;
    SQLexer _lex;
    SQLEXREADFUNC _readf;
    SQUserPointer _up;
    SQInteger _token = 0;
    SQFuncState* _fs = nullptr;
    SQObjectPtr _sourcename;
    bool _raiseerror;
    bool _lineinfo;
    ExpState _es;
    SQChar _compilererror[kMessageSize] = {};
};

// ---- native API entry points of the compiler ----
// Compiles the feed and pushes the main function as a closure; on failure pushes nothing.
SQRESULT sq_compile(HSQUIRRELVM v, SQLEXREADFUNC read, SQUserPointer p, const SQChar* sourcename, SQBool raiseerror);
// Compiles size bytes of s (a zero byte ends the text).
SQRESULT sq_compilebuffer(HSQUIRRELVM v, const SQChar* s, SQInteger size, const SQChar* sourcename, SQBool raiseerror);
