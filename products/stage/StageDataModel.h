#pragma once
// The stage data model: a value tree describing the reverb's stage.
//
//   "dataModel" (root, "version")
//     "stage" ("currentPositionIndex"; -1 means no current position)
//       "inputConfigImpulse" (one per stage position, in position order)
//         "position" child 0: stereo input, sources "Left" then "Right"
//         "position" child 1: mono input, source "Mono"
//
// Configuration nodes ("position") hold the gain, title, dry-path settings, the five equaliser bands and
// the dry gain per speaker index; source nodes hold the pack position and angle, the 9 x 51 wet-gain and
// delay matrices ([microphone][speaker index]), the wet solo flags and the cut-off overrides.
//
// Every operation here is a free function on hqz::ValueTree handles; a handle may be invalid. Getters with a
// default return it for an absent property (or an invalid handle); a property present with another kind
// throws std::bad_variant_access, and so do the getters without a default when the property is absent.
// Setters write through ValueTree::setProperty (store and notify only when the payload differs) and do
// nothing on an invalid handle.
//
// Arrays restored from outside may be shorter than the schema's 9 x 51 and 51: matrixCell and vectorEntry
// read missing entries as 0.0, and toSchemaShape pads a matrix before it is written into, so no reader or
// writer goes past an array's end.
//
// Threads: no lock. The model is read and written on one non-audio thread at a time; listeners run inside
// the writing call.

#include "common/utils/ValueTree.h"
#include "common/utils/ValueTreeArchive.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace hqz::stage::data {

namespace keys {
inline const std::string dataModel{"dataModel"};
inline const std::string stage{"stage"};
inline const std::string inputConfigImpulse{"inputConfigImpulse"};
inline const std::string position{"position"};
inline const std::string left{"Left"};
inline const std::string right{"Right"};
inline const std::string mono{"Mono"};

inline const std::string version{"version"};
inline const std::string currentPositionIndex{"currentPositionIndex"};
inline const std::string gain{"idGain"};
inline const std::string title{"idTitle"};
inline const std::string eqEnabledMaster{"eq_enabled"};
inline const std::string eqPrefix{"idEq"};
inline const std::string enabled{"enabled"};
inline const std::string type{"type"};
inline const std::string frequency{"frequency"};
inline const std::string eqGain{"gain"};
inline const std::string q{"q"};
inline const std::string drySolo{"drySolo"};
inline const std::string dryMute{"dryMute"};
inline const std::string dryDelay{"dryDelay"};
inline const std::string inputGainVector{"inputGainVector"};
inline const std::string positionIndex{"positionIndex"};
inline const std::string angle{"angle"};
inline const std::string wetGainMatrix{"wetGainMatrix"};
inline const std::string delayMatrix{"delayMatrix"};
inline const std::string wetSolo{"wetSolo"};
inline const std::string cutOffOverridePrefix{"cutOffOverride"};
} // namespace keys

inline constexpr int kMicrophones = 9;
inline constexpr int kSpeakerIndices = 51;
inline constexpr int kEqBands = 5;

using Matrix = std::vector<std::vector<double>>;

// "idEq" + band + field, and "cutOffOverride" + microphone.
std::string eqKey(int band, const std::string& field);
std::string cutOffOverrideKey(int microphone);

// ---- Structure ----
int inputConfigIndex(std::uint64_t inputMask);
const std::string& sourceNodeType(std::uint64_t speaker);
std::optional<std::uint64_t> sourceSpeakerOfType(const std::string& type);
ValueTree getSourceNode(const ValueTree& config, std::uint64_t speaker);
// The source nodes of the configuration for each speaker of the mask, lowest bit first; missing ones skipped.
std::vector<ValueTree> getSourceNodes(const ValueTree& config, std::uint64_t inputMask);
ValueTree createSourceNode(const std::string& type);
void initSourceNode(ValueTree& source);
void initConfigurationNode(ValueTree& config, std::uint64_t inputMask);
// Appends a new position; a stage that holds kMaxStagePositions already is left as it is.
void addStagePosition(ValueTree& stage);
void removeStagePosition(ValueTree& stage, int index);
void initCurrentPositionIndex(ValueTree& stage);
// The root's "stage" child. A valid root without one gets a new one appended ("currentPositionIndex" -1),
// and "version" 1 on the root; an invalid root gives an invalid handle.
ValueTree ensureStage(ValueTree& dataModel);
int getCurrentPositionIndex(const ValueTree& stage);
void setCurrentPositionIndex(ValueTree& stage, int index);
// The stereo configuration node (child 0) of the stage position at index; invalid when missing.
ValueTree getPositionNode(const ValueTree& stage, int index);
std::vector<ValueTree> getPositionNodes(const ValueTree& stage);

// ---- Typed accessors ----
double getGain(const ValueTree& config);
void setGain(ValueTree& config, double gain);
std::string getTitle(const ValueTree& config);
void setTitle(ValueTree& config, const std::string& title);
double getDryDelay(const ValueTree& config);
bool getDryMute(const ValueTree& config);
void setDryMute(ValueTree& config, bool mute);
bool getDrySolo(const ValueTree& config);
void setDrySolo(ValueTree& config, bool solo);
std::vector<double> getInputGainVector(const ValueTree& config);
void setInputGainVector(ValueTree& config, const std::vector<double>& gains);

std::optional<int> getPositionIndex(const ValueTree& source);
void setPositionIndex(ValueTree& source, int index);
std::optional<int> getAngle(const ValueTree& source);
// Stores only angles 0..360; any other angle is ignored.
void setAngle(ValueTree& source, int angle);
std::optional<float> getCutOffOverride(const ValueTree& source, int microphone);
// An empty value removes the override (listeners hear of it only when one was there).
void setCutOffOverride(ValueTree& source, int microphone, std::optional<double> seconds);
// Nine false flags when absent.
std::vector<bool> getWetSolo(const ValueTree& source);
void setWetSolo(ValueTree& source, const std::vector<bool>& flags);
Matrix getMatrix(const ValueTree& source, const std::string& key);
void setMatrix(ValueTree& source, const Matrix& matrix, const std::string& key);

bool getEqEnabled(const ValueTree& config, int band);
void setEqEnabled(ValueTree& config, int band, bool enabled);
int getEqType(const ValueTree& config, int band);
void setEqType(ValueTree& config, int band, int type);
double getEqFrequency(const ValueTree& config, int band);
void setEqFrequency(ValueTree& config, int band, double frequency);
double getEqGain(const ValueTree& config, int band);
void setEqGain(ValueTree& config, int band, double gain);
double getEqQ(const ValueTree& config, int band);
void setEqQ(ValueTree& config, int band, double q);
Value getEqGainValue(const ValueTree& config, int band);
Value getEqQValue(const ValueTree& config, int band);
Value getEqTypeValue(const ValueTree& config, int band);

// ---- Models from outside ----
// What a model may hold, read from a state or a preset, and what the editing operations keep it within,
// so that whatever the plug-in holds it saves, and whatever it saves it reads again: at most
// kMaxStagePositions positions (the editor's grid of eight by eight), arrays no longer than the schema's
// (9 x 51 matrices, 51 entries), texts of at most kMaxModelTextBytes bytes, and per node at most
// kMaxOtherProperties properties of names outside the schema (names of at most kMaxOtherNameBytes bytes,
// holding a number, a boolean, a text or a flat array of at most 51 numbers or booleans).
inline constexpr int kMaxStagePositions = 64;
inline constexpr std::size_t kMaxModelTextBytes = 1024;
inline constexpr int kMaxOtherProperties = 16;
inline constexpr std::size_t kMaxOtherNameBytes = 64;

// The numbers a model holds, by what they mean. Models the editor writes stay far inside these bounds
// (gains up to 2 and the equaliser's up to 7.9, times up to 1 s, 20 Hz to 20 kHz, Q 0.1 to 10, source
// positions 1 to 55 of which the pack records ten, the angles 0 to 300); a number outside them, or not
// finite, could only play as silence or overflow the engine, so a model or a description holding one is
// refused.
struct NumberRange {
    double lowest;
    double highest;
    const char* meaning;
    bool whole = false; // held as an int: a description's fraction is cut off before it is checked
};
inline constexpr NumberRange kGainRange{-1000.0, 1000.0, "a linear gain"};      // +60 dB either sign
inline constexpr NumberRange kTimeRange{-1000.0, 1000.0, "a time in seconds"};  // delays and cut-offs
inline constexpr NumberRange kFrequencyRange{0.0, 1e6, "a frequency in Hz"};
inline constexpr NumberRange kQRange{0.0, 1000.0, "a quality factor"};
inline constexpr NumberRange kEqTypeRange{0.0, 6.0, "a filter type", true};
inline constexpr NumberRange kSourcePositionRange{-1.0, 55.0, "a source position (-1 for none)", true};
inline constexpr NumberRange kAngleRange{0.0, 360.0, "an angle in degrees", true};
// Empty when `value` lies within the range, else why not ("1e+300 is not a linear gain from -1000 to 1000").
std::string outsideRange(double value, const NumberRange& range);
// Empty when `position` (a whole number) is a source position the editor writes: -1 (none, as a new stage
// position's sources) or one of the placements it offers, 1 to 55; else why not. 0 lies within
// kSourcePositionRange but is neither: a source there could only be silent.
std::string notASourcePosition(double position);

// Checks that a model read from a state or a preset can be bound, read and played: a root holding one
// "stage" of 1 to kMaxStagePositions "inputConfigImpulse" positions, each with its stereo configuration
// (child 0, with a "Left" and a "Right" source) and at most a mono one (child 1); every property the
// stage's readers use has the kind they read (ints stay ints, numbers with a fraction doubles), the
// properties they read without a default (the five equaliser bands of each configuration node, the
// wet-gain and delay matrices of each source node) are present, the bounds above hold, every number
// the readers use lies within its NumberRange, and every source position is one notASourcePosition takes.
// Throws
// std::invalid_argument "Invalid data model: ..." naming the first fault.
void checkDataModel(const ValueTree& dataModel);

// Bounds for reading a model's archive: what the largest model checkDataModel accepts can need, so that
// reading an archive never builds much more than that before the check.
ValueTreeArchive::Limits modelArchiveLimits();

// The longest delay (either sign) and the latest cut-off the engine is given, in seconds: the longest
// impulse of the pack lasts about 3 s, and longer times only ask for gigabytes of silence. Values read
// from the model are clamped to these bounds (a value that is not a number counts as 0).
inline constexpr double kMaxDelaySeconds = 10.0;
inline constexpr double kMaxCutOffSeconds = 10.0;
double boundedDelay(double seconds);
double boundedCutOff(double seconds);

// ---- Safe indexing of stored arrays ----
// matrix[row][column], 0.0 when either index lies outside the stored array.
double matrixCell(const Matrix& matrix, int row, int column);
// vector[index], 0.0 outside the stored array.
double vectorEntry(const std::vector<double>& vector, int index);
// Pads every row to 51 columns and the matrix to at least 9 rows (missing cells 0.0).
void toSchemaShape(Matrix& matrix);

} // namespace hqz::stage::data
