#include "common/utils/BoundedJson.h"

#include <cstddef>
#include <iterator>

namespace hqz {

namespace {

// The library's tree builder with a level count in front of it: a start event that returns false ends the
// parse on the spot.
class LevelBoundBuilder : public nlohmann::detail::json_sax_dom_parser<nlohmann::json> {
    using Builder = nlohmann::detail::json_sax_dom_parser<nlohmann::json>;

public:
    LevelBoundBuilder(nlohmann::json& into, int maxLevels) : Builder(into, false), maxLevels(maxLevels) {}

    bool start_object(std::size_t elements) { return enter() && Builder::start_object(elements); }
    bool start_array(std::size_t elements) { return enter() && Builder::start_array(elements); }
    bool end_object()
    {
        --levels;
        return Builder::end_object();
    }
    bool end_array()
    {
        --levels;
        return Builder::end_array();
    }

    bool tooDeep = false;

private:
    bool enter()
    {
        if (++levels <= maxLevels)
            return true;
        tooDeep = true;
        return false;
    }

    const int maxLevels;
    int levels = 0;
};

// Walks the text for the parser and counts the bytes it takes.
class CountingReader {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = char;
    using difference_type = std::ptrdiff_t;
    using pointer = const char*;
    using reference = const char&;

    CountingReader(const char* at, std::size_t* taken) : at(at), taken(taken) {}

    reference operator*() const { return *at; }
    CountingReader& operator++()
    {
        ++at;
        ++*taken;
        return *this;
    }
    CountingReader operator++(int)
    {
        CountingReader before = *this;
        ++*this;
        return before;
    }
    bool operator==(const CountingReader& other) const { return at == other.at; }

private:
    const char* at;
    std::size_t* taken;
};

} // namespace

BoundedJson parseBoundedJson(std::string_view text, int maxLevels)
{
    BoundedJson result;
    nlohmann::json value;
    LevelBoundBuilder builder(value, maxLevels);
    const CountingReader first(text.data(), &result.bytesRead);
    const CountingReader last(text.data() + text.size(), &result.bytesRead);
    const bool parsed = nlohmann::json::sax_parse(first, last, &builder, nlohmann::json::input_format_t::json, true, false);
    if (parsed && !builder.is_errored()) {
        result.status = BoundedJson::Status::Ok;
        result.value = std::move(value);
    } else {
        result.status = builder.tooDeep ? BoundedJson::Status::TooDeep : BoundedJson::Status::Invalid;
        result.value = nlohmann::json(nlohmann::json::value_t::discarded);
    }
    return result;
}

} // namespace hqz
