// The math library.

#include "script_engine/SqStdMath.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqBaseLib.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <cmath>
#include <cstdlib>

namespace {

// Registers math functions into the root table. Each one reads its numeric arguments from stack
// positions 2 and up and pushes one float or integer result. The float functions share one Unary
// or Binary wrapper over a plain double function, so adding one takes a small wrapper and a table
// row. rand and srand sit on the C library generator, and RAND_MAX and PI are added as constants
// after the functions.
constexpr SQInteger kRandMax = 32767;

// Stack position i is 1-based, with 1 being `this`, so the first script argument is i == 2;
// tofloat also accepts integers, which matches the "n" type mask.
SQFloat ArgF(HSQUIRRELVM v, SQInteger i) { return tofloat(v->GetAt(v->_stackbase + i - 1)); }

SQInteger PushF(HSQUIRRELVM v, double d)
{
    sq_pushfloat(v, SQFloat(d));
    return 1;
}

// The function is a template argument, so each table row gets its own native entry point without
// storing a pointer at run time.
template <double (*F)(double)>
SQInteger Unary(HSQUIRRELVM v)
{
    return PushF(v, F(double(ArgF(v, 2))));
}

template <double (*F)(double, double)>
SQInteger Binary(HSQUIRRELVM v)
{
    return PushF(v, F(double(ArgF(v, 2)), double(ArgF(v, 3))));
}

SQInteger math_srand(HSQUIRRELVM v)
{
    SQInteger seed = 0;
    if (sq_getinteger(v, 2, &seed) != SQ_OK) return sq_throwerror(v, "invalid param");
    std::srand(unsigned(seed));
    return 0;
}

// The C library's generator reduced to 0..RAND_MAX, so scripts see the same range on every platform.
SQInteger math_rand(HSQUIRRELVM v)
{
    // For example, a raw value of 40000 becomes 7232.
    sq_pushinteger(v, SQInteger(std::rand() % (kRandMax + 1)));
    return 1;
}

SQInteger math_abs(HSQUIRRELVM v)
{
    const SQInteger n = tointeger(v->GetAt(v->_stackbase + 1));
    sq_pushinteger(v, n == INT32_MIN ? n : (n < 0 ? -n : n));
    return 1;
}

double Sqrt(double d) { return std::sqrt(d); }
double Sin(double d) { return std::sin(d); }
double Cos(double d) { return std::cos(d); }
double Asin(double d) { return std::asin(d); }
double Acos(double d) { return std::acos(d); }
double Log(double d) { return std::log(d); }
double Log10(double d) { return std::log10(d); }
double Tan(double d) { return std::tan(d); }
double Atan(double d) { return std::atan(d); }
double Atan2(double a, double b) { return std::atan2(a, b); }
double Pow(double a, double b) { return std::pow(a, b); }
double Floor(double d) { return std::floor(d); }
double Ceil(double d) { return std::ceil(d); }
double Exp(double d) { return std::exp(d); }
double Fabs(double d) { return std::fabs(d); }

const SQRegFunction math_funcs[] = {
    {"sqrt", Unary<Sqrt>, 2, ".n"},
    {"sin", Unary<Sin>, 2, ".n"},
    {"cos", Unary<Cos>, 2, ".n"},
    {"asin", Unary<Asin>, 2, ".n"},
    {"acos", Unary<Acos>, 2, ".n"},
    {"log", Unary<Log>, 2, ".n"},
    {"log10", Unary<Log10>, 2, ".n"},
    {"tan", Unary<Tan>, 2, ".n"},
    {"atan", Unary<Atan>, 2, ".n"},
    {"atan2", Binary<Atan2>, 3, ".nn"},
    {"pow", Binary<Pow>, 3, ".nn"},
    {"floor", Unary<Floor>, 2, ".n"},
    {"ceil", Unary<Ceil>, 2, ".n"},
    {"exp", Unary<Exp>, 2, ".n"},
    {"srand", math_srand, 2, ".n"},
    {"rand", math_rand, 1, nullptr},
    {"fabs", Unary<Fabs>, 2, ".n"},
    {"abs", math_abs, 2, ".n"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT sqstd_register_mathlib(HSQUIRRELVM v)
{
    // The functions go in first; if that fails, the constants are not added.
    if (sq_registerfuncs(v, v->_roottable, math_funcs) != SQ_OK) return SQ_ERROR;
    try {
        _table(v->_roottable)->NewSlot(SQStr(v->_sharedstate, "RAND_MAX"), SQObjectPtr(kRandMax));
        _table(v->_roottable)->NewSlot(SQStr(v->_sharedstate, "PI"), SQObjectPtr(SQFloat(3.14159265358979323846)));
        return SQ_OK;
    } catch (const std::bad_alloc&) {
        // A failed slot allocation raises the out-of-memory error on the VM and reports SQ_ERROR;
        // a slot that was already added stays in place.
        v->Raise_OutOfMemory();
        return SQ_ERROR;
    }
}
