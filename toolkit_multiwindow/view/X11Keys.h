#pragma once
// X key symbols to the Windows virtual-key codes the GUI's key names are made from (letters and digits
// are their upper-case ASCII codes, the keypad has its own codes, punctuation the OEM codes of a US
// layout). Pure functions; any thread.

namespace Toolkit::x11 {

// The virtual-key code of an X key symbol, 0 for symbols without one.
int virtualKeyForKeySym(unsigned long keySym);

} // namespace Toolkit::x11
