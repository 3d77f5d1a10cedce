/*
 * Turns a key code into a name that stays valid for the whole process. The code is first cut to
 * one byte. The fixed name table is then searched from its start. When no row matches, the answer
 * comes from a second table with one text for each byte value, built at compile time. Both tables
 * are constant, so lookups need no lock and any thread may call them.
 */
#include "toolkit_multiwindow/gui/KeyNames.h"

#include <array>

namespace Toolkit {

namespace {

// One row of the name table: a code in 0..255, compared with the masked key code, and a string
// literal that lives for the whole process.
struct KeyName {
    int code;
    const char* name;
};

// Searched from the start: the first entry with a code wins, so the later duplicates never answer.
constexpr KeyName kKeyNames[] = {
    {0x03, "cancel"}, {0x08, "backspace"}, {0x09, "tab"}, {0x0C, "clear"}, {0x0D, "return"}, {0x6C, "enter"},
    {0x10, "shift"}, {0x11, "control"}, {0x12, "alt"}, {0x13, "pause"}, {0x14, "capslock"}, {0x15, "kana"},
    {0x15, "hangeul"}, {0x15, "hangul"}, {0x17, "junja"}, {0x18, "final"}, {0x19, "hanja"}, {0x19, "kanji"},
    {0x1B, "escape"}, {0x1C, "convert"}, {0x1D, "nonconvert"}, {0x1E, "accept"}, {0x1F, "modechange"},
    {0x20, "space"}, {0x21, "pageup"}, {0x22, "pagedown"}, {0x23, "end"}, {0x24, "home"}, {0x25, "left"},
    {0x26, "up"}, {0x27, "right"}, {0x28, "down"}, {0x29, "select"}, {0x2A, "print"}, {0x2B, "exec"},
    {0x2C, "snapshot"}, {0x2D, "insert"}, {0x2E, "delete"}, {0x2F, "help"}, {0x5B, "lwin"}, {0x5C, "rwin"},
    {0x5D, "apps"}, {0x5F, "sleep"}, {0x60, "numpad0"}, {0x61, "numpad1"}, {0x62, "numpad2"},
    {0x63, "numpad3"}, {0x64, "numpad4"}, {0x65, "numpad5"}, {0x66, "numpad6"}, {0x67, "numpad7"},
    {0x68, "numpad8"}, {0x69, "numpad9"}, {0x6A, "multiply"}, {0x6B, "add"}, {0x6C, "enter"},
    {0x6D, "subtract"}, {0x6E, "decimal"}, {0x6F, "divide"}, {0x70, "f1"}, {0x71, "f2"}, {0x72, "f3"},
    {0x73, "f4"}, {0x74, "f5"}, {0x75, "f6"}, {0x76, "f7"}, {0x77, "f8"}, {0x78, "f9"}, {0x79, "f10"},
    {0x7A, "f11"}, {0x7B, "f12"}, {0x7C, "f13"}, {0x7D, "f14"}, {0x7E, "f15"}, {0x7F, "f16"}, {0x80, "f17"},
    {0x81, "f18"}, {0x82, "f19"}, {0x83, "f20"}, {0x84, "f21"}, {0x85, "f22"}, {0x86, "f23"}, {0x87, "f24"},
    {0x90, "numlock"}, {0x91, "scroll"}, {0xA0, "lshift"}, {0xA1, "rshift"}, {0xA2, "lcontrol"},
    {0xA3, "rcontrol"}, {0xA4, "lalt"}, {0xA5, "ralt"}, {0xA6, "browser_back"}, {0xA7, "browser_forward"},
    {0xA8, "browser_refresh"}, {0xA9, "browser_stop"}, {0xAA, "browser_search"}, {0xAB, "browser_favorites"},
    {0xAC, "browser_home"}, {0xAD, "volume_mute"}, {0xAE, "volume_down"}, {0xAF, "volume_up"},
    {0xB0, "media_next_track"}, {0xB1, "media_prev_track"}, {0xB2, "media_stop"}, {0xB3, "media_play_pause"},
    {0xB4, "launch_mail"}, {0xB5, "launch_media_select"}, {0xB6, "launch_app1"}, {0xB7, "launch_app2"},
    {0xBA, "oem_1"}, {0xBB, "oem_plus"}, {0xBC, "oem_comma"}, {0xBD, "oem_minus"}, {0xBE, "oem_period"},
    {0xBF, "oem_2"}, {0xC0, "oem_3"}, {0xDB, "oem_4"}, {0xDC, "oem_5"}, {0xDD, "oem_6"}, {0xDE, "oem_7"},
    {0xDF, "oem_8"}, {0xE2, "oem_102"}, {0xE5, "processkey"}, {0xE7, "packet"}, {0xF6, "attn"},
    {0xF7, "crsel"}, {0xF8, "exsel"}, {0xF9, "ereof"}, {0xFA, "play"}, {0xFB, "zoom"}, {0xFC, "noname"},
    {0xFD, "pa1"}, {0xFE, "oem_clear"},
};
// Pins the row count, so adding or dropping a row fails the build until this count is changed to
// match.
static_assert(std::size(kKeyNames) == 133);

// One two-byte text per byte value, for the keys the table does not name (letters and digits).
constexpr std::array<std::array<char, 2>, 256> makeSingleCharacters()
{
    // Value-initialized, and the loop below then fills every entry with its byte followed by a
    // zero terminator.
    std::array<std::array<char, 2>, 256> texts{};
    for (int i = 0; i < 256; ++i)
        texts[static_cast<std::size_t>(i)] = {static_cast<char>(i), 0};
    return texts;
}
// Built at compile time, so the pointers handed out below point into static storage and need no
// start-up initialization.
constexpr auto kSingleCharacters = makeSingleCharacters();

} // namespace

const char* keyCodeToName(int keyCode)
{
    // Masking keeps the index within the 256 fallback entries: 0x141 becomes 0x41, and -1 becomes
    // 0xFF.
    const int code = keyCode & 0xFF;
    // A linear scan that returns the first row with a matching code.
    for (const KeyName& key : kKeyNames)
        if (key.code == code)
            return key.name;
    // For a byte with no row, such as 0x41, this returns that byte's entry: the character itself
    // followed by a zero.
    return kSingleCharacters[static_cast<std::size_t>(code)].data();
}

} // namespace Toolkit
