// Helpers of the framework tests: small recorders that the C++ side reads back.

::testLog := [];
::testRecord := function(...) {
    var text = "";
    for (var i = 0; i < vargc; ++i)
        text += (i > 0 ? " " : "") + vargv[i];
    ::testLog.append(text);
}
