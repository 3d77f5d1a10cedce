#pragma once
// Conversions between script values on a machine's stack and native values: numbers, bools and texts,
// 64-bit speaker and layout masks (an array of two 32-bit integers, bits 63..32 first), lists of texts
// and whole JSON documents.
//
// Script integers and floats are 32 bits wide. Readers take a stack index (negative from the top) and
// leave the stack as it was; pushers push exactly one new value. Failures throw Toolkit::ScriptError
// (the binding layer turns it into a script error of the calling function, see ScriptBinding.h).
//
// JSON documents nest at most kMaxJsonDepth levels in either direction, so a table that contains itself
// or text nested thousands of levels deep is an error, never a stack overflow. Script texts that are not
// valid UTF-8 reach JSON with U+FFFD in place of each bad byte, so the document can always be written.

#include "script_engine/SqApi.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace Toolkit {

// An error a native function reports to the script that called it.
class ScriptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr int kMaxJsonDepth = 256;

// An integer unchanged, a float truncated toward zero, a bool as 0 or 1, anything else 0.
int intFromSquirrel(HSQUIRRELVM vm, SQInteger idx);
// A number as a 32-bit float, a bool as 0 or 1, anything else 0.
float floatFromSquirrel(HSQUIRRELVM vm, SQInteger idx);
// The value's truth: null, false, 0 and 0.0 are false.
bool boolFromSquirrel(HSQUIRRELVM vm, SQInteger idx);
// The value's text as the language's tostring gives it.
std::string stringFromSquirrel(HSQUIRRELVM vm, SQInteger idx);
// An array of exactly two elements: bits 63..32, then bits 31..0 (read as an unsigned pattern).
std::int64_t int64FromSquirrel(HSQUIRRELVM vm, SQInteger idx);
// bool, integer, float, string, array and table become their JSON forms (table keys through tostring);
// every other value becomes null.
nlohmann::json jsonFromSquirrel(HSQUIRRELVM vm, SQInteger idx);

void pushInt64ToSquirrel(HSQUIRRELVM vm, std::int64_t value);
void pushStringVectorToSquirrel(HSQUIRRELVM vm, const std::vector<std::string>& texts);
void pushFloatVectorToSquirrel(HSQUIRRELVM vm, const std::vector<float>& numbers);
// Objects become tables, arrays arrays; integers keep their low 32 bits; floats become 32-bit floats.
void pushJsonToSquirrel(HSQUIRRELVM vm, const nlohmann::json& value);

// JSON text to a document (no comments); text that is not valid UTF-8 is mended first. Throws ScriptError
// on a syntax error or nesting deeper than kMaxJsonDepth.
nlohmann::json parseJsonText(const std::string& text);
// A document as text: compact, or indented by 4 blanks per level; non-ASCII characters unescaped.
std::string writeJsonText(const nlohmann::json& value, bool pretty);

} // namespace Toolkit
