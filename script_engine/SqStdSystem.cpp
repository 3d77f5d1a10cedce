// The system library.

#include "script_engine/SqStdSystem.h"

#include "script_engine/SqApi.h"
#include "script_engine/SqBaseLib.h"
#include "script_engine/SqSharedState.h"
#include "script_engine/SqString.h"
#include "script_engine/SqTable.h"
#include "script_engine/SqVM.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>

namespace {

// Registers host functions for environment lookup, running shell commands, processor and wall
// clocks, broken-down dates, and removing or renaming files. Each one reads its arguments from the
// VM stack and calls the matching C library or POSIX function. It then pushes one result, pushes
// nothing, or throws when the call fails.
const SQObjectPtr& Arg(HSQUIRRELVM v, SQInteger i) { return v->GetAt(v->_stackbase + i - 1); }

SQInteger system_getenv(HSQUIRRELVM v)
{
    const char* value = std::getenv(_stringval(Arg(v, 2)));
    // An unset variable returns no value, so the script sees null.
    if (!value) return 0;
    sq_pushstring(v, value, -1);
    return 1;
}

// The command's exit status (the shell's), or -1 when it could not be run or did not exit normally.
SQInteger system_system(HSQUIRRELVM v)
{
    const SQObjectPtr& cmd = Arg(v, 2);
    if (cmd._type != OT_STRING) return sq_throwerror(v, "wrong param");
    const int status = std::system(_stringval(cmd));
    // -1 is std::system's own failure value. Otherwise the wait status is decoded, and a command
    // ended by a signal also gives -1.
    sq_pushinteger(v, status != -1 && WIFEXITED(status) ? WEXITSTATUS(status) : -1);
    return 1;
}

SQInteger system_clock(HSQUIRRELVM v)
{
    // The processor time used by the program, in seconds as a float.
    sq_pushfloat(v, SQFloat(double(std::clock()) / double(CLOCKS_PER_SEC)));
    return 1;
}

SQInteger system_time(HSQUIRRELVM v)
{
    const int64_t t = int64_t(std::time(nullptr));
    sq_pushinteger(v, SQInteger(uint32_t(uint64_t(t))));
    return 1;
}

SQInteger system_date(HSQUIRRELVM v)
{
    time_t t = std::time(nullptr);
    SQInteger kind = 'l';
    // The optional arguments are a time in seconds, then a letter where 'u' picks UTC and anything
    // else picks local time.
    if (sq_gettop(v) > 1) t = time_t(tointeger(Arg(v, 2)));
    if (sq_gettop(v) > 2) kind = tointeger(Arg(v, 3));
    std::tm tm{};
    const bool ok = kind == 'u' ? gmtime_r(&t, &tm) != nullptr : localtime_r(&t, &tm) != nullptr;
    if (!ok) return sq_throwerror(v, "crt api failure");
    sq_newtable(v);
    SQTable* table = _table(v->Top());
    // month, wday and yday are 0-based as in struct tm, with wday 0 being Sunday; year is the full
    // year.
    const std::pair<const char*, int> fields[] = {{"sec", tm.tm_sec}, {"min", tm.tm_min}, {"hour", tm.tm_hour},
        {"day", tm.tm_mday}, {"month", tm.tm_mon}, {"year", tm.tm_year + 1900}, {"wday", tm.tm_wday}, {"yday", tm.tm_yday}};
    for (const auto& [name, value] : fields) table->NewSlot(SQStr(v->_sharedstate, name), SQObjectPtr(SQInteger(value)));
    return 1;
}

SQInteger system_remove(HSQUIRRELVM v)
{
    if (std::remove(_stringval(Arg(v, 2))) != 0) return sq_throwerror(v, "remove() failed");
    return 0;
}

SQInteger system_rename(HSQUIRRELVM v)
{
    if (std::rename(_stringval(Arg(v, 2)), _stringval(Arg(v, 3))) != 0) return sq_throwerror(v, "rename() failed");
    return 0;
}

const SQRegFunction system_funcs[] = {
    {"getenv", system_getenv, 2, ".s"},
    {"system", system_system, 2, ".s"},
    {"clock", system_clock, 1, nullptr},
    {"time", system_time, 1, nullptr},
    {"date", system_date, -1, ".nn"},
    {"remove", system_remove, 2, ".s"},
    {"rename", system_rename, 3, ".ss"},
    {nullptr, nullptr, 0, nullptr},
};

} // namespace

SQRESULT sqstd_register_systemlib(HSQUIRRELVM v) { return sq_registerfuncs(v, v->_roottable, system_funcs); }
