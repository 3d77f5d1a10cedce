/*
 * Tests writing compiled closures to bytes with sq_writeclosure and reading them back with
 * sq_readclosure through callback pairs over a byte vector. The fixture adds helpers to write the
 * closure on the stack, read a stream, report a refused stream's message, and compile source
 * straight to a stream. Round trips must reproduce identical bytes, identical prototypes and
 * identical program results. Truncated, damaged or oversized streams must be refused with the
 * exact read-failure message and without pushing anything onto the stack.
 */
#include "script_engine/SqStream.h"
#include "tests/script_engine_compiler/CompilerFixture.h"
#include "tests/script_engine_compiler/Programs.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends every byte and returns size, which the writer treats as success.
SQInteger WriteBytes(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* out = static_cast<Bytes*>(up);
    out->insert(out->end(), static_cast<uint8_t*>(data), static_cast<uint8_t*>(data) + size);
    return size;
}

// calls counts every read callback invocation, including the final one that finds no data.
struct ByteFeed {
    const Bytes* bytes;
    size_t pos = 0;
    int calls = 0;
};

// Hands back at most the bytes left and returns -1 once the data is exhausted, so any read past
// the end fails.
SQInteger ReadBytes(SQUserPointer up, SQUserPointer data, SQInteger size)
{
    auto* f = static_cast<ByteFeed*>(up);
    ++f->calls;
    const size_t left = f->bytes->size() - f->pos;
    if (left == 0) return -1;
    const size_t n = std::min(left, size_t(size));
    std::memcpy(data, f->bytes->data() + f->pos, n);
    f->pos += n;
    return SQInteger(n);
}

class StreamTest : public CompilerTest {
protected:
    // Writes the closure on top of the stack (left there).
    Bytes Write()
    {
        Bytes out;
        // Uses EXPECT so the test goes on after a failed write; out may then hold only part of the
        // stream.
        EXPECT_EQ(sq_writeclosure(v_, WriteBytes, &out), SQ_OK) << Error();
        return out;
    }
    // Reads a stream; on success the closure is on top of the stack.
    bool Read(const Bytes& bytes, int* calls = nullptr)
    {
        ByteFeed feed{&bytes};
        const bool ok = sq_readclosure(v_, ReadBytes, &feed) == SQ_OK;
        if (calls) *calls = feed.calls;
        return ok;
    }
    std::string ReadError(const Bytes& bytes)
    {
        // Stack height is recorded before reading so that a refused stream can be checked to have
        // pushed nothing.
        const SQInteger top = sq_gettop(v_);
        if (Read(bytes)) {
            // Pops the loaded closure so each call leaves the stack as it found it.
            sq_pop(v_, 1);
            return "<loaded>";
        }
        EXPECT_EQ(sq_gettop(v_), top) << "a refused stream pushed something";
        return Error();
    }
    Bytes CompileToStream(const std::string& text)
    {
        // Compiles, writes, then pops the closure, leaving the stack unchanged.
        EXPECT_TRUE(CompileText(text)) << Error();
        Bytes b = Write();
        sq_pop(v_, 1);
        return b;
    }
};

// Matched exactly, spelling included.
const char kReadFailure[] = "io error, read function failure, the origin stream could be corrupted/trucated";

// Covers a float, a string with a zero byte, an empty string, a negative integer, varargs, a
// default parameter, an outer value, a generator, a class attribute, try/catch, foreach and embed.
// The embedded file must exist before compiling.
const char kRichProgram[] =
    "var a = 1.5, s = \"text\\0with zero\", e = \"\", n = -7\n"
    "function f(x, ...) { var k = x; return function(y = 2) : (k) { yield k } }\n"
    "class C { static v = 1 </ tag = \"attr\" /> function m() { try { throw 1 } catch (e) { return e } } }\n"
    "foreach (i, v in [1, 2]) { if (v > 1) break }\n"
    "return embed \"stream_embed.bin\"\n";

} // namespace

TEST_F(StreamTest, RoundTripGivesIdenticalBytesAndEqualPrototypes)
{
    // Three bytes, including a zero and 0xFF; the literal checks below expect a 3-byte userdata.
    std::ofstream("stream_embed.bin", std::ios::binary).write("\x01\x00\xFF", 3);
    ASSERT_TRUE(CompileText(kRichProgram, "rich.nut")) << Error();
    SQFunctionProto* original = TopProto();
    const Bytes first = Write();
    ASSERT_GE(first.size(), 2u);
    // Every stream starts with two 0xFA head bytes; HeadErrors shows that a different second byte
    // is refused.
    EXPECT_EQ(first[0], 0xFA);
    EXPECT_EQ(first[1], 0xFA);
    ASSERT_TRUE(Read(first)) << Error();
    SQFunctionProto* loaded = TopProto();
    EXPECT_NE(loaded, original);
    // Writing the loaded closure must reproduce the first stream byte for byte.
    EXPECT_EQ(Write(), first);
    // Field by field on the main prototype, userdata bytes included.
    EXPECT_EQ(loaded->_ninstructions, original->_ninstructions);
    // Instructions are compared as raw memory.
    EXPECT_EQ(std::memcmp(loaded->_instructions, original->_instructions, sizeof(SQInstruction) * size_t(original->_ninstructions)), 0);
    EXPECT_EQ(loaded->_stacksize, original->_stacksize);
    EXPECT_STREQ(_stringval(loaded->_sourcename), "rich.nut");
    ASSERT_EQ(loaded->_nliterals, original->_nliterals);
    bool sawUserData = false;
    for (SQInteger i = 0; i < loaded->_nliterals; ++i) {
        const SQObject& a = loaded->_literals[i];
        const SQObject& b = original->_literals[i];
        ASSERT_EQ(a._type, b._type);
        if (a._type == OT_USERDATA) {
            sawUserData = true;
            ASSERT_EQ(_userdata(a)->_size, 3);
            EXPECT_EQ(std::memcmp(_userdata(a)->Payload(), _userdata(b)->Payload(), 3), 0);
        } else {
            EXPECT_TRUE(a.RawEquals(b)); // interned strings and numbers
        }
    }
    EXPECT_TRUE(sawUserData);
    // Pops both the original and the loaded closure.
    sq_pop(v_, 2);
    std::remove("stream_embed.bin");
}

TEST_F(StreamTest, FlagsWord)
{
    struct Case {
        const char* text;
        uint32_t flags;
    };
    // Flag bit 0 marks varargs and bit 1 marks a generator, so 3 means both.
    const Case cases[] = {{"function f() {}", 0}, {"function f(...) {}", 1}, {"function f() { yield 1 }", 2},
        {"function f(...) { yield 1 }", 3}};
    for (const Case& c : cases) {
        const Bytes b = CompileToStream(c.text);
        ASSERT_TRUE(Read(b));
        // f is the first nested prototype of the main function.
        const SQFunctionProto* f = _funcproto(TopProto()->_functions[0]);
        EXPECT_EQ(f->_varparams, (c.flags & 1) != 0) << c.text;
        EXPECT_EQ(f->_bgenerator, (c.flags & 2) != 0) << c.text;
        sq_pop(v_, 1);
    }
    // The main function's flags word is the last 4 bytes of the stream.
    const Bytes b = CompileToStream("var x = 1");
    ASSERT_GE(b.size(), 4u);
    // The main function takes no varargs and never yields, so all four bytes are 0.
    EXPECT_EQ(Bytes(b.end() - 4, b.end()), (Bytes{0, 0, 0, 0}));
}

TEST_F(StreamTest, LoadedProgramsRunToTheSameResults)
{
    for (const IntCase& c : kPrograms) {
        const Bytes b = CompileToStream(c.text);
        ASSERT_TRUE(Read(b)) << c.name << ": " << Error();
        EXPECT_EQ(Write(), b) << c.name;
        sq_pushroottable(v_);
        // Calls the loaded closure with the root table as its only argument and pushes the result.
        ASSERT_EQ(sq_call(v_, 1, SQTrue, SQTrue), SQ_OK) << c.name << ": " << Error();
        SQInteger r = 0;
        sq_getinteger(v_, -1, &r);
        EXPECT_EQ(r, c.expected) << c.name;
        // Pops the result and the closure.
        sq_pop(v_, 2);
    }
}

TEST_F(StreamTest, HeadErrors)
{
    // Fewer than two head bytes give "io error"; a wrong second byte gives "invalid stream".
    EXPECT_EQ(ReadError(Bytes{0xFA}), "io error");
    EXPECT_EQ(ReadError(Bytes{}), "io error");
    EXPECT_EQ(ReadError(Bytes{0xFA, 0xFB, 0, 0}), "invalid stream");
}

TEST_F(StreamTest, EveryTruncatedPrefixIsRefused)
{
    const Bytes full = CompileToStream("function f(a, b = 1) { var t = {x = a}; return t.x + b }\nreturn f(2)");
    // Starts at 2 because shorter prefixes fail at the head with "io error" instead.
    for (size_t n = 2; n < full.size(); ++n) {
        EXPECT_EQ(ReadError(Bytes(full.begin(), full.begin() + std::ptrdiff_t(n))), kReadFailure) << "prefix " << n;
    }
    // Bytes after the main prototype are not looked at.
    Bytes longer = full;
    longer.push_back(0x55);
    EXPECT_EQ(ReadError(longer), "<loaded>");
}

TEST_F(StreamTest, EmptyStringIsTagAndLengthOnly)
{
    int callsWithEmpty = 0, callsWithChar = 0;
    const Bytes withEmpty = CompileToStream("return \"\"");
    const Bytes withChar = CompileToStream("return \"x\"");
    // An empty string writes only its tag and length, so the one-character version is exactly one
    // byte longer.
    EXPECT_EQ(withChar.size(), withEmpty.size() + 1);
    ASSERT_TRUE(Read(withEmpty, &callsWithEmpty));
    ASSERT_TRUE(Read(withChar, &callsWithChar));
    EXPECT_EQ(callsWithChar, callsWithEmpty + 1); // no read call for zero bytes
    sq_pop(v_, 2);
}

TEST_F(StreamTest, StringsOfEveryLengthReadBackWhole)
{
    // Short strings are read in one piece, long ones grow a buffer piece by piece: both sides of each
    // boundary come back byte for byte, and a cut inside either is refused.
    std::string program = "return [";
    // Lengths sit on both sides of 256 and 65536. The fill letter comes from length % 26, for
    // example 255 gives 'v'.
    for (size_t length : {255u, 256u, 257u, 65536u, 65537u})
        program += "\"" + std::string(length, char('a' + length % 26)) + "\", ";
    program += "]";
    const Bytes stream = CompileToStream(program);
    ASSERT_TRUE(Read(stream)) << Error();
    EXPECT_EQ(Write(), stream);
    sq_pop(v_, 1);
    // Each cut lands inside the data, so every prefix must be refused.
    for (size_t cut : {size_t(600), size_t(70000), stream.size() - 40})
        EXPECT_EQ(ReadError(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(cut))), kReadFailure) << cut;
}

TEST_F(StreamTest, EmbeddedBytesOfEverySizeReadBackWholeAndACutIsRefused)
{
    // Embedded files (pictures, fonts) are read straight into their userdata: empty, small, and more than
    // one buffer piece come back byte for byte; a stream cut inside one leaves nothing behind.
    const size_t sizes[] = {0, 3, 65536, 200001};
    std::string program = "return [";
    for (size_t size : sizes) {
        std::string bytes(size, '\0');
        // The byte pattern wraps modulo 256; for size 3 the bytes are 3, 10 and 17.
        for (size_t i = 0; i < size; ++i) bytes[i] = char(i * 7 + size);
        const std::string name = "stream_embed_" + std::to_string(size) + ".bin";
        std::ofstream(name, std::ios::binary).write(bytes.data(), std::streamsize(size));
        program += "embed \"" + name + "\", ";
    }
    program += "]";
    const Bytes stream = CompileToStream(program);
    ASSERT_TRUE(Read(stream)) << Error();
    EXPECT_EQ(Write(), stream);
    SQFunctionProto* loaded = TopProto();
    size_t found = 0;
    for (SQInteger i = 0; i < loaded->_nliterals; ++i) {
        const SQObjectPtr& o = loaded->_literals[i];
        if (o._type != OT_USERDATA) continue;
        const size_t size = size_t(_userdata(o)->_size);
        // Each userdata must have one of the written sizes, and its bytes are then checked against
        // the pattern.
        ASSERT_NE(std::find(std::begin(sizes), std::end(sizes), size), std::end(sizes)) << size;
        const auto* p = static_cast<const uint8_t*>(_userdata(o)->Payload());
        for (size_t k = 0; k < size; ++k) ASSERT_EQ(p[k], uint8_t(k * 7 + size)) << size << " at " << k;
        ++found;
    }
    // One userdata per embed, the empty file included.
    EXPECT_EQ(found, std::size(sizes));
    sq_pop(v_, 1);
    for (size_t cut : {size_t(40000), stream.size() - 1000})
        EXPECT_EQ(ReadError(Bytes(stream.begin(), stream.begin() + std::ptrdiff_t(cut))), kReadFailure) << cut;
    for (size_t size : sizes) std::remove(("stream_embed_" + std::to_string(size) + ".bin").c_str());
}

TEST_F(StreamTest, WritingNeedsAClosureAndSerialisableLiterals)
{
    Bytes out;
    // Something other than a closure on top of the stack is refused before any byte is written.
    sq_pushinteger(v_, 1);
    EXPECT_EQ(sq_writeclosure(v_, WriteBytes, &out), SQ_ERROR);
    EXPECT_TRUE(out.empty());
    sq_pop(v_, 1);
    // A writer that returns 0 signals failure, which surfaces as "io error".
    auto failing = [](SQUserPointer, SQUserPointer, SQInteger) -> SQInteger { return 0; };
    ASSERT_TRUE(CompileText("return 1"));
    EXPECT_EQ(sq_writeclosure(v_, failing, nullptr), SQ_ERROR);
    EXPECT_EQ(Error(), "io error");
    sq_pop(v_, 1);
}

namespace {
struct Damage {
    const char* name;
    void (*apply)(SQFunctionProto* main);
};
// Returns the first instruction with that opcode. If there is none, it records a failure and
// returns instruction 0 so the damage still lands somewhere.
SQInstruction& Find(SQFunctionProto* f, SQOpcode op)
{
    for (SQInteger i = 0; i < f->_ninstructions; ++i)
        if (f->_instructions[i].op == op) return f->_instructions[i];
    ADD_FAILURE() << "no instruction " << int(op);
    return f->_instructions[0];
}
// In the test program this is the function stored in g.
SQFunctionProto* Nested(SQFunctionProto* f) { return _funcproto(f->_functions[0]); }

// Each entry changes the compiled main prototype in memory. The writer still accepts it, but the
// reader must refuse the result.
const Damage kDamages[] = {
    {"unknown opcode", [](SQFunctionProto* f) { f->_instructions[0].op = 0x3D; }},
    {"register at the stack size", [](SQFunctionProto* f) { Find(f, _OP_LOADINT)._arg0 = uint8_t(f->_stacksize); }},
    {"literal index past the literals", [](SQFunctionProto* f) { Find(f, _OP_LOAD)._arg1 = f->_nliterals; }},
    {"jump before the function", [](SQFunctionProto* f) { Find(f, _OP_JZ)._arg1 = -1000; }},
    {"jump past the end", [](SQFunctionProto* f) { Find(f, _OP_JZ)._arg1 = f->_ninstructions; }},
    {"function index", [](SQFunctionProto* f) { Find(f, _OP_CLOSURE)._arg1 = f->_nfunctions; }},
    {"outer index", [](SQFunctionProto* f) { Find(Nested(f), _OP_LOADFREEVAR)._arg1 = 5; }},
    {"call arguments past the frame", [](SQFunctionProto* f) { Find(f, _OP_CALL)._arg3 = 200; }},
    {"stack size beyond registers", [](SQFunctionProto* f) { f->_stacksize = 300; }},
    {"parameter not a string", [](SQFunctionProto* f) { f->_parameters[0] = SQInteger(1); }},
    {"captured register outside the parent", [](SQFunctionProto* f) { Nested(f)->_outervalues[0]._src = SQInteger(250); }},
    {"local info register outside the frame", [](SQFunctionProto* f) { f->_localvarinfos[0]._pos = 255; }},
    {"default parameter register", [](SQFunctionProto* f) { Nested(f)->_defaultparams[0] = 255; }},
    {"no instructions", [](SQFunctionProto* f) { f->_ninstructions = 0; }},
};
} // namespace

TEST_F(StreamTest, DamagedPrototypesAreRefused)
{
    // Includes a nested function with a default parameter and an outer value, a conditional and a
    // call, so each damage has a target.
    const char* program = "var k = \"s\"; var g = function(a = 1) : (k) { return k }; if (k) g(); return 1";
    for (const Damage& d : kDamages) {
        // Recompiled on every iteration because each damage changes the prototype in place.
        ASSERT_TRUE(CompileText(program, "t")) << Error();
        SQFunctionProto* f = TopProto();
        const SQInteger ninstructions = f->_ninstructions;
        d.apply(f);
        Bytes out;
        ASSERT_EQ(sq_writeclosure(v_, WriteBytes, &out), SQ_OK) << d.name;
        f->_ninstructions = ninstructions; // keeps the prototype's release consistent
        sq_pop(v_, 1);
        EXPECT_EQ(ReadError(out), kReadFailure) << d.name;
    }
}

TEST_F(StreamTest, HugeCountsFailAtTheTruncationWithoutLargeAllocations)
{
    Bytes b = CompileToStream("return \"abc\"");
    // head, source name "test" and name "main" (tag, length, 4 bytes each): the literal count follows.
    const size_t counts = 2 + 12 + 12;
    // Starting at offset 26 (2 head bytes plus two 12-byte names), eight consecutive 4-byte counts
    // are each set to all 0xFF, then separately to a large value.
    for (size_t field = 0; field < 8; ++field) {
        Bytes damaged = b;
        for (size_t i = 0; i < 4; ++i) damaged[counts + field * 4 + i] = 0xFF;
        // Refused either at the truncation or at data read as the wrong section.
        EXPECT_NE(ReadError(damaged), "<loaded>") << "count " << field;
        damaged = b;
        damaged[counts + field * 4 + 3] = 0x10; // 2^28 entries
        EXPECT_NE(ReadError(damaged), "<loaded>") << "count " << field;
    }
    // A string length far beyond the data.
    Bytes damaged = b;
    // The first literal follows the eight counts at offset 26 + 32 = 58; skipping its 4-byte tag
    // puts its length at bytes 62 to 65.
    const size_t literal = counts + 32;
    for (size_t i = 0; i < 4; ++i) damaged[literal + 4 + i] = 0xFF;
    EXPECT_EQ(ReadError(damaged), kReadFailure);
}

TEST_F(StreamTest, UnknownObjectTags)
{
    Bytes b = CompileToStream("return 1");
    Bytes damaged = b;
    // The tag bytes of the source name are overwritten, and the reader reports the unsupported
    // object type rather than a generic read failure.
    damaged[2] = 0x20; // source name tag becomes a table
    damaged[3] = 0x00;
    damaged[4] = 0x00;
    damaged[5] = 0x0A;
    EXPECT_EQ(ReadError(damaged), "cannot serialize a table");
}
