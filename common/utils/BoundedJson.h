#pragma once
// Reading JSON from outside (host state, presets) with a bound on nesting that holds while the text is
// read: the parser stops at the first object or array one level too deep, so a document of nothing but
// "[" costs what its first levels cost, never a tree of the whole text. Pure function; any thread.

#include <nlohmann/json.hpp>

#include <string_view>

namespace hqz {

struct BoundedJson {
    enum class Status { Ok, Invalid, TooDeep };
    Status status = Status::Invalid;
    nlohmann::json value; // the document when status is Ok, else discarded
    std::size_t bytesRead = 0; // how far the parser read before it finished or stopped

    explicit operator bool() const { return status == Status::Ok; }
};

// Parses `text` as one JSON document (strict: nothing but blanks after it, no comments) whose objects and
// arrays nest at most `maxLevels` deep, the outermost counting as level 1 (a scalar has no level). Never
// throws for bad text; running out of memory still throws std::bad_alloc.
BoundedJson parseBoundedJson(std::string_view text, int maxLevels);

} // namespace hqz
