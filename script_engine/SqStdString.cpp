// The string library.

#include "script_engine/SqStdString.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqArray.h"
#include "script_engine/SqBaseLib.h"
#include "script_engine/SqCLocale.h"
#include "script_engine/SqClass.h"
#include "script_engine/SqRegExp.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Implements the string functions and the regexp class registered by sqstd_register_stringlib.
// format walks the format string and copies plain text. For each directive, ValidateFormat
// collects flags, width and precision into a Spec, and scsprintf then formats one argument into a
// buffer sized from that argument and the width. The regexp class keeps a compiled SqRegExp as its
// instance pointer, set once by the constructor and deleted by the release hook. search and
// capture share RunSearch, which handles the start index and the depth check.
constexpr SQInteger kMaxFormatLen = 20;
// Two digits cap both width and precision at 99, which bounds the buffer sizes reserved in
// sqstd_format.
constexpr SQInteger kMaxWidthDigits = 2;

SQObjectPtr& Arg(HSQUIRRELVM v, SQInteger i) { return v->GetAt(v->_stackbase + i - 1); }

bool IsFormatFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The conversion directive being read: "%", flags, width, precision and the letter.
struct Spec {
    // The buffer holds 8 more than the limit so the letter and the terminator fit. Add drops
    // characters past the buffer rather than overflow it, and keeps the text terminated.
    char text[kMaxFormatLen + 8] = {'%'};
    size_t len = 1;
    void Add(char c)
    {
        if (len + 1 < sizeof text) text[len++] = c;
        text[len] = 0;
    }
};

// Reads the flags, width and precision after '%' at n into spec; returns the index of the conversion
// letter, or SQ_ERROR with the error set. width receives width plus precision.
SQInteger ValidateFormat(HSQUIRRELVM v, const SQChar* src, SQInteger n, Spec& spec, SQInteger& width)
{
    // Example: after '%' in "%-08.3f", the flag loop takes '-' and '0', the width is 8 and the
    // precision 3. width becomes 11, and the returned index points at 'f'.
    const SQInteger start = n;
    while (IsFormatFlag(src[n])) {
        spec.Add(src[n++]);
        if (n - start > kMaxFormatLen) return sq_throwerror(v, "format too long");
    }
    SQInteger digits = 0, value = 0;
    while (IsDigit(src[n])) {
        if (++digits > kMaxWidthDigits) return sq_throwerror(v, "width format too long");
        value = value * 10 + (src[n] - '0');
        spec.Add(src[n++]);
    }
    width = value;
    if (src[n] == '.') {
        spec.Add(src[n++]);
        digits = value = 0;
        while (IsDigit(src[n])) {
            if (++digits > kMaxWidthDigits) return sq_throwerror(v, "precision format too long");
            value = value * 10 + (src[n] - '0');
            spec.Add(src[n++]);
        }
        width += value;
    }
    // Flags are checked as they are read; this second check covers flags, width and precision
    // together.
    if (n - start > kMaxFormatLen) return sq_throwerror(v, "format too long");
    return n;
}

SQInteger ParamError(HSQUIRRELVM v, const char* what) { return sq_throwerror(v, what); }

SQInteger string_format(HSQUIRRELVM v)
{
    SQChar* dest = nullptr;
    SQInteger len = 0;
    if (sqstd_format(v, 2, &len, &dest) != SQ_OK) return SQ_ERROR;
    sq_pushstring(v, dest, len);
    return 1;
}

// Space and the control characters from tab through carriage return count as blanks.
bool IsBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

SQInteger Strip(HSQUIRRELVM v, bool left, bool right)
{
    const SQObjectPtr& s = Arg(v, 2);
    const SQChar* str = _stringval(s);
    // The indexes move inward from both ends; an all-blank string ends with b == e and pushes an
    // empty string, and strip of "  ab \n" pushes "ab".
    SQInteger b = 0, e = _string(s)->_len;
    if (left)
        while (b < e && IsBlank(static_cast<unsigned char>(str[b]))) ++b;
    if (right)
        while (e > b && IsBlank(static_cast<unsigned char>(str[e - 1]))) --e;
    sq_pushstring(v, str + b, e - b);
    return 1;
}
SQInteger string_strip(HSQUIRRELVM v) { return Strip(v, true, true); }
SQInteger string_lstrip(HSQUIRRELVM v) { return Strip(v, true, false); }
SQInteger string_rstrip(HSQUIRRELVM v) { return Strip(v, false, true); }

SQInteger string_split(HSQUIRRELVM v)
{
    const SQObjectPtr str = Arg(v, 2);
    const SQObjectPtr seps = Arg(v, 3);
    // Each character of seps is a separator on its own; the string is not matched as a whole.
    if (_string(seps)->_len == 0) return sq_throwerror(v, "empty separators string");
    const std::string_view sepset(_stringval(seps), size_t(_string(seps)->_len));
    const SQChar* s = _stringval(str);
    const SQInteger len = _string(str)->_len;
    SQObjectPtr res(SQArray::Create(v->_sharedstate, 0));
    SQInteger start = 0;
    // Running i up to len treats the end as one more separator, so the last piece is emitted.
    // Pieces of length zero are skipped, so split("a,,b", ",") gives ["a", "b"] and a string made
    // only of separators gives an empty array.
    for (SQInteger i = 0; i <= len; ++i) {
        if (i < len && sepset.find(s[i]) == std::string_view::npos) continue;
        if (i > start) _array(res)->Append(SQStr(v->_sharedstate, s + start, i - start));
        start = i + 1;
    }
    v->Push(res);
    return 1;
}

// ---- regexp ----

int kRegExpTag; // its address tags the class

// Frees the compiled expression when its instance is released; the constructor installs it.
SQInteger RegExpRelease(SQUserPointer p, SQInteger)
{
    delete static_cast<SqRegExp*>(p);
    return 1;
}

// The compiled expression of `this`, or null with the error set.
const SqRegExp* Self(HSQUIRRELVM v)
{
    SQUserPointer p = nullptr;
    if (sq_getinstanceup(v, 1, &p, &kRegExpTag) != SQ_OK) return nullptr;
    if (!p) {
        sq_throwerror(v, "the regexp is not compiled");
        return nullptr;
    }
    return static_cast<const SqRegExp*>(p);
}

SQInteger regexp_constructor(HSQUIRRELVM v)
{
    SQUserPointer old = nullptr;
    // A non-null pointer means this instance was already constructed, and a second construction is
    // refused, so an instance holds at most one compiled expression.
    if (sq_getinstanceup(v, 1, &old, &kRegExpTag) != SQ_OK) return SQ_ERROR;
    if (old) return sq_throwerror(v, "the regexp is already compiled");
    const SQObjectPtr& pat = Arg(v, 2);
    std::string error;
    std::unique_ptr<SqRegExp> re = SqRegExp::Compile(std::string_view(_stringval(pat), size_t(_string(pat)->_len)), error);
    if (!re) return sq_throwerror(v, error.c_str());
    // Ownership passes to the instance: the pointer is attached first, then the hook that deletes
    // it.
    sq_setinstanceup(v, 1, re.release());
    sq_setreleasehook(v, 1, RegExpRelease);
    return 0;
}

std::string_view Subject(HSQUIRRELVM v) { return std::string_view(_stringval(Arg(v, 2)), size_t(_string(Arg(v, 2))->_len)); }

SQInteger TooDeep(HSQUIRRELVM v) { return sq_throwerror(v, "the subject is too long for the expression"); }

void PushSpan(HSQUIRRELVM v, const SqRegExp::Span& s)
{
    sq_newtable(v);
    SQTable* t = _table(v->Top());
    // A group that did not take part reads as begin 0, end 0.
    t->NewSlot(SQStr(v->_sharedstate, "begin"), SQObjectPtr(SQInteger(s.matched ? s.begin : 0)));
    t->NewSlot(SQStr(v->_sharedstate, "end"), SQObjectPtr(SQInteger(s.matched ? s.end : 0)));
}

// The search of search() and capture(): false with the error set, or found (spans filled) / not found.
bool RunSearch(HSQUIRRELVM v, bool& found, std::vector<SqRegExp::Span>& spans)
{
    const SqRegExp* re = Self(v);
    if (!re) return false;
    const std::string_view s = Subject(v);
    SQInteger start = 0;
    if (sq_gettop(v) > 2) start = tointeger(Arg(v, 3));
    // The start may equal the subject length, which searches an empty tail.
    if (start < 0 || start > SQInteger(s.size())) {
        sq_throwerror(v, "start index out of range");
        return false;
    }
    bool deep = false;
    found = re->Search(s, int(start), spans, &deep);
    // The depth flag turns a search that ran out of room into a script error rather than a plain
    // no-match.
    if (deep) {
        TooDeep(v);
        return false;
    }
    return true;
}

SQInteger regexp_search(HSQUIRRELVM v)
{
    bool found = false;
    std::vector<SqRegExp::Span> spans;
    if (!RunSearch(v, found, spans)) return SQ_ERROR;
    // No match returns no value, so the script sees null.
    if (!found) return 0;
    PushSpan(v, spans[0]);
    return 1;
}

SQInteger regexp_capture(HSQUIRRELVM v)
{
    bool found = false;
    std::vector<SqRegExp::Span> spans;
    if (!RunSearch(v, found, spans)) return SQ_ERROR;
    if (!found) return 0;
    // The first table is the same span that search returns, followed by one table per remaining
    // span.
    SQObjectPtr arr(SQArray::Create(v->_sharedstate, 0));
    for (const SqRegExp::Span& s : spans) {
        // an empty group reads as 0..0, like one that did not take part
        PushSpan(v, s.begin == s.end ? SqRegExp::Span{} : s);
        // Each table is appended and then popped, so the array is the only value left pushed.
        _array(arr)->Append(v->Top());
        v->Pop();
    }
    v->Push(arr);
    return 1;
}

SQInteger regexp_match(HSQUIRRELVM v)
{
    const SqRegExp* re = Self(v);
    if (!re) return SQ_ERROR;
    bool deep = false;
    const bool r = re->Match(Subject(v), &deep);
    // match takes no start index, and a depth overrun is an error here too.
    if (deep) return TooDeep(v);
    sq_pushbool(v, r);
    return 1;
}

SQInteger regexp_subexpcount(HSQUIRRELVM v)
{
    const SqRegExp* re = Self(v);
    if (!re) return SQ_ERROR;
    sq_pushinteger(v, re->SubExpCount());
    return 1;
}

// Makes typeof on an instance give "regexp".
SQInteger regexp_typeof(HSQUIRRELVM v)
{
    sq_pushstring(v, "regexp", -1);
    return 1;
}

const SQRegFunction regexp_methods[] = {
    {"constructor", regexp_constructor, 2, ".s"},
    {"search", regexp_search, -2, "xsn"},
    {"match", regexp_match, 2, "xs"},
    {"capture", regexp_capture, -2, "xsn"},
    {"subexpcount", regexp_subexpcount, 1, "x"},
    {"_typeof", regexp_typeof, 1, "x"},
    {nullptr, nullptr, 0, nullptr},
};

const SQRegFunction string_funcs[] = {
    {"format", string_format, -2, ".s"},
    {"strip", string_strip, 2, ".s"},
    {"lstrip", string_lstrip, 2, ".s"},
    {"rstrip", string_rstrip, 2, ".s"},
    {"split", string_split, 3, ".ss"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT sqstd_format(HSQUIRRELVM v, SQInteger nformatstringidx, SQInteger* outlen, SQChar** output)
{
    const SQChar* format = nullptr;
    if (sq_getstring(v, nformatstringidx, &format) != SQ_OK) return SQ_ERROR;
    // The length comes from the string object, so the walk stops at the string's real end, not at
    // an embedded zero.
    const SQInteger flen = _string(Arg(v, nformatstringidx))->_len;
    SQInteger nparam = nformatstringidx + 1;
    std::string out;
    SQInteger n = 0;
    while (n < flen) {
        if (format[n] != '%') {
            out += format[n++];
            continue;
        }
        // "%%" emits one percent sign and consumes no argument.
        if (format[n + 1] == '%') {
            out += '%';
            n += 2;
            continue;
        }
        ++n;
        SQInteger width = 0;
        Spec spec;
        n = ValidateFormat(v, format, n, spec, width);
        if (n < 0) return SQ_ERROR;
        // Each directive takes the next stack argument in order; running past the top of the stack
        // is an error.
        if (nparam > sq_gettop(v)) return ParamError(v, "not enough paramters for the given format string");
        const SQChar conv = format[n];
        spec.Add(conv);
        const char* fmt = spec.text;
        const SQObjectPtr& arg = Arg(v, nparam);
        SQInteger reserve = 0;
        std::vector<char> piece;
        int written = -1;
        switch (conv) {
        case 's':
            if (arg._type != OT_STRING) return ParamError(v, "string expected for the specified format");
            // A string needs its own length plus the width and precision, plus room for the
            // terminator.
            reserve = _string(arg)->_len + width + 2;
            piece.resize(size_t(reserve));
            written = scsprintf(piece.data(), piece.size(), fmt, _stringval(arg));
            break;
        case 'd':
        case 'i':
        case 'c':
        case 'o':
        case 'u':
        case 'x':
        case 'X':
            if (arg._type != OT_INTEGER) return ParamError(v, "integer expected for the specified format");
            // The value is narrowed to int and converted by the spec letter, so 'c' prints the
            // character with that code.
            reserve = 102 + width;
            piece.resize(size_t(reserve));
            written = scsprintf(piece.data(), piece.size(), fmt, int(arg._unVal.nInteger));
            break;
        case 'e':
        case 'E':
        case 'f':
        case 'g':
        case 'G':
            if (!sq_isnumeric(arg._type)) return ParamError(v, "float expected for the specified format");
            // "%99.99f" of the largest float needs 39 integer digits plus 99 decimals: reserve for both
            reserve = 102 + width + 40;
            piece.resize(size_t(reserve));
            written = scsprintf(piece.data(), piece.size(), fmt, double(tofloat(arg)));
            break;
        default: return ParamError(v, "invalid format");
        }
        if (written < 0) return ParamError(v, "invalid format");
        // At most piece.size() - 1 characters are appended even if written reports more, so an
        // over-long result is cut to the reserved size.
        out.append(piece.data(), std::min(size_t(written), piece.size() - 1));
        ++nparam;
        ++n;
    }
    SQChar* pad = sq_getscratchpad(v, SQInteger(out.size()) + 1);
    if (!pad) return SQ_ERROR;
    std::memcpy(pad, out.data(), out.size());
    // The copy ends with a zero byte, which outlen does not count.
    pad[out.size()] = 0;
    *outlen = SQInteger(out.size());
    *output = pad;
    return SQ_OK;
}

SQRESULT sqstd_register_stringlib(HSQUIRRELVM v)
{
    if (sq_registerfuncs(v, v->_roottable, string_funcs) != SQ_OK) return SQ_ERROR;
    // sq_newclass pushes the class; it is copied into cls and the stack is restored to its earlier
    // height before the methods are added.
    const SQInteger top = sq_gettop(v);
    if (sq_newclass(v, SQFalse) != SQ_OK) return SQ_ERROR;
    SQObjectPtr cls = v->Top();
    sq_settop(v, top);
    // The address of kRegExpTag is the tag that Self and the constructor check.
    _class(cls)->_typetag = &kRegExpTag;
    if (sq_registerfuncs(v, cls, regexp_methods) != SQ_OK) return SQ_ERROR;
    try {
        _table(v->_roottable)->NewSlot(SQStr(v->_sharedstate, "regexp"), cls);
    } catch (const std::bad_alloc&) {
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
    return SQ_OK;
}
