/*
 * Reads values off a Squirrel stack into native numbers, texts, 64-bit masks and JSON, and pushes
 * native values and JSON back. Readers first turn a negative index into an absolute one, because
 * the helpers push temporaries that would shift any index counted from the top. JSON crosses in
 * both directions by recursion with a depth counter that throws ScriptError past kMaxJsonDepth.
 * Each recursive path restores the stack top when an exception passes through, so the caller gets
 * either the whole result or the stack it started with. parseJsonText and writeJsonText convert
 * between documents and text.
 */
#include "toolkit_multiwindow/gui/ScriptValues.h"

#include "toolkit_multiwindow/view/TextConversion.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace Toolkit {

namespace {

SQInteger absoluteIndex(HSQUIRRELVM vm, SQInteger idx)
{
    // With 5 values on the stack, -1 becomes 5 and -5 becomes 1; positive indexes pass through
    // unchanged.
    return idx < 0 ? sq_gettop(vm) + idx + 1 : idx;
}

int truncateToInt(float f)
{
    // Casting a non-finite or out-of-range float to int is undefined behaviour, so those cases
    // come first: NaN gives 0, 3e9 gives INT_MAX and -3e9 gives INT_MIN, while -3.9 truncates to
    // -3.
    if (!std::isfinite(f))
        return 0;
    if (f >= 2147483647.0f)
        return std::numeric_limits<int>::max();
    if (f <= -2147483648.0f)
        return std::numeric_limits<int>::min();
    return static_cast<int>(f);
}

// Visits every slot of the container at idx (absolute): visit() sees the key at -2 and the value at -1.
template <typename Visit>
void forEachSlot(HSQUIRRELVM vm, SQInteger idx, Visit&& visit)
{
    // The height is taken before the iterator null is pushed, so both exits drop the iterator and
    // any key/value pair still on the stack.
    const SQInteger top = sq_gettop(vm);
    sq_pushnull(vm);
    try {
        // Each successful sq_next pushes one key and one value above the iterator; the pop after
        // visit() removes them, so every round visit sees its pair at the top.
        while (sq_next(vm, idx) == SQ_OK) {
            visit();
            sq_pop(vm, 2);
        }
    } catch (...) {
        sq_settop(vm, top);
        throw;
    }
    sq_settop(vm, top);
}

nlohmann::json toJson(HSQUIRRELVM vm, SQInteger idx, int depth)
{
    // depth counts containers entered, with the outermost value at 0, so a table that holds itself
    // fails after 257 levels instead of recursing until the native stack runs out.
    if (depth > kMaxJsonDepth)
        throw ScriptError("value nested too deeply to convert to JSON");
    switch (sq_gettype(vm, idx)) {
    case OT_BOOL:
        return boolFromSquirrel(vm, idx);
    case OT_INTEGER:
        return intFromSquirrel(vm, idx);
    case OT_FLOAT:
        return static_cast<double>(floatFromSquirrel(vm, idx));
    case OT_STRING: {
        const SQChar* s = "";
        sq_getstring(vm, idx, &s);
        return hqz::utils::makeValidUtf8(s); // up to the first zero byte
    }
    case OT_ARRAY: {
        nlohmann::json out = nlohmann::json::array();
        // While visit runs the element is at the top, so the current top is its index.
        forEachSlot(vm, idx, [&] { out.push_back(toJson(vm, sq_gettop(vm), depth + 1)); });
        return out;
    }
    case OT_TABLE: {
        nlohmann::json out = nlohmann::json::object();
        forEachSlot(vm, idx, [&] {
            const SQInteger value = sq_gettop(vm);
            // The key sits just below the value. Keys of any type go through tostring, so integer
            // key 1 and string key "1" become the same member, and whichever is visited later
            // wins.
            std::string key = hqz::utils::makeValidUtf8(stringFromSquirrel(vm, value - 1));
            out[key] = toJson(vm, value, depth + 1);
        });
        return out;
    }
    default:
        // Null, functions, instances, userdata and every other type become JSON null.
        return nullptr;
    }
}

void pushJson(HSQUIRRELVM vm, const nlohmann::json& value, int depth)
{
    if (depth > kMaxJsonDepth)
        throw ScriptError("JSON nested too deeply for the script");
    switch (value.type()) {
    case nlohmann::json::value_t::object: {
        sq_newtable(vm);
        // An absolute index for the new table, which stays valid while keys and values are pushed
        // above it.
        const SQInteger table = sq_gettop(vm);
        try {
            for (const auto& [key, member] : value.items()) {
                sq_pushstring(vm, key.c_str(), -1);
                pushJson(vm, member, depth + 1);
                // sq_newslot pops the key and the value, leaving the table on top for the next
                // member.
                sq_newslot(vm, table, SQFalse);
            }
        } catch (...) {
            // Drops the partial table and everything above it, so the stack is as it was before
            // this call.
            sq_settop(vm, table - 1);
            throw;
        }
        return;
    }
    case nlohmann::json::value_t::array: {
        sq_newarray(vm, 0);
        const SQInteger array = sq_gettop(vm);
        try {
            for (const auto& element : value) {
                pushJson(vm, element, depth + 1);
                // Appends the element that the recursive call pushed, and pops it.
                sq_arrayappend(vm, array);
            }
        } catch (...) {
            sq_settop(vm, array - 1);
            throw;
        }
        return;
    }
    case nlohmann::json::value_t::string:
        sq_pushstring(vm, value.get_ref<const std::string&>().c_str(), -1);
        return;
    case nlohmann::json::value_t::boolean:
        sq_pushbool(vm, value.get<bool>() ? SQTrue : SQFalse);
        return;
    case nlohmann::json::value_t::number_integer:
        // Only the low 32 bits survive: 4294967301 (2^32 + 5) becomes 5.
        sq_pushinteger(vm, static_cast<SQInteger>(static_cast<std::uint32_t>(value.get<std::int64_t>())));
        return;
    case nlohmann::json::value_t::number_unsigned:
        sq_pushinteger(vm, static_cast<SQInteger>(static_cast<std::uint32_t>(value.get<std::uint64_t>())));
        return;
    case nlohmann::json::value_t::number_float:
        sq_pushfloat(vm, static_cast<SQFloat>(value.get<double>()));
        return;
    default:
        // JSON null and any other kind push a script null.
        sq_pushnull(vm);
        return;
    }
}

struct TooDeep {};

} // namespace

int intFromSquirrel(HSQUIRRELVM vm, SQInteger idx)
{
    switch (sq_gettype(vm, idx)) {
    case OT_INTEGER: {
        SQInteger i = 0;
        sq_getinteger(vm, idx, &i);
        return i;
    }
    case OT_FLOAT: {
        SQFloat f = 0;
        sq_getfloat(vm, idx, &f);
        return truncateToInt(f);
    }
    case OT_BOOL: {
        SQBool b = SQFalse;
        sq_getbool(vm, idx, &b);
        return b ? 1 : 0;
    }
    default:
        return 0;
    }
}

float floatFromSquirrel(HSQUIRRELVM vm, SQInteger idx)
{
    const SQObjectType type = sq_gettype(vm, idx);
    if (type == OT_INTEGER || type == OT_FLOAT) {
        SQFloat f = 0;
        // sq_getfloat reads both number types, so an integer is converted to float here.
        sq_getfloat(vm, idx, &f);
        return f;
    }
    if (type == OT_BOOL)
        return boolFromSquirrel(vm, idx) ? 1.0f : 0.0f;
    return 0.0f;
}

bool boolFromSquirrel(HSQUIRRELVM vm, SQInteger idx)
{
    SQBool b = SQFalse;
    // sq_tobool applies the language's own truth test, which is defined for every type.
    sq_tobool(vm, idx, &b);
    return b != SQFalse;
}

std::string stringFromSquirrel(HSQUIRRELVM vm, SQInteger idx)
{
    const SQInteger top = sq_gettop(vm);
    // sq_tostring pushes the converted text on success; a top that is unchanged means nothing was
    // pushed.
    sq_tostring(vm, absoluteIndex(vm, idx));
    if (sq_gettop(vm) == top)
        throw ScriptError("value cannot be converted to a string");
    const SQChar* s = "";
    sq_getstring(vm, -1, &s);
    // The length comes from sq_getsize and not from the first zero byte, so text with embedded
    // zero bytes is copied whole.
    const SQInteger size = sq_getsize(vm, -1);
    std::string out(s, size > 0 ? static_cast<std::size_t>(size) : 0);
    // Pops the converted text, leaving the stack at its starting height.
    sq_settop(vm, top);
    return out;
}

std::int64_t int64FromSquirrel(HSQUIRRELVM vm, SQInteger idx)
{
    const SQInteger array = absoluteIndex(vm, idx);
    if (sq_gettype(vm, array) != OT_ARRAY || sq_getsize(vm, array) != 2)
        throw ScriptError("int64_t can only be created from a Squirrel array of exactly 2 integers!");
    std::uint32_t parts[2] = {0, 0};
    for (SQInteger i = 0; i < 2; ++i) {
        sq_pushinteger(vm, i);
        // sq_rawget pops the pushed index and pushes the element in its place, without going
        // through metamethods.
        if (sq_rawget(vm, array) != SQ_OK)
            throw ScriptError("int64_t can only be created from a Squirrel array of exactly 2 integers!");
        // Elements go through intFromSquirrel, so a float or bool element is converted rather than
        // refused.
        parts[i] = static_cast<std::uint32_t>(intFromSquirrel(vm, -1));
        sq_pop(vm, 1);
    }
    // [1, -1] gives parts 1 and 0xFFFFFFFF, so the result is 0x1FFFFFFFF = 8589934591.
    return static_cast<std::int64_t>((std::uint64_t{parts[0]} << 32) | parts[1]);
}

nlohmann::json jsonFromSquirrel(HSQUIRRELVM vm, SQInteger idx)
{
    return toJson(vm, absoluteIndex(vm, idx), 0);
}

void pushInt64ToSquirrel(HSQUIRRELVM vm, std::int64_t value)
{
    const auto bits = static_cast<std::uint64_t>(value);
    sq_newarray(vm, 0);
    // High word first, the order int64FromSquirrel reads: 2^32 + 7 becomes [1, 7].
    sq_pushinteger(vm, static_cast<SQInteger>(static_cast<std::uint32_t>(bits >> 32)));
    // At -2 is the array, just below the pushed integer, which the append pops.
    sq_arrayappend(vm, -2);
    sq_pushinteger(vm, static_cast<SQInteger>(static_cast<std::uint32_t>(bits)));
    sq_arrayappend(vm, -2);
}

void pushStringVectorToSquirrel(HSQUIRRELVM vm, const std::vector<std::string>& texts)
{
    sq_newarray(vm, 0);
    for (const std::string& text : texts) {
        // Passing the length keeps embedded zero bytes that a zero-terminated push would cut off.
        sq_pushstring(vm, text.data(), static_cast<SQInteger>(text.size()));
        sq_arrayappend(vm, -2);
    }
}

void pushFloatVectorToSquirrel(HSQUIRRELVM vm, const std::vector<float>& numbers)
{
    sq_newarray(vm, 0);
    for (float number : numbers) {
        sq_pushfloat(vm, number);
        sq_arrayappend(vm, -2);
    }
}

void pushJsonToSquirrel(HSQUIRRELVM vm, const nlohmann::json& value)
{
    pushJson(vm, value, 0);
}

nlohmann::json parseJsonText(const std::string& text)
{
    // Runs for each parse event. Past kMaxJsonDepth it throws a private type that only this
    // function catches, so nesting errors are reported apart from syntax errors.
    const auto limitDepth = [](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (depth > kMaxJsonDepth)
            throw TooDeep{};
        return true;
    };
    try {
        // The trailing arguments keep exceptions on and refuse comments in the text.
        return nlohmann::json::parse(hqz::utils::makeValidUtf8(text), limitDepth, true, false);
    } catch (const TooDeep&) {
        throw ScriptError("JSON text nested too deeply");
    } catch (const nlohmann::json::exception& e) {
        throw ScriptError(std::string("invalid JSON text: ") + e.what());
    }
}

std::string writeJsonText(const nlohmann::json& value, bool pretty)
{
    // An indent of -1 means compact output. ensure_ascii false leaves non-ASCII unescaped, and the
    // replace handler writes U+FFFD for invalid UTF-8 instead of throwing.
    return value.dump(pretty ? 4 : -1, ' ', false, nlohmann::json::error_handler_t::replace);
}

} // namespace Toolkit
