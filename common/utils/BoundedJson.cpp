#include "common/utils/BoundedJson.h"

#include <cstddef>
#include <iterator>

namespace hqz {

namespace {

// What the reader below keeps of the text it has handed over: the bytes, and the text (string or key)
// it is in, if any, with the bytes of it so far (escapes count as written).
struct ReadState {
    std::size_t taken = 0;
    bool inText = false;
    bool escaped = false;
    std::size_t textBytes = 0;

    void take(char c)
    {
        ++taken;
        if (!inText) {
            if (c == '"') {
                inText = true;
                textBytes = 0;
            }
        } else if (escaped) {
            escaped = false;
            ++textBytes;
        } else if (c == '\\') {
            escaped = true;
            ++textBytes;
        } else if (c == '"') {
            inText = false;
        } else {
            ++textBytes;
        }
    }
};

// The library's tree builder behind the bounds: an event that returns false ends the parse on the spot.
// `taken` is the count of bytes the parser has read so far (kept by the reader below).
class BoundedBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
    using Builder = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

public:
    BoundedBuilder(nlohmann::json& into, const JsonBounds& bounds, std::string_view text, const ReadState& read)
        : Builder(into, false), textLimit(bounds.maxTextBytes), bounds(bounds), text(text), read(read),
          taken(read.taken)
    {
    }

    bool null() { return scalar() && (keptAsText() || Builder::null()); }
    bool boolean(bool value) { return scalar() && (keptAsText() || Builder::boolean(value)); }
    bool number_integer(number_integer_t value) { return scalar() && (keptAsText() || Builder::number_integer(value)); }
    bool number_unsigned(number_unsigned_t value)
    {
        return scalar() && (keptAsText() || Builder::number_unsigned(value));
    }
    bool number_float(number_float_t value, const string_t& written)
    {
        return scalar() && (keptAsText() || Builder::number_float(value, written));
    }
    bool string(string_t& value) { return scalar() && (keptAsText() || Builder::string(value)); }

    bool start_object(std::size_t elements) { return open(true) && (keptAsText() || Builder::start_object(elements)); }
    bool start_array(std::size_t elements) { return open(false) && (keptAsText() || Builder::start_array(elements)); }
    bool key(string_t& name)
    {
        if (!frames.empty())
            frames.back().key = name;
        keyEnd = taken;
        if (member < 0) {
            // The reader stops at the member's bound, so that not even one long text is read past it.
            const int starting = memberStartingHere();
            if (starting >= 0) {
                readerMember = starting;
                readerStart = taken;
                stopAt = limitAfter(taken, bounds.members[static_cast<std::size_t>(starting)].maxBytes);
                textLimit = std::numeric_limits<std::size_t>::max();
            }
        }
        return withinMember() && (keptAsText() || Builder::key(name));
    }

    // Where the reader pretends that the text ends: one byte past the bound of the member being read, or
    // inside a text longer than textLimit (no limit while a bounded member is read).
    std::size_t stopAt = std::numeric_limits<std::size_t>::max();
    std::size_t textLimit;

    // After a parse that ended early: whether the reader stopped at a member's bound (and why is set).
    bool stoppedAtBound()
    {
        if (read.inText && read.textBytes > textLimit)
            return fail("a text is longer than " + byteSizeText(textLimit));
        if (readerMember < 0 || taken < stopAt)
            return false;
        member = readerMember;
        memberStart = readerStart;
        return !withinMember();
    }
    bool end_object() { return close(&Builder::end_object); }
    bool end_array() { return close(&Builder::end_array); }

    BoundedJson::Status failure = BoundedJson::Status::Invalid;
    std::string why;

private:
    struct Frame {
        bool object;
        std::string key; // the last key read in it
    };

    // The bounded member whose value starts here (before its frame is pushed), or -1.
    int memberStartingHere() const
    {
        for (std::size_t m = 0; m < bounds.members.size(); ++m) {
            const auto& path = bounds.members[m].path;
            if (path.size() != frames.size())
                continue;
            bool same = true;
            for (std::size_t i = 0; i < path.size() && same; ++i)
                same = frames[i].object && frames[i].key == path[i];
            if (same)
                return static_cast<int>(m);
        }
        return -1;
    }

    bool keptAsText() const { return member >= 0 && textLevel > 0; }

    bool countValue()
    {
        if (keptAsText())
            return true;
        if (++values <= bounds.maxValues)
            return true;
        return fail("the document holds more than " + std::to_string(bounds.maxValues) + " values");
    }

    bool withinMember()
    {
        if (member < 0 || taken - memberStart <= bounds.members[static_cast<std::size_t>(member)].maxBytes)
            return true;
        std::string name;
        for (const auto& key : bounds.members[static_cast<std::size_t>(member)].path)
            name += (name.empty() ? "\"" : ".\"") + key + "\"";
        return fail(name + " is larger than " +
                    byteSizeText(bounds.members[static_cast<std::size_t>(member)].maxBytes));
    }

    bool scalar()
    {
        if (member < 0) {
            const int starting = memberStartingHere();
            if (starting >= 0) {
                member = starting;
                memberStart = keyEnd;
                const bool fits = withinMember();
                member = -1;
                endOfMember();
                if (!fits)
                    return false;
            }
        }
        return countValue() && withinMember();
    }

    void endOfMember()
    {
        readerMember = -1;
        stopAt = std::numeric_limits<std::size_t>::max();
        textLimit = bounds.maxTextBytes;
    }

    static std::size_t limitAfter(std::size_t at, std::size_t bytes)
    {
        const std::size_t most = std::numeric_limits<std::size_t>::max();
        return bytes >= most - at - 1 ? most : at + bytes + 1;
    }

    bool open(bool object)
    {
        if (member < 0) {
            member = memberStartingHere();
            if (member >= 0) {
                memberStart = keyEnd;
                memberLevel = static_cast<int>(frames.size()) + 1;
                textStart = taken - 1; // the bracket just read
                textLevel = bounds.members[static_cast<std::size_t>(member)].asText ? memberLevel : 0;
            }
        }
        if (static_cast<int>(frames.size()) >= bounds.maxLevels) {
            failure = BoundedJson::Status::TooDeep;
            return false;
        }
        if (!countValue() || !withinMember())
            return false;
        frames.push_back({object, {}});
        return true;
    }

    bool close(bool (Builder::*end)())
    {
        const int level = static_cast<int>(frames.size());
        frames.pop_back();
        if (!withinMember())
            return false;
        const bool kept = keptAsText();
        if (member >= 0 && level == memberLevel) {
            member = -1;
            textLevel = 0;
            endOfMember();
            if (kept) {
                const std::string_view written = text.substr(textStart, taken - textStart);
                binary_t bytes(std::vector<std::uint8_t>(written.begin(), written.end()));
                return Builder::binary(bytes);
            }
        }
        return kept || (this->*end)();
    }

    bool fail(std::string reason)
    {
        failure = BoundedJson::Status::TooLarge;
        why = std::move(reason);
        return false;
    }

    const JsonBounds& bounds;
    const std::string_view text;
    const ReadState& read;
    const std::size_t& taken;
    std::vector<Frame> frames;
    std::size_t values = 0;
    std::size_t keyEnd = 0;      // bytes read when the last key was read
    int member = -1;             // the bounded member being read, or -1
    std::size_t memberStart = 0; // where it began (after its key)
    int memberLevel = 0;         // the level its value opened (for an object or array)
    int textLevel = 0;           // memberLevel while its value is kept as text, else 0
    std::size_t textStart = 0;
    int readerMember = -1;       // the member whose bound the reader keeps, or -1
    std::size_t readerStart = 0; // where that member began (after its key)
};

// Walks the text for the parser and keeps the ReadState. Reaching `*stopAt` bytes, or a text longer than
// `*textLimit`, counts as the end of the text.
class CountingReader {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingReader(const char* at, ReadState* read, const std::size_t* stopAt, const std::size_t* textLimit)
        : at(at), read(read), stopAt(stopAt), textLimit(textLimit)
    {
    }

    reference operator*() const { return *at; }
    CountingReader& operator++()
    {
        read->take(*at);
        ++at;
        return *this;
    }
    CountingReader operator++(int)
    {
        CountingReader before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingReader& other) const
    {
        return at == other.at || read->taken >= *stopAt || (read->inText && read->textBytes > *textLimit);
    }

private:
    const char* at;
    ReadState* read;
    const std::size_t* stopAt;
    const std::size_t* textLimit;
};

} // namespace

BoundedJson parseBoundedJson(std::string_view text, const JsonBounds& bounds)
{
    BoundedJson result;
    nlohmann::json value;
    ReadState read;
    BoundedBuilder builder(value, bounds, text, read);
    const CountingReader first(text.data(), &read, &builder.stopAt, &builder.textLimit);
    const CountingReader last(text.data() + text.size(), &read, &builder.stopAt, &builder.textLimit);
    const bool parsed = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
    result.bytesRead = read.taken;
    if (parsed && !builder.is_errored()) {
        result.status = BoundedJson::Status::Ok;
        result.value = std::move(value);
    } else {
        if (builder.failure == BoundedJson::Status::Invalid)
            builder.stoppedAtBound(); // a text cut at a bound is too large, not broken
        result.status = builder.failure;
        result.why = std::move(builder.why);
        result.value = nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return result;
}

BoundedJson parseBoundedJson(std::string_view text, int maxLevels)
{
    JsonBounds bounds;
    bounds.maxLevels = maxLevels;
    return parseBoundedJson(text, bounds);
}

std::string byteSizeText(std::size_t bytes)
{
    if (bytes >= (std::size_t{1} << 20) && bytes % (std::size_t{1} << 20) == 0)
        return std::to_string(bytes >> 20) + " MB";
    if (bytes >= 1024 && bytes % 1024 == 0)
        return std::to_string(bytes >> 10) + " KB";
    return std::to_string(bytes) + " bytes";
}

} // namespace hqz
