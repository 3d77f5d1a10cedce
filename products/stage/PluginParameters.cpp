// The stage plug-in's parameter set, in declaration order (which is also the host index order):
// per speaker "solo"+S and "output"+S, the eight stage controls, then the equaliser bands. "bypass" is
// declared last by the final class.
#include "products/stage/Plugin.h"

#include "toolkit_multiwindow/Speakers.h"

#include <string>

namespace hqz::stage {
namespace {

using Utility = Toolkit::PluginUtility;

// Formats of one kind and range are shared by every instance of the process.
std::shared_ptr<Utility::ParameterFormat> onOffFormat()
{
    // C++ builds this static once, on the first call, even if calls overlap; every later call
    // hands back another owner of that same object, so each format function costs one allocation
    // per process.
    static const auto format = std::make_shared<Utility::OnOffParameterFormat>();
    return format;
}
std::shared_ptr<Utility::ParameterFormat> outputGainFormat()
{
    static const auto format = std::make_shared<Utility::LogarithmicVolumeParameterFormat>(0.001f, 3.9810719f, 1);
    return format;
}
std::shared_ptr<Utility::ParameterFormat> unitPercentFormat()
{
    static const auto format = std::make_shared<Utility::PercentParameterFormat>(0, 1, 1);
    return format;
}
std::shared_ptr<Utility::ParameterFormat> widthFormat()
{
    // Unlike the unit percent format, which "sourceWidth" uses, this one reaches 2, and only
    // "width" is declared with it.
    static const auto format = std::make_shared<Utility::PercentParameterFormat>(0, 2, 1);
    return format;
}
std::shared_ptr<Utility::ParameterFormat> panFormat()
{
    static const auto format = std::make_shared<Utility::PanParameterFormat>();
    return format;
}
std::shared_ptr<Utility::ParameterFormat> shelfFormat()
{
    static const auto format = std::make_shared<Utility::LogarithmicVolumeParameterFormat>(0.35481337f, 2.818383f, 0);
    return format;
}
std::shared_ptr<Utility::ParameterFormat> reverbTimeFormat()
{
    static const auto format = std::make_shared<Utility::LogarithmicParameterFormat>(0.9f, 3.6f, 2, false, false, "s");
    return format;
}
std::shared_ptr<Utility::ParameterFormat> eqTypeFormat()
{
    // The order of these names is the order of the choices, so adding a type at the end keeps
    // existing choices where they are; the band rows below pass 0 as their type default.
    static const auto format = std::make_shared<Utility::EnumParameterFormat>(
        std::vector<std::string>{"Peak", "Lowshelf", "Highshelf", "HighCut", "LowCut", "BandPass", "Notch"});
    return format;
}
std::shared_ptr<Utility::ParameterFormat> eqFrequencyFormat()
{
    static const auto format = std::make_shared<Utility::FrequencyParameterFormat>();
    return format;
}
std::shared_ptr<Utility::ParameterFormat> eqGainFormat()
{
    static const auto format = std::make_shared<Utility::LogarithmicVolumeParameterFormat>(0.12589253f, 7.943283f, 2);
    return format;
}
std::shared_ptr<Utility::ParameterFormat> eqQFormat()
{
    // Only the equaliser Q rows use this format.
    static const auto format = std::make_shared<Utility::LogarithmicParameterFormat>(0.1f, 10.0f, 2, true, false, "");
    return format;
}

// Band n of the loop below takes entry n as its default frequency; the five entries match the
// loop's bound of 5.
constexpr float kBandFrequencies[5] = {31.0f, 125.0f, 500.0f, 2000.0f, 8000.0f};

} // namespace

// The speaker pairs come first, so speaker i's solo gets index 2*i and its output 2*i+1, and the
// eight stage controls start at 2*kSpeakerKindCount; changing the kind count or this order moves
// every later host index.
void Plugin::declareParameters()
{
    for (int i = 0; i < Toolkit::kSpeakerKindCount; ++i) {
        const std::string s = Toolkit::getSpeakerShortName(Toolkit::indexToSpeaker(i));
        // Each row here passes its member's current value and the member's address, while the
        // equaliser rows pass a literal value and null.
        auto& control = speakerControls[static_cast<std::size_t>(i)];
        addParameter(("solo" + s).c_str(), ("Solo " + s).c_str(), onOffFormat(), control.solo, &control.solo, nullptr,
                     false);
        addParameter(("output" + s).c_str(), ("Output " + s).c_str(), outputGainFormat(), control.outputGain,
                     &control.outputGain, nullptr, true);
    }
    // These eight keep their order: inserting one shifts the index of each later control and of
    // every equaliser row.
    addParameter("dryWet", "Dry/Wet", unitPercentFormat(), dryWet, &dryWet, nullptr, true);
    addParameter("dryBalance", "Dry Balance", panFormat(), dryBalance, &dryBalance, nullptr, true);
    addParameter("sourceCenter", "Source Center", panFormat(), sourceCenter, &sourceCenter, nullptr, true);
    addParameter("sourceWidth", "Source Width", unitPercentFormat(), sourceWidth, &sourceWidth, nullptr, true);
    addParameter("highShelf", "HighShelf", shelfFormat(), highShelf, &highShelf, nullptr, true);
    addParameter("lowShelf", "LowShelf", shelfFormat(), lowShelf, &lowShelf, nullptr, true);
    addParameter("width", "Width", widthFormat(), width, &width, nullptr, true);
    addParameter("reverbTime", "Reverb Time", reverbTimeFormat(), reverbTime, &reverbTime, nullptr, true);
}

// The equaliser rows; the wrapper keeps the index of "eqEnabled".
void Plugin::declareEqualizerParameters()
{
    // The returned index of "eqEnabled" is what restoreEqualizer counts from: it takes the 25
    // parameters after it, five per band in the order below, so band n's field k sits at first + 1
    // + 5*n + k; band 2's gain (n=2, k=3) is at first + 14.
    eqParameters.setFirstIndex(addParameter("eqEnabled", "EQ On", onOffFormat(), 1.0f, nullptr, nullptr, false));
    for (int n = 0; n < 5; ++n) {
        const std::string id = "eq" + std::to_string(n);
        // Ids count bands from 0 and display names from 1: for n=0 this gives "eq0frequency" and
        // "EQ/1/Frequency".
        const std::string name = "EQ/" + std::to_string(n + 1) + "/";
        // Each band starts off, though the equaliser as a whole ("eqEnabled") starts on.
        addParameter((id + "enabled").c_str(), (name + "On").c_str(), onOffFormat(), 0.0f, nullptr, nullptr, false);
        addParameter((id + "type").c_str(), (name + "Type").c_str(), eqTypeFormat(), 0.0f, nullptr, nullptr, false);
        addParameter((id + "frequency").c_str(), (name + "Frequency").c_str(), eqFrequencyFormat(),
                            kBandFrequencies[n], nullptr, nullptr, false);
        addParameter((id + "gain").c_str(), (name + "Gain").c_str(), eqGainFormat(), 1.0f, nullptr, nullptr, false);
        addParameter((id + "q").c_str(), (name + "Q").c_str(), eqQFormat(), 0.70710677f, nullptr, nullptr, false);
    }
}

} // namespace hqz::stage
