#pragma once
// The buses a component shows the host, one list per media type and direction. Main thread only (the
// host reads bus info and activates buses from its UI thread); the audio thread reads isActive().

#include "platform/vst3/Processor.h"

#include <bit>
#include <string>
#include <vector>

namespace Steinberg::Vst {

struct Bus {
    std::string name;        // ASCII; widened into the host's 128-unit field
    BusType busType = kMain;
    uint32 flags = kDefaultActive;
    SpeakerArrangement arrangement = 0; // audio buses
    int32 channelCount = 0;             // event buses: channels; audio: the arrangement's speakers
    bool active = false;
};

class BusList {
public:
    void addAudio(std::string name, SpeakerArrangement arrangement, BusType type, uint32 flags);
    void addEvent(std::string name, int32 channels, BusType type, uint32 flags);
    void clear() { buses.clear(); }
    int32 count() const { return static_cast<int32>(buses.size()); }
    const Bus* at(int32 index) const;
    Bus* at(int32 index);
    // Fills the host's record; kInvalidArgument for an index out of range.
    tresult info(MediaType type, BusDirection dir, int32 index, BusInfo& out) const;

private:
    std::vector<Bus> buses;
};

} // namespace Steinberg::Vst
