// Collection functions over arrays and tables. Functions that accept both throw a text naming the type they
// were given for anything else.

::_collectionTypeError := function(name, c) {
    return "ERROR: can only pass arrays or tables to " + name + " but passed in " + typeof c;
}

// [found, value]: the first element (array) or the value of the first key (table) that pred accepts.
::_findEntry := function(c, pred, name) {
    if (typeof c == "array") {
        foreach (e in c) {
            if (pred(e))
                return [true, e];
        }
        return [false, null];
    }
    if (typeof c == "table") {
        foreach (k, v in c) {
            if (pred(k))
                return [true, v];
        }
        return [false, null];
    }
    throw ::_collectionTypeError(name, c);
}

::find := function(c, pred) {
    return ::_findEntry(c, pred, "find")[1];
}

::anyOf := function(c, pred) {
    return ::_findEntry(c, pred, "anyOf")[0];
}

::noneOf := function(c, pred) {
    return !::_findEntry(c, pred, "noneOf")[0];
}

::allOf := function(c, pred) {
    if (typeof c == "array") {
        foreach (e in c) {
            if (!pred(e))
                return false;
        }
        return true;
    }
    if (typeof c == "table") {
        foreach (k, v in c) {
            if (!pred(k, v))
                return false;
        }
        return true;
    }
    throw ::_collectionTypeError("allOf", c);
}

::adjacentFindIndex := function(a, f) {
    for (var i = 0; i + 1 < a.len(); ++i) {
        if (f(a[i], a[i + 1]))
            return i;
    }
    return -1;
}

::adjacentFind := function(a, f) {
    var i = ::adjacentFindIndex(a, f);
    return i < 0 ? null : a[i];
}

// True the first time a key is offered to `seen` (a table {keys, nullSeen}).
::_firstOfKey := function(seen, k) {
    if (k == null) {
        if (seen.nullSeen)
            return false;
        seen.nullSeen = true;
        return true;
    }
    if (seen.keys.rawin(k))
        return false;
    seen.keys[k] := true;
    return true;
}

// Keeps the first entry of each distinct key(e) (array) or key(k) (table).
::makeUnique := function(c, key) {
    var seen = {keys = {}, nullSeen = false};
    if (typeof c == "array") {
        var result = [];
        foreach (e in c) {
            if (::_firstOfKey(seen, key(e)))
                result.append(e);
        }
        return result;
    }
    if (typeof c == "table") {
        var result = {};
        foreach (k, v in c) {
            if (::_firstOfKey(seen, key(k)))
                result[k] := v;
        }
        return result;
    }
    throw ::_collectionTypeError("makeUnique", c);
}

::zip := function(...) {
    if (vargc == 0)
        return [];
    var length = null;
    for (var i = 0; i < vargc; ++i) {
        if (typeof vargv[i] != "array")
            throw "ERROR: can only pass arrays to zip";
        if (length == null || vargv[i].len() < length)
            length = vargv[i].len();
    }
    var rows = [];
    for (var r = 0; r < length; ++r) {
        var row = [];
        for (var i = 0; i < vargc; ++i)
            row.append(vargv[i][r]);
        rows.append(row);
    }
    return rows;
}

::iota := function(from, to) {
    var result = [];
    for (var i = from; i < to; ++i)
        result.append(i);
    return result;
}

// [index, element] pairs of a[from..to-1]; bounds as for sliced.
::enumerate := function(a, from = 0, to = null) {
    var n = a.len();
    if (to == null)
        to = n;
    if (from < 0)
        from += n;
    if (to < 0)
        to += n;
    return ::zip(::iota(from, to), ::sliced(a, from, to));
}

::map := function(a, f) {
    var result = [];
    foreach (e in a)
        result.append(f(e));
    return result;
}

::apply := function(a, f) {
    foreach (i, e in a)
        a[i] = f(e);
    return a;
}

::extended := function(a, b) {
    var result = clone a;
    result.extend(b);
    return result;
}

::leftFold := function(a, init, f) {
    var acc = init;
    foreach (e in a)
        acc = f(acc, e);
    return acc;
}

::sum := function(a) {
    return ::leftFold(a, 0, function(x, y) { return x + y; });
}

::sliced := function(a, from = 0, to = null) {
    return a.slice(from, to == null ? a.len() : to);
}

::joined := function(a, sep) {
    var text = "";
    foreach (i, e in a)
        text += (i > 0 ? sep : "") + e;
    return text;
}

::push_front_pop_back := function(a, e) {
    var result = [e];
    for (var i = 0; i + 1 < a.len(); ++i)
        result.append(a[i]);
    return result;
}

::filter := function(c, pred) {
    if (typeof c == "array") {
        var result = [];
        foreach (e in c) {
            if (pred(e))
                result.append(e);
        }
        return result;
    }
    if (typeof c == "table") {
        var result = {};
        foreach (k, v in c) {
            if (pred(k, v))
                result[k] := v;
        }
        return result;
    }
    throw ::_collectionTypeError("filter", c);
}

::filterNonNull := function(c) {
    if (typeof c == "table")
        return ::filter(c, function(k, v) { return v != null; });
    return ::filter(c, function(e) { return e != null; });
}
