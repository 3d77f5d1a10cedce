#pragma once
// The buffers a GUI script holds by user pointer and that the editor owns or keeps alive: the state
// blocks made by the root function save() (and loaded presets), and the payloads of userdata values the
// script asked pointers of (userDataPointer).
//
// Whether a pointer (and a size) that a script hands back may be read is answered in one place,
// HandedOutMemory: every buffer here is registered there while it lives, beside the pixels of bitmaps.
// This class only owns and keeps alive; load() still needs a block that starts exactly at its pointer
// (stateBlock), because it reads the length stored before it.
//
// State blocks are owned here: each is stored behind a 4-byte little-endian length (the form preset files
// exchange) and freed when more than kMaxStateBlocks newer ones exist, or with the registry. Userdata
// payloads stay alive through a counted reference until releaseScriptReferences (before the machine
// closes). Main thread only.

#include "toolkit_multiwindow/gui/HandedOutMemory.h"

#include "script_engine/SqApi.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <span>

namespace Toolkit {

class ScriptBuffers {
public:
    static constexpr std::size_t kMaxStateBlocks = 16;

    ScriptBuffers() = default;
    ScriptBuffers(const ScriptBuffers&) = delete;
    ScriptBuffers& operator=(const ScriptBuffers&) = delete;

    // Copies size bytes into a new owned block; returns the block's first byte (the length sits in the 4
    // bytes before it).
    void* addStateBlock(const void* data, std::size_t size);
    // The block that starts exactly at p (from addStateBlock), or nothing.
    std::optional<std::span<const std::uint8_t>> stateBlock(const void* p) const;

    // Registers the payload of the userdata at stack index idx and keeps the userdata alive; returns the
    // payload. False when the value is not userdata.
    bool addUserData(HSQUIRRELVM vm, SQInteger idx, void*& payload, std::size_t& size);

    // Drops the references to userdata values; call before the machine closes.
    void releaseScriptReferences(HSQUIRRELVM vm);
    std::size_t stateBlockCount() const { return stateBlocks.size(); }

private:
    struct StateBlock {
        std::unique_ptr<std::uint8_t[]> buffer; // length, then the bytes
        std::size_t size;
        HandedOutMemory::Registration registration;
    };
    struct UserData {
        HSQOBJECT reference;
        HandedOutMemory::Registration registration;
    };

    std::deque<StateBlock> stateBlocks;
    std::map<const std::uint8_t*, UserData> userData; // by the payload's first byte
};

} // namespace Toolkit
