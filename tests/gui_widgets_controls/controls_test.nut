// The controls tests' GUI: a 300 x 200 main window painted in one flat colour, on which the tests place
// widgets through the harness, and a log that hooks and signals write into.

class TestBackdrop extends Widget {
    function paint(p) {
        p.setColor(0xFF202428);
        p.rect(0, 0, width, height);
        p.fill();
    }
}

::mainWindow := null;
::log := [];

function init() {
    ::mainWindow = ::TestBackdrop();
    ::mainWindow.setGeometry(0, 0, 300, 200);
}

// Replaces the edit hooks of a control with ones that log "begin", "edit <value>" and "end".
function logEdits(control) {
    control.onBeginEdit = function() { ::log.append("begin"); };
    control.onEdit = function() { ::log.append(::format("edit %.4f", value)); };
    control.onEndEdit = function() { ::log.append("end"); };
    return control;
}

// Logs each firing of the named signals of an object as "<name>".
function logSignals(object, names) {
    foreach (name in names)
        object[name] += function() : (name) { ::log.append(name); };
    return object;
}

// Takes the log and starts a new one.
function takeLog() {
    var l = ::log;
    ::log = [];
    return l;
}

// A stand-in for a parameter, as the product's editors bind controls to values of their own: plain
// members instead of the core's, and no notifications.
class TestFormat {
    function toEditString(v) { return ::format("%.2f", v); }
    function fromEditString(s) { return ::numberFromText(s); }
    function toDisplayString(v) { return ::format("v%.2f", v); }
}

class TestValue {
    value = 0.0;
    defaultValue = 0.25;
    editing = false;
    displaySuffix = "";
    format = null;
    constructor() { format = ::TestFormat(); }
}
