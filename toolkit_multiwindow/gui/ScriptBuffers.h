#pragma once
// The memory a GUI script may hand back to native code by user pointer: the state blocks made by the
// root function save() (and, later, loaded presets), the payloads of userdata values the script asked
// pointers of (userDataPointer), the preset copies the class "Presets" lends, and areas native objects
// lend (bitmap pixels). A pointer the script
// passes to load(), a cursor image or a drag image is accepted only when it lies in one of these areas,
// and only as many bytes as the area still holds are read; any other pointer is a script error.
//
// State blocks are owned here: each is stored behind a 4-byte little-endian length (the form preset files
// exchange) and freed when more than kMaxStateBlocks newer ones exist, or with the registry. Userdata
// payloads stay alive through a counted reference until releaseScriptReferences (before the machine
// closes). Main thread only.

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
    // A block in the same form (length in the 4 bytes before block) that its owner lends until it
    // withdraws it; stateBlock() accepts it like one of its own.
    void lendStateBlock(const std::uint8_t* block, std::size_t size);
    void withdrawStateBlock(const std::uint8_t* block);

    // Registers the payload of the userdata at stack index idx and keeps the userdata alive; returns the
    // payload. False when the value is not userdata.
    bool addUserData(HSQUIRRELVM vm, SQInteger idx, void*& payload, std::size_t& size);
    // An area a native object lends until it removes it again.
    void addArea(const void* p, std::size_t size);
    void removeArea(const void* p);

    // The bytes from p to the end of the known area containing p; nothing when p lies in none.
    std::optional<std::size_t> bytesFrom(const void* p) const;

    // Drops the references to userdata values; call before the machine closes.
    void releaseScriptReferences(HSQUIRRELVM vm);
    std::size_t stateBlockCount() const { return stateBlocks.size(); }

private:
    struct Area {
        std::size_t size;
        bool fromScript;
        HSQOBJECT reference;
    };

    std::deque<std::unique_ptr<std::uint8_t[]>> stateBlocks;
    std::map<const std::uint8_t*, std::size_t> stateBlockSizes; // owned and lent, by the block's first byte
    std::map<const std::uint8_t*, Area> areas;                  // by the area's first byte
};

} // namespace Toolkit
