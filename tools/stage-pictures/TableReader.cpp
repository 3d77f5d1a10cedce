/*
 * Parses the layout script's table syntax by recursive descent, straight into nlohmann::json.
 * readScriptTables makes a Reader over the text and calls root, which loops over `::name := value`
 * slots. value dispatches on the first character to tables, arrays, strings, numbers or bare
 * words, and recurses for nested values. Every method shares one cursor, pos, into the borrowed
 * string. skip runs before each token, so whitespace and comments may sit between any two tokens.
 * Errors go through fail, which throws with the cursor's line number.
 */
#include "tools/stage-pictures/TableReader.h"

#include <cctype>
#include <stdexcept>

namespace hqz::stagepictures {

namespace {

class Reader {
public:
    explicit Reader(const std::string& text) : s(text) {}

    nlohmann::json root()
    {
        nlohmann::json slots = nlohmann::json::object();
        // skip runs before the end test, so trailing whitespace or comments do not start another
        // slot. A repeated name overwrites the earlier value, and the semicolon after a slot is
        // optional.
        for (skip(); pos < s.size(); skip()) {
            expect("::");
            const std::string name = identifier();
            skip();
            expect(":=");
            slots[name] = value();
            skip();
            if (peek() == ';')
                ++pos;
        }
        return slots;
    }

private:
    [[noreturn]] void fail(const std::string& what) const
    {
        int line = 1;
        // The line is 1 plus the newlines before the cursor. The count is also bounded by the
        // text's size.
        for (size_t i = 0; i < pos && i < s.size(); ++i)
            line += s[i] == '\n';
        throw std::runtime_error("line " + std::to_string(line) + ": " + what);
    }

    // At the end of the text peek returns '\0'. An unclosed table or array therefore reaches
    // identifier, which fails with "expected a name" instead of looping forever.
    char peek() const { return pos < s.size() ? s[pos] : '\0'; }

    void skip()
    {
        while (pos < s.size()) {
            if (std::isspace(static_cast<unsigned char>(s[pos]))) {
                ++pos;
            } else if (s.compare(pos, 2, "//") == 0) {
                // The comment runs up to the newline but not past it; the next pass eats the
                // newline as whitespace.
                while (pos < s.size() && s[pos] != '\n')
                    ++pos;
            } else if (s.compare(pos, 2, "/*") == 0) {
                const size_t end = s.find("*/", pos + 2);
                if (end == std::string::npos)
                    fail("unterminated comment");
                pos = end + 2;
            } else {
                break;
            }
        }
    }

    void expect(const char* token)
    {
        skip();
        const std::string t(token);
        // std::string::compare clamps the count at the end of the text, so a token cut short by
        // the end simply mismatches.
        if (s.compare(pos, t.size(), t) != 0)
            fail("expected \"" + t + "\"");
        pos += t.size();
    }

    std::string identifier()
    {
        skip();
        const size_t start = pos;
        while (pos < s.size() && (std::isalnum(static_cast<unsigned char>(s[pos])) || s[pos] == '_'))
            ++pos;
        // The check rejects empty names and names that start with a digit.
        if (start == pos || std::isdigit(static_cast<unsigned char>(s[start])))
            fail("expected a name");
        return s.substr(start, pos - start);
    }

    nlohmann::json value()
    {
        skip();
        const char c = peek();
        if (c == '{') {
            ++pos;
            nlohmann::json t = nlohmann::json::object();
            for (skip(); peek() != '}'; skip()) {
                std::string key;
                if (peek() == '[') {
                    ++pos;
                    // A bracketed key may use any value syntax but must yield a string, so `["a
                    // b"] = 1` gives the key "a b".
                    const nlohmann::json name = value();
                    if (!name.is_string())
                        fail("expected a string key");
                    key = name.get<std::string>();
                    expect("]");
                } else {
                    key = identifier();
                }
                expect("=");
                t[key] = value();
                skip();
                // Commas are optional separators, so a trailing comma before the closing brace is
                // accepted. A repeated key overwrites the earlier one.
                if (peek() == ',')
                    ++pos;
            }
            // This steps over the closing brace that peek found.
            ++pos;
            return t;
        }
        if (c == '[') {
            ++pos;
            nlohmann::json a = nlohmann::json::array();
            for (skip(); peek() != ']'; skip()) {
                a.push_back(value());
                skip();
                if (peek() == ',')
                    ++pos;
            }
            ++pos;
            return a;
        }
        if (c == '"') {
            const size_t end = s.find('"', pos + 1);
            // The string ends at the next quote. A backslash before that quote is rejected,
            // because escapes are not decoded.
            if (end == std::string::npos || s.find('\\', pos + 1) < end)
                fail("unterminated or escaped string");
            const std::string text = s.substr(pos + 1, end - pos - 1);
            pos = end + 1;
            return text;
        }
        // A number is an optional leading '-' or '.' followed by digits and dots. "-12" becomes
        // the integer -12 and "0.5" the double 0.5. A lone "-", or a whole number outside int's
        // range, makes stoi or stod throw, which is reported as a bad number.
        if (c == '-' || c == '.' || std::isdigit(static_cast<unsigned char>(c))) {
            const size_t start = pos;
            ++pos;
            bool isFloat = false;
            while (pos < s.size() && (std::isdigit(static_cast<unsigned char>(s[pos])) || s[pos] == '.')) {
                isFloat = isFloat || s[pos] == '.';
                ++pos;
            }
            const std::string number = s.substr(start, pos - start);
            try {
                if (isFloat)
                    return std::stod(number);
                return std::stoi(number);
            } catch (const std::exception&) {
                fail("bad number \"" + number + "\"");
            }
        }
        // Any other token must be a word. true, false and null become JSON literals, and any other
        // word becomes {"name": word}, which tableColour resolves later.
        const std::string name = identifier();
        if (name == "true" || name == "false")
            return name == "true";
        if (name == "null")
            return nullptr;
        return nlohmann::json{{"name", name}};
    }

    // The Reader keeps a reference, not a copy, so the text must outlive it.
    const std::string& s;
    size_t pos = 0;
};

} // namespace

nlohmann::json readScriptTables(const std::string& text)
{
    // The temporary Reader lives until root returns, so its reference to text stays valid
    // throughout.
    return Reader(text).root();
}

} // namespace hqz::stagepictures
