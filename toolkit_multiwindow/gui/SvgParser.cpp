// Our SVG parser: a small XML reader and the elements, attributes and path grammar of our icon subset,
// producing SvgDocument shapes in document pixels (transforms applied, every segment a cubic).
#include "toolkit_multiwindow/gui/SVG.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <numbers>
#include <optional>
#include <string_view>

namespace Toolkit {

namespace {

using Matrix = std::array<double, 6>; // a b c d e f: x' = a x + c y + e, y' = b x + d y + f
// Every Style and GradientDef starts from this matrix, so an element without a transform leaves
// points unchanged.
constexpr Matrix kIdentity{1, 0, 0, 1, 0, 0};

// The product first maps a point by n and then by m. Example: m = translate(10, 0) and n =
// scale(2) give {2, 0, 0, 2, 10, 0}, which sends (1, 0) to (2, 0) and then to (12, 0).
Matrix multiply(const Matrix& m, const Matrix& n) // m applied after n
{
    return {m[0] * n[0] + m[2] * n[1], m[1] * n[0] + m[3] * n[1], m[0] * n[2] + m[2] * n[3],
            m[1] * n[2] + m[3] * n[3], m[0] * n[4] + m[2] * n[5] + m[4], m[1] * n[4] + m[3] * n[5] + m[5]};
}

void apply(const Matrix& m, double& x, double& y)
{
    // The new x is held in a temporary because the original x is still needed to compute y.
    const double nx = m[0] * x + m[2] * y + m[4];
    y = m[1] * x + m[3] * y + m[5];
    x = nx;
}

// Only these five ASCII bytes count as white space, so the result does not depend on the C locale
// (a vertical tab is not white space here).
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f'; }

std::string_view trim(std::string_view s)
{
    while (!s.empty() && isSpace(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && isSpace(s.back()))
        s.remove_suffix(1);
    return s;
}

// Reads a number at pos (SVG grammar: sign, digits, fraction, exponent); nullopt when there is none.
std::optional<double> number(std::string_view s, std::size_t& pos)
{
    // Separating white space and commas before the number are skipped, and pos moves only on
    // success. Example: "2em" reads 2 and leaves pos on 'e', because an exponent is taken only
    // when a digit follows it; "1.5e3px" reads 1500 and leaves pos on 'p'; ".5" and "5." are both
    // accepted.
    std::size_t i = pos;
    while (i < s.size() && (isSpace(s[i]) || s[i] == ','))
        ++i;
    const std::size_t start = i;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        ++i;
    bool digits = false;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
        ++i, digits = true;
    if (i < s.size() && s[i] == '.') {
        ++i;
        while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])))
            ++i, digits = true;
    }
    // A lone sign or a lone '.' has no digits, so the result is nullopt and pos stays where it
    // was.
    if (!digits)
        return std::nullopt;
    if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
        std::size_t j = i + 1;
        if (j < s.size() && (s[j] == '+' || s[j] == '-'))
            ++j;
        if (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j]))) {
            while (j < s.size() && std::isdigit(static_cast<unsigned char>(s[j])))
                ++j;
            i = j;
        }
    }
    // Only the accepted bytes are copied into a terminated string, so strtod cannot read past what
    // the grammar allowed.
    std::string text(s.substr(start, i - start));
    char* end = nullptr;
    const double v = std::strtod(text.c_str(), &end);
    // Overflowing input such as "1e999" becomes infinite and is refused like a missing number.
    if (!std::isfinite(v))
        return std::nullopt;
    pos = i;
    return v;
}

// A length with its unit, in pixels; percent is relative to reference.
std::optional<double> length(std::string_view s, double reference, double fontSize = 16.0)
{
    // Units use 96 pixels per inch. An unknown unit falls back to the bare number. Examples:
    // "12pt" gives 16, "50%" with reference 200 gives 100, and "2ex" gives 16 with the default
    // font size.
    std::size_t pos = 0;
    const auto v = number(s, pos);
    if (!v)
        return std::nullopt;
    const std::string_view unit = trim(s.substr(pos));
    if (unit.empty() || unit == "px")
        return *v;
    if (unit == "pt")
        return *v * 96.0 / 72.0;
    if (unit == "pc")
        return *v * 16.0;
    if (unit == "mm")
        return *v * 96.0 / 25.4;
    if (unit == "cm")
        return *v * 96.0 / 2.54;
    if (unit == "in")
        return *v * 96.0;
    if (unit == "em")
        return *v * fontSize;
    if (unit == "ex")
        return *v * fontSize / 2;
    if (unit == "%")
        return *v / 100.0 * reference;
    return *v;
}

std::optional<Matrix> parseTransform(std::string_view s)
{
    // The functions in the list are composed left to right into total, so the rightmost one acts
    // first on a point. Example: "translate(10) scale(2)" sends (1, 0) to (2, 0) and then to (12,
    // 0).
    Matrix total = kIdentity;
    std::size_t i = 0;
    while (true) {
        while (i < s.size() && (isSpace(s[i]) || s[i] == ','))
            ++i;
        if (i >= s.size())
            return total;
        std::size_t nameEnd = i;
        while (nameEnd < s.size() && std::isalpha(static_cast<unsigned char>(s[nameEnd])))
            ++nameEnd;
        const std::string_view name = s.substr(i, nameEnd - i);
        std::size_t open = nameEnd;
        while (open < s.size() && isSpace(s[open]))
            ++open;
        // A name without '(' (or a list that ends after a name) makes the whole attribute invalid.
        // Callers then ignore the attribute rather than applying only part of it.
        if (open >= s.size() || s[open] != '(')
            return std::nullopt;
        // The arguments end at the first ')', so an argument list cannot contain one.
        const std::size_t close = s.find(')', open);
        if (close == std::string_view::npos)
            return std::nullopt;
        const std::string_view args = s.substr(open + 1, close - open - 1);
        double v[6] = {};
        int n = 0;
        std::size_t p = 0;
        // At most six numbers are read, and reading stops at the first text that is not a number.
        // Extra arguments are ignored, and the checks below decide whether enough were read.
        while (n < 6) {
            const auto x = number(args, p);
            if (!x)
                break;
            v[n++] = *x;
        }
        Matrix m = kIdentity;
        // matrix needs all six values. The other functions need at least one, and their optional
        // values default as in SVG: ty is 0 and sy is sx.
        if (name == "matrix" && n == 6) {
            m = {v[0], v[1], v[2], v[3], v[4], v[5]};
        } else if (name == "translate" && n >= 1) {
            m = {1, 0, 0, 1, v[0], n > 1 ? v[1] : 0};
        } else if (name == "scale" && n >= 1) {
            m = {v[0], 0, 0, n > 1 ? v[1] : v[0], 0, 0};
        } else if (name == "rotate" && n >= 1) {
            const double a = v[0] * std::numbers::pi / 180.0, c = std::cos(a), sn = std::sin(a);
            m = {c, sn, -sn, c, 0, 0};
            // rotate(a, cx, cy) is built as translate(cx, cy) · rotate(a) · translate(-cx, -cy),
            // so the point (cx, cy) stays fixed.
            if (n >= 3)
                m = multiply(Matrix{1, 0, 0, 1, v[1], v[2]}, multiply(m, Matrix{1, 0, 0, 1, -v[1], -v[2]}));
        } else if (name == "skewX" && n >= 1) {
            m = {1, 0, std::tan(v[0] * std::numbers::pi / 180.0), 1, 0, 0};
        } else if (name == "skewY" && n >= 1) {
            m = {1, std::tan(v[0] * std::numbers::pi / 180.0), 0, 1, 0, 0};
        } else {
            // An unknown function name, or one with too few numbers, refuses the whole list.
            return std::nullopt;
        }
        total = multiply(total, m);
        i = close + 1;
    }
}

struct NamedColor {
    const char* name;
    std::uint32_t rgb;
};
// Names are looked up linearly after lowercasing, so only these keywords and "transparent" are
// understood.
constexpr NamedColor kNamedColors[] = {
    {"black", 0x000000}, {"white", 0xffffff}, {"red", 0xff0000}, {"green", 0x008000}, {"blue", 0x0000ff},
    {"yellow", 0xffff00}, {"cyan", 0x00ffff}, {"aqua", 0x00ffff}, {"magenta", 0xff00ff}, {"fuchsia", 0xff00ff},
    {"gray", 0x808080}, {"grey", 0x808080}, {"silver", 0xc0c0c0}, {"maroon", 0x800000}, {"olive", 0x808000},
    {"lime", 0x00ff00}, {"teal", 0x008080}, {"navy", 0x000080}, {"purple", 0x800080}, {"orange", 0xffa500},
    {"darkgray", 0xa9a9a9}, {"darkgrey", 0xa9a9a9}, {"lightgray", 0xd3d3d3}, {"lightgrey", 0xd3d3d3},
    {"dimgray", 0x696969}, {"dimgrey", 0x696969}, {"brown", 0xa52a2a}, {"pink", 0xffc0cb}, {"gold", 0xffd700},
};

// An RGB colour (alpha in the top byte, 255 unless transparent); nullopt for an unknown form.
std::optional<std::uint32_t> parseColor(std::string_view s)
{
    // White space around the value is ignored.
    s = trim(s);
    if (s.empty())
        return std::nullopt;
    // Hex colours are always opaque. Example: "#f80" is read as 0xf80, and each digit is widened
    // by 0x11 to 0xff8800.
    if (s[0] == '#') {
        const std::string_view hex = s.substr(1);
        if (hex.size() != 3 && hex.size() != 6)
            return std::nullopt;
        std::uint32_t v = 0;
        for (char c : hex) {
            if (!std::isxdigit(static_cast<unsigned char>(c)))
                return std::nullopt;
            v = v * 16 + static_cast<std::uint32_t>(std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : (std::tolower(c) - 'a' + 10));
        }
        if (hex.size() == 3)
            v = ((v >> 8) & 15) * 0x110000 + ((v >> 4) & 15) * 0x1100 + (v & 15) * 0x11;
        return 0xff000000u | v;
    }
    // The fourth number is read for "rgb(" as well as for "rgba(". When it is absent, alpha stays
    // 1.
    if (s.substr(0, 4) == "rgb(" || s.substr(0, 5) == "rgba(") {
        // open is always found here because the prefix checked above ends in '('.
        const std::size_t open = s.find('(');
        const std::size_t close = s.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        std::string_view args = s.substr(open + 1, close - open - 1);
        double c[4] = {0, 0, 0, 1};
        std::size_t p = 0;
        for (int k = 0; k < 4; ++k) {
            const auto v = number(args, p);
            if (!v) {
                if (k < 3)
                    return std::nullopt;
                break;
            }
            c[k] = *v;
            if (p < args.size() && args[p] == '%') {
                // A percent colour channel scales 100% to 255. A percent alpha is divided by 100;
                // a plain alpha is a fraction from 0 to 1.
                c[k] = k < 3 ? *v * 2.55 : *v / 100.0;
                ++p;
            }
        }
        // Channels are clamped to 0..255 and rounded. Example: rgba(255, 0, 0, 0.5) gives alpha
        // lround(127.5) = 128, so 0x80ff0000.
        auto byte = [](double v) { return static_cast<std::uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
        return (byte(c[3] * 255.0) << 24) | (byte(c[0]) << 16) | (byte(c[1]) << 8) | byte(c[2]);
    }
    // Keywords match in any case. "transparent" is the only form that yields alpha 0 without
    // numbers.
    std::string lower(s);
    for (char& ch : lower)
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    if (lower == "transparent")
        return 0u;
    for (const NamedColor& named : kNamedColors)
        if (lower == named.name)
            return 0xff000000u | named.rgb;
    return std::nullopt;
}

std::uint32_t withOpacity(std::uint32_t argb, double opacity)
{
    // Only the alpha byte is scaled; RGB stays. Example: alpha 255 with opacity 0.5 gives 127.5,
    // which rounds to 128. Opacity outside 0..1 is clamped first.
    const double a = (argb >> 24) * std::clamp(opacity, 0.0, 1.0);
    return (static_cast<std::uint32_t>(std::lround(a)) << 24) | (argb & 0xffffffu);
}

// The paint an element asks for: none, a colour or a reference to a gradient by id.
struct PaintSpec {
    // kCurrent is resolved in addShape against the currentColor of the element that draws. A
    // "color" set later in the same element, or inherited, therefore counts.
    enum Kind { kNone, kColor, kRef, kCurrent } kind = kNone;
    // Used only when kind is kColor.
    std::uint32_t color = 0xff000000u;
    std::string ref;
};

std::optional<PaintSpec> parsePaint(std::string_view s)
{
    s = trim(s);
    // The default PaintSpec is kNone, so "none" returns it as it is.
    PaintSpec p;
    if (s == "none")
        return p;
    if (s == "currentColor") {
        p.kind = PaintSpec::kCurrent;
        return p;
    }
    if (s.substr(0, 4) == "url(") {
        const std::size_t close = s.find(')');
        // "url(#a)", "url('#a')" and "url(\"#a\")" all yield "a". A missing ')' takes the rest of
        // the value, and any fallback colour after the ')' is ignored.
        std::string_view id = trim(s.substr(4, close == std::string_view::npos ? std::string_view::npos : close - 4));
        if (!id.empty() && (id.front() == '\'' || id.front() == '"'))
            id = id.substr(1, id.size() >= 2 ? id.size() - 2 : 0);
        if (!id.empty() && id.front() == '#')
            id.remove_prefix(1);
        p.kind = PaintSpec::kRef;
        p.ref = std::string(id);
        return p;
    }
    const auto c = parseColor(s);
    // An unreadable paint returns nullopt, and the caller then keeps the inherited paint.
    if (!c)
        return std::nullopt;
    p.kind = PaintSpec::kColor;
    p.color = *c;
    return p;
}

// The inherited presentation state of an element.
struct Style {
    // Each child starts from a copy of its parent's Style (see readElement), so every field here
    // is inherited. transform is the full map from the element's user units to document pixels,
    // including the root viewBox mapping.
    Matrix transform = kIdentity;
    // As in SVG, fill defaults to opaque black and stroke to none.
    PaintSpec fill{PaintSpec::kColor, 0xff000000u, {}};
    PaintSpec stroke;
    std::uint32_t currentColor = 0xff000000u;
    // opacity multiplies down the tree, while fill and stroke opacity replace the inherited value.
    // strokeWidth is in user units and is scaled in addShape.
    double fillOpacity = 1, strokeOpacity = 1, opacity = 1, strokeWidth = 1;
    // Codes: cap 0 butt, 1 round, 2 square; join 0 miter, 1 round, 2 bevel.
    int cap = 0, join = 0;
    // Set by display:none or visibility. Hidden shapes are dropped, and the flag passes to
    // children.
    bool hidden = false;
    bool skip = false; // inside an element whose content is not drawn
};

struct GradientDef {
    bool radial = false;
    // True for gradientUnits="userSpaceOnUse". Otherwise coordinates are fractions of the shape's
    // bounding box.
    bool userSpace = false;
    Matrix transform = kIdentity;
    // Values as given (nullopt: not given, taken from a referenced gradient or the default).
    std::optional<std::string> x1, y1, x2, y2, cx, cy, r;
    // At most 256 stops are kept, in document order, with offsets clamped to 0..1.
    std::vector<SvgPaint::Stop> stops;
    // The id of the referenced gradient, without its '#'.
    std::string href;
};

// Calls take(property, value) for each declaration of a style attribute ("fill: red; stroke: none").
template <typename Take>
void forEachDeclaration(std::string_view rest, Take take)
{
    // Declarations without ':' are skipped. The property is trimmed but the value is not, so each
    // taker trims its own value.
    while (!rest.empty()) {
        const std::size_t semi = rest.find(';');
        const std::string_view decl = rest.substr(0, semi);
        const std::size_t colon = decl.find(':');
        if (colon != std::string_view::npos)
            take(trim(decl.substr(0, colon)), decl.substr(colon + 1));
        rest = semi == std::string_view::npos ? std::string_view{} : rest.substr(semi + 1);
    }
}

using Attributes = std::vector<std::pair<std::string, std::string>>;

class Parser {
public:
    // src is only viewed, so the text must outlive the parser.
    explicit Parser(std::string_view text) : src(text) {}

    std::shared_ptr<SvgDocument> run();

private:
    bool readElement();
    bool readAttributes(Attributes& attributes, bool& selfClosing);
    void startElement(const std::string& name, const Attributes& attributes);
    void applyPresentation(Style& style, std::string_view name, std::string_view value);
    void addShape(const Style& style, std::vector<std::vector<double>>&& paths);
    bool pathData(std::string_view d, const Matrix& m, std::vector<std::vector<double>>& out);
    bool finish();
    static std::string decode(std::string_view raw);

    // Parsing is a single forward pass with pos as the cursor. names and stack grow and shrink
    // together, one entry per open element.
    std::string_view src;
    std::size_t pos = 0;
    // Set by startElement for a non-svg root or bad path data. readElement reports it, and run
    // then returns null.
    bool failed = false;
    bool rootSeen = false;
    std::vector<Style> stack;
    std::vector<std::string> names;
    std::shared_ptr<SvgDocument> doc = std::make_shared<SvgDocument>();
    // Keyed by id; a gradient without an id is stored under the empty key. A later gradient with
    // the same id replaces the earlier one.
    std::map<std::string, GradientDef> gradients;
    // Points into the map; std::map nodes stay put when other gradients are inserted. Non-null
    // while inside a gradient element.
    GradientDef* openGradient = nullptr;
    // The index of the gradient element in names. The gradient ends once names shrinks back to
    // this size.
    int gradientDepth = -1;
    // Points emitted across all paths of the document, checked against SvgDocument::kMaxPoints.
    std::size_t points = 0;
    // The user-space size that percentages refer to: the root viewBox size when one is valid, else
    // the document size.
    double viewWidth = 0, viewHeight = 0;
    // Shapes whose paints refer to gradients, resolved at the end (a gradient may follow its use).
    struct Pending {
        // The index of the shape in doc->shapes.
        std::size_t shape;
        bool stroke;
        std::string ref;
        double opacity;
        // Min x, min y, max x, max y over every emitted point, control points included.
        std::array<double, 4> bounds; // document pixels
        // The shape's user-to-document transform, used for userSpaceOnUse gradients.
        Matrix transform;
    };
    std::vector<Pending> pending;
};

std::string Parser::decode(std::string_view raw)
{
    std::string out;
    out.reserve(raw.size());
    for (std::size_t i = 0; i < raw.size(); ++i) {
        // Ordinary bytes are copied unchanged.
        if (raw[i] != '&') {
            out += raw[i];
            continue;
        }
        // Entities are short: the ';' is looked for in the next few bytes only, so a text of many '&'
        // stays linear.
        constexpr std::size_t kLongestEntity = 9; // "#x10ffff" and the named ones fit
        // The ';' may lie at most ten bytes past the '&', so an entity name holds at most nine
        // bytes. Example: "&amp" with no ';' in reach keeps a literal '&', and "amp" is then
        // copied as text.
        const std::size_t semi = raw.substr(0, i + 2 + kLongestEntity).find(';', i);
        if (semi == std::string_view::npos) {
            out += '&';
            continue;
        }
        // An entity that is not listed below (for example "&nbsp;") produces nothing.
        const std::string_view entity = raw.substr(i + 1, semi - i - 1);
        if (entity == "amp") out += '&';
        else if (entity == "lt") out += '<';
        else if (entity == "gt") out += '>';
        else if (entity == "quot") out += '"';
        else if (entity == "apos") out += '\'';
        else if (!entity.empty() && entity[0] == '#') {
            // Only a lowercase 'x' selects hex. Example: "&#65;" and "&#x41;" give 'A'. Code
            // points outside 1..127, and unreadable numbers such as "&#X41;" (read as decimal 0),
            // give '?'.
            long v = std::strtol(std::string(entity.substr(entity.size() > 1 && entity[1] == 'x' ? 2 : 1)).c_str(), nullptr,
                                 entity.size() > 1 && entity[1] == 'x' ? 16 : 10);
            out += static_cast<char>(v > 0 && v < 128 ? v : '?');
        }
        // i lands on the ';', and the loop's increment steps past it.
        i = semi;
    }
    return out;
}

bool Parser::readAttributes(Attributes& attributes, bool& selfClosing)
{
    // Returns true at '>' or "/>" with pos just past it. Any other malformed input returns false,
    // and the whole document fails.
    while (true) {
        while (pos < src.size() && isSpace(src[pos]))
            ++pos;
        if (pos >= src.size())
            return false;
        if (src[pos] == '>') {
            ++pos;
            return true;
        }
        if (src[pos] == '/') {
            if (pos + 1 >= src.size() || src[pos + 1] != '>')
                return false;
            pos += 2;
            selfClosing = true;
            return true;
        }
        const std::size_t nameStart = pos;
        // A name ends at white space, '=', '>' or '/'. Every attribute needs a quoted value; bare
        // attributes fail.
        while (pos < src.size() && !isSpace(src[pos]) && src[pos] != '=' && src[pos] != '>' && src[pos] != '/')
            ++pos;
        if (pos == nameStart)
            return false;
        std::string name(src.substr(nameStart, pos - nameStart));
        while (pos < src.size() && isSpace(src[pos]))
            ++pos;
        if (pos >= src.size() || src[pos] != '=')
            return false;
        ++pos;
        while (pos < src.size() && isSpace(src[pos]))
            ++pos;
        if (pos >= src.size() || (src[pos] != '"' && src[pos] != '\''))
            return false;
        const char quote = src[pos++];
        // The value runs to the next matching quote, so the other quote kind may appear inside it.
        const std::size_t end = src.find(quote, pos);
        if (end == std::string_view::npos)
            return false;
        // Duplicate attributes are all kept in order. attr() in startElement finds the first,
        // while the presentation loop applies each, so there the last one wins.
        attributes.emplace_back(std::move(name), decode(src.substr(pos, end - pos)));
        pos = end + 1;
    }
}

bool Parser::readElement()
{
    // At '<'.
    auto skipPast = [&](std::string_view marker) {
        const std::size_t end = src.find(marker, pos);
        if (end == std::string_view::npos)
            return false;
        pos = end + marker.size();
        return true;
    };
    // Comments, CDATA sections, processing instructions and declarations are skipped whole. Their
    // content never reaches the drawing.
    const std::string_view rest = src.substr(pos);
    if (rest.starts_with("<!--"))
        return skipPast("-->");
    if (rest.starts_with("<![CDATA["))
        return skipPast("]]>");
    if (rest.starts_with("<?"))
        return skipPast("?>");
    if (rest.starts_with("<!"))
        return skipPast(">");
    // A closing tag must name the innermost open element exactly (surrounding white space
    // ignored). A mismatch, or a close with nothing open, fails the document.
    if (rest.starts_with("</")) {
        pos += 2;
        const std::size_t end = src.find('>', pos);
        if (end == std::string_view::npos || names.empty())
            return false;
        if (trim(src.substr(pos, end - pos)) != names.back())
            return false;
        pos = end + 1;
        names.pop_back();
        stack.pop_back();
        // Closing the gradient element ends stop collection.
        if (openGradient && static_cast<int>(names.size()) == gradientDepth)
            openGradient = nullptr;
        return true;
    }
    ++pos;
    const std::size_t nameStart = pos;
    while (pos < src.size() && !isSpace(src[pos]) && src[pos] != '>' && src[pos] != '/')
        ++pos;
    if (pos == nameStart)
        return false;
    std::string name(src.substr(nameStart, pos - nameStart));
    Attributes attributes;
    bool selfClosing = false;
    if (!readAttributes(attributes, selfClosing))
        return false;
    // This check runs before the push, so the nesting depth never exceeds SvgDocument::kMaxDepth;
    // deeper documents fail.
    if (static_cast<int>(names.size()) >= SvgDocument::kMaxDepth)
        return false;
    names.push_back(name);
    // The child inherits a copy of its parent's style, so its changes vanish when it is popped.
    stack.push_back(stack.empty() ? Style{} : stack.back());
    startElement(name, attributes);
    // A self-closing element is popped right after startElement, so its style changes cannot reach
    // its siblings.
    if (selfClosing) {
        names.pop_back();
        stack.pop_back();
        if (openGradient && static_cast<int>(names.size()) == gradientDepth)
            openGradient = nullptr;
    }
    // A failure raised inside startElement stops run through this return value.
    return !failed;
}

void Parser::applyPresentation(Style& s, std::string_view name, std::string_view value)
{
    // Values that cannot be read leave the inherited state unchanged.
    value = trim(value);
    auto opacity = [&](double& into) {
        std::size_t p = 0;
        // A number followed by '%' counts as a percentage. Example: "50%" gives 0.5. The result is
        // clamped to 0..1.
        if (const auto v = number(value, p))
            into = std::clamp(*v * (p < value.size() && value[p] == '%' ? 0.01 : 1.0), 0.0, 1.0);
    };
    if (name == "fill") {
        if (auto p = parsePaint(value))
            s.fill = *p;
    } else if (name == "stroke") {
        if (auto p = parsePaint(value))
            s.stroke = *p;
    } else if (name == "color") {
        if (auto c = parseColor(value))
            s.currentColor = *c;
    } else if (name == "fill-opacity") {
        opacity(s.fillOpacity);
    } else if (name == "stroke-opacity") {
        opacity(s.strokeOpacity);
    } else if (name == "opacity") {
        double o = 1;
        opacity(o);
        // Group opacity multiplies: opacity 0.5 inside opacity 0.5 draws at 0.25.
        s.opacity *= o;
    } else if (name == "stroke-width") {
        // Percent widths refer to the view size normalised as sqrt((w² + h²) / 2). Example: in a
        // 100×100 view that is 100, so "5%" is 5. Negative widths are ignored.
        if (auto v = length(value, std::hypot(viewWidth, viewHeight) / std::numbers::sqrt2); v && *v >= 0)
            s.strokeWidth = *v;
    } else if (name == "stroke-linecap") {
        s.cap = value == "round" ? 1 : value == "square" ? 2 : 0;
    } else if (name == "stroke-linejoin") {
        s.join = value == "round" ? 1 : value == "bevel" ? 2 : 0;
    } else if (name == "display") {
        // display only ever sets hidden, so a child cannot undo display:none with display.
        if (value == "none")
            s.hidden = true;
    } else if (name == "visibility") {
        // visibility assigns hidden in both directions, so "visible" on a child clears an
        // inherited hidden.
        s.hidden = value == "hidden" || value == "collapse";
    }
}

void Parser::startElement(const std::string& name, const Attributes& attributes)
{
    Style& style = stack.back();
    // The first element must be svg; anything else fails the document.
    if (!rootSeen && name != "svg") {
        failed = true;
        return;
    }
    auto attr = [&](std::string_view key) -> const std::string* {
        for (const auto& [k, v] : attributes)
            if (k == key)
                return &v;
        return nullptr;
    };
    // Inside a gradient: its stops.
    if (openGradient) {
        if (name == "stop") {
            double offset = 0, stopOpacity = 1;
            std::uint32_t color = 0xff000000u;
            auto take = [&](std::string_view k, std::string_view v) {
                v = trim(v);
                if (k == "offset") {
                    std::size_t p = 0;
                    if (auto o = number(v, p))
                        offset = *o * (p < v.size() && v[p] == '%' ? 0.01 : 1.0);
                } else if (k == "stop-color") {
                    if (auto c = parseColor(v))
                        color = *c;
                } else if (k == "stop-opacity") {
                    std::size_t p = 0;
                    if (auto o = number(v, p))
                        stopOpacity = std::clamp(*o, 0.0, 1.0);
                }
            };
            // Attributes and style declarations are applied in their order, so a later value
            // overrides an earlier one for the same property.
            for (const auto& [k, v] : attributes) {
                if (k == "style") {
                    forEachDeclaration(v, take);
                } else {
                    take(k, v);
                }
            }
            // Stops beyond 256 are dropped. A missing offset counts as 0 and a missing colour as
            // opaque black.
            if (openGradient->stops.size() < 256)
                openGradient->stops.push_back({static_cast<float>(std::clamp(offset, 0.0, 1.0)), withOpacity(color, stopOpacity)});
        }
        style.skip = true;
        return;
    }
    // This test comes before the skip check, so gradients inside defs or other skipped elements
    // are still recorded.
    if (name == "linearGradient" || name == "radialGradient") {
        GradientDef def;
        def.radial = name == "radialGradient";
        for (const auto& [k, v] : attributes) {
            if (k == "gradientUnits") def.userSpace = v == "userSpaceOnUse";
            else if (k == "gradientTransform") { if (auto m = parseTransform(v)) def.transform = *m; }
            else if (k == "x1") def.x1 = v;
            else if (k == "y1") def.y1 = v;
            else if (k == "x2") def.x2 = v;
            else if (k == "y2") def.y2 = v;
            else if (k == "cx") def.cx = v;
            else if (k == "cy") def.cy = v;
            else if (k == "r") def.r = v;
            else if (k == "xlink:href" || k == "href") def.href = v.starts_with("#") ? v.substr(1) : v;
        }
        const std::string* id = attr("id");
        GradientDef& stored = gradients[id ? *id : std::string()];
        stored = std::move(def);
        openGradient = &stored;
        // Equals names.size() once this element is closed (see readElement).
        gradientDepth = static_cast<int>(names.size()) - 1;
        style.skip = true;
        return;
    }
    // Descendants of skipped elements draw nothing.
    if (style.skip)
        return;
    const bool container = name == "svg" || name == "g";
    const bool shape = name == "path" || name == "rect" || name == "circle" || name == "ellipse" || name == "line" ||
                       name == "polyline" || name == "polygon";
    if (!container && !shape) {
        style.skip = true; // unknown elements (defs, text, use, ...) are skipped with their content
        return;
    }
    // Only the first svg sets the document size and viewBox. A nested svg acts like a g: its
    // transform and presentation attributes apply, but its viewBox and size do not.
    if (name == "svg" && !rootSeen) {
        rootSeen = true;
        double vb[4] = {0, 0, 0, 0};
        bool hasViewBox = false;
        if (const std::string* v = attr("viewBox")) {
            std::size_t p = 0;
            int n = 0;
            for (; n < 4; ++n) {
                const auto x = number(*v, p);
                if (!x)
                    break;
                vb[n] = *x;
            }
            // A viewBox counts only with four numbers and a positive width and height.
            hasViewBox = n == 4 && vb[2] > 0 && vb[3] > 0;
        }
        std::optional<double> w, h;
        // Percent sizes are ignored. A missing or ignored size falls back to the viewBox size,
        // else to 100.
        if (const std::string* v = attr("width"); v && v->find('%') == std::string::npos)
            w = length(*v, 0);
        if (const std::string* v = attr("height"); v && v->find('%') == std::string::npos)
            h = length(*v, 0);
        double width = w.value_or(hasViewBox ? vb[2] : 100.0), height = h.value_or(hasViewBox ? vb[3] : 100.0);
        // A negative or unreadable size, or one above 1e6, gives a 0×0 document.
        if (!(width >= 0) || !(height >= 0) || width > 1e6 || height > 1e6)
            width = height = 0;
        doc->width = static_cast<float>(width);
        doc->height = static_cast<float>(height);
        viewWidth = hasViewBox ? vb[2] : width;
        viewHeight = hasViewBox ? vb[3] : height;
        if (hasViewBox) {
            // preserveAspectRatio xMidYMid meet.
            const double s = std::min(width / vb[2], height / vb[3]);
            const double tx = (width - vb[2] * s) / 2 - vb[0] * s, ty = (height - vb[3] * s) / 2 - vb[1] * s;
            // The viewBox map is composed before any transform attribute of the svg element, so
            // that transform acts inside the viewBox.
            style.transform = multiply(style.transform, Matrix{s, 0, 0, s, tx, ty});
        }
    }
    for (const auto& [k, v] : attributes) {
        if (k == "transform") {
            if (auto m = parseTransform(v))
                style.transform = multiply(style.transform, *m);
        } else if (k != "style") {
            applyPresentation(style, k, v);
        }
    }
    // The style attribute wins over presentation attributes.
    if (const std::string* v = attr("style"))
        forEachDeclaration(*v, [&](std::string_view k, std::string_view value) { applyPresentation(style, k, value); });
    // Containers stay on the stack even when hidden, so their children inherit hidden and are
    // dropped too.
    if (!shape || style.hidden)
        return;

    auto len = [&](const char* key, double reference) {
        const std::string* v = attr(key);
        // A missing or unreadable length counts as 0.
        return v ? length(*v, reference).value_or(0.0) : 0.0;
    };
    // The same normalised diagonal as for stroke-width. Percent circle radii refer to it.
    const double diag = std::hypot(viewWidth, viewHeight) / std::numbers::sqrt2;
    std::string d;
    // Basic shapes are rewritten as path text with six fixed decimals and parsed by pathData, so
    // every shape takes the same code path.
    auto num = [](double v) { return std::to_string(v) + ' '; };
    if (name == "path") {
        if (const std::string* v = attr("d"))
            d = *v;
    } else if (name == "rect") {
        const double x = len("x", viewWidth), y = len("y", viewHeight), w = len("width", viewWidth), h = len("height", viewHeight);
        double rx = len("rx", viewWidth), ry = len("ry", viewHeight);
        // A missing rx takes ry and the reverse; both are then limited to half the size. Example:
        // width 10, height 4, rx 3 gives rx 3 and ry 2.
        if (!attr("rx")) rx = ry;
        if (!attr("ry")) ry = rx;
        rx = std::clamp(rx, 0.0, w / 2);
        ry = std::clamp(ry, 0.0, h / 2);
        // Rectangles with zero or negative width or height draw nothing.
        if (!(w > 0) || !(h > 0))
            return;
        if (rx > 0 && ry > 0) {
            // The rounded rectangle runs clockwise from the top edge, with one quarter arc of
            // sweep 1 at each corner.
            d = "M" + num(x + rx) + num(y) + "H" + num(x + w - rx) + "A" + num(rx) + num(ry) + "0 0 1 " + num(x + w) + num(y + ry) +
                "V" + num(y + h - ry) + "A" + num(rx) + num(ry) + "0 0 1 " + num(x + w - rx) + num(y + h) + "H" + num(x + rx) +
                "A" + num(rx) + num(ry) + "0 0 1 " + num(x) + num(y + h - ry) + "V" + num(y + ry) + "A" + num(rx) + num(ry) +
                "0 0 1 " + num(x + rx) + num(y) + "Z";
        } else {
            d = "M" + num(x) + num(y) + "H" + num(x + w) + "V" + num(y + h) + "H" + num(x) + "Z";
        }
    } else if (name == "circle" || name == "ellipse") {
        const double cx = len("cx", viewWidth), cy = len("cy", viewHeight);
        double rx, ry;
        if (name == "circle")
            rx = ry = len("r", diag);
        else
            rx = len("rx", viewWidth), ry = len("ry", viewHeight);
        if (!(rx > 0) || !(ry > 0))
            return;
        // An ellipse is written as four quarter arcs, starting at its rightmost point.
        d = "M" + num(cx + rx) + num(cy) + "A" + num(rx) + num(ry) + "0 0 1 " + num(cx) + num(cy + ry) + "A" + num(rx) + num(ry) +
            "0 0 1 " + num(cx - rx) + num(cy) + "A" + num(rx) + num(ry) + "0 0 1 " + num(cx) + num(cy - ry) + "A" + num(rx) +
            num(ry) + "0 0 1 " + num(cx + rx) + num(cy) + "Z";
    } else if (name == "line") {
        d = "M" + num(len("x1", viewWidth)) + num(len("y1", viewHeight)) + "L" + num(len("x2", viewWidth)) + num(len("y2", viewHeight));
    } else { // polyline, polygon
        // Prefixing "M" makes the first pair a move, and the following pairs become lines (see 'M'
        // in pathData). A polygon is closed with "Z".
        if (const std::string* v = attr("points"))
            d = "M" + *v + (name == "polygon" ? "Z" : "");
    }
    std::vector<std::vector<double>> paths;
    // Bad path data, or a path past the point limit, fails the whole document.
    if (!pathData(d, style.transform, paths)) {
        failed = true;
        return;
    }
    addShape(style, std::move(paths));
}

bool Parser::pathData(std::string_view d, const Matrix& m, std::vector<std::vector<double>>& out)
{
    // cx and cy are the current point in user units, before any transform. Each subpath in out is
    // a flat list: x0, y0, then six document-pixel numbers per cubic.
    double cx = 0, cy = 0, startX = 0, startY = 0, lastCtrlX = 0, lastCtrlY = 0;
    char previous = 0;
    std::vector<double>* current = nullptr;
    auto begin = [&](double x, double y) {
        out.emplace_back();
        current = &out.back();
        double tx = x, ty = y;
        apply(m, tx, ty);
        current->push_back(tx);
        current->push_back(ty);
        ++points;
    };
    // A drawing command with no open subpath (for example after Z) starts a new one at the current
    // point.
    auto cubic = [&](double x1, double y1, double x2, double y2, double x3, double y3) {
        if (!current)
            begin(cx, cy);
        double p[6] = {x1, y1, x2, y2, x3, y3};
        for (int k = 0; k < 6; k += 2)
            apply(m, p[k], p[k + 1]);
        current->insert(current->end(), p, p + 6);
        points += 3;
        cx = x3, cy = y3;
    };
    auto lineTo = [&](double x, double y) {
        // A line is stored as a cubic with its controls at one and two thirds of the way, so it
        // stays straight. Example: (0, 0) to (3, 0) gives controls (1, 0) and (2, 0).
        cubic(cx + (x - cx) / 3, cy + (y - cy) / 3, cx + 2 * (x - cx) / 3, cy + 2 * (y - cy) / 3, x, y);
    };
    auto arcTo = [&](double rx, double ry, double angle, bool large, bool sweep, double x, double y) {
        rx = std::abs(rx), ry = std::abs(ry);
        // A zero radius, or an end point equal to the current point, draws a straight line instead
        // of an arc.
        if (rx == 0 || ry == 0 || (x == cx && y == cy)) {
            lineTo(x, y);
            return;
        }
        const double phi = angle * std::numbers::pi / 180.0, cp = std::cos(phi), sp = std::sin(phi);
        const double dx2 = (cx - x) / 2, dy2 = (cy - y) / 2;
        const double x1p = cp * dx2 + sp * dy2, y1p = -sp * dx2 + cp * dy2;
        const double lambda = (x1p * x1p) / (rx * rx) + (y1p * y1p) / (ry * ry);
        // When the radii are too small to reach the end point, both are scaled up by sqrt(lambda)
        // until the arc just fits.
        if (lambda > 1) {
            rx *= std::sqrt(lambda);
            ry *= std::sqrt(lambda);
        }
        const double num2 = rx * rx * ry * ry - rx * rx * y1p * y1p - ry * ry * x1p * x1p;
        const double den = rx * rx * y1p * y1p + ry * ry * x1p * x1p;
        double coef = den > 0 ? std::sqrt(std::max(0.0, num2 / den)) : 0;
        // The sign picks which of the two possible centres satisfies the large-arc and sweep
        // flags.
        if (large == sweep)
            coef = -coef;
        const double cxp = coef * rx * y1p / ry, cyp = -coef * ry * x1p / rx;
        const double ox = cp * cxp - sp * cyp + (cx + x) / 2, oy = sp * cxp + cp * cyp + (cy + y) / 2;
        auto angleOf = [](double ux, double uy, double vx, double vy) {
            return std::atan2(ux * vy - uy * vx, ux * vx + uy * vy);
        };
        const double theta = angleOf(1, 0, (x1p - cxp) / rx, (y1p - cyp) / ry);
        double delta = angleOf((x1p - cxp) / rx, (y1p - cyp) / ry, (-x1p - cxp) / rx, (-y1p - cyp) / ry);
        // The angle span is moved into the sweep's direction, giving a span between -2π and 2π.
        if (!sweep && delta > 0)
            delta -= 2 * std::numbers::pi;
        else if (sweep && delta < 0)
            delta += 2 * std::numbers::pi;
        // Each cubic spans at most 90°. The small epsilon keeps an exact quarter arc at one
        // segment despite rounding. k is the handle length, 4/3·tan(step/4): about 0.5523 for a
        // 90° step.
        const int segments = std::max(1, static_cast<int>(std::ceil(std::abs(delta) / (std::numbers::pi / 2) - 1e-9)));
        const double step = delta / segments, k = 4.0 / 3.0 * std::tan(step / 4);
        // Gives the point on the rotated ellipse at angle t, and its tangent (the derivative in
        // t).
        auto at = [&](double t, double& px, double& py, double& tx, double& ty) {
            const double ct = std::cos(t), st = std::sin(t);
            px = ox + rx * ct * cp - ry * st * sp;
            py = oy + rx * ct * sp + ry * st * cp;
            tx = -rx * st * cp - ry * ct * sp;
            ty = -rx * st * sp + ry * ct * cp;
        };
        for (int i = 0; i < segments; ++i) {
            double p0x, p0y, t0x, t0y, p1x, p1y, t1x, t1y;
            at(theta + i * step, p0x, p0y, t0x, t0y);
            at(theta + (i + 1) * step, p1x, p1y, t1x, t1y);
            // The last segment ends exactly on the requested end point, so later commands continue
            // from it without a gap.
            if (i + 1 == segments)
                p1x = x, p1y = y;
            cubic(p0x + k * t0x, p0y + k * t0y, p1x - k * t1x, p1y - k * t1y, p1x, p1y);
        }
    };

    std::size_t i = 0;
    char command = 0;
    while (true) {
        while (i < d.size() && (isSpace(d[i]) || d[i] == ','))
            ++i;
        if (i >= d.size())
            break;
        if (points > SvgDocument::kMaxPoints)
            return false;
        // A number where a letter would be repeats the previous command. Numbers before any
        // command fail.
        if (std::isalpha(static_cast<unsigned char>(d[i]))) {
            command = d[i++];
        } else if (!command) {
            return false;
        }
        const bool rel = std::islower(static_cast<unsigned char>(command)) != 0;
        const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(command)));
        // Relative commands offset from the current point as it was when the command began.
        const double ox = rel ? cx : 0, oy = rel ? cy : 0;
        auto args = [&](double* v, int n) {
            for (int k = 0; k < n; ++k) {
                const auto x = number(d, i);
                if (!x)
                    return false;
                v[k] = *x;
            }
            return true;
        };
        double v[7];
        switch (upper) {
        case 'M':
            if (!args(v, 2))
                return false;
            cx = ox + v[0], cy = oy + v[1];
            startX = cx, startY = cy;
            begin(cx, cy);
            // After a move, further pairs without a letter are lines, relative when the move was
            // relative.
            command = rel ? 'l' : 'L'; // following pairs are lines
            break;
        case 'L':
            if (!args(v, 2))
                return false;
            lineTo(ox + v[0], oy + v[1]);
            break;
        case 'H':
            if (!args(v, 1))
                return false;
            lineTo(ox + v[0], cy);
            break;
        case 'V':
            if (!args(v, 1))
                return false;
            lineTo(cx, oy + v[0]);
            break;
        case 'C':
            if (!args(v, 6))
                return false;
            lastCtrlX = ox + v[2], lastCtrlY = oy + v[3];
            cubic(ox + v[0], oy + v[1], ox + v[2], oy + v[3], ox + v[4], oy + v[5]);
            break;
        case 'S': {
            if (!args(v, 4))
                return false;
            // S reflects the previous second control through the current point only after C or S;
            // otherwise its first control is the current point.
            const bool follows = previous == 'C' || previous == 'S';
            const double c1x = follows ? 2 * cx - lastCtrlX : cx, c1y = follows ? 2 * cy - lastCtrlY : cy;
            lastCtrlX = ox + v[0], lastCtrlY = oy + v[1];
            cubic(c1x, c1y, ox + v[0], oy + v[1], ox + v[2], oy + v[3]);
            break;
        }
        case 'Q':
        case 'T': {
            double qx, qy;
            if (upper == 'Q') {
                if (!args(v, 4))
                    return false;
                qx = ox + v[0], qy = oy + v[1];
                v[0] = v[2], v[1] = v[3];
            } else {
                if (!args(v, 2))
                    return false;
                const bool follows = previous == 'Q' || previous == 'T';
                // T reflects the previous quadratic control only after Q or T; otherwise its
                // control is the current point.
                qx = follows ? 2 * cx - lastCtrlX : cx, qy = follows ? 2 * cy - lastCtrlY : cy;
            }
            const double x = ox + v[0], y = oy + v[1];
            lastCtrlX = qx, lastCtrlY = qy;
            // The quadratic is raised to a cubic with controls two thirds of the way from each end
            // toward q. Example: (0, 0), q (3, 3), end (6, 0) give controls (2, 2) and (4, 2).
            cubic(cx + 2.0 / 3 * (qx - cx), cy + 2.0 / 3 * (qy - cy), x + 2.0 / 3 * (qx - x), y + 2.0 / 3 * (qy - y), x, y);
            break;
        }
        case 'A': {
            if (!args(v, 3))
                return false;
            // Flags may be written without separators ("a1 1 0 01 5 5").
            bool flags[2];
            // Each flag is a single '0' or '1' byte, so "01" reads as two flags.
            for (bool& flag : flags) {
                while (i < d.size() && (isSpace(d[i]) || d[i] == ','))
                    ++i;
                if (i >= d.size() || (d[i] != '0' && d[i] != '1'))
                    return false;
                flag = d[i++] == '1';
            }
            if (!args(v + 3, 2))
                return false;
            arcTo(v[0], v[1], v[2], flags[0], flags[1], ox + v[3], oy + v[4]);
            break;
        }
        case 'Z':
            // A closing line is added only when the current point is not already at the start.
            // Clearing command makes bare numbers after Z fail.
            if (current && (cx != startX || cy != startY))
                lineTo(startX, startY);
            cx = startX, cy = startY;
            current = nullptr;
            command = 0;
            break;
        default:
            return false;
        }
        // Remembered so that the next S or T knows whether it may reflect a control point.
        previous = upper;
    }
    // Subpaths with fewer than eight values (a start point and one cubic), such as a lone move,
    // are dropped.
    std::erase_if(out, [](const std::vector<double>& p) { return p.size() < 8; });
    return true;
}

void Parser::addShape(const Style& style, std::vector<std::vector<double>>&& paths)
{
    // A shape whose paths all vanished adds nothing, and no gradient reference is queued for it.
    if (paths.empty())
        return;
    SvgShape shape;
    std::array<double, 4> bounds{1e300, 1e300, -1e300, -1e300};
    for (const auto& p : paths) {
        std::vector<float>& f = shape.paths.emplace_back();
        f.reserve(p.size());
        for (std::size_t k = 0; k < p.size(); k += 2) {
            f.push_back(static_cast<float>(p[k]));
            f.push_back(static_cast<float>(p[k + 1]));
            bounds = {std::min(bounds[0], p[k]), std::min(bounds[1], p[k + 1]), std::max(bounds[2], p[k]), std::max(bounds[3], p[k + 1])};
        }
    }
    const Matrix& m = style.transform;
    // The square root of the absolute determinant is the transform's average scale. Example:
    // scale(2, 8) turns a width of 1 into 4.
    const double scale = std::sqrt(std::abs(m[0] * m[3] - m[1] * m[2]));
    shape.strokeWidth = static_cast<float>(style.strokeWidth * scale);
    shape.opacity = static_cast<float>(style.opacity);
    shape.cap = style.cap;
    shape.join = style.join;
    // kNone leaves `into` as the shape was built. A colour or currentColor gets its opacity folded
    // into alpha. A gradient is queued for finish because it may be defined later in the text.
    auto resolve = [&](const PaintSpec& spec, double opacity, SvgPaint& into, bool stroke) {
        switch (spec.kind) {
        case PaintSpec::kNone: break;
        case PaintSpec::kColor:
        case PaintSpec::kCurrent:
            into.kind = SvgPaint::kColor;
            into.color = withOpacity(spec.kind == PaintSpec::kColor ? spec.color : style.currentColor, opacity);
            break;
        case PaintSpec::kRef:
            // doc->shapes.size() is the index this shape receives in the push below.
            pending.push_back({doc->shapes.size(), stroke, spec.ref, opacity, bounds, m});
            break;
        }
    };
    resolve(style.fill, style.fillOpacity, shape.fill, false);
    resolve(style.stroke, style.strokeOpacity, shape.stroke, true);
    doc->shapes.push_back(std::move(shape));
}

bool Parser::finish()
{
    // Every shape gets its own copy of its gradient's stops, so their total is capped by
    // kMaxPoints like the points.
    std::size_t stopsKept = 0; // gradient stops are copied per shape: bounded like the points
    for (const Pending& p : pending) {
        // Follow references for stops and unset values (a few steps, so cycles end).
        auto found = gradients.find(p.ref);
        // A reference to an unknown id, or a gradient without stops even after following href,
        // leaves the paint as addShape set it.
        if (found == gradients.end())
            continue;
        // A copy, so filling values from referenced gradients never changes the stored
        // definitions.
        GradientDef def = found->second;
        std::string next = def.href;
        // Only stops and the seven coordinates come from referenced gradients, and the nearer
        // gradient's values win. Units, gradientTransform and the radial kind stay this gradient's
        // own. Eight hops end any cycle such as A → B → A.
        for (int hops = 0; hops < 8 && !next.empty(); ++hops) {
            const auto base = gradients.find(next);
            if (base == gradients.end())
                break;
            const GradientDef& b = base->second;
            if (def.stops.empty()) def.stops = b.stops;
            for (auto [mine, theirs] : {std::pair{&def.x1, &b.x1}, {&def.y1, &b.y1}, {&def.x2, &b.x2}, {&def.y2, &b.y2},
                                        {&def.cx, &b.cx}, {&def.cy, &b.cy}, {&def.r, &b.r}})
                if (!*mine) *mine = *theirs;
            next = b.href;
        }
        if (def.stops.empty())
            continue;
        stopsKept += def.stops.size();
        if (stopsKept > SvgDocument::kMaxPoints)
            return false;
        SvgPaint& into = p.stroke ? doc->shapes[p.shape].stroke : doc->shapes[p.shape].fill;
        into.kind = def.radial ? SvgPaint::kRadial : SvgPaint::kLinear;
        for (SvgPaint::Stop s : def.stops) {
            // Stop alphas are scaled by the fill or stroke opacity of the shape.
            s.color = withOpacity(s.color, p.opacity);
            into.stops.push_back(s);
        }
        // Values in the gradient's units; then gradientTransform, then the shape's space.
        Matrix toDocument;
        double refW, refH;
        // With userSpaceOnUse, coordinates are in the shape's user units: gradientTransform is
        // applied first, then the shape's transform, and percentages refer to the view size.
        if (def.userSpace) {
            toDocument = multiply(p.transform, def.transform);
            refW = viewWidth, refH = viewHeight;
        } else {
            const double bw = p.bounds[2] - p.bounds[0], bh = p.bounds[3] - p.bounds[1];
            // Otherwise the unit square maps onto the shape's bounds, already in document pixels,
            // and percentages refer to 1. Example: bounds (10, 20)–(30, 60) send (0.5, 0.5) to
            // (20, 40).
            toDocument = multiply(Matrix{bw, 0, 0, bh, p.bounds[0], p.bounds[1]}, def.transform);
            refW = refH = 1;
        }
        auto value = [&](const std::optional<std::string>& v, double fallback, double reference) {
            return v ? length(*v, reference).value_or(fallback) : fallback;
        };
        if (def.radial) {
            // The centre defaults to 50% each way. The radius defaults to half the normalised
            // diagonal, which is 0.5 in bounding-box units.
            double cx = value(def.cx, 0.5 * refW, refW), cy = value(def.cy, 0.5 * refH, refH);
            const double r = value(def.r, 0.5 * std::hypot(refW, refH) / std::numbers::sqrt2, std::hypot(refW, refH) / std::numbers::sqrt2);
            double ex = cx + r, ey = cy, fx = cx, fy = cy + r;
            apply(toDocument, cx, cy);
            apply(toDocument, ex, ey);
            apply(toDocument, fx, fy);
            into.x0 = cx, into.y0 = cy;
            // The radius is the mean of the mapped x and y radii. Example: a 100×50 bounding box
            // with r 0.5 gives 50 and 25, so 37.5.
            into.r = (std::hypot(ex - cx, ey - cy) + std::hypot(fx - cx, fy - cy)) / 2;
        } else {
            // The defaults run left to right across the reference box: x1 0, y1 0, x2 100%, y2 0.
            double x1 = value(def.x1, 0, refW), y1 = value(def.y1, 0, refH), x2 = value(def.x2, refW, refW), y2 = value(def.y2, 0, refH);
            apply(toDocument, x1, y1);
            apply(toDocument, x2, y2);
            into.x0 = x1, into.y0 = y1, into.x1 = x2, into.y1 = y2;
        }
    }
    return true;
}

std::shared_ptr<SvgDocument> Parser::run()
{
    // Texts over kMaxBytes are refused before any parsing.
    if (src.size() > SvgDocument::kMaxBytes)
        return nullptr;
    while (pos < src.size() && !failed) {
        // Text between tags is skipped, since only elements matter here.
        const std::size_t open = src.find('<', pos);
        if (open == std::string_view::npos)
            break;
        pos = open;
        if (!readElement())
            return nullptr;
        // Content after the root element closes is ignored.
        if (rootSeen && names.empty())
            break; // the root element is closed
    }
    // A failure, a missing root, or an element left open yields null rather than a partial
    // drawing.
    if (failed || !rootSeen || !names.empty())
        return nullptr;
    if (!finish())
        return nullptr;
    return doc;
}

} // namespace

std::shared_ptr<const SvgDocument> SvgDocument::parse(const std::string& text)
{
    try {
        // The document returned owns its own shapes, so the text may be released after parse
        // returns.
        return Parser(text).run();
    } catch (const std::exception&) {
        return nullptr; // out of memory on a huge document
    }
}

} // namespace Toolkit
