// The framework core: error printing, embedded resources, parameter proxies, signals (FunctionList), the GUI
// data store, the base class Object with its property convention and registrations, and the root functions
// the host drives the GUI with (sendNotification, tick, modifiersChanged, loadData, saveData).
//
// Classes with a _get metamethod (Parameter, FunctionList, Data, Object) see every bare name that is not a
// member go through that metamethod first; their methods therefore name root functions with "::".

// `instanceof` for any value (the operator itself fails for values that are no instances).
::_isInstanceOf := function(x, c) {
    return typeof x == "instance" && x instanceof c;
}

// ---------------------------------------------------------------------------------------------------------
// Printing

::printCallStack := function(level = 0) {
    ::print("CALLSTACK\n");
    var i = level + 2;
    while (true) {
        var info = ::getstackinfos(i);
        if (info == null)
            break;
        ::print("*FUNCTION [" + info.func + "()] " + info.src + " line [" + info.line + "]\n");
        ++i;
    }
}

::printAll := function(...) {
    var text = "";
    for (var i = 0; i < vargc; ++i)
        text += vargv[i] + " ";
    ::print(text);
}

::printError := function(text, callStack = true) {
    ::print("Script error: " + text + "\n");
    if (callStack) {
        ::print("\n");
        ::printCallStack(1);
        ::print("\n");
    }
}

::printWarning := function(text, callStack = true) {
    ::print("Script warning: " + text + "\n");
    if (callStack) {
        ::print("\n");
        ::printCallStack(1);
        ::print("\n");
    }
}

::debuggingBreakPoint := function() {
    ::print("debugger Halted");
}

// ---------------------------------------------------------------------------------------------------------
// Fonts, pictures and SVG images from `embed` literals

::embedFont := function(familyName, data) {
    var cache = ::FontCache.getInstance();
    if (cache.contains(familyName))
        return;
    if (typeof data != "userdata") {
        ::printError("Invalid syntax for embedFont()!");
        return;
    }
    if (!cache.add(familyName, ::userDataPointer(data), ::userDataSize(data)))
        ::printWarning("Could not load the font \"" + familyName + "\"!");
}

::embedBitmap := function(name, data, scale = 1.0) {
    if (::BitmapCache.contains(name))
        return ::BitmapCache.get(name);
    if (typeof data != "userdata") {
        ::printError("Invalid syntax for embedBitmap()!");
        return null;
    }
    // Decoded when first drawn, so pictures of views never opened cost nothing.
    var bitmap = ::Bitmap();
    if (!bitmap.initFromEmbedded(::userDataPointer(data), ::userDataSize(data), scale))
        ::printWarning("Could not decode the picture \"" + name + "\"!");
    ::BitmapCache.add(name, bitmap);
    return ::BitmapCache.get(name);
}

::embedSVG := function(name, data, scale = 1.0) {
    if (::SVGCache.contains(name))
        return ::SVGCache.get(name);
    if (typeof data != "userdata") {
        ::printError("Invalid syntax for embedSVG()!");
        return null;
    }
    var svg = ::SVG();
    if (!svg.initFromData(::userDataPointer(data), ::userDataSize(data), scale))
        ::printWarning("Could not parse the SVG image \"" + name + "\"!");
    ::SVGCache.add(name, svg);
    return ::SVGCache.get(name);
}

// ---------------------------------------------------------------------------------------------------------
// Parameters: params[id] is a Parameter whose members read and write the plug-in's parameter.

class Parameter {
    index = -1

    constructor(index) {
        this.index = index;
    }

    function _quotedId() {
        return "\"" + ::getParameterId(index) + "\"";
    }

    function _warnNotEditing(member) {
        if (!::isParameterEditing(index)) {
            var id = _quotedId();
            ::printWarning("Setting params[" + id + "]." + member + " with params[" + id + "].editing == false.");
        }
    }

    function _get(name) {
        switch (name) {
        case "id": return ::getParameterId(index);
        case "name": return ::getParameterName(index);
        case "value": return ::getParameterValue(index);
        case "mappedValue": return ::getParameterMappedValue(index);
        case "defaultValue": return ::getParameterDefaultValue(index);
        case "editString": return ::getParameterFormat(index).toEditString(::getParameterValue(index));
        case "displayString": return ::getParameterFormat(index).toDisplayString(::getParameterValue(index));
        case "displaySuffix": return ::getParameterFormat(index).displaySuffix();
        case "editing": return ::isParameterEditing(index);
        case "automatable": return ::isParameterAutomatable(index);
        case "format": return ::getParameterFormat(index);
        case "enumStrings": {
            var format = ::getParameterFormat(index);
            var n = format.mapValue(1.0).tointeger() + 1;
            var strings = [];
            for (var i = 0; i < n; ++i)
                strings.append(format.toDisplayString(format.unmapValue(i.tofloat())));
            return strings;
        }
        }
        // The machine reports a failed lookup only as a missing index, so the reason is printed as well (but not
        // for the methods every instance has, which are found after this).
        var message = "Script error: params[" + _quotedId() + "]." + name + " not found for getting\n";
        if (name != "getclass" && name != "rawin" && name != "weakref" && name != "tostring")
            ::print(message);
        throw message;
    }

    function _set(name, v) {
        switch (name) {
        case "value":
            _warnNotEditing("value");
            ::setParameterValue(index, v);
            return ::getParameterValue(index);
        case "mappedValue":
            _warnNotEditing("mappedValue");
            ::setParameterMappedValue(index, v);
            return ::getParameterMappedValue(index);
        case "editString": {
            _warnNotEditing("editString");
            // A text the format cannot read (null) leaves the parameter as it is.
            var normalised = ::getParameterFormat(index).fromEditString(v);
            if (normalised != null)
                ::setParameterValue(index, normalised);
            return ::getParameterValue(index);
        }
        case "editing":
            ::setParameterEditing(index, v);
            return ::isParameterEditing(index);
        }
        var message = "Script error: params[" + _quotedId() + "]." + name + " not found for setting\n";
        ::print(message);
        throw message;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Pictures in several sizes, chosen by the size needed on screen.

class MipMap {
    bitmaps = null

    constructor(...) {
        bitmaps = [];
        for (var i = 0; i < vargc; ++i) {
            var arg = vargv[i];
            if (::_isInstanceOf(arg, ::Bitmap)) {
                bitmaps.append(arg);
            } else if (typeof arg == "string") {
                var cached = ::BitmapCache.get(arg);
                if (cached != null)
                    bitmaps.append(cached);
                else
                    ::printWarning("Could not find \"" + arg + "\" in BitmapCache!");
            } else {
                ::printWarning("Invalid arguments to Mipmap constructor (must be Bitmaps or strings)!");
            }
        }
        bitmaps.sort(function(a, b) { return a.width() - b.width(); });
    }

    function getByWidthFloor(w) {
        return _floor(w * ::scaleFactor, function(b) { return b.width(); });
    }

    function getByHeightFloor(h) {
        return _floor(h * ::scaleFactor, function(b) { return b.height(); });
    }

    function getByWidthCeil(w) {
        return _ceil(w * ::scaleFactor, function(b) { return b.width(); });
    }

    function getByHeightCeil(h) {
        return _ceil(h * ::scaleFactor, function(b) { return b.height(); });
    }

    function _floor(size, measure) {
        if (bitmaps.len() == 0)
            return null;
        for (var i = bitmaps.len() - 1; i >= 0; --i) {
            if (measure(bitmaps[i]) <= size)
                return bitmaps[i];
        }
        return bitmaps[0];
    }

    function _ceil(size, measure) {
        if (bitmaps.len() == 0)
            return null;
        foreach (b in bitmaps) {
            if (measure(b) >= size)
                return b;
        }
        return bitmaps.top();
    }
}

// ---------------------------------------------------------------------------------------------------------
// Signals: a list of functions called in order. `+=` and `-=` build new lists, so that whoever holds the old
// list keeps it unchanged; addFunc and removeFunc change a list in place.

class FunctionList {
    flist = null

    constructor(...) {
        flist = [];
        for (var i = 0; i < vargc; ++i) {
            var arg = vargv[i];
            if (arg == null)
                continue;
            if (typeof arg == "function")
                flist.append(arg);
            else if (::_isInstanceOf(arg, ::FunctionList))
                flist.extend(arg.flist);
            else
                throw "Script error: Invalid FunctionList constructor arguments (should be functions or FunctionLists)!";
        }
    }

    function _call(caller, ...) {
        var args = [caller];
        for (var i = 0; i < vargc; ++i)
            args.append(vargv[i]);
        // A handler may add or remove handlers of this list: the call goes to the handlers held when it began.
        // The machine reports an error inside this call only as a failed call of the list, so the handler's
        // own error is printed here before it goes on.
        var result = null;
        foreach (f in clone flist) {
            try {
                result = f.acall(args);
            } catch (e) {
                ::printError(e);
                throw e;
            }
        }
        return result;
    }

    function _add(other) {
        if (other == null)
            return this;
        if (typeof other == "function" || ::_isInstanceOf(other, ::FunctionList))
            return ::FunctionList(this, other);
        throw "Script error: Invalid FunctionList._add() argument (should be a function or FunctionList)!";
    }

    function _sub(f) {
        if (f == null)
            return this;
        if (typeof f != "function")
            throw "Script error: Invalid FunctionList._sub() argument (should be a function)!";
        var result = ::FunctionList(this);
        result._removeLast(f);
        return result;
    }

    function _removeLast(f) {
        for (var i = flist.len() - 1; i >= 0; --i) {
            if (flist[i] == f) {
                flist.remove(i);
                return true;
            }
        }
        return false;
    }

    function addFunc(f) {
        if (flist == null)
            throw "null flist encountered. Object.constructor() not called?";
        if (f == null) {
            ::print("Passing a null function to addFunc() is not allowed!");
            return this;
        }
        flist.append(f);
        return this;
    }

    function removeFunc(f) {
        if (flist == null)
            throw "null flist encountered. Object.constructor() not called?";
        if (f == null) {
            ::print("Passing a null function to removeFunc() is not allowed!");
            return;
        }
        _removeLast(f);
    }

    function _get(i) { return flist[i]; }
    function _set(i, v) { flist[i] = v; return v; }
    function len() { return flist.len(); }
    function clear() { flist.clear(); }
    function remove(i) { return flist.remove(i); }
    function append(f) { flist.append(f); }
    function push(f) { flist.push(f); }
    function pop() { return flist.pop(); }

    function resize(...) {
        if (vargc == 1)
            flist.resize(vargv[0]);
        else if (vargc == 2)
            flist.resize(vargv[0], vargv[1]);
        else
            throw "Script error: Wrong number of arguments to FunctionList.resize()!";
    }
}

// ---------------------------------------------------------------------------------------------------------
// The GUI data store (root slot `data`). Every name written into it becomes a value with a signal
// "on_<name>Changed" and a flag "<name>LoadsFromGui"; names ending in "DefaultValue" hold defaults for load.
//
// What load takes from outside (a host state, a preset): never a name of a signal, a flag or a default, and
// "flow" only as a table. Once a product declares names with acceptOnLoad, load takes only those, each with
// a value of its declared kind, and ignores everything else (so it never reaches the next save either).

class Data {
    values = null
    on_valuesChanged = null
    valuesLoadsFromGui = null
    defaultValues = null
    flow = null
    loadKinds = null // name -> kind, once acceptOnLoad declared one

    constructor() {
        values = {};
        on_valuesChanged = {};
        valuesLoadsFromGui = {};
        defaultValues = {};
    }

    function getDefaultValueName(n) {
        var suffix = "DefaultValue";
        var length = n.len() - suffix.len();
        if (length >= 0 && n.slice(length) == suffix)
            return n.slice(0, length);
        return "";
    }

    function set(name, value) {
        if (name == "flow") {
            flow = value;
        } else if (name in values) {
            if (values[name] != value) {
                values[name] = value;
                var signal = on_valuesChanged["on_" + name + "Changed"];
                if (signal != null)
                    signal();
            }
        } else if (name in on_valuesChanged) {
            on_valuesChanged[name] = value;
        } else if (name in valuesLoadsFromGui) {
            valuesLoadsFromGui[name] = value;
        } else if (getDefaultValueName(name) != "") {
            defaultValues[name] := value;
        } else {
            values[name] := value;
            on_valuesChanged["on_" + name + "Changed"] := ::FunctionList();
            valuesLoadsFromGui[name + "LoadsFromGui"] := false;
        }
        return value;
    }

    function _set(name, value) { return set(name, value); }
    function _newslot(name, value) { return set(name, value); }

    function _get(name) {
        if (name == "flow")
            return flow;
        if (name in values)
            return values[name];
        if (name in on_valuesChanged)
            return on_valuesChanged[name];
        if (name in valuesLoadsFromGui)
            return valuesLoadsFromGui[name];
        if (name in defaultValues)
            return defaultValues[name];
        return null;
    }

    function hasFlowData() { return flow != null; }

    function getFlowData() {
        if (flow == null)
            flow = {};
        return flow;
    }

    function setFlowData(t) { flow = t; }
    function contains(name) { return name in values; }

    function save() {
        if ("flow" in values)
            values.flow = flow;
        else
            values.flow := flow;
        return values;
    }

    // Declares a name that load takes, with the kind its value must have: "bool", "integer", "float",
    // "number" (integer or float), "string", "table" or "array".
    function acceptOnLoad(name, kind) {
        if (loadKinds == null)
            loadKinds = {};
        loadKinds[name] := kind;
    }

    function isOfKind(value, kind) {
        var t = typeof value;
        return t == kind || kind == "number" && (t == "integer" || t == "float");
    }

    // Whether load may give name the value (see the top of the class).
    function loadable(name, value) {
        if (typeof name != "string")
            return false;
        if (loadKinds != null)
            return loadKinds.rawin(name) && isOfKind(value, loadKinds[name]);
        if (name == "flow")
            return typeof value == "table";
        var signal = name.len() > 10 && name.slice(0, 3) == "on_" && name.slice(name.len() - 7) == "Changed";
        var flag = name.len() > 12 && name.slice(name.len() - 12) == "LoadsFromGui";
        return !signal && !flag && getDefaultValueName(name) == "";
    }

    function load(t) {
        flow = null;
        if ("flow" in values)
            delete values.flow;
        if (typeof t != "table")
            t = {};
        if ("flow" in t && loadable("flow", t.flow))
            flow = t.flow;
        foreach (key, value in defaultValues) {
            var name = getDefaultValueName(key);
            if (value != null && !(name in t && loadable(name, t[name])))
                set(name, value);
        }
        foreach (name, value in t) {
            if (name == "flow" || !loadable(name, value))
                continue;
            if (!::loadingDataFromGui || valuesLoadsFromGui.rawin(name + "LoadsFromGui") &&
                                             valuesLoadsFromGui[name + "LoadsFromGui"] == true)
                set(name, value);
        }
    }
}

::data := Data();
::loadingDataFromGui := false;
::observers := {};
::tickObjects := [];
::tickOnceObjects := [];
::tickCounter := 0;
::modifiersChangedObjects := [];

::loadData := function(t) {
    ::data.load(t);
}

::saveData := function() {
    return ::data.save();
}

// ---------------------------------------------------------------------------------------------------------
// Tick and modifier registrations

// Grows with every change of tickObjects (tick() checks it while it walks the list).
::_tickListVersion := 0;

::enableTick := function(x) {
    foreach (e in ::tickObjects) {
        if (e == x)
            return;
    }
    ::tickObjects.append(x);
    ::_tickListVersion += 1;
}

::disableTick := function(x) {
    foreach (i, e in ::tickObjects) {
        if (e == x) {
            ::tickObjects.remove(i);
            ::_tickListVersion += 1;
            return;
        }
    }
}

::enableModifiersChanged := function(x) {
    foreach (e in ::modifiersChangedObjects) {
        if (e == x)
            return;
    }
    ::modifiersChangedObjects.append(x);
}

::disableModifiersChanged := function(x) {
    foreach (i, e in ::modifiersChangedObjects) {
        if (e == x) {
            ::modifiersChangedObjects.remove(i);
            return;
        }
    }
}

::executeLater := function(f) {
    ::tickOnceObjects.append(f);
}

// ---------------------------------------------------------------------------------------------------------
// Object: the base of widgets and of most framework classes.

class Object {
    objectName = ""
    functionListConnections = null
    on_destroy = null

    constructor() {
        functionListConnections = {};
        foreach (name, value in this.getclass()) {
            if (value == null && name.len() >= 4 && name.slice(0, 3) == "on_")
                this[name] = ::FunctionList();
        }
    }

    // Property p is stored in "_p"; writing it calls set_p when the class has one, otherwise stores the value
    // and calls p_changed when it changed.
    function _set(name, value) {
        var stored = "_" + name;
        if (!(stored in this))
            throw "Script error: Object property not found\n";
        var setter = "set_" + name;
        if (setter in this) {
            this[setter](value);
        } else if (this[stored] != value) {
            this[stored] = value;
            var changed = name + "_changed";
            if (changed in this)
                this[changed]();
        }
        return this[stored];
    }

    function _get(name) {
        var stored = "_" + name;
        if (stored in this)
            return this[stored];
        throw "Script error: Object property not found\n";
    }

    function destroy() {
        removeFunctionListConnections();
        foreach (id in ::Object._observerIds(this)) {
            var list = ::observers[id];
            for (var i = list.len() - 1; i >= 0; --i) {
                if (list[i][0] == this)
                    list.remove(i);
            }
            if (list.len() == 0)
                delete ::observers[id];
        }
        disableTick();
        disableModifiersChanged();
        if (on_destroy != null)
            on_destroy();
    }

    function destroyLater() {
        var self = this;
        ::executeLater(function() : (self) { self.destroy(); });
    }

    function connectNotificationId(id, callback) {
        if (typeof callback != "function")
            ::print("WARNING: Notification connected to an invalid type");
        if (!(id in ::observers))
            ::observers[id] := [];
        var list = ::observers[id];
        foreach (entry in list) {
            if (entry[0] == this && entry[1] == callback)
                return;
        }
        list.append([this, callback]);
    }

    function disconnectNotificationId(id, callback = null) {
        if (!(id in ::observers))
            return;
        var list = ::observers[id];
        for (var i = list.len() - 1; i >= 0; --i) {
            if (list[i][0] == this && (callback == null || list[i][1] == callback)) {
                list.remove(i);
                if (callback != null)
                    break;
            }
        }
        if (list.len() == 0)
            delete ::observers[id];
    }

    function connectNotification(index, callback) {
        connectNotificationId((256 << 16) | index, callback);
    }

    function disconnectNotification(index, callback = null) {
        disconnectNotificationId((256 << 16) | index, callback);
    }

    function connectParameterEditingChanged(index, callback) {
        connectNotificationId((1 << 16) | index, callback);
    }

    function disconnectParameterEditingChanged(index, callback = null) {
        disconnectNotificationId((1 << 16) | index, callback);
    }

    function connectParameterValueChanged(index, callback) {
        connectNotificationId((2 << 16) | index, callback);
    }

    function disconnectParameterValueChanged(index, callback = null) {
        disconnectNotificationId((2 << 16) | index, callback);
    }

    function connect(list, f) {
        if (typeof f != "function") {
            ::print("WARNING: Trying to connect a non-function to a functionlist");
            return;
        }
        list.addFunc(f);
        if (list in functionListConnections)
            functionListConnections[list].append(f);
        else
            functionListConnections[list] := [f];
    }

    function disconnect(list, f) {
        if (typeof f != "function") {
            ::print("WARNING: Trying to disconnect a non-function to a functionlist");
            return;
        }
        list.removeFunc(f);
        if (!(list in functionListConnections))
            return;
        var recorded = functionListConnections[list];
        for (var i = recorded.len() - 1; i >= 0; --i) {
            if (recorded[i] == f) {
                recorded.remove(i);
                break;
            }
        }
        if (recorded.len() == 0)
            delete functionListConnections[list];
    }

    function removeFunctionListConnections() {
        if (functionListConnections == null)
            return;
        foreach (list, functions in functionListConnections) {
            foreach (f in functions)
                list.removeFunc(f);
        }
        functionListConnections = {};
    }

    function enableTick() { ::enableTick(this); }
    function disableTick() { ::disableTick(this); }
    function enableModifiersChanged() { ::enableModifiersChanged(this); }
    function disableModifiersChanged() { ::disableModifiersChanged(this); }
    function tick() {}
    function modifiersChanged() {}

    // The notification ids under which `object` has registered callbacks.
    static function _observerIds(object) {
        var ids = [];
        foreach (id, list in ::observers) {
            foreach (entry in list) {
                if (entry[0] == object) {
                    ids.append(id);
                    break;
                }
            }
        }
        return ids;
    }
}

// ---------------------------------------------------------------------------------------------------------
// A one-pole smoother for values shown in the GUI, stepped once per tick.

class ParameterFilter extends Object {
    _time = 50.0
    _value = 0.0
    tailThreshold = 0.004
    g = 1.0
    y1 = 0.0
    filtering = false
    target = 0.0

    constructor(time = 50.0, value = 0.0, tailThreshold = 0.004) {
        ::Object["constructor"].call(this);
        this.tailThreshold = tailThreshold;
        this.time = time;
        this.value = value;
        // The defaults equal the initial members, so the property setters may not have run.
        time_changed();
        value_changed();
    }

    function time_changed() {
        g = _time > 0 ? 1.0 - ::exp(-1000.0 / (_time * 60.0)) : 1.0;
    }

    function value_changed() {
        filtering = false;
        y1 = _value;
    }

    function process(v) {
        target = v;
        if (!filtering) {
            if (::fabs(v - y1) <= tailThreshold) {
                y1 = v;
                return v;
            }
            filtering = true;
        }
        y1 += g * (v - y1);
        var out = y1;
        if (::fabs(y1 - v) < tailThreshold) {
            filtering = false;
            y1 = v;
        }
        return out;
    }
}

// ---------------------------------------------------------------------------------------------------------
// Root functions that the host calls

::sendNotification := function(id) {
    if (!(id in ::observers))
        return;
    var list = clone ::observers[id];
    foreach (entry in list)
        entry[1].pcall(entry[0]);
}

::_tickEntry := function(e) {
    if (e == null)
        return;
    if (typeof e == "function")
        e();
    else if ("tick" in e)
        e.tick();
}

::tick := function() {
    if ("getPostedNotifications" in ::getroottable()) {
        foreach (id in ::getPostedNotifications())
            ::sendNotification(id);
    }
    while (::tickOnceObjects.len() > 0)
        ::_tickEntry(::tickOnceObjects.remove(0));

    // Entries may register or unregister others while they tick: each entry that is still registered when its
    // turn comes is ticked once (the registered set is looked up again only after a change).
    var entries = clone ::tickObjects;
    var version = ::_tickListVersion;
    var registered = null;
    foreach (e in entries) {
        if (e == null)
            continue;
        if (::_tickListVersion != version) {
            version = ::_tickListVersion;
            registered = {};
            foreach (x in ::tickObjects) {
                if (x != null)
                    registered[x] := true;
            }
        }
        if (registered == null || registered.rawin(e))
            ::_tickEntry(e);
    }
    ::tickCounter += 1;
}

::modifiersChanged := function(windowId) {
    var entries = clone ::modifiersChangedObjects;
    foreach (e in entries) {
        if (typeof e == "function") {
            e();
        } else if (e != null && "modifiersChanged" in e) {
            var window = ("window" in e) ? e.window : null;
            if (window == null || !("windowId" in window) || window.windowId == windowId)
                e.modifiersChanged();
        }
    }
}

// ---------------------------------------------------------------------------------------------------------
// Numbers: mapping between normalised control positions (0..1) and plain values, decibels, notes, clamping;
// file names, text elision and reflection.

::pi := 3.1415927;
::noteNames := ["C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"];
::invalidFileNameChars := [34, 60, 62, 124, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                           20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 58, 42, 63, 92, 47];

::degreeToRad := function(a) { return ::pi / 180.0 * a; }
::radToDegree := function(a) { return 180.0 / ::pi * a; }

::mapLinear := function(x, a, b) { return a + x * (b - a); }

::unmapLinear := function(y, a, b) {
    if (a == b)
        return 0.0;
    return (a - y).tofloat() / (a - b);
}

::mapLog := function(x, a, b) { return a * ::pow(b.tofloat() / a, x); }

::unmapLog := function(y, a, b) {
    return ::clamp01(::log(y.tofloat() / a) / ::log(b.tofloat() / a));
}

::mapVol := function(x, a, b) { return a + x * x * (b - a); }

::unmapVol := function(y, a, b) {
    if (a == b)
        return 0.0;
    return ::sqrt((a - y).tofloat() / (a - b));
}

::mapBool := function(x) { return x >= 0.5; }
::unmapBool := function(y) { return y ? 1.0 : 0.0; }

::fromDb := function(x) { return ::pow(10.0, x / 20.0); }
::toDb := function(x) { return 20.0 * ::log10(::max(::fabs(x), 1e-07)); }

::clamp := function(x, a, b) {
    if (x > b)
        return b;
    if (x < a)
        return a;
    return x;
}

::clamp01 := function(x) { return ::clamp(x, 0.0, 1.0); }

// The number a typed text starts with, as tofloat reads it; null when the text starts with no number or
// reads as no finite one ("nan.0", "inf.0"), so that a field given such a text changes nothing.
::numberFromText := function(text) {
    var n = null;
    try {
        n = text.tofloat();
    } catch (e) {
        return null;
    }
    return n - n == 0.0 ? n : null; // false for NaN and the infinities
}

// The remainder with the sign of d (unlike the C library's fmod, which this replaces).
::fmod := function(x, d) { return x - ::floor(x.tofloat() / d) * d; }
::fmod1 := function(x) { return x - ::floor(x); }

::min := function(a, b) { return a < b ? a : b; }
::max := function(a, b) { return a > b ? a : b; }

::ceilToPowerOf2 := function(x) {
    x = x.tointeger() - 1;
    x = x | (x >> 16);
    x = x | (x >> 8);
    x = x | (x >> 4);
    x = x | (x >> 2);
    x = x | (x >> 1);
    return x + 1;
}

::freqToNote := function(f) { return ::freqToNoteRefFreq(f, 440.0); }
::noteToFreq := function(n) { return ::noteToFreqRefFreq(n, 440.0); }
::freqToNoteRefFreq := function(f, ref) { return 12.0 * ::log(f.tofloat() / ref) / ::log(2.0) + 69.0; }
::noteToFreqRefFreq := function(n, ref) { return ref * ::pow(2.0, (n - 69) / 12.0); }

// 60 gives "C4"; the octave divides as integers do (toward zero), so -1 gives "B-1".
::noteToText := function(note) {
    var i = note;
    while (i < 0)
        i += 12;
    var name = ::noteNames[(i % 12).tointeger()];
    return name + (::floor(note / 12) - 1).tointeger();
}

::indexOf := function(x, arrayOrString) {
    var n = arrayOrString.len();
    for (var i = 0; i < n; ++i) {
        if (arrayOrString[i] == x)
            return i;
    }
    return -1;
}

::lastIndexOf := function(x, arrayOrString) {
    for (var i = arrayOrString.len() - 1; i >= 0; --i) {
        if (arrayOrString[i] == x)
            return i;
    }
    return -1;
}

::isValidFileName := function(name) {
    if (name.len() == 0)
        return false;
    for (var i = 0; i < name.len(); ++i) {
        if (::indexOf(name[i], ::invalidFileNameChars) >= 0)
            return false;
    }
    return true;
}

// The text when it fits; else its longest byte prefix followed by "…" that fits; the text itself when not even
// "…" fits.
::elideText := function(text, font, textSize, width) {
    var p = ::Painter();
    p.setFont(font);
    p.setTextSize(textSize);
    if (p.textWidth(text) <= width)
        return text;
    var ellipsis = ::encodeUtf8(0x2026);
    if (p.textWidth(ellipsis) > width)
        return text;
    for (var n = text.len() - 1; n >= 0; --n) {
        var candidate = text.slice(0, n) + ellipsis;
        if (p.textWidth(candidate) <= width)
            return candidate;
    }
    return text;
}

::classOf := function(x) {
    if (typeof x == "instance") {
        foreach (name, value in ::getroottable()) {
            if (typeof value == "class" && x instanceof value)
                return name;
        }
    }
    return typeof x;
}

::classOfEx := function(x) {
    var names = "";
    if (typeof x == "instance") {
        foreach (name, value in ::getroottable()) {
            if (typeof value == "class" && x instanceof value)
                names += ":" + name;
        }
    }
    return names == "" ? typeof x : names;
}

::nameOf := function(x) {
    foreach (name, value in ::getroottable()) {
        if (value == x)
            return name;
    }
    return "object";
}

::encodeUtf8 := function(codePoint) {
    var c = codePoint.tointeger();
    if (c < 0 || c > 0x10FFFF)
        return null;
    if (c < 0x80)
        return c.tochar();
    if (c < 0x800)
        return (0xC0 | (c >> 6)).tochar() + (0x80 | (c & 0x3F)).tochar();
    if (c < 0x10000)
        return (0xE0 | (c >> 12)).tochar() + (0x80 | ((c >> 6) & 0x3F)).tochar() + (0x80 | (c & 0x3F)).tochar();
    return (0xF0 | (c >> 18)).tochar() + (0x80 | ((c >> 12) & 0x3F)).tochar() + (0x80 | ((c >> 6) & 0x3F)).tochar() +
           (0x80 | (c & 0x3F)).tochar();
}
