/*
 * Fills the host's unit and program-list records from what was added earlier. Units and lists are
 * looked up by position, and program names by list id through listIndex.
 */
#include "platform/vst3/UnitList.h"

#include "platform/vst3/Strings.h"

#include <cstring>

namespace Steinberg::Vst {

void UnitList::addUnit(UnitID id, UnitID parent, std::string name, ProgramListID programList)
{
    units.push_back(Unit{id, parent, std::move(name), programList});
}

void UnitList::addProgramList(ProgramList list)
{
    // A later list with the same id takes over the index entry. programName then reads the newer
    // list, while both lists still count in programListCount.
    listIndex[list.id] = lists.size();
    lists.push_back(std::move(list));
}

void UnitList::clear()
{
    units.clear();
    lists.clear();
    listIndex.clear();
    // Selection returns to the root unit together with the emptied lists.
    selected = kRootUnitId;
}

tresult UnitList::unitInfo(int32 index, UnitInfo& out) const
{
    if (index < 0 || index >= unitCount())
        return kResultFalse;
    const Unit& u = units[static_cast<std::size_t>(index)];
    // Zeroing first leaves every field not set below at zero.
    std::memset(&out, 0, sizeof out);
    out.id = u.id;
    out.parentUnitId = u.parent;
    widenBytes(u.name.c_str(), out.name);
    out.programListId = u.programList;
    return kResultOk;
}

tresult UnitList::programListInfo(int32 index, ProgramListInfo& out) const
{
    if (index < 0 || index >= programListCount())
        return kResultFalse;
    const ProgramList& l = lists[static_cast<std::size_t>(index)];
    std::memset(&out, 0, sizeof out);
    out.id = l.id;
    widenBytes(l.name.c_str(), out.name);
    out.programCount = static_cast<int32>(l.programNames.size());
    return kResultOk;
}

tresult UnitList::programName(ProgramListID list, int32 program, String128 out) const
{
    auto it = listIndex.find(list);
    if (it == listIndex.end())
        return kResultFalse;
    const ProgramList& l = lists[it->second];
    if (program < 0 || program >= static_cast<int32>(l.programNames.size()))
        return kResultFalse;
    // The default capacity of 128 matches String128, so a 200-byte name is cut to 127 units plus
    // the terminator.
    widenBytes(l.programNames[static_cast<std::size_t>(program)].c_str(), out);
    return kResultOk;
}

} // namespace Steinberg::Vst
