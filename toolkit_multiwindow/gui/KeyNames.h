#pragma once
// Names under which keys reach the editor's script: a fixed table of Windows virtual-key codes (the
// native view maps its platform's keys to these codes) to lower-case names.

namespace Toolkit {

// The name of the key with that code; only the low 8 bits count. A code the table does not hold gives a
// one-character text of that byte (for letters and digits, the upper-case letter or the digit). Never
// null; the text lives for the whole process. Any thread.
const char* keyCodeToName(int keyCode);

} // namespace Toolkit
