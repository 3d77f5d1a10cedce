/*
 * Turns a byte stream pulled through a read callback into tokens, one per Lex call. It keeps one
 * byte of lookahead in _currdata and the text of the current token in the reused _longstr buffer.
 * Init builds the keyword table and primes the first byte. Lex then skips blanks, comments and
 * line markers, and dispatches on the first byte to the readers for identifiers, numbers, strings
 * and embed directives, which leave their values in _svalue, _nvalue or _fvalue. Every error goes
 * through Error, which does not return, so no reader needs a failure path after calling it.
 */
#include "script_engine/SqLexer.h"

#include "script_engine/SqCLocale.h"
#include "script_engine/SqCompiler.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>

namespace {

// One keyword spelling and the token it maps to. Init loads every entry into the keyword table,
// which both GetIDType and Tok2Str read.
struct Keyword {
    const SQChar* text;
    SQInteger token;
};

constexpr Keyword kKeywords[] = {
    {"while", TK_WHILE}, {"do", TK_DO}, {"if", TK_IF}, {"else", TK_ELSE}, {"break", TK_BREAK},
    {"continue", TK_CONTINUE}, {"return", TK_RETURN}, {"null", TK_NULL}, {"function", TK_FUNCTION},
    {"var", TK_LOCAL}, {"for", TK_FOR}, {"foreach", TK_FOREACH}, {"in", TK_IN}, {"typeof", TK_TYPEOF},
    {"delegate", TK_DELEGATE}, {"delete", TK_DELETE}, {"try", TK_TRY}, {"catch", TK_CATCH}, {"throw", TK_THROW},
    {"clone", TK_CLONE}, {"yield", TK_YIELD}, {"resume", TK_RESUME}, {"switch", TK_SWITCH}, {"case", TK_CASE},
    {"default", TK_DEFAULT}, {"this", TK_THIS}, {"parent", TK_PARENT}, {"class", TK_CLASS},
    {"extends", TK_EXTENDS}, {"constructor", TK_CONSTRUCTOR}, {"instanceof", TK_INSTANCEOF}, {"vargc", TK_VARGC},
    {"vargv", TK_VARGV}, {"true", TK_TRUE}, {"false", TK_FALSE}, {"static", TK_STATIC}, {"embed", TK_EMBED},
    {"enum", TK_ENUM}, {"const", TK_CONST},
};

// The range check keeps values outside 1..255 away from the ctype functions, whose argument must
// fit an unsigned char or be EOF; 0, the end marker, is never a letter.
bool IsAlpha(SQInteger c) { return c > 0 && c < 256 && std::isalpha(int(c)); }
bool IsAlnum(SQInteger c) { return c > 0 && c < 256 && std::isalnum(int(c)); }
// These are plain range tests with no ctype call, so recognising a digit does not depend on the
// locale.
bool IsDigit(SQInteger c) { return c >= '0' && c <= '9'; }
bool IsOctal(SQInteger c) { return c >= '0' && c <= '7'; }
bool IsHex(SQInteger c) { return c > 0 && c < 256 && std::isxdigit(int(c)); }
bool IsExponent(SQInteger c) { return c == 'e' || c == 'E'; }

// Closes the file held in f when the closer goes out of scope; a null handle is skipped.
struct FileCloser {
    FILE* f;
    ~FileCloser()
    {
        if (f) std::fclose(f);
    }
};

} // namespace

// The token buffer is built with the shared state's allocator context.
SQLexer::SQLexer(SQSharedState* ss) : _sharedstate(ss), _longstr(ss->_alloc_ctx) {}

SQLexer::~SQLexer() = default;

void SQLexer::Init(SQLEXREADFUNC rg, SQUserPointer up, SQLexErrorFunc efunc, void* ed, SQCompiler* compiler)
{
    _errfunc = efunc;
    _errtarget = ed;
    _compiler = compiler;
    // Each Init builds a fresh keyword table whose slots map keyword strings to integer token
    // codes; Tok2Str later searches those codes by value.
    SQTable* kw = SQTable::Create(_sharedstate, 26);
    _keywords = kw;
    for (const Keyword& k : kKeywords) kw->NewSlot(SQStr(_sharedstate, k.text), SQObjectPtr(k.token));
    _readf = rg;
    _up = up;
    // Lines count from 1; the column starts at 0 and each Advance bumps it.
    _lasttokenline = _currentline = 1;
    _currentcolumn = 0;
    _prevtoken = -1;
    _curtoken = 0;
    // Primes _currdata with the first byte so that Lex can switch on it straight away.
    Next();
}

void SQLexer::Error(const SQChar* err)
{
    _errfunc(_errtarget, err);
    std::abort(); // the error function leaves the compilation
}

void SQLexer::Next()
{
    // The read callback yields a byte from 0 to 255, with 0 meaning end of input; any other value
    // is reported, so every consumer may treat _currdata as one byte.
    const SQInteger t = _readf(_up);
    if (t > 255 || t < 0) Error("Invalid character");
    _currdata = t;
}

// Looks a token up in reverse: walks the keyword table's slots until one holds tok. The cost is a
// scan of all keywords, and the result is null for operators such as TK_EQ and for TK_IDENTIFIER.
const SQChar* SQLexer::Tok2Str(SQInteger tok) const
{
    SQObjectPtr key, val;
    const SQTable* kw = _table(_keywords);
    SQInteger pos = 0;
    // Next returns the position to continue from, or -1 after the last slot.
    while ((pos = kw->Next(false, SQObjectPtr(pos), key, val)) != -1) {
        if (val._type == OT_INTEGER && val._unVal.nInteger == tok) return _stringval(key);
    }
    return nullptr;
}

SQInteger SQLexer::Lex()
{
    // Records the line where scanning starts, before any blank lines are skipped, so the compiler
    // can tell which line the previous token ended on.
    _lasttokenline = _currentline;
    while (_currdata != 0) {
        switch (_currdata) {
        case '\t':
        case '\r':
        case ' ': Advance(); continue;
        // A newline is not returned; it is stored as the current token, so the next ReturnToken
        // moves it into _prevtoken and the compiler can see that a line break came before that
        // token.
        case '\n':
            ++_currentline;
            _prevtoken = _curtoken;
            _curtoken = '\n';
            // Uses Next rather than Advance because the column is reset just after.
            Next();
            _currentcolumn = 1;
            continue;
        case '/':
            Advance();
            switch (_currdata) {
            case '*': {
                Advance();
                for (;;) {
                    if (_currdata == 0) Error("missing \"*/\" in comment");
                    if (_currdata == '*') {
                        Advance();
                        if (_currdata == '/') {
                            Advance();
                            break;
                        }
                        continue;
                    }
                    if (_currdata == '\n') ++_currentline;
                    Advance();
                }
                continue;
            }
            // Stops at the newline without consuming it, so the newline case still counts the line
            // and records it as a token.
            case '/':
                while (_currdata != '\n' && _currdata != 0) Advance();
                continue;
            case '=': Advance(); return ReturnToken(TK_DIVEQ);
            // "/>" and "</" are the attribute brackets, TK_ATTR_CLOSE and TK_ATTR_OPEN.
            case '>': Advance(); return ReturnToken(TK_ATTR_CLOSE);
            default: return ReturnToken('/');
            }
        // A '#' anywhere starts a line marker, and LineMarker consumes the rest of that line.
        case '#': Advance(); LineMarker(); continue;
        case '=':
            Advance();
            if (_currdata != '=') return ReturnToken('=');
            Advance();
            return ReturnToken(TK_EQ);
        case '<':
            Advance();
            if (_currdata == '=') { Advance(); return ReturnToken(TK_LE); }
            if (_currdata == '<') { Advance(); return ReturnToken(TK_SHIFTL); }
            if (_currdata == '/') { Advance(); return ReturnToken(TK_ATTR_OPEN); }
            return ReturnToken('<');
        case '>':
            Advance();
            if (_currdata == '=') { Advance(); return ReturnToken(TK_GE); }
            // Takes the longest match: ">>>" gives TK_USHIFTR, ">>" gives TK_SHIFTR and ">=" gives
            // TK_GE.
            if (_currdata == '>') {
                Advance();
                if (_currdata == '>') { Advance(); return ReturnToken(TK_USHIFTR); }
                return ReturnToken(TK_SHIFTR);
            }
            return ReturnToken('>');
        case '!':
            Advance();
            if (_currdata != '=') return ReturnToken('!');
            Advance();
            return ReturnToken(TK_NE);
        // '@' must be followed directly by a double quote, and the string is then read verbatim.
        case '@': {
            Advance();
            if (_currdata != '"') Error("string expected");
            SQInteger tok;
            if (!ReadString('"', true, tok)) Error("error parsing the string");
            return ReturnToken(tok);
        }
        // Both quote kinds go through ReadString; single quotes yield an integer character
        // constant rather than a string.
        case '"':
        case '\'': {
            SQInteger tok;
            if (!ReadString(_currdata, false, tok)) Error("error parsing the string");
            return ReturnToken(tok);
        }
        case '{': case '}': case '(': case ')': case '[': case ']': case ';': case ',': case '?': case '^': case '~': {
            const SQInteger c = _currdata;
            Advance();
            return ReturnToken(c);
        }
        // One dot is member access and three dots are TK_VARPARAMS; exactly two dots is an error.
        case '.':
            Advance();
            if (_currdata != '.') return ReturnToken('.');
            Advance();
            if (_currdata != '.') Error("invalid token '..'");
            Advance();
            return ReturnToken(TK_VARPARAMS);
        case '&':
            Advance();
            if (_currdata != '&') return ReturnToken('&');
            Advance();
            return ReturnToken(TK_AND);
        case '|':
            Advance();
            if (_currdata != '|') return ReturnToken('|');
            Advance();
            return ReturnToken(TK_OR);
        case ':':
            Advance();
            // ":=" is TK_NEWSLOT and "::" is TK_DOUBLE_COLON.
            if (_currdata == '=') { Advance(); return ReturnToken(TK_NEWSLOT); }
            if (_currdata == ':') { Advance(); return ReturnToken(TK_DOUBLE_COLON); }
            return ReturnToken(':');
        case '*':
            Advance();
            if (_currdata == '=') { Advance(); return ReturnToken(TK_MULEQ); }
            return ReturnToken('*');
        case '%':
            Advance();
            if (_currdata == '=') { Advance(); return ReturnToken(TK_MODEQ); }
            return ReturnToken('%');
        case '-':
            Advance();
            if (_currdata == '=') { Advance(); return ReturnToken(TK_MINUSEQ); }
            if (_currdata == '-') { Advance(); return ReturnToken(TK_MINUSMINUS); }
            return ReturnToken('-');
        case '+':
            Advance();
            if (_currdata == '=') { Advance(); return ReturnToken(TK_PLUSEQ); }
            if (_currdata == '+') { Advance(); return ReturnToken(TK_PLUSPLUS); }
            return ReturnToken('+');
        default:
            // ReadNumber returns TK_INTEGER or TK_FLOAT and leaves the value in _nvalue or
            // _fvalue.
            if (IsDigit(_currdata)) return ReturnToken(ReadNumber());
            if (IsAlpha(_currdata) || _currdata == '_') {
                const SQInteger t = ReadID();
                // The embed keyword is replaced by the file's contents. ReadEmbed consumes the
                // following string literal itself, so the compiler never receives TK_EMBED.
                if (t == TK_EMBED) return ReadEmbed();
                return ReturnToken(t);
            }
            // Control bytes such as a form feed or DEL stop compilation; space, tab, carriage
            // return and newline were already handled above.
            if (_currdata < 128 && std::iscntrl(int(_currdata))) Error("unexpected character(control)");
            {
                // Bytes from 128 up come back as their own (positive) code.
                const SQInteger c = _currdata;
                Advance();
                return ReturnToken(c);
            }
        }
    }
    // Reached only when the lookahead is 0, so end of input is token 0 and repeated calls keep
    // returning it.
    return 0;
}

void SQLexer::LineMarker()
{
    for (const char* w = "line"; *w; ++w) {
        if (_currdata != *w) break;
        Advance();
    }
    while (_currdata == ' ') Advance();
    if (_currdata == 0) return;
    ReadNumber();
    _currentline = _nvalue - 1;
    while (_currdata == ' ') Advance();
    if (_currdata == 0) return;
    SQInteger tok;
    // The source name is read as an ordinary double-quoted string into _longstr.
    ReadString('"', false, tok);
    // The length passed leaves out the terminating zero that ReadString appends; without a
    // compiler the name is dropped.
    if (_compiler) _compiler->SetSourceName(_longstr.data(), SQInteger(_longstr.size()) - 1);
    while (_currdata != '\n' && _currdata != 0) Advance();
}

// Looks up the first len bytes in the keyword table; any text that is not a keyword is
// TK_IDENTIFIER.
SQInteger SQLexer::GetIDType(const SQChar* s, SQInteger len)
{
    SQObjectPtr t;
    if (_table(_keywords)->Get(SQStr(_sharedstate, s, len), t)) return t._unVal.nInteger;
    return TK_IDENTIFIER;
}

// Lex has already seen a letter or underscore as the first byte; later bytes may also be digits.
SQInteger SQLexer::ReadID()
{
    _longstr.resize(0);
    do {
        Append(_currdata);
        Advance();
    } while (IsAlnum(_currdata) || _currdata == '_');
    const SQInteger len = SQInteger(_longstr.size());
    // The zero terminator is appended after the length is measured, so the lookup uses the bare
    // name while _svalue can still be read as a C string.
    Append(0);
    const SQInteger res = GetIDType(_longstr.data(), len);
    // Only identifiers and "constructor" hand their text to the compiler; other keywords leave
    // _svalue as it was.
    if (res == TK_IDENTIFIER || res == TK_CONSTRUCTOR) _svalue = _longstr.data();
    return res;
}

SQInteger SQLexer::ReadEmbed()
{
    // The nested Lex reads the file name and leaves it zero-terminated in _longstr, so fopen can
    // use the buffer directly.
    if (Lex() != TK_STRING_LITERAL) Error("expected file name after embed");
    FILE* f = std::fopen(_longstr.data(), "rb");
    if (!f) Error("embed: file not found");
    FileCloser closer{f};
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    // Refuses a file whose size ftell cannot report or whose size exceeds 0x7FFFFFFF - 16 bytes;
    // the seek back to the start must also succeed before reading.
    if (size < 0 || size > 0x7FFFFFFFL - 16 || std::fseek(f, 0, SEEK_SET) != 0) Error("embed: file cannot be read");
    _longstr.resize(0);
    // Clearing first and then resizing fills the buffer with zeros. No terminator is appended, so
    // TokenLength equals the file size, unlike for a string literal.
    _longstr.resize(SQUnsignedInteger(size), 0);
    // A zero-length file skips the read and yields an empty TK_EMBEDDATA.
    if (size > 0 && std::fread(_longstr.data(), 1, size_t(size), f) != size_t(size)) Error("embed: file cannot be read");
    _svalue = _longstr.data();
    _nvalue = SQInteger(size);
    return TK_EMBEDDATA;
}

// The first byte is a digit that Lex has already seen. A leading 0 followed by x or X starts a hex
// literal, and one followed by 0-7 an octal literal; everything else, including "08" and "0.5",
// goes through the decimal branch.
SQInteger SQLexer::ReadNumber()
{
    enum { kInt, kFloat, kHex, kOctal } kind = kInt;
    const SQInteger first = _currdata;
    _longstr.resize(0);
    Advance();
    if (first == '0' && (std::toupper(int(_currdata)) == 'X' || IsOctal(_currdata))) {
        if (IsOctal(_currdata)) {
            kind = kOctal;
            while (IsOctal(_currdata)) {
                Append(_currdata);
                Advance();
            }
            // An octal literal that runs into 8 or 9 is rejected: "018" stops at '8'.
            if (IsDigit(_currdata)) Error("invalid octal number");
        } else {
            // Skips the x, so only the digits go into the buffer.
            Advance();
            kind = kHex;
            while (IsHex(_currdata)) {
                Append(_currdata);
                Advance();
            }
            // Allows at most 8 hex digits, so the value fits in 32 bits: "0xFFFFFFFF" is accepted,
            // but a ninth digit is not.
            if (_longstr.size() > 8) Error("too many digits for an Hex number");
        }
    } else {
        Append(first);
        // A dot or an exponent switches the literal to float. Digits after them keep being
        // collected, and the whole text is parsed at the end.
        while (_currdata == '.' || IsDigit(_currdata) || IsExponent(_currdata)) {
            if (_currdata == '.') kind = kFloat;
            if (IsExponent(_currdata)) {
                kind = kFloat;
                Append(_currdata);
                Advance();
                if (_currdata == '+' || _currdata == '-') {
                    Append(_currdata);
                    Advance();
                }
                // The byte after e, e+ or e- must be a digit; the shared append below then takes
                // it.
                if (!IsDigit(_currdata)) Error("exponent expected");
            }
            Append(_currdata);
            Advance();
        }
    }
    // n counts the literal's bytes; the appended zero lets scstrtod read the buffer as a C string.
    const SQUnsignedInteger n = _longstr.size();
    Append(0);
    // Integer literals accumulate in an unsigned 32-bit value: "42" gives 4*10+2, "0x1F" gives
    // 1*16+15 = 31 and "017" gives 1*8+7 = 15.
    uint32_t v = 0;
    switch (kind) {
    case kFloat: _fvalue = SQFloat(scstrtod(_longstr.data(), nullptr)); return TK_FLOAT;
    case kInt:
        for (SQUnsignedInteger i = 0; i < n; ++i) v = v * 10 + uint32_t(SQInteger(uint8_t(_longstr[i])) - '0');
        break;
    case kHex:
        for (SQUnsignedInteger i = 0; i < n; ++i) {
            const int c = std::toupper(uint8_t(_longstr[i]));
            // The digit has been uppercased, so 'f' and 'F' both give 15.
            v = v * 16 + uint32_t(c >= 'A' ? c - 'A' + 10 : c - '0');
        }
        break;
    case kOctal:
        for (SQUnsignedInteger i = 0; i < n; ++i) v = v * 8 + uint32_t(_longstr[i] - '0');
        break;
    }
    _nvalue = SQInteger(v);
    return TK_INTEGER;
}

// On entry _currdata is the opening delimiter. Non-verbatim strings translate backslash escapes
// and refuse raw newlines. Verbatim strings keep backslashes and newlines as they are and read a
// doubled quote as one quote.
bool SQLexer::ReadString(SQInteger ndelim, bool verbatim, SQInteger& token)
{
    _longstr.resize(0);
    Advance();
    // This is the only case that reports failure; an unfinished string with at least one byte goes
    // through Error.
    if (_currdata == 0) return false;
    for (;;) {
        while (_currdata != ndelim) {
            switch (_currdata) {
            // No break is needed because Error never returns.
            case 0: Error("unfinished string");
            case '\n':
                if (!verbatim) Error("newline in a constant");
                Append(_currdata);
                Advance();
                // A newline inside a verbatim string still advances the line count.
                ++_currentline;
                break;
            case '\\':
                if (verbatim) {
                    Append('\\');
                    Advance();
                    break;
                }
                Advance();
                switch (_currdata) {
                case 'x': {
                    Advance();
                    // \x needs at least one hex digit and takes at most four, and only the low
                    // byte of the value is kept: "\x41" gives 65 and "\x1234" gives 0x34.
                    if (!IsHex(_currdata)) Error("hexadecimal number expected");
                    char digits[5] = {};
                    for (int i = 0; i < 4 && IsHex(_currdata); ++i) {
                        digits[i] = SQChar(_currdata);
                        Advance();
                    }
                    Append(SQInteger(std::strtoul(digits, nullptr, 16) & 0xFF));
                    break;
                }
                case 't': Append('\t'); Advance(); break;
                case 'a': Append('\a'); Advance(); break;
                case 'b': Append('\b'); Advance(); break;
                case 'n': Append('\n'); Advance(); break;
                case 'r': Append('\r'); Advance(); break;
                case 'v': Append('\v'); Advance(); break;
                case 'f': Append('\f'); Advance(); break;
                // "\0" stores a zero byte in the middle of the text, and TokenLength still counts
                // it.
                case '0': Append(0); Advance(); break;
                case '\\':
                case '"':
                case '\'': Append(_currdata); Advance(); break;
                default: Error("unrecognised escaper char");
                }
                break;
            default:
                Append(_currdata);
                Advance();
            }
        }
        Advance();
        // In a verbatim string two quotes in a row stand for one quote and the string goes on:
        // @"a""b" yields a"b.
        if (verbatim && _currdata == '"') {
            Append('"');
            Advance();
            continue;
        }
        break;
    }
    Append(0);
    // A single-quoted constant must hold exactly one byte after escapes and becomes an integer:
    // 'a' gives 97, and a byte from 128 up is sign-extended through int8_t, so 0xE9 gives -23.
    if (ndelim == '\'') {
        const SQUnsignedInteger len = _longstr.size() - 1;
        if (len == 0) Error("empty constant");
        if (len > 1) Error("constant too long");
        _nvalue = SQInteger(int8_t(_longstr[0]));
        token = TK_INTEGER;
        return true;
    }
    // _svalue points into the reused buffer and stays valid only until the next token.
    _svalue = _longstr.data();
    token = TK_STRING_LITERAL;
    return true;
}
