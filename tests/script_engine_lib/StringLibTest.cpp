// The string library (format, strip, split, regexp) and the math library.

#include "script_engine/SqRegExp.h"
#include "script_engine/SqStdMath.h"
#include "script_engine/SqStdString.h"
#include "tests/script_engine_lib/LibFixture.h"

#include <clocale>
#include <cmath>

namespace {

// Registers the string and math libraries on top of the base machine, so `format`, `regexp`,
// `sqrt`, `rand` and the rest are globals of the root table in every test below.
class StringLib : public LibTest {
protected:
    StringLib()
    {
        EXPECT_EQ(sqstd_register_stringlib(v), SQ_OK);
        EXPECT_EQ(sqstd_register_mathlib(v), SQ_OK);
    }
    // Compiling goes through the global `regexp` constructor; with `ok` given, a bad pattern
    // returns its error text instead of failing the test.
    SQObjectPtr RegExp(const char* pattern, bool* ok = nullptr) { return G("regexp", {S(pattern)}, ok); }
    // "begin..end" of a span table
    std::string SpanText(const SQObject& t)
    {
        // Both fields are read with the table's own `rawget` method, so each must be a plain slot
        // of the span table.
        return Text(M(t, "rawget", {S("begin")})) + ".." + Text(M(t, "rawget", {S("end")}));
    }
};

TEST_F(StringLib, FormatConversionsAndErrors)
{
    struct Case {
        const char* fmt;
        SQObjectPtr arg;
        const char* expect; // the text, or the error
        bool ok;
    };
    // When `ok` is false, `expect` is the error text, because a failed call hands back the last
    // error as its result.
    const Case cases[] = {
        {"%.2f", F(3.14159f), "3.14", true},
        {"%5d|", I(42), "   42|", true},
        {"%-4s|%%", S("ab"), "ab  |%", true},
        {"%x", I(255), "ff", true},
        {"%c", I(65), "A", true},
        {"%g", I(3), "3", true},
        {"%+.1e", F(1500.0f), "+1.5e+03", true},
        {"%99.99f", F(3.4e38f), nullptr, true}, // only its length is checked below
        {"%100d", I(1), "width format too long", false},
        {"%.100f", F(1.0f), "precision format too long", false},
        {"%-+ #0-+ #0-+ #0-+ #0-d", I(1), "format too long", false},
        {"%d", S("x"), "integer expected for the specified format", false},
        {"%s", I(1), "string expected for the specified format", false},
        {"%f", S("x"), "float expected for the specified format", false},
        {"%k", I(1), "invalid format", false},
    };
    for (const Case& c : cases) {
        bool ok = true;
        SQObjectPtr r = G("format", {S(c.fmt), c.arg}, &ok);
        EXPECT_EQ(ok, c.ok) << c.fmt << ": " << Text(r);
        // A null `expect` checks only the length: 3.4e38 is at least 1e38, so it prints 39 integer
        // digits, then 1 point and 99 decimals, giving 139 characters.
        if (c.expect) EXPECT_EQ(Text(r), c.expect) << c.fmt;
        else EXPECT_EQ(_string(r)->_len, 39 + 1 + 99) << c.fmt;
    }
    // Two conversions and only one argument, so the second `%d` has nothing to read.
    EXPECT_EQ(GErr("format", {S("%d %d"), I(1)}), "not enough paramters for the given format string");
    // A format with no conversions needs no arguments and comes back unchanged.
    EXPECT_EQ(Text(G("format", {S("plain")})), "plain");
}

TEST_F(StringLib, FormatIgnoresADecimalCommaLocale)
{
    // Tries several decimal-comma locales and keeps the first that `setlocale` accepts.
    const char* comma = nullptr;
    for (const char* l : {"de_DE.UTF-8", "fr_FR.UTF-8", "de_DE", "nl_NL.UTF-8"})
        if (std::setlocale(LC_ALL, l)) {
            comma = l;
            break;
        }
    if (!comma) GTEST_SKIP() << "no decimal-comma locale installed";
    // Even with a comma locale active, both `%f` and `%g` must print a point.
    EXPECT_EQ(Text(G("format", {S("%.2f|%g"), F(3.14159f), F(0.5f)})), "3.14|0.5");
    // Restores the "C" locale so later tests in the process are unaffected; an EXPECT failure
    // above does not skip this line.
    std::setlocale(LC_ALL, "C");
}

TEST_F(StringLib, StripAndSplit)
{
    // All six whitespace characters go from both ends, while the inner space stays.
    EXPECT_EQ(Text(G("strip", {S(" \t\n\v\f\rab c\r\n ")})), "ab c");
    EXPECT_EQ(Text(G("lstrip", {S("  ab  ")})), "ab  ");
    EXPECT_EQ(Text(G("rstrip", {S("  ab  ")})), "  ab");
    EXPECT_EQ(Text(G("strip", {S("   ")})), "");
    // An empty piece between two separators is dropped rather than kept as "".
    EXPECT_EQ(ArrText(G("split", {S("a,,b"), S(",")})), "a,b");
    // Each character of the separator string counts on its own, so ';' and ' ' both split.
    EXPECT_EQ(ArrText(G("split", {S(" x;y z "), S("; ")})), "x,y,z");
    // A subject made only of separators, or an empty one, gives an empty array.
    EXPECT_EQ(_array(G("split", {S(",,,"), S(",")}))->Size(), 0);
    EXPECT_EQ(_array(G("split", {S(""), S(",")}))->Size(), 0);
    EXPECT_EQ(GErr("split", {S("a"), S("")}), "empty separators string");
}

// pattern x subject: whole-string match, first search span, and captures ("-" no match).
struct RxCase {
    const char* pattern;
    const char* subject;
    bool match;
    const char* captures; // "b..e b..e ..." of capture(), or "-"
};

// `match` must cover the whole subject, while `captures` comes from a search, so "xxabcx" fails to
// match yet captures 2..5.
const RxCase kRx[] = {
    {"abc", "abc", true, "0..3"},
    {"abc", "xxabcx", false, "2..5"},
    {"a.c", "a\nc", true, "0..3"},          // "." takes a newline too
    {"a*", "", true, "0..0"},
    {"a*b", "aaab", true, "0..4"},
    {"a*ab", "aaab", true, "0..4"},         // the star gives back
    {"(a|ab)c", "abc", true, "0..3 0..2"},  // the second alternative after the first fails
    {"(a|ab)", "abc", false, "0..1 0..1"},  // the first alternative wins, not the longest
    {"x+", "axxxb", false, "1..4"},
    {"^a", "ba", false, "-"},
    {"a$", "aab", false, "-"},
    {"a$", "baa", false, "2..3"},
    {"[a-c]+", "xxbcaz", false, "2..5"},
    {"[^a-c]+", "abxyc", false, "2..4"},
    {"[\\d_]+", "ab1_2c", false, "2..5"},
    {"[a\\-]+", "-a-", true, "0..3"},
    {"\\d+-\\d+", "12-345", true, "0..6"},
    {"(\\d+)-(\\d+)", "12-345", true, "0..6 0..2 3..6"},
    {"(?:ab)+(c)", "ababc", true, "0..5 4..5"},
    {"(a)|(b)", "b", true, "0..1 0..0 0..1"}, // a group that took no part reads 0..0
    {"a{2}", "aaa", false, "0..2"},
    {"a{2,}", "aaaa", true, "0..4"},
    {"a{1,2}b", "aaab", false, "1..4"},
    {"(ab){2}", "ababab", false, "0..4 2..4"},
    {"\\bfoo\\b", "a foo.", false, "2..5"},
    {"\\bfoo\\b", "afoo", false, "-"},
    {"o\\B", "foo", false, "1..2"},
    {"\\s\\S", " \tx", false, "1..3"},
    {"\\a+\\W", "ab1 cd!", false, "4..7"},
    {"\\x+", "zzBEEFq", false, "2..6"},
    {"\\l\\u", "aAbB", false, "0..2"},
    {"\\p", "ab!", false, "2..3"},
    {"\\t\\n", "\t\n", true, "0..2"},
    {"\\.\\*", "a.*", false, "1..3"},
    {"(a*)*b", "aab", true, "0..3 0..2"},     // an empty iteration ends the repetition
    {"(x?)+y", "y", true, "0..1 0..0"},
    {"(x?){3}y", "y", true, "0..1 0..0"},
};

TEST_F(StringLib, RegExpTable)
{
    for (const RxCase& c : kRx) {
        bool ok = true;
        SQObjectPtr re = RegExp(c.pattern, &ok);
        ASSERT_TRUE(ok) << c.pattern << ": " << Text(re);
        // `match` is read as an integer and any nonzero value counts as a match.
        EXPECT_EQ(M(re, "match", {S(c.subject)})._unVal.nInteger != 0, c.match) << c.pattern << " / " << c.subject;
        SQObjectPtr caps = M(re, "capture", {S(c.subject)});
        std::string text = "-";
        // `capture` gives an array of span tables when something is found; otherwise the expected
        // text stays "-".
        if (caps._type == OT_ARRAY) {
            text.clear();
            for (SQInteger i = 0; i < _array(caps)->Size(); ++i) {
                SQObjectPtr t;
                _array(caps)->Get(i, t);
                text += (i ? " " : "") + SpanText(t);
            }
            SQObjectPtr found = M(re, "search", {S(c.subject)});
            SQObjectPtr first;
            _array(caps)->Get(0, first);
            // The span from `search` must equal entry 0 of `capture`, the whole match.
            EXPECT_EQ(SpanText(found), SpanText(first)) << c.pattern;
            // `subexpcount` counts the whole match plus every group, so it equals the capture
            // array's size, e.g. 3 for "(\\d+)-(\\d+)".
            EXPECT_EQ(M(re, "subexpcount")._unVal.nInteger, _array(caps)->Size()) << c.pattern;
        } else {
            EXPECT_EQ(M(re, "search", {S(c.subject)})._type, OT_NULL) << c.pattern;
        }
        EXPECT_EQ(text, c.captures) << c.pattern << " / " << c.subject;
    }
}

TEST_F(StringLib, RegExpSearchStart)
{
    SQObjectPtr re = RegExp("^\\d+");
    // Starting at 2 makes "^" hold there, so "12" at 2..4 is found; starting at 3 leaves only "2",
    // giving 3..4.
    EXPECT_EQ(SpanText(M(re, "search", {S("ab12cd34"), I(2)})), "2..4"); // "^" anchors at the search start
    EXPECT_EQ(SpanText(M(re, "search", {S("ab12cd34"), I(3)})), "3..4");
    // A start equal to the subject length is allowed and simply finds nothing, while 3 on a
    // two-character subject, or any negative start, is an error.
    EXPECT_EQ(M(re, "search", {S("ab12"), I(4)})._type, OT_NULL);
    EXPECT_EQ(MErr(re, "search", {S("ab"), I(3)}), "start index out of range");
    EXPECT_EQ(MErr(re, "capture", {S("ab"), I(-1)}), "start index out of range");
    SQObjectPtr empty = RegExp("x*");
    // An empty match is still found at the very end, giving 2..2.
    EXPECT_EQ(SpanText(M(empty, "search", {S("ab"), I(2)})), "2..2");
    SQObjectPtr name;
    ASSERT_TRUE(v->TypeOf(re, name));
    EXPECT_EQ(Text(name), "regexp");
    SQObjectPtr cls = Global("regexp");
    // `instance` makes an object without running the constructor, so it holds no compiled pattern.
    SQObjectPtr raw = M(cls, "instance"); // never constructed
    EXPECT_EQ(MErr(raw, "match", {S("1")}), "the regexp is not compiled");
}

TEST_F(StringLib, RegExpCompileErrors)
{
    const std::pair<const char*, const char*> cases[] = {
        {"(ab", "expected paren"},
        {"(?ab)", "expected paren"},
        {"[]", "empty class"},
        {"[^]", "empty class"},
        {"[z-a]", "invalid range"},
        {"[\\d-z]", "cannot use character classes in ranges"},
        {"[a-\\d]", "cannot use character classes in ranges"},
        {"a{x}", "number expected"},
        {"a{2x}", ", or } expected"},
        {"a{1234567890}", "overflow in numeric constant"},
        {"a{3,1}", "invalid range"},
        {"ab)", "unexpected character"},
        {"*a", "unexpected character"},
        {"a\x01", "letter expected"},
        {"a\\", "letter expected"},
        {"[ab", "expected ']'"},
    };
    // Each pattern must fail to compile with exactly the listed error text.
    for (const auto& [pattern, error] : cases) EXPECT_EQ(GErr("regexp", {S(pattern)}), error) << pattern;
}

// Uses the regexp engine directly without a machine, so the `deep` flag and recursion behaviour
// can be checked.
TEST(RegExpEngine, LongSubjectsStayWithinTheStack)
{
    std::string err;
    auto simple = SqRegExp::Compile("a.*b", err);
    // A 200000-character subject that begins with 'a' and ends with 'b'.
    std::string s(200000, 'x');
    s[0] = 'a';
    s.back() = 'b';
    EXPECT_TRUE(simple->Match(s)); // single-character repeats need no recursion per character
    auto grouped = SqRegExp::Compile("(x|a)*b", err);
    bool deep = false;
    // The grouped star recurses per iteration, so on this subject the match gives up, returns
    // false and sets `deep`.
    EXPECT_FALSE(grouped->Match(s, &deep));
    EXPECT_TRUE(deep);
    // On a short subject the same pattern matches and `deep` is reset to false.
    EXPECT_TRUE(grouped->Match("axxb", &deep));
    EXPECT_FALSE(deep);
}

TEST_F(StringLib, MathFunctions)
{
    EXPECT_FLOAT_EQ(G("sqrt", {I(16)})._unVal.fFloat, 4.0f);
    // `floor` keeps the float type and rounds toward negative infinity, so -1.5 gives -2.
    EXPECT_EQ(G("floor", {F(-1.5f)})._type, OT_FLOAT);
    EXPECT_FLOAT_EQ(G("floor", {F(-1.5f)})._unVal.fFloat, -2.0f);
    EXPECT_FLOAT_EQ(G("ceil", {F(1.2f)})._unVal.fFloat, 2.0f);
    EXPECT_FLOAT_EQ(G("pow", {I(2), I(10)})._unVal.fFloat, 1024.0f);
    EXPECT_FLOAT_EQ(G("atan2", {I(1), I(1)})._unVal.fFloat, float(M_PI / 4));
    EXPECT_FLOAT_EQ(G("fabs", {F(-2.5f)})._unVal.fFloat, 2.5f);
    // `abs` of a float returns an integer, here 2 from -2.7.
    EXPECT_EQ(G("abs", {F(-2.7f)})._unVal.nInteger, 2);
    EXPECT_EQ(G("abs", {I(INT32_MIN)})._unVal.nInteger, INT32_MIN);
    EXPECT_EQ(tointeger(Global("RAND_MAX")), 32767);
    EXPECT_FLOAT_EQ(Global("PI")._unVal.fFloat, 3.1415927f);
    // Reseeding with the same value must repeat the first draw, and 200 draws in between must all
    // lie within 0..32767.
    G("srand", {I(7)});
    const SQInteger first = G("rand")._unVal.nInteger;
    for (int i = 0; i < 200; ++i) {
        const SQInteger r = G("rand")._unVal.nInteger;
        EXPECT_TRUE(r >= 0 && r <= 32767) << r;
    }
    G("srand", {I(7)});
    EXPECT_EQ(G("rand")._unVal.nInteger, first);
    // A string argument is rejected by the parameter type check before `sqrt` runs.
    EXPECT_EQ(GErr("sqrt", {S("4")}), "parameter 1 has an invalid type 'string' ; expected: 'integer|float'");
}

} // namespace
