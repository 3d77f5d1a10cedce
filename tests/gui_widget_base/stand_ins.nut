// Minimal stand-ins for the framework core (signals, objects, ticks), used only until the real core is in
// the toolkit; the toolkit's own definitions come later in the stream and replace these.

class FunctionList {
    flist = null

    constructor(...)
    {
        flist = [];
        for (var i = 0; i < vargc; i += 1)
            if (vargv[i] != null)
                flist.push(vargv[i]);
    }

    function _call(self, ...)
    {
        var args = [self];
        for (var i = 0; i < vargc; i += 1)
            args.push(vargv[i]);
        var r = null;
        foreach (f in clone flist)
            r = f.acall(args);
        return r;
    }

    function _add(f)
    {
        var n = ::FunctionList();
        n.flist = clone flist;
        if (typeof f == "instance" && f instanceof ::FunctionList)
            n.flist.extend(f.flist);
        else if (f != null)
            n.flist.push(f);
        return n;
    }

    function len() { return flist.len(); }
}

class Object {
    objectName = ""
    functionListConnections = null
    on_destroy = null

    constructor()
    {
        functionListConnections = {};
        foreach (k, v in this.getclass())
            if (typeof k == "string" && k.len() >= 4 && k.slice(0, 3) == "on_" && v == null)
                this[k] = ::FunctionList();
    }

    function _set(k, v)
    {
        var u = "_" + k;
        if (!this.getclass().rawin(u))
            throw "Script error: Object property not found\n";
        if (this.getclass().rawin("set_" + k)) {
            this["set_" + k](v);
            return v;
        }
        if (this[u] != v) {
            this[u] = v;
            if (this.getclass().rawin(k + "_changed"))
                this[k + "_changed"]();
        }
        return this[u];
    }

    function _get(k)
    {
        var u = "_" + k;
        if (this.getclass().rawin(u))
            return this[u];
        throw "Script error: Object property not found\n";
    }

    function destroy()
    {
        ::disableTick(this);
        on_destroy();
    }

    function enableTick() { ::enableTick(this); }
    function disableTick() { ::disableTick(this); }
    function tick() {}
}

::tickObjects := []
::tickOnceObjects := []
::tickCounter := 0
::observers := {}

function printWarning(text, callStack = true) { ::print("Script warning: " + text + "\n"); }
function printError(text, callStack = true) { ::print("Script error: " + text + "\n"); }

function enableTick(x)
{
    foreach (o in ::tickObjects)
        if (o == x)
            return;
    ::tickObjects.push(x);
}

function disableTick(x)
{
    for (var i = 0; i < ::tickObjects.len(); i += 1)
        if (::tickObjects[i] == x) {
            ::tickObjects.remove(i);
            return;
        }
}

function executeLater(f) { ::tickOnceObjects.push(f); }

function tickOne(o)
{
    if (o == null)
        return;
    if (typeof o == "function")
        o();
    else
        o.tick();
}

function tick()
{
    while (::tickOnceObjects.len() > 0)
        ::tickOne(::tickOnceObjects.remove(0));
    foreach (o in clone ::tickObjects)
        ::tickOne(o);
    ::tickCounter += 1;
}

class Parameter {
    index = -1
    constructor(index) { this.index = index; }
}

function loadData(t) {}
function saveData() { return {}; }
function sendNotification(id) {}
