/*
 * Checks position descriptions in JSON before they are applied, and maps matrix rows between the
 * stored model, indexed by speaker, and the description's columns, one per output speaker. Each
 * check helper looks a key up, tests its JSON type, then its range, and throws
 * std::invalid_argument through refuse at the first fault, so the message names only that one.
 * checkPositionDTO drives checkEqDTO and checkSourceDTO, and each key's type check runs before its
 * range check because requireWithin reads the value as a double. selectOutputColumns and
 * mergeOutputColumns both use outputColumns, so the two directions share one column order.
 */
#include "products/stage/DataModelConversions.h"

#include "toolkit_multiwindow/Speakers.h"

#include <cmath>
#include <limits>
#include <stdexcept>

namespace hqz::stage::data {

namespace {

using json = nlohmann::json;

// Every refusal carries the same prefix, e.g. 'Invalid position description: band 2: "q" is
// missing'; [[noreturn]] lets the helpers call it where no return value follows.
[[noreturn]] void refuse(const std::string& what)
{
    throw std::invalid_argument("Invalid position description: " + what);
}

// Returns a reference into the object itself. The where prefix is empty for top-level keys and
// reads like "source 1: " or "band 0: " below them.
const json& member(const json& object, const std::string& key, const std::string& where)
{
    const auto it = object.find(key);
    if (it == object.end())
        refuse(where + "\"" + key + "\" is missing");
    return *it;
}

void requireNumber(const json& object, const std::string& key, const std::string& where)
{
    if (!member(object, key, where).is_number())
        refuse(where + "\"" + key + "\" is not a number");
}

void requireBool(const json& object, const std::string& key, const std::string& where)
{
    if (!member(object, key, where).is_boolean())
        refuse(where + "\"" + key + "\" is not a boolean");
}

void requireInt(const json& object, const std::string& key, const std::string& where)
{
    const json& value = member(object, key, where);
    // Any JSON integer starts as accepted. nlohmann also reports unsigned values as integers, so
    // the unsigned test comes first and caps them at 2147483647; for example, 3000000000 is
    // refused.
    bool ok = value.is_number_integer() || value.is_number_unsigned();
    if (ok && value.is_number_unsigned())
        ok = value.get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    else if (ok)
        ok = value.get<std::int64_t>() >= std::numeric_limits<std::int32_t>::min() &&
             value.get<std::int64_t>() <= std::numeric_limits<std::int32_t>::max();
    else if (value.is_number_float()) {
        // A float passes when its truncation fits 32 bits: -2147483648.9 truncates to -2147483648
        // and 2147483647.9 to 2147483647, both inside the open bounds, while infinities and NaN
        // fail isfinite.
        const double d = value.get<double>();
        ok = std::isfinite(d) && d > -2147483649.0 && d < 2147483648.0;
    }
    // Strings, booleans, null and other values reach here with ok still false.
    if (!ok)
        refuse(where + "\"" + key + "\" is not a 32-bit integer");
}

// A number (checked before) within `range`; ints are taken as they are applied, truncated.
void requireWithin(const json& value, const NumberRange& range, const std::string& what)
{
    const double number = range.whole ? std::trunc(value.get<double>()) : value.get<double>();
    // An empty text from outsideRange means the number fits; any other text is the reason,
    // appended to the field name.
    if (const std::string why = outsideRange(number, range); !why.empty())
        refuse(what + " holds " + why);
}

void requireMemberWithin(const json& object, const std::string& key, const NumberRange& range,
                         const std::string& where)
{
    // Uses at() with no lookup of its own, so callers first run requireNumber or requireInt on the
    // same key.
    requireWithin(object.at(key), range, where + "\"" + key + "\"");
}

const json& requireArray(const json& object, const std::string& key, const std::string& where)
{
    const json& value = member(object, key, where);
    if (!value.is_array())
        refuse(where + "\"" + key + "\" is not an array");
    return value;
}

void requireNumbers(const json& array, const std::string& what, const NumberRange& range)
{
    // Each element's type is tested before its range; an empty array passes.
    for (const auto& element : array) {
        if (!element.is_number())
            refuse(what + " holds a value that is not a number");
        requireWithin(element, range, what);
    }
}

void requireMatrix(const json& source, const std::string& key, const std::string& where, const NumberRange& range)
{
    // Only the row count is bounded; a row may be empty or of any length, but every number in it
    // must lie within range.
    const json& rows = requireArray(source, key, where);
    if (rows.size() > static_cast<size_t>(kMicrophones))
        refuse(where + "\"" + key + "\" has more than nine rows");
    for (const auto& row : rows) {
        if (!row.is_array())
            refuse(where + "\"" + key + "\" has a row that is not an array");
        requireNumbers(row, where + "\"" + key + "\"", range);
    }
}

} // namespace

std::vector<int> outputColumns(std::uint64_t outputMask)
{
    std::vector<int> columns;
    // Asks findSpeakerAtIndex for the k-th speaker of the mask until it answers empty, recording
    // the index speakerToIndex gives for each one in that order.
    for (int k = 0;; ++k) {
        const auto speaker = Toolkit::findSpeakerAtIndex(outputMask, k);
        if (!speaker)
            break;
        columns.push_back(Toolkit::speakerToIndex(*speaker));
    }
    return columns;
}

FloatRows selectOutputColumns(const Matrix& matrix, std::uint64_t outputMask, int rowCount)
{
    const auto columns = outputColumns(outputMask);
    // A negative rowCount gives no rows; every row gets one cell per output column, read through
    // matrixCell and narrowed to float.
    FloatRows rows(static_cast<size_t>(std::max(rowCount, 0)), std::vector<float>(columns.size()));
    for (size_t m = 0; m < rows.size(); ++m)
        for (size_t k = 0; k < columns.size(); ++k)
            rows[m][k] = static_cast<float>(matrixCell(matrix, static_cast<int>(m), columns[k]));
    return rows;
}

void mergeOutputColumns(const FloatRows& rows, Matrix& matrix, std::uint64_t outputMask)
{
    // Padding comes first so the row-count test compares against the model's full shape; a refusal
    // throws before any cell is written, leaving the matrix only padded.
    toSchemaShape(matrix);
    if (rows.size() > matrix.size())
        throw std::invalid_argument("Invalid position description: a matrix has more rows than the model");
    const auto columns = outputColumns(outputMask);
    // A row writes only its first min(row size, column count) cells; columns of speakers outside
    // the mask keep their values.
    for (size_t m = 0; m < rows.size(); ++m)
        for (size_t k = 0; k < rows[m].size() && k < columns.size(); ++k)
            matrix[m][static_cast<size_t>(columns[k])] = static_cast<double>(rows[m][k]);
}

void checkEqDTO(const json& eq)
{
    if (!eq.is_array())
        refuse("\"eq\" is not an array");
    // Only the first kEqBands entries are read; further bands pass unchecked.
    if (eq.size() < static_cast<size_t>(kEqBands))
        refuse("\"eq\" has fewer than five bands");
    for (int b = 0; b < kEqBands; ++b) {
        const json& band = eq[static_cast<size_t>(b)];
        const std::string where = "band " + std::to_string(b) + ": ";
        if (!band.is_object())
            refuse(where + "not an object");
        // These type checks come before the range checks below, which read each value as a double.
        requireBool(band, dtoKeys::enabled, where);
        requireNumber(band, dtoKeys::frequency, where);
        requireNumber(band, dtoKeys::gain, where);
        requireNumber(band, dtoKeys::q, where);
        requireInt(band, dtoKeys::type, where);
        requireMemberWithin(band, dtoKeys::frequency, kFrequencyRange, where);
        requireMemberWithin(band, dtoKeys::gain, kGainRange, where);
        requireMemberWithin(band, dtoKeys::q, kQRange, where);
        requireMemberWithin(band, dtoKeys::type, kEqTypeRange, where);
    }
}

void checkSourceDTO(const json& source, bool withDryValues, const std::string& where)
{
    if (!source.is_object())
        refuse(where + "not an object");
    // Dry values are checked only for the first source, because checkPositionDTO passes j == 0.
    if (withDryValues) {
        requireNumber(source, dtoKeys::dryDelay, where);
        requireMemberWithin(source, dtoKeys::dryDelay, kTimeRange, where);
        requireBool(source, dtoKeys::drySolo, where);
        requireBool(source, dtoKeys::dryMute, where);
        requireNumbers(requireArray(source, dtoKeys::dryGainVector, where), where + "\"dryGainVector\"", kGainRange);
    }
    requireInt(source, dtoKeys::positionIndex, where);
    // The index is truncated as it will be applied; for example, 12.8 is checked as 12.
    if (const std::string why = notASourcePosition(std::trunc(source.at(dtoKeys::positionIndex).get<double>()));
        !why.empty())
        refuse(where + "\"positionIndex\" holds " + why);
    requireInt(source, dtoKeys::angle, where); // an angle outside 0..360 is ignored when applied
    requireMatrix(source, dtoKeys::wetGainMatrix, where, kGainRange);
    requireMatrix(source, dtoKeys::delayMatrix, where, kTimeRange);
    const json& solos = requireArray(source, dtoKeys::wetSolos, where);
    if (solos.size() > static_cast<size_t>(kSpeakerIndices)) // the model holds no more
        refuse(where + "\"wetSolos\" has more than " + std::to_string(kSpeakerIndices) + " entries");
    for (const auto& flag : solos)
        if (!flag.is_boolean())
            refuse(where + "\"wetSolos\" holds a value that is not a boolean");
    const json& cutOffs = requireArray(source, dtoKeys::cutOffOverrides, where);
    // Only the first kMicrophones entries are examined; longer arrays are allowed.
    if (cutOffs.size() < static_cast<size_t>(kMicrophones))
        refuse(where + "\"cutOffOverrides\" has fewer than nine entries");
    for (size_t m = 0; m < static_cast<size_t>(kMicrophones); ++m) {
        // Booleans and null pass with no range check; only numbers other than NaN go through
        // requireWithin.
        if (!cutOffs[m].is_number() && !cutOffs[m].is_boolean() && !cutOffs[m].is_null())
            refuse(where + "\"cutOffOverrides\" holds a value that is not a number");
        // A NaN removes the override, as null does.
        if (cutOffs[m].is_number() && !std::isnan(cutOffs[m].get<double>()))
            requireWithin(cutOffs[m], kTimeRange, where + "\"cutOffOverrides\"");
    }
}

void checkPositionDTO(const json& dto, int sourceCount)
{
    if (!dto.is_object())
        refuse("not an object");
    // Top-level fields use an empty where prefix, so messages read like "\"gain\" is missing".
    requireNumber(dto, dtoKeys::gain, "");
    requireMemberWithin(dto, dtoKeys::gain, kGainRange, "");
    const json& title = member(dto, dtoKeys::impulseTitle, "");
    if (!title.is_string())
        refuse("\"impulseTitle\" is not a string");
    if (title.get_ref<const std::string&>().size() > kMaxModelTextBytes) // the model holds no more
        refuse("\"impulseTitle\" is longer than " + std::to_string(kMaxModelTextBytes) + " bytes");
    // The impulses array is required before the eq is checked, so a description missing both is
    // refused for "impulses".
    const json& impulses = requireArray(dto, dtoKeys::impulses, "");
    checkEqDTO(member(dto, dtoKeys::eq, ""));
    // Sources are checked only up to sourceCount: entries beyond it are ignored, a negative count
    // checks none, and an array shorter than sourceCount is not refused here.
    for (size_t j = 0; j < impulses.size() && j < static_cast<size_t>(std::max(sourceCount, 0)); ++j)
        checkSourceDTO(impulses[j], j == 0, "source " + std::to_string(j) + ": ");
}

} // namespace hqz::stage::data
