/*
 * Tests the script lexer by feeding it text one byte at a time through a callback and recording
 * every token with its value and line. Each test gets a fresh VM because SQLexer is built on the
 * VM's shared state. Lex drives SQLexer::Lex until it returns 0, and the error callback throws a
 * C++ exception that stops lexing at the first error. Tokens and ErrorOf reduce that record to
 * just the token codes or just the error message. The tests cover operators, keywords, number and
 * string values, line markers, error texts, and feed values too large for a byte.
 */
#include "script_engine/SqApi.h"
#include "script_engine/SqLexer.h"
#include "script_engine/SqVM.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Thrown from the error callback so that the first lexer error unwinds out of SQLexer and ends the
// token loop in Lex.
struct LexError {
    std::string message;
};

// Read cursor over a caller-owned string; the string must outlive the lexer that reads through it.
struct Feed {
    const std::string* text;
    size_t pos = 0;
};

// Returns 0 once every byte is consumed, which ends lexing. The uint8_t cast keeps high bytes
// positive, so '\xE9' is returned as 233 and not as a negative value.
SQInteger ReadFeed(SQUserPointer p)
{
    auto* f = static_cast<Feed*>(p);
    if (f->pos >= f->text->size()) return 0;
    return SQInteger(uint8_t((*f->text)[f->pos++]));
}

// The user pointer is ignored; only the message is carried out.
void ThrowLexError(void*, const SQChar* msg) { throw LexError{msg}; }

// Snapshot of the lexer's public fields taken right after each Lex call; ivalue and fvalue are
// copied for every token but mean something only for the matching token kind.
struct Tok {
    SQInteger token;
    std::string text; // identifier, string or embedded bytes
    SQInteger ivalue = 0;
    SQFloat fvalue = 0;
    SQInteger line = 0;
};

class LexerTest : public ::testing::Test {
protected:
    LexerTest() { v_ = sq_open(1024, 4096, 0); }
    ~LexerTest() override { sq_close(v_); }

    // Every token of text; error receives the message of a lexer error (tokens before it are kept).
    std::vector<Tok> Lex(const std::string& text, std::string* error = nullptr)
    {
        std::vector<Tok> out;
        Feed feed{&text};
        SQLexer lex(v_->_sharedstate);
        try {
            lex.Init(ReadFeed, &feed, ThrowLexError, nullptr, nullptr);
            for (SQInteger t; (t = lex.Lex()) != 0;) {
                // Line is read after the token is complete, so it is the line where the token
                // ends.
                Tok k{t, {}, lex._nvalue, lex._fvalue, lex._currentline};
                if (t == TK_IDENTIFIER || t == TK_CONSTRUCTOR) k.text = lex._svalue;
                // Copied by length rather than up to a NUL, so the "a\0b" case keeps all three
                // bytes.
                if (t == TK_STRING_LITERAL) k.text.assign(lex._svalue, size_t(lex.TokenLength() - 1));
                // For embedded data, _nvalue holds the byte count and not a number value.
                if (t == TK_EMBEDDATA) k.text.assign(lex._svalue, size_t(lex._nvalue));
                out.push_back(k);
            }
        } catch (const LexError& e) {
            // Tokens lexed before the error stay in out and are still returned.
            if (error) *error = e.message;
            else ADD_FAILURE() << "lexer error: " << e.message << " in " << text;
        }
        return out;
    }
    std::vector<SQInteger> Tokens(const std::string& text)
    {
        std::vector<SQInteger> r;
        for (const Tok& t : Lex(text)) r.push_back(t.token);
        return r;
    }
    std::string ErrorOf(const std::string& text)
    {
        // Sentinel that stays in place when lexing succeeds, so an empty message can be told apart
        // from no error.
        std::string e = "<none>";
        Lex(text, &e);
        return e;
    }

    HSQUIRRELVM v_;
};

} // namespace

TEST_F(LexerTest, OperatorsAndPunctuation)
{
    struct Case {
        const char* text;
        std::vector<SQInteger> tokens;
    };
    // "a<-b" has no arrow token and splits into '<' and '-'; comments of both kinds produce no
    // tokens.
    const Case cases[] = {
        {"== != <= >= && || << >> >>> ++ -- += -= *= /= %= :: ... := </ />",
            {TK_EQ, TK_NE, TK_LE, TK_GE, TK_AND, TK_OR, TK_SHIFTL, TK_SHIFTR, TK_USHIFTR, TK_PLUSPLUS, TK_MINUSMINUS,
                TK_PLUSEQ, TK_MINUSEQ, TK_MULEQ, TK_DIVEQ, TK_MODEQ, TK_DOUBLE_COLON, TK_VARPARAMS, TK_NEWSLOT,
                TK_ATTR_OPEN, TK_ATTR_CLOSE}},
        {"{ } ( ) [ ] ; , ? ^ ~ = < > ! & | : * % - + / .",
            {'{', '}', '(', ')', '[', ']', ';', ',', '?', '^', '~', '=', '<', '>', '!', '&', '|', ':', '*', '%', '-', '+',
                '/', '.'}},
        {"a<-b", {TK_IDENTIFIER, '<', '-', TK_IDENTIFIER}},
        {"x:=1", {TK_IDENTIFIER, TK_NEWSLOT, TK_INTEGER}},
        {"a /* c\n */ b // d", {TK_IDENTIFIER, TK_IDENTIFIER}},
        {"$`", {'$', '`'}},
        {"\xE9\xFF", {0xE9, 0xFF}}, // high bytes are positive single-character tokens
    };
    for (const Case& c : cases) EXPECT_EQ(Tokens(c.text), c.tokens) << c.text;
}

TEST_F(LexerTest, KeywordsVarAndLocal)
{
    // "var" is the local keyword, while "local" lexes as a plain identifier.
    EXPECT_EQ(Tokens("var local"), (std::vector<SQInteger>{TK_LOCAL, TK_IDENTIFIER}));
    EXPECT_EQ(Tokens("while do if else break continue return null function for foreach in typeof delegate delete "
                     "try catch throw clone yield resume switch case default this parent class extends constructor "
                     "instanceof vargc vargv true false static enum const"),
        (std::vector<SQInteger>{TK_WHILE, TK_DO, TK_IF, TK_ELSE, TK_BREAK, TK_CONTINUE, TK_RETURN, TK_NULL, TK_FUNCTION,
            TK_FOR, TK_FOREACH, TK_IN, TK_TYPEOF, TK_DELEGATE, TK_DELETE, TK_TRY, TK_CATCH, TK_THROW, TK_CLONE, TK_YIELD,
            TK_RESUME, TK_SWITCH, TK_CASE, TK_DEFAULT, TK_THIS, TK_PARENT, TK_CLASS, TK_EXTENDS, TK_CONSTRUCTOR,
            TK_INSTANCEOF, TK_VARGC, TK_VARGV, TK_TRUE, TK_FALSE, TK_STATIC, TK_ENUM, TK_CONST}));
    // Tok2Str is called on a lexer initialised over empty text.
    SQLexer lex(v_->_sharedstate);
    std::string empty;
    Feed feed{&empty};
    lex.Init(ReadFeed, &feed, ThrowLexError, nullptr, nullptr);
    EXPECT_STREQ(lex.Tok2Str(TK_LOCAL), "var");
    EXPECT_STREQ(lex.Tok2Str(TK_INSTANCEOF), "instanceof");
    // Operator tokens have no keyword spelling, so the lookup yields null.
    EXPECT_EQ(lex.Tok2Str(TK_EQ), nullptr);
}

TEST_F(LexerTest, Numbers)
{
    struct Case {
        const char* text;
        SQInteger token;
        SQInteger ivalue;
        SQFloat fvalue;
    };
    // Hex and decimal literals wrap to 32 bits: 0xFFFFFFFF gives -1 and 2147483648 gives
    // INT32_MIN. A leading 0 means octal (017 is 15), yet 08 and 09 come back as decimal. "1.5.3"
    // is a single float token worth 1.5, and '\xE9' is sign-extended: 233 - 256 = -23.
    const Case cases[] = {
        {"0x", TK_INTEGER, 0, 0}, {"0xFFFFFFFF", TK_INTEGER, -1, 0}, {"0x7fffffff", TK_INTEGER, 0x7FFFFFFF, 0},
        {"017", TK_INTEGER, 15, 0}, {"09", TK_INTEGER, 9, 0}, {"08", TK_INTEGER, 8, 0}, {"0", TK_INTEGER, 0, 0},
        {"2147483648", TK_INTEGER, INT32_MIN, 0}, {"1e5", TK_FLOAT, 0, 1e5f}, {"1.5", TK_FLOAT, 0, 1.5f},
        {"2.5e-1", TK_FLOAT, 0, 0.25f}, {"1.5.3", TK_FLOAT, 0, 1.5f}, {"'a'", TK_INTEGER, 97, 0},
        {"'\\n'", TK_INTEGER, 10, 0}, {"'\xE9'", TK_INTEGER, -23, 0},
    };
    for (const Case& c : cases) {
        const std::vector<Tok> t = Lex(c.text);
        ASSERT_EQ(t.size(), 1u) << c.text;
        EXPECT_EQ(t[0].token, c.token) << c.text;
        // Only the value field that matches the expected token kind is compared.
        if (c.token == TK_INTEGER) EXPECT_EQ(t[0].ivalue, c.ivalue) << c.text;
        else EXPECT_FLOAT_EQ(t[0].fvalue, c.fvalue) << c.text;
    }
}

TEST_F(LexerTest, Strings)
{
    struct Case {
        const char* text;
        std::string value;
    };
    // "\x4142" gives 'B', which is 0x42, the low byte of 0x4142. Verbatim @"..." strings turn a
    // doubled quote into one quote and keep backslashes as written. UTF-8 bytes pass through
    // unchanged.
    const Case cases[] = {
        {"\"a\\tb\"", "a\tb"}, {"\"\\x41\"", "A"}, {"\"\\x4142\"", "B"}, {"\"a\\0b\"", std::string("a\0b", 3)},
        {"@\"a\"\"b\"", "a\"b"}, {"@\"a\\n\"", "a\\n"}, {"\"\\\"\\'\\\\\"", "\"'\\"}, {"\"\"", ""},
        {"\"caf\xC3\xA9\"", "caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        const std::vector<Tok> t = Lex(c.text);
        ASSERT_EQ(t.size(), 1u) << c.text;
        EXPECT_EQ(t[0].token, TK_STRING_LITERAL);
        EXPECT_EQ(t[0].text, c.value) << c.text;
    }
    const std::vector<Tok> t = Lex("@\"a\nb\" x");
    ASSERT_EQ(t.size(), 2u);
    EXPECT_EQ(t[0].text, "a\nb");
    EXPECT_EQ(t[1].line, 2); // a line feed inside a verbatim string counts
}

TEST_F(LexerTest, LineCountsAndMarkers)
{
    const std::vector<Tok> t = Lex("a\n\nb /* \n */ c\n#line 40 \"x.nut\"\nd\n# 7 \"y\"\ne");
    ASSERT_EQ(t.size(), 5u);
    EXPECT_EQ(t[0].line, 1);
    EXPECT_EQ(t[1].line, 3);
    EXPECT_EQ(t[2].line, 4);
    EXPECT_EQ(t[3].line, 40);
    EXPECT_EQ(t[4].line, 7);
    // A marker without a file name takes the next line as the name.
    EXPECT_EQ(ErrorOf("#line 40\nx = 1\n"), "newline in a constant");
}

TEST_F(LexerTest, Errors)
{
    struct Case {
        const char* text;
        const char* message;
    };
    // Each input fails at a different check. For example, "019" is refused as octal, although "09"
    // lexes as decimal.
    const Case cases[] = {
        {"/* open", "missing \"*/\" in comment"}, {"@x", "string expected"}, {"\"", "error parsing the string"},
        {"a..b", "invalid token '..'"}, {"\x01", "unexpected character(control)"}, {"\x7F", "unexpected character(control)"},
        {"embed 5", "expected file name after embed"}, {"embed \"/nonexistent/file\"", "embed: file not found"},
        {"\"abc", "unfinished string"}, {"\"a\nb\"", "newline in a constant"}, {"\"\\xZ\"", "hexadecimal number expected"},
        {"\"\\q\"", "unrecognised escaper char"}, {"''", "empty constant"}, {"'ab'", "constant too long"},
        {"019", "invalid octal number"}, {"0x123456789", "too many digits for an Hex number"}, {"1e", "exponent expected"},
        {"1e+x", "exponent expected"},
    };
    for (const Case& c : cases) EXPECT_EQ(ErrorOf(c.text), c.message) << c.text;
}

TEST_F(LexerTest, FeedValuesAboveAByteAreInvalid)
{
    SQLexer lex(v_->_sharedstate);
    std::string err;
    try {
        // The error is thrown from Init itself, so Init reads the first character at once; the
        // feed pointer is null because the lambda never uses it.
        lex.Init([](SQUserPointer) -> SQInteger { return 300; }, nullptr, ThrowLexError, nullptr, nullptr);
    } catch (const LexError& e) {
        err = e.message;
    }
    EXPECT_EQ(err, "Invalid character");
}
