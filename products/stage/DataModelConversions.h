#pragma once
// The position description (position DTO): the JSON form in which the GUI reads and edits one stage
// position, one column per output speaker of the current layout. The conversions themselves are methods
// of PositionViewModel; this header holds the JSON key names, the column selection shared by both
// directions, and the check that every description from outside passes before anything is written.
//
// Pure functions; callable from any thread.

#include "products/stage/StageDataModel.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace hqz::stage::data {

namespace dtoKeys {
inline const std::string gain{"gain"};
inline const std::string impulseTitle{"impulseTitle"};
inline const std::string impulses{"impulses"};
inline const std::string eq{"eq"};
inline const std::string positionIndex{"positionIndex"};
inline const std::string angle{"angle"};
inline const std::string isImpulseAvailable{"isImpulseAvailable"};
inline const std::string wetGainMatrix{"wetGainMatrix"};
inline const std::string delayMatrix{"delayMatrix"};
inline const std::string wetSolos{"wetSolos"};
inline const std::string dryGainVector{"dryGainVector"};
inline const std::string drySolo{"drySolo"};
inline const std::string dryMute{"dryMute"};
inline const std::string dryDelay{"dryDelay"};
inline const std::string cutOffOverrides{"cutOffOverrides"};
inline const std::string enabled{"enabled"};
inline const std::string frequency{"frequency"};
inline const std::string q{"q"};
inline const std::string type{"type"};
} // namespace dtoKeys

using FloatRows = std::vector<std::vector<float>>;

// Speaker index of every output column: entry k belongs to the k-th set bit of the mask, lowest first.
std::vector<int> outputColumns(std::uint64_t outputMask);

// rowCount rows of one cell per output column: matrix[m][speaker index of column k] in single precision
// (0 where the stored matrix is short).
FloatRows selectOutputColumns(const Matrix& matrix, std::uint64_t outputMask, int rowCount);

// Writes rows[m][k] into matrix[m][speaker index of column k] (widened); cells beyond the output columns
// are skipped, columns of other speakers keep their values. The matrix is first padded to 9 x 51; rows
// beyond the matrix's rows are refused (std::invalid_argument) before anything is written.
void mergeOutputColumns(const FloatRows& rows, Matrix& matrix, std::uint64_t outputMask);

// Checks a position description against what fromDTO reads for `sourceCount` sources and throws
// std::invalid_argument "Invalid position description: ..." naming the first fault. A description that
// passes can be applied without reading anything absent or out of range:
// - an object with a number "gain", a string "impulseTitle", an array "impulses" and an array "eq" of at
//   least five band objects ("enabled" bool, "frequency"/"gain"/"q" numbers, "type" an int);
// - each source object that will be read: "positionIndex" and "angle" ints, "wetGainMatrix" and
//   "delayMatrix" arrays of at most nine rows of numbers, "wetSolos" an array of bools, "cutOffOverrides"
//   an array of at least nine entries that are numbers, bools or null; the first one also "dryDelay"
//   (number), "drySolo" and "dryMute" (bools) and "dryGainVector" (array of numbers).
// Ints are numbers within the 32-bit range (fractions are truncated when applied); "positionIndex" is one
// that notASourcePosition takes (-1, or 1 to 55).
void checkPositionDTO(const nlohmann::json& dto, int sourceCount);
// The parts of that check: the "eq" array, and one source object (withDryValues for the first).
void checkEqDTO(const nlohmann::json& eq);
void checkSourceDTO(const nlohmann::json& source, bool withDryValues, const std::string& where = {});

} // namespace hqz::stage::data
