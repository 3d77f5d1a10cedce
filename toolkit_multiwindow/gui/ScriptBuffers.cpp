/*
 * Keeps alive the buffers a script holds by pointer: state blocks are owned copies stored behind a
 * 4-byte little-endian length and capped at kMaxStateBlocks, oldest dropped first, while userdata
 * payloads are pinned by an added script reference until releaseScriptReferences. Each buffer
 * keeps a HandedOutMemory registration for as long as it is held here.
 */
#include "toolkit_multiwindow/gui/ScriptBuffers.h"

#include <cstring>

namespace Toolkit {

void* ScriptBuffers::addStateBlock(const void* data, std::size_t size)
{
    auto buffer = std::make_unique<std::uint8_t[]>(size + 4);
    const auto length = static_cast<std::uint32_t>(size);
    // Writes the length low byte first on any host: size 300 (0x12C) gives 2C 01 00 00.
    for (int i = 0; i < 4; ++i)
        buffer[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(length >> (8 * i));
    // Skips the copy for an empty block, so data need not point anywhere then.
    if (size > 0)
        std::memcpy(buffer.get() + 4, data, size);
    std::uint8_t* block = buffer.get() + 4;
    stateBlocks.push_back({std::move(buffer), size, HandedOutMemory::Registration(block, size)});
    // Once the oldest block is dropped, its pointer no longer matches in stateBlock.
    while (stateBlocks.size() > kMaxStateBlocks)
        stateBlocks.pop_front();
    return block;
}

std::optional<std::span<const std::uint8_t>> ScriptBuffers::stateBlock(const void* p) const
{
    // Only a block's exact first byte matches; a pointer into its middle gives nothing.
    for (const StateBlock& b : stateBlocks)
        if (b.buffer.get() + 4 == p)
            return std::span<const std::uint8_t>(b.buffer.get() + 4, b.size);
    return std::nullopt;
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
    // A payload already held keeps its first reference and registration, so a repeat call adds
    // neither.
    if (userData.count(key) == 0) {
        UserData entry{{}, HandedOutMemory::Registration(p, size)};
        sq_resetobject(&entry.reference);
        sq_getstackobj(vm, idx, &entry.reference);
        sq_addref(vm, &entry.reference);
        userData.emplace(key, std::move(entry));
    }
    return true;
}

void ScriptBuffers::releaseScriptReferences(HSQUIRRELVM vm)
{
    // The range goes before the payload can.
    for (auto& [key, entry] : userData) {
        entry.registration = HandedOutMemory::Registration();
        sq_release(vm, &entry.reference);
    }
    userData.clear();
}

} // namespace Toolkit
