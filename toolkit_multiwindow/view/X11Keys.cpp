/*
 * Maps an X key symbol to a Windows virtual-key code in one pass: four contiguous keysym ranges
 * are turned into codes by offset, and every other symbol goes through a switch, with 0 for
 * anything not listed. The two letter ranges both give upper-case codes, so XK_c and XK_C both
 * give 0x43 ('C'). Left and right modifiers mostly share one code; only the Super keys keep
 * separate codes. Shifted punctuation shares the code of its unshifted key, so XK_colon and
 * XK_semicolon both give 0xBA.
 */
#include "toolkit_multiwindow/view/X11Keys.h"

#include <X11/keysym.h>

namespace Toolkit::x11 {

int virtualKeyForKeySym(unsigned long sym)
{
    // Case does not matter here: XK_a..XK_z and XK_A..XK_Z both land on 'A'..'Z'.
    if (sym >= XK_a && sym <= XK_z)
        return static_cast<int>(sym - XK_a) + 'A';
    if (sym >= XK_A && sym <= XK_Z)
        return static_cast<int>(sym - XK_A) + 'A';
    if (sym >= XK_0 && sym <= XK_9)
        return static_cast<int>(sym - XK_0) + '0';
    // Keypad digits get their own block, separate from the top-row digits, e.g. XK_KP_5 → 0x60 + 5
    // = 0x65.
    if (sym >= XK_KP_0 && sym <= XK_KP_9)
        return static_cast<int>(sym - XK_KP_0) + 0x60;
    // F1..F24 are contiguous keysyms, so XK_F3 → 0x70 + 2 = 0x72 and XK_F24 → 0x87.
    if (sym >= XK_F1 && sym <= XK_F24)
        return static_cast<int>(sym - XK_F1) + 0x70;
    switch (sym) {
    case XK_BackSpace:
        return 0x08;
    case XK_Tab:
    case XK_ISO_Left_Tab:
    case XK_KP_Tab:
        return 0x09;
    case XK_Clear:
    // Keypad navigation symbols, produced with Num Lock off, share the codes of the main
    // navigation block below.
    case XK_KP_Begin:
        return 0x0C;
    case XK_Return:
    case XK_KP_Enter:
        return 0x0D;
    case XK_Shift_L:
    case XK_Shift_R:
        return 0x10;
    case XK_Control_L:
    case XK_Control_R:
        return 0x11;
    case XK_Alt_L:
    case XK_Alt_R:
    case XK_Meta_L:
    case XK_Meta_R:
    // AltGr (ISO_Level3_Shift) is reported like Alt.
    case XK_ISO_Level3_Shift:
        return 0x12;
    case XK_Pause:
    case XK_Break:
        return 0x13;
    case XK_Caps_Lock:
        return 0x14;
    case XK_Escape:
        return 0x1B;
    case XK_space:
    case XK_KP_Space:
        return 0x20;
    case XK_Prior:
    case XK_KP_Prior:
        return 0x21;
    case XK_Next:
    case XK_KP_Next:
        return 0x22;
    case XK_End:
    case XK_KP_End:
        return 0x23;
    case XK_Home:
    case XK_KP_Home:
        return 0x24;
    case XK_Left:
    case XK_KP_Left:
        return 0x25;
    case XK_Up:
    case XK_KP_Up:
        return 0x26;
    case XK_Right:
    case XK_KP_Right:
        return 0x27;
    case XK_Down:
    case XK_KP_Down:
        return 0x28;
    case XK_Select:
        return 0x29;
    case XK_Print:
        return 0x2C;
    case XK_Execute:
        return 0x2B;
    case XK_Insert:
    case XK_KP_Insert:
        return 0x2D;
    case XK_Delete:
    case XK_KP_Delete:
        return 0x2E;
    case XK_Help:
        return 0x2F;
    case XK_Super_L:
        return 0x5B;
    case XK_Super_R:
        return 0x5C;
    case XK_Menu:
        return 0x5D;
    case XK_KP_Multiply:
        return 0x6A;
    case XK_KP_Add:
        return 0x6B;
    case XK_KP_Separator:
        return 0x6C;
    case XK_KP_Subtract:
        return 0x6D;
    case XK_KP_Decimal:
        return 0x6E;
    case XK_KP_Divide:
        return 0x6F;
    case XK_Num_Lock:
        return 0x90;
    case XK_Scroll_Lock:
        return 0x91;
    // From here on, a key's shifted symbol maps to the same code as its unshifted symbol.
    case XK_semicolon:
    case XK_colon:
        return 0xBA;
    case XK_equal:
    case XK_plus:
    case XK_KP_Equal:
        return 0xBB;
    case XK_comma:
    case XK_less:
        return 0xBC;
    case XK_minus:
    case XK_underscore:
        return 0xBD;
    case XK_period:
    case XK_greater:
        return 0xBE;
    case XK_slash:
    case XK_question:
        return 0xBF;
    case XK_grave:
    case XK_asciitilde:
        return 0xC0;
    case XK_bracketleft:
    case XK_braceleft:
        return 0xDB;
    case XK_backslash:
    case XK_bar:
        return 0xDC;
    case XK_bracketright:
    case XK_braceright:
        return 0xDD;
    case XK_apostrophe:
    case XK_quotedbl:
        return 0xDE;
    default:
        return 0;
    }
}

} // namespace Toolkit::x11
