#include "toolkit_multiwindow/gui/ScriptBuffers.h"

#include <cstring>
#include <functional>

namespace Toolkit {

namespace {

bool contains(const std::uint8_t* start, std::size_t size, const std::uint8_t* p)
{
    // std::less gives a total order over unrelated pointers.
    return !std::less<const std::uint8_t*>()(p, start) && std::less<const std::uint8_t*>()(p, start + size);
}

} // namespace

void* ScriptBuffers::addStateBlock(const void* data, std::size_t size)
{
    auto buffer = std::make_unique<std::uint8_t[]>(size + 4);
    const auto length = static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    if (size > 0)
        std::memcpy(buffer.get() + 4, data, size);
    std::uint8_t* block = buffer.get() + 4;
    stateBlockSizes[block] = size;
    stateBlocks.push_back(std::move(buffer));
    while (stateBlocks.size() > kMaxStateBlocks) {
        stateBlockSizes.erase(stateBlocks.front().get() + 4);
        stateBlocks.pop_front();
    }
    return block;
}

std::optional<std::span<const std::uint8_t>> ScriptBuffers::stateBlock(const void* p) const
{
    const auto it = stateBlockSizes.find(static_cast<const std::uint8_t*>(p));
    if (it == stateBlockSizes.end())
        return std::nullopt;
    return std::span<const std::uint8_t>(it->first, it->second);
}

void ScriptBuffers::lendStateBlock(const std::uint8_t* block, std::size_t size)
{
    stateBlockSizes[block] = size;
}

void ScriptBuffers::withdrawStateBlock(const std::uint8_t* block)
{
    stateBlockSizes.erase(block);
}

bool ScriptBuffers::addUserData(HSQUIRRELVM vm, SQInteger idx, void*& payload, std::size_t& size)
{
    if (sq_gettype(vm, idx) != OT_USERDATA)
        return false;
    SQUserPointer p = nullptr;
    if (sq_getuserdata(vm, idx, &p, nullptr) != SQ_OK)
        return false;
    const SQInteger bytes = sq_getsize(vm, idx);
    payload = p;
    size = bytes > 0 ? static_cast<std::size_t>(bytes) : 0;
    const auto key = static_cast<const std::uint8_t*>(p);
    if (areas.count(key) == 0) {
        Area area{size, true, {}};
        sq_resetobject(&area.reference);
        sq_getstackobj(vm, idx, &area.reference);
        sq_addref(vm, &area.reference);
        areas.emplace(key, area);
    }
    return true;
}

void ScriptBuffers::addArea(const void* p, std::size_t size)
{
    Area area{size, false, {}};
    sq_resetobject(&area.reference);
    areas[static_cast<const std::uint8_t*>(p)] = area;
}

void ScriptBuffers::removeArea(const void* p)
{
    const auto it = areas.find(static_cast<const std::uint8_t*>(p));
    if (it != areas.end() && !it->second.fromScript)
        areas.erase(it);
}

std::optional<std::size_t> ScriptBuffers::bytesFrom(const void* p) const
{
    const auto* q = static_cast<const std::uint8_t*>(p);
    if (q == nullptr)
        return std::nullopt;
    for (const auto& [start, size] : stateBlockSizes)
        if (contains(start, size, q))
            return static_cast<std::size_t>(start + size - q);
    // The last area starting at or before q is the only one that can hold it (areas do not overlap).
    auto it = areas.upper_bound(q);
    if (it == areas.begin())
        return std::nullopt;
    --it;
    if (!contains(it->first, it->second.size, q))
        return std::nullopt;
    return static_cast<std::size_t>(it->first + it->second.size - q);
}

void ScriptBuffers::releaseScriptReferences(HSQUIRRELVM vm)
{
    for (auto it = areas.begin(); it != areas.end();) {
        if (it->second.fromScript) {
            sq_release(vm, &it->second.reference);
            it = areas.erase(it);
        } else {
            ++it;
        }
    }
}

} // namespace Toolkit
