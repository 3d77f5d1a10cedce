#pragma once
// hqz::stage::EQParameterWrapper: joins the 25 band parameters of the plug-in (five bands of on/off, type,
// frequency, gain and q) to the band properties of the current position's configuration node, and
// computes the magnitude curve the GUI draws for one band.
//
// Parameter indices: band i uses firstIndex + 5i + 1 (on/off), + 2 (type), + 3 (frequency), + 4 (gain),
// + 5 (q), where firstIndex is the index of "eqEnabled". Model changes reach the parameters at once;
// parameter changes reach the model only when an edit gesture ends (the attachments' rule).
//
// Threads: bindNode on the thread that changes the model or the channel layout, the curve calls on the GUI
// thread; never both at once. No lock of its own; never used on the audio thread.

#include "toolkit_multiwindow/ValueParameterAttachment.h"
#include "common/utils/ValueTree.h"

#include <utility>
#include <vector>

class AudioPluginBase;

namespace hqz::stage {

struct EqCurveCoefficients {
    double a0 = 1, a1 = 0, a2 = 0; // denominator
    double b0 = 1, b1 = 0, b2 = 0; // numerator
};

// The display designs of a band (sample rate in Hz, gain linear). Types: 0 peak, 1 low shelf,
// 2 high shelf, 3 high cut, 4 low cut, 5 band pass, 6 notch; any other type gives a flat section.
EqCurveCoefficients designDisplayFilter(int type, double frequency, double sampleRate, double gain, double q);
EqCurveCoefficients designDisplayShelf(double x, double w, double q, double s);
EqCurveCoefficients designDisplayPeak(double g0, double edge, double gb, double w0, double g);
// 10 log10 |H|^2 at the normalised angular frequency omega (radians per sample).
double displayMagnitudeDb(const EqCurveCoefficients& c, double omega);

class EQParameterWrapper {
public:
    static constexpr double kDisplaySampleRate = 44100.0;

    static constexpr const char* kRootName = "eq_parameter_wrapper";
    static constexpr const char* kScriptClass = "EQParameterWrapper";
    // Script methods with their argument counts, and the band type constants the script sees.
    static constexpr std::pair<const char*, int> kScriptMethods[] = {{"prepareEqualizerCurve", 7},
                                                                     {"getEqualizerCurve", 1}};
    static constexpr std::pair<const char*, int> kTypeConstants[] = {
        {"kTypePeak", 0},    {"kTypeLowShelf", 1}, {"kTypeHighShelf", 2}, {"kTypeHighCut", 3},
        {"kTypeLowCut", 4},  {"kTypeBandPass", 5}, {"kTypeNotch", 6}};

    // plugin: the plug-in the attachments talk to (not owned; must outlive the attachments' use).
    explicit EQParameterWrapper(AudioPluginBase* plugin);

    // The index of "eqEnabled", set while the plug-in declares its parameters.
    void setFirstIndex(int index) { firstIndex = index; }
    int getFirstIndex() const { return firstIndex; }

    // Binds the 25 parameters to the node's band properties; each new attachment writes the property into
    // its parameter at once. An invalid node is remembered but leaves the attachments as they were.
    // A band property of the wrong kind throws std::bad_variant_access (attachments made so far stay).
    void bindNode(const ValueTree& config);
    const ValueTree& getNode() const { return node; }

    // Refills the curve with count points in dB, swept from 20 Hz by the ratio highFrequency /
    // lowFrequency. A negative count or q = 0 throws std::invalid_argument and keeps the last curve.
    void prepareEqualizerCurve(int type, double frequency, double gain, double q, double lowFrequency,
                               double highFrequency, int count);
    // One point of the last curve; std::out_of_range outside it.
    float getEqualizerCurve(int index) const;
    int getCurveSize() const { return static_cast<int>(curve.size()); }

private:
    ValueTree node;
    AudioPluginBase* plugin;
    std::vector<float> curve;
    std::vector<ValueParameterAttachment<bool>> enabledAttachments;
    std::vector<ValueParameterAttachment<int>> typeAttachments;
    std::vector<ValueParameterAttachment<double>> frequencyAttachments;
    std::vector<ValueParameterAttachment<double>> gainAttachments;
    std::vector<ValueParameterAttachment<double>> qAttachments;
    int firstIndex = 0;
};

} // namespace hqz::stage
