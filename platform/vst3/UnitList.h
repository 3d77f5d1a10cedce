/*
 * Holds units and program lists in the order added, plus a map from program-list id to position.
 * From these it answers the host's queries by index and by id.
 */
#pragma once
// Units and program lists of a controller, answered to the host through IUnitInfo. Main thread only.

#include "platform/vst3/Controller.h"

#include <string>
#include <unordered_map>
#include <vector>

namespace Steinberg::Vst {

struct ProgramList {
    ProgramListID id = kNoProgramListId;
    std::string name;
    UnitID unitId = kRootUnitId;
    std::vector<std::string> programNames;
};

class UnitList {
public:
    void addUnit(UnitID id, UnitID parent, std::string name, ProgramListID programList);
    void addProgramList(ProgramList list);
    void clear();

    int32 unitCount() const { return static_cast<int32>(units.size()); }
    tresult unitInfo(int32 index, UnitInfo& out) const;
    int32 programListCount() const { return static_cast<int32>(lists.size()); }
    tresult programListInfo(int32 index, ProgramListInfo& out) const;
    tresult programName(ProgramListID list, int32 program, String128 out) const;

    UnitID selectedUnit() const { return selected; }
    // Stores the id as given, without checking it against the added units.
    void select(UnitID id) { selected = id; }

private:
    struct Unit {
        UnitID id;
        UnitID parent;
        std::string name;
        ProgramListID programList;
    };
    std::vector<Unit> units;
    std::vector<ProgramList> lists;
    // Maps a program-list id to its position in lists; addProgramList and clear keep it in step.
    std::unordered_map<ProgramListID, std::size_t> listIndex;
    UnitID selected = kRootUnitId;
};

} // namespace Steinberg::Vst
