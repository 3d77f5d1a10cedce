#pragma once
// Reading JSON from outside (host state, presets) with bounds that hold while the text is read: the parser
// stops at the first object or array one level too deep, at the first value past a count of values, and
// inside a named member as soon as it has taken more bytes than that member may, so a document of nothing
// but "[" or of millions of "[]" costs what its first allowed part costs, never a tree of the whole text.
// A member can also be kept as its text instead of being built (for a part that another reader takes).
// Pure functions; any thread.

#include <nlohmann/json.hpp>

#include <cstddef>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace hqz {

struct JsonBounds {
    // Deepest nesting of objects and arrays, the outermost counting as level 1 (a scalar has no level).
    int maxLevels = 64;
    // Values built: every object, array and scalar, member values and array elements included (values of a
    // member kept as text do not count).
    std::size_t maxValues = std::numeric_limits<std::size_t>::max();
    // The longest text, a key or a string, outside the members below (which are bounded as a whole).
    std::size_t maxTextBytes = std::numeric_limits<std::size_t>::max();

    // A member reached through objects only, by its keys from the outermost object ({"data", "meta"} is
    // the member "meta" of the member "data"). Its bytes as written (from its key on) are bounded; when
    // asText is set and its value is an object or array, that value is not built but kept as a binary
    // value holding the value's text as written.
    struct Member {
        std::vector<std::string> path;
        std::size_t maxBytes = std::numeric_limits<std::size_t>::max();
        bool asText = false;
    };
    std::vector<Member> members; // not nested in one another
};

struct BoundedJson {
    enum class Status { Ok, Invalid, TooDeep, TooLarge };
    Status status = Status::Invalid;
    nlohmann::json value; // the document when status is Ok, else discarded
    std::size_t bytesRead = 0; // how far the parser read before it finished or stopped
    std::string why; // for TooLarge: which bound was passed ("\"data\".\"meta\" is larger than 64 KB")

    explicit operator bool() const { return status == Status::Ok; }
};

// Parses `text` as one JSON document (strict: nothing but blanks after it, no comments) within `bounds`.
// Never throws for bad text; running out of memory still throws std::bad_alloc.
BoundedJson parseBoundedJson(std::string_view text, const JsonBounds& bounds);

// The same with a bound on nesting only.
BoundedJson parseBoundedJson(std::string_view text, int maxLevels);

// "N MB", "N KB" or "N bytes", for messages about sizes.
std::string byteSizeText(std::size_t bytes);

} // namespace hqz
