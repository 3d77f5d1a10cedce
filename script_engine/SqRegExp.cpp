// The regular-expression engine: recursive-descent parser and backtracking matcher.

#include "script_engine/SqRegExp.h"

namespace {

using Bits = std::bitset<256>;

// Only ASCII letters, digits and underscore count. WordAt uses this for the \b and \B boundary
// tests.
bool IsWord(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// Both ends are inclusive, and the set is empty when b < a.
Bits Range(int a, int b)
{
    Bits s;
    for (int i = a; i <= b; ++i) s.set(size_t(i));
    return s;
}

// The set of a class letter (lower case), or false when the letter names no class.
bool ClassSet(char letter, Bits& out)
{
    // For example, 's' is Range('\t', '\r'), which holds bytes 9 to 13, plus the space.
    const Bits upper = Range('A', 'Z'), lower = Range('a', 'z'), digit = Range('0', '9');
    switch (letter) {
    case 'a': out = upper | lower; return true;
    case 'w': out = upper | lower | digit; out.set('_'); return true;
    case 's': out = Range('\t', '\r'); out.set(' '); return true;
    case 'd': out = digit; return true;
    case 'x': out = digit | Range('a', 'f') | Range('A', 'F'); return true;
    case 'c': out = Range(0, 31); out.set(127); return true;
    case 'p': out = Range(33, 47) | Range(58, 64) | Range(91, 96) | Range(123, 126); return true;
    case 'l': out = lower; return true;
    case 'u': out = upper; return true;
    default: return false;
    }
}

// The character of a simple escape letter ("\t" ...), or the letter itself.
unsigned char EscapeChar(char c)
{
    switch (c) {
    case 't': return '\t';
    case 'n': return '\n';
    case 'r': return '\r';
    case 'f': return '\f';
    case 'v': return '\v';
    default: return static_cast<unsigned char>(c);
    }
}

// A raw control byte or DEL in the pattern is rejected with "letter expected". The same byte
// written after a backslash is accepted, because EscapeChar returns it unchanged.
bool Unprintable(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Thrown anywhere in the parser and caught only by Compile, which turns the text into the error
// string and returns null.
struct CompileError {
    const char* text;
};

constexpr int kMaxDepth = 4000; // nested calls of the matcher before it gives up

} // namespace

class SqRegExpParser {
public:
    SqRegExpParser(std::string_view p, SqRegExp& re) : _p(p), _re(re) {}

    void Parse()
    {
        // The root is a group with index -1, so it captures nothing. Group stops at a ')' it does
        // not consume, so a stray one such as in "a)b" leaves _i short of the end and is reported
        // here.
        _re._root.push_back(Group(-1));
        if (_i != _p.size()) throw CompileError{"unexpected character"};
    }

private:
    // Nodes refer to each other by index, not by pointer, so growing the vector never invalidates
    // a reference.
    int Add(SqRegExp::Node n)
    {
        _re._nodes.push_back(std::move(n));
        return int(_re._nodes.size() - 1);
    }
    bool More() const { return _i < _p.size(); }
    char Peek() const { return _p[_i]; }

    // alternatives up to ')' or the end
    int Group(int index)
    {
        SqRegExp::Node g;
        g.kind = SqRegExp::Node::Group;
        g.group = index;
        for (;;) {
            // Each '|' starts a new branch. A trailing "a|" therefore yields an empty branch,
            // which matches the empty text.
            g.alts.push_back(Branch());
            if (More() && Peek() == '|') {
                ++_i;
                continue;
            }
            break;
        }
        return Add(std::move(g));
    }

    SqRegExp::Seq Branch()
    {
        SqRegExp::Seq seq;
        while (More() && Peek() != '|' && Peek() != ')') {
            const int atom = Atom();
            seq.push_back(Quantified(atom));
        }
        return seq;
    }

    int Quantified(int atom)
    {
        // The loop lets quantifiers stack. For "a*?", the '?' wraps the Repeat node built for '*'.
        while (More()) {
            long min = 0, max = -1;
            const char c = Peek();
            if (c == '*') min = 0, max = -1;
            else if (c == '+') min = 1, max = -1;
            else if (c == '?') min = 0, max = 1;
            else if (c == '{') {
                // Skips the '{'. The ++_i after the if chain then skips the closing '}', just as
                // it skips a one-character quantifier. So "{2,5}" gives min 2 and max 5, "{3,}"
                // gives max -1, and "{3}" gives min = max = 3.
                ++_i;
                min = Number();
                max = min;
                if (More() && Peek() == ',') {
                    ++_i;
                    max = -1;
                    if (More() && Peek() >= '0' && Peek() <= '9') max = Number();
                }
                if (!More() || Peek() != '}') throw CompileError{", or } expected"};
                if (max != -1 && max < min) throw CompileError{"invalid range"};
            } else {
                break;
            }
            ++_i;
            SqRegExp::Node r;
            r.kind = SqRegExp::Node::Repeat;
            r.child = atom;
            r.min = min;
            r.max = max;
            atom = Add(std::move(r));
        }
        return atom;
    }

    long Number()
    {
        if (!More() || Peek() < '0' || Peek() > '9') throw CompileError{"number expected"};
        long n = 0;
        int digits = 0;
        while (More() && Peek() >= '0' && Peek() <= '9') {
            // Nine digits at most keeps the value below 1,000,000,000, so it fits in an int as
            // well as a long.
            if (++digits > 9) throw CompileError{"overflow in numeric constant"};
            n = n * 10 + (Peek() - '0');
            ++_i;
        }
        return n;
    }

    int Atom()
    {
        SqRegExp::Node n;
        const char c = _p[_i++];
        switch (c) {
        case '(': {
            int index = -1;
            if (More() && Peek() == '?') {
                if (_i + 1 >= _p.size() || _p[_i + 1] != ':') throw CompileError{"expected paren"};
                _i += 2;
            } else {
                // The index is taken at the opening parenthesis, before the contents are parsed,
                // so groups are numbered by their '(' from left to right. In "((a)b)" the outer
                // group is 1 and the inner one is 2.
                index = int(++_re._ngroups);
            }
            const int g = Group(index);
            if (!More() || Peek() != ')') throw CompileError{"expected paren"};
            ++_i;
            return g;
        }
        case '[': return Add(SetNode());
        case '.': n.kind = SqRegExp::Node::Any; return Add(std::move(n));
        case '^': n.kind = SqRegExp::Node::Bol; return Add(std::move(n));
        case '$': n.kind = SqRegExp::Node::Eol; return Add(std::move(n));
        case '*':
        case '+':
        case '?':
        // A quantifier here has no atom before it, as in "*a" or "a|+b".
        case '{': throw CompileError{"unexpected character"};
        case '\\': {
            if (!More()) throw CompileError{"letter expected"};
            const char e = _p[_i++];
            // The b and B escapes are handled before Escape. Inside a set, Member sends them to
            // EscapeChar instead, so there they stand for the letters 'b' and 'B'.
            if (e == 'b' || e == 'B') {
                n.kind = e == 'b' ? SqRegExp::Node::WordB : SqRegExp::Node::NotWordB;
                return Add(std::move(n));
            }
            if (Escape(e, n.set)) {
                n.kind = SqRegExp::Node::Set;
                return Add(std::move(n));
            }
            n.c = EscapeChar(e);
            return Add(std::move(n));
        }
        default:
            if (Unprintable(static_cast<unsigned char>(c))) throw CompileError{"letter expected"};
            n.c = static_cast<unsigned char>(c);
            return Add(std::move(n));
        }
    }

    // A class escape letter ("\d", "\W" ...): its set; false for other letters.
    static bool Escape(char e, Bits& out)
    {
        // Only the upper-case forms of "awsdxcp" negate. "\L" and "\U" return false and become the
        // literal letters through EscapeChar.
        const bool negated = e >= 'A' && e <= 'Z' && e != 'B';
        const char lower = negated ? char(e - 'A' + 'a') : e;
        if (negated && std::string_view("awsdxcp").find(lower) == std::string_view::npos) return false;
        if (!ClassSet(lower, out)) return false;
        if (negated) out.flip();
        return true;
    }

    SqRegExp::Node SetNode()
    {
        SqRegExp::Node n;
        n.kind = SqRegExp::Node::Set;
        bool negate = false;
        if (More() && Peek() == '^') {
            negate = true;
            ++_i;
        }
        // "[]" and "[^]" are errors, so a ']' can never be the first member of a set.
        if (More() && Peek() == ']') throw CompileError{"empty class"};
        while (true) {
            if (!More()) throw CompileError{"expected ']'"};
            if (Peek() == ']') break;
            Bits cls;
            int first = -1;
            if (!Member(first, cls)) {
                n.set |= cls;
                // A class followed by a dash that is not just before ']' would start a range from
                // a class, as in "[\d-z]", so it is rejected. A dash just before ']' is read as a
                // literal member on the next pass.
                if (More() && Peek() == '-' && _i + 1 < _p.size() && _p[_i + 1] != ']')
                    throw CompileError{"cannot use character classes in ranges"};
                continue;
            }
            // For "[a-f]", first is 'a' and last is 'f'. For "[z-a]", last < first gives "invalid
            // range".
            if (More() && Peek() == '-' && _i + 1 < _p.size() && _p[_i + 1] != ']') {
                ++_i;
                int last = -1;
                if (!Member(last, cls)) throw CompileError{"cannot use character classes in ranges"};
                if (last < first) throw CompileError{"invalid range"};
                n.set |= Range(first, last);
            } else {
                n.set.set(size_t(first));
            }
        }
        ++_i;
        // Negation is applied once, after all members and classes are merged. "[^a\d]" is
        // therefore every byte except 'a' and the digits.
        if (negate) n.set.flip();
        return n;
    }

    // One member of a set: a character (true) or a class (false, in cls).
    bool Member(int& ch, Bits& cls)
    {
        const char c = _p[_i++];
        if (c == '\\') {
            if (!More()) throw CompileError{"letter expected"};
            const char e = _p[_i++];
            if (Escape(e, cls)) return false;
            ch = EscapeChar(e);
            return true;
        }
        if (Unprintable(static_cast<unsigned char>(c))) throw CompileError{"letter expected"};
        ch = static_cast<unsigned char>(c);
        return true;
    }

    std::string_view _p;
    SqRegExp& _re;
    size_t _i = 0;
};

// A continuation: what must match after the current node, given the position reached.
struct Cont {
    const void* ctx;
    bool (*fn)(const void*, int);
    bool operator()(int p) const { return fn(ctx, p); }
};
template <typename F>
Cont MakeCont(const F& f)
{
    // A captureless lambda converts to the plain function pointer that Cont stores. The type F is
    // recovered from the erased pointer.
    return Cont{&f, [](const void* c, int p) { return (*static_cast<const F*>(c))(p); }};
}

class SqRegExpMatcher {
public:
    SqRegExpMatcher(const SqRegExp& re, std::string_view s, int start, std::vector<SqRegExp::Span>& caps)
        : _re(re), _s(s), _start(start), _caps(caps)
    {
    }

    // Matches seq[i] with a continuation that matches the rest of the sequence and then k. Each
    // element nests one more Node call, which is why _depth grows with the length of the text
    // matched.
    bool Seq(const SqRegExp::Seq& seq, size_t i, int pos, Cont k)
    {
        if (i == seq.size()) return k(pos);
        auto next = [&](int p) { return Seq(seq, i + 1, p, k); };
        return Node(seq[i], pos, MakeCont(next));
    }

    // Once set, it stays set. NodeBody then fails at once, so the whole attempt unwinds without
    // trying further paths.
    bool tooDeep = false;

private:
    bool Single(const SqRegExp::Node& n, int pos) const
    {
        // Running past the end of the subject is a failure, not an error.
        if (pos >= int(_s.size())) return false;
        const unsigned char c = static_cast<unsigned char>(_s[size_t(pos)]);
        switch (n.kind) {
        case SqRegExp::Node::Char: return c == n.c;
        case SqRegExp::Node::Any: return true;
        case SqRegExp::Node::Set: return n.set.test(c);
        default: return false;
        }
    }
    static bool IsSingle(const SqRegExp::Node& n)
    {
        return n.kind == SqRegExp::Node::Char || n.kind == SqRegExp::Node::Any || n.kind == SqRegExp::Node::Set;
    }
    // Positions outside the subject count as non-word. In "ab", WordAt(-1) is false and WordAt(0)
    // is true, so \b matches at 0.
    bool WordAt(int pos) const { return pos >= 0 && pos < int(_s.size()) && IsWord(static_cast<unsigned char>(_s[size_t(pos)])); }

    bool Node(int index, int pos, Cont k)
    {
        // Only Node calls are counted. Seq and the continuations add stack frames between them,
        // but not depth.
        if (++_depth > kMaxDepth) {
            tooDeep = true;
            --_depth;
            return false;
        }
        const bool r = NodeBody(index, pos, k);
        --_depth;
        return r;
    }

    bool NodeBody(int index, int pos, Cont k)
    {
        if (tooDeep) return false;
        const SqRegExp::Node& n = _re._nodes[size_t(index)];
        switch (n.kind) {
        case SqRegExp::Node::Char:
        case SqRegExp::Node::Any:
        case SqRegExp::Node::Set: return Single(n, pos) && k(pos + 1);
        case SqRegExp::Node::Bol: return pos == _start && k(pos);
        case SqRegExp::Node::Eol: return pos == int(_s.size()) && k(pos);
        case SqRegExp::Node::WordB: return WordAt(pos - 1) != WordAt(pos) && k(pos);
        case SqRegExp::Node::NotWordB: return WordAt(pos - 1) == WordAt(pos) && k(pos);
        case SqRegExp::Node::Group:
            for (const SqRegExp::Seq& alt : n.alts) {
                if (n.group < 0) {
                    if (Seq(alt, 0, pos, k)) return true;
                    continue;
                }
                // The span is set only when the alternative has reached its end and is put back
                // when the continuation fails. A failed path therefore leaves no capture behind,
                // and a later repetition overwrites an earlier one.
                const SqRegExp::Span saved = _caps[size_t(n.group)];
                auto close = [&](int p) {
                    const SqRegExp::Span before = _caps[size_t(n.group)];
                    _caps[size_t(n.group)] = SqRegExp::Span{pos, p, true};
                    if (k(p)) return true;
                    _caps[size_t(n.group)] = before;
                    return false;
                };
                if (Seq(alt, 0, pos, MakeCont(close))) return true;
                _caps[size_t(n.group)] = saved;
            }
            return false;
        case SqRegExp::Node::Repeat: {
            const SqRegExp::Node& child = _re._nodes[size_t(n.child)];
            // A run of single-byte items is counted in a loop rather than by recursion, so a long
            // run does not reach kMaxDepth. For example, "a{2,3}" on "aaaa" counts 3, then tries k
            // at pos+3 and pos+2, and stops before 1.
            if (IsSingle(child)) {
                // greedy run, then give back one character at a time
                long count = 0;
                while ((n.max < 0 || count < n.max) && Single(child, pos + int(count))) ++count;
                for (; count >= n.min; --count)
                    if (k(pos + int(count))) return true;
                return false;
            }
            return Repeat(n, 0, pos, k);
        }
        }
        return false;
    }

    // Tries one more iteration first, because repetition is greedy. When that path fails, it ends
    // the repetition here if at least min iterations have matched.
    bool Repeat(const SqRegExp::Node& n, long count, int pos, Cont k)
    {
        if (n.max < 0 || count < n.max) {
            auto again = [&](int p) {
                // An empty iteration ends the repetition: it counts only while the minimum is not reached,
                // otherwise the path without it (below) is taken.
                if (p == pos) return count < n.min && k(p);
                return Repeat(n, count + 1, p, k);
            };
            if (Node(n.child, pos, MakeCont(again))) return true;
        }
        return count >= n.min && k(pos);
    }

    const SqRegExp& _re;
    std::string_view _s;
    int _start;
    std::vector<SqRegExp::Span>& _caps;
    int _depth = 0;
};

std::unique_ptr<SqRegExp> SqRegExp::Compile(std::string_view pattern, std::string& error)
{
    // Built with new because the constructor is private. On a compile error, the partly filled
    // object is discarded with the unique_ptr.
    std::unique_ptr<SqRegExp> re(new SqRegExp());
    try {
        SqRegExpParser(pattern, *re).Parse();
    } catch (const CompileError& e) {
        error = e.text;
        return nullptr;
    }
    return re;
}

bool SqRegExp::Match(std::string_view subject, bool* tooDeep) const
{
    std::vector<Span> caps(_ngroups + 1);
    SqRegExpMatcher m(*this, subject, 0, caps);
    const int len = int(subject.size());
    // Requiring the continuation to end at len forces the whole subject to be consumed. Because
    // the start is 0, '^' can match only there.
    auto atEnd = [&](int p) { return p == len; };
    const bool r = m.Seq(_root, 0, 0, MakeCont(atEnd));
    if (tooDeep) *tooDeep = m.tooDeep;
    return r;
}

bool SqRegExp::Search(std::string_view subject, int start, std::vector<Span>& spans, bool* tooDeep) const
{
    if (tooDeep) *tooDeep = false;
    // from may equal the subject size, so an empty match at the very end can still be found.
    for (int from = start; from <= int(subject.size()); ++from) {
        // The spans are cleared for every start position, so captures from a failed earlier
        // position do not leak into the result.
        spans.assign(_ngroups + 1, Span{});
        // The matcher gets start, not from, so '^' matches only at the first position tried.
        SqRegExpMatcher m(*this, subject, start, spans);
        int end = -1;
        // Accepts the first path that reaches the end of the pattern and records where it ended.
        // This is where "first path, not longest" comes from.
        auto found = [&](int p) {
            end = p;
            return true;
        };
        const bool r = m.Seq(_root, 0, from, MakeCont(found));
        // Hitting the depth limit ends the whole search. Later start positions are not tried.
        if (m.tooDeep) {
            if (tooDeep) *tooDeep = true;
            return false;
        }
        if (r) {
            spans[0] = Span{from, end, true};
            return true;
        }
    }
    return false;
}
