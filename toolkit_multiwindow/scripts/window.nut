// Windows, the host event functions and drag and drop.
