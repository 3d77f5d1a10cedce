#pragma once
// The lexer of the script language: turns the character feed of one compilation into tokens for the
// compiler, which owns it and pulls one token at a time.
//
// Characters are bytes 1..255 (0 ends the input). Every byte from 128 up outside strings and comments is
// returned as its own positive token code (the compiler rejects it). `#` starts a line marker that sets
// the current line and, through the owning compiler, the current source name. `embed "file"` reads the
// file at compile time and returns its bytes as TK_EMBEDDATA.
//
// Errors go through the error function, which never returns (it leaves the compilation). The token
// buffer is the only allocation and is reused for every token: a token's text stays valid until the next
// Lex. One thread at a time; the lexer lives inside one compilation.

#include "script_engine/SqApi.h"
#include "script_engine/SqObject.h"
#include "script_engine/SqVector.h"

// Reports a compile error; never returns.
using SQLexErrorFunc = void (*)(void* target, const SQChar* message);

struct SQTable;
class SQCompiler;

enum SQToken : SQInteger {
    TK_IDENTIFIER = 258, TK_STRING_LITERAL, TK_INTEGER, TK_FLOAT, TK_DELEGATE, TK_DELETE, TK_EQ, TK_NE, TK_LE, TK_GE,
    TK_SWITCH, TK_AND = 270, TK_OR, TK_IF, TK_ELSE, TK_WHILE, TK_BREAK, TK_FOR, TK_DO, TK_NULL, TK_FOREACH, TK_IN,
    TK_NEWSLOT = 281, TK_LOCAL = 283, TK_CLONE, TK_FUNCTION, TK_RETURN, TK_TYPEOF, TK_PLUSEQ = 289, TK_MINUSEQ,
    TK_CONTINUE, TK_YIELD, TK_TRY, TK_CATCH, TK_THROW, TK_SHIFTL, TK_SHIFTR, TK_RESUME, TK_DOUBLE_COLON, TK_CASE,
    TK_DEFAULT, TK_THIS, TK_PLUSPLUS, TK_MINUSMINUS, TK_PARENT, TK_USHIFTR, TK_CLASS, TK_EXTENDS,
    TK_CONSTRUCTOR = 310, TK_INSTANCEOF, TK_VARPARAMS, TK_VARGC, TK_VARGV, TK_TRUE, TK_FALSE, TK_MULEQ, TK_DIVEQ,
    TK_MODEQ, TK_ATTR_OPEN, TK_ATTR_CLOSE, TK_STATIC, TK_ENUM, TK_CONST,
    TK_EMBED = 1000, TK_EMBEDDATA = 1001,
};

class SQLexer {
public:
    explicit SQLexer(SQSharedState* ss);
    ~SQLexer();
    SQLexer(const SQLexer&) = delete;
    SQLexer& operator=(const SQLexer&) = delete;

    // Fills the keyword table, resets the position and reads the first character. compiler (may be null)
    // receives the source names of line markers. Throws SQOutOfMemory.
    void Init(SQLEXREADFUNC rg, SQUserPointer up, SQLexErrorFunc efunc, void* ed, SQCompiler* compiler);
    // The next token; 0 at the end of input.
    SQInteger Lex();
    // The keyword text of a token, or null.
    const SQChar* Tok2Str(SQInteger tok) const;
    [[noreturn]] void Error(const SQChar* err);

    SQInteger _curtoken = 0;
    SQInteger _prevtoken = -1;
    SQInteger _currentline = 1;
    SQInteger _lasttokenline = 1;
    SQInteger _currentcolumn = 0;
    const SQChar* _svalue = nullptr;
    SQInteger _nvalue = 0;
    SQFloat _fvalue = 0;
    // Length of the token text: for a string literal its byte count plus 1 (the terminating zero).
    SQInteger TokenLength() const { return SQInteger(_longstr.size()); }

private:
    void Next();
    void Advance()
    {
        Next();
        ++_currentcolumn;
    }
    SQInteger ReturnToken(SQInteger t)
    {
        _prevtoken = _curtoken;
        _curtoken = t;
        return t;
    }
    SQInteger GetIDType(const SQChar* s, SQInteger len);
    SQInteger ReadID();
    SQInteger ReadNumber();
    // Failure (false) only at the end of input right after the opening delimiter.
    bool ReadString(SQInteger ndelim, bool verbatim, SQInteger& token);
    void LineMarker();
    SQInteger ReadEmbed();
    void Append(SQInteger c) { _longstr.push_back(SQChar(c)); }

    SQSharedState* _sharedstate;
    SQObjectPtr _keywords; // SQTable: keyword string -> token
    SQLEXREADFUNC _readf = nullptr;
    SQUserPointer _up = nullptr;
    SQInteger _currdata = 0; // 0..255; 0 at the end of input
    sqvector<SQChar> _longstr;
    SQLexErrorFunc _errfunc = nullptr;
    void* _errtarget = nullptr;
    SQCompiler* _compiler = nullptr;
};
