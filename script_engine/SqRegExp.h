#pragma once
// The string library's regular-expression engine: a pattern compiled into a small tree, matched by
// backtracking. Plain C++ with no engine types, so it can be tested on its own.
//
// Syntax: literals; "." any byte (newlines included); "^" matches at the position where matching starts
// (the search start, not only the start of the subject); "$" only at the end of the subject; sets "[...]"
// ("[^...]" negated) with ranges "a-z" and escapes; "|" alternation (leftmost alternative first); groups
// "(...)" capture, "(?:...)" do not; greedy quantifiers "*", "+", "?", "{n}", "{n,}", "{n,m}" that give
// back characters when the rest of the pattern fails; escapes "\t \n \r \f \v"; classes "\a" letters,
// "\w" word characters (letters, digits, "_"), "\s" blanks (space, tab, newline, vertical tab, form feed,
// carriage return), "\d" digits, "\x" hexadecimal digits, "\c" control characters, "\p" punctuation,
// "\l" lower case, "\u" upper case (all ASCII), and the negations "\A \W \S \D \X \C \P"; "\b" a word
// boundary (between a word character and a non-word character or either end), "\B" its negation; any
// other escaped character is itself. Matching is case-sensitive and byte-wise.
//
// search finds the leftmost start position; at that position alternatives and quantifiers are tried in
// the order above, so the first successful path wins (not the longest). A group that took part in the
// match more than once keeps its last span. An iteration of a quantified group that matches the empty
// text ends the repetition.
//
// Objects are immutable after Compile and may be used from several threads; matching keeps its state on
// the caller's stack and needs no allocation beyond the capture vector.

#include <bitset>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class SqRegExp {
public:
    struct Span {
        int begin = 0;
        int end = 0;
        bool matched = false;
    };

    // The compiled expression, or null with the error text in error.
    static std::unique_ptr<SqRegExp> Compile(std::string_view pattern, std::string& error);

    // Capture groups plus one (the whole match).
    int SubExpCount() const { return int(_ngroups) + 1; }
    // The whole subject matches. False also when the subject is too long for the expression (tooDeep).
    bool Match(std::string_view subject, bool* tooDeep = nullptr) const;
    // The leftmost match starting at or after start (0 <= start <= subject size): spans[0] the whole match,
    // spans[i] group i. False when there is none.
    bool Search(std::string_view subject, int start, std::vector<Span>& spans, bool* tooDeep = nullptr) const;

    struct Node;
    using Seq = std::vector<int>;

private:
    SqRegExp() = default;
    friend class SqRegExpParser;
    friend class SqRegExpMatcher;
    std::vector<Node> _nodes;
    Seq _root; // one alternative group node
    size_t _ngroups = 0;
};

struct SqRegExp::Node {
    enum Kind { Char, Any, Set, Bol, Eol, WordB, NotWordB, Group, Repeat } kind = Char;
    unsigned char c = 0;
    std::bitset<256> set;
    int group = -1;             // capture index (1-based) of a capturing group
    std::vector<Seq> alts;      // a group's alternatives
    int child = -1;             // a repeat's node
    long min = 0, max = -1;     // a repeat's bounds; max -1 unbounded
};
