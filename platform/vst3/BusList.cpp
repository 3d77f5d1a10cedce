/*
 * Fills a BusList with audio and event buses and copies one bus at a time into the host's BusInfo
 * record; the index the host uses is the bus's position in the order the buses were added.
 */
#include "platform/vst3/BusList.h"

#include "platform/vst3/Strings.h"

#include <cstring>

namespace Steinberg::Vst {

void BusList::addAudio(std::string name, SpeakerArrangement arrangement, BusType type, uint32 flags)
{
    Bus bus;
    bus.name = std::move(name);
    bus.busType = type;
    bus.flags = flags;
    bus.arrangement = arrangement;
    // One channel per set bit of the arrangement, so 0x3 gives 2.
    bus.channelCount = std::popcount(arrangement);
    bus.active = (flags & kDefaultActive) != 0;
    buses.push_back(std::move(bus));
}

void BusList::addEvent(std::string name, int32 channels, BusType type, uint32 flags)
{
    Bus bus;
    bus.name = std::move(name);
    bus.busType = type;
    bus.flags = flags;
    bus.channelCount = channels;
    bus.active = (flags & kDefaultActive) != 0;
    buses.push_back(std::move(bus));
}

const Bus* BusList::at(int32 index) const
{
    // Indices from 0 to count() - 1 give a bus; with two buses, index 2 or -1 gives null.
    return index >= 0 && index < count() ? &buses[static_cast<std::size_t>(index)] : nullptr;
}

Bus* BusList::at(int32 index)
{
    return index >= 0 && index < count() ? &buses[static_cast<std::size_t>(index)] : nullptr;
}

tresult BusList::info(MediaType type, BusDirection dir, int32 index, BusInfo& out) const
{
    const Bus* bus = at(index);
    if (bus == nullptr)
        return kInvalidArgument;
    // Clearing first means any bytes not written below are zero instead of holding the host's old
    // contents.
    std::memset(&out, 0, sizeof out);
    out.mediaType = type;
    out.direction = dir;
    out.channelCount = bus->channelCount;
    widenBytes(bus->name.c_str(), out.name);
    out.busType = bus->busType;
    out.flags = bus->flags;
    return kResultOk;
}

} // namespace Steinberg::Vst
