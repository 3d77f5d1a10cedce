// Fixtures of the framework tests: the fonts the styles name, a picture and an SVG image, a log that the
// tests read back, and small classes built on Object.

embedFont("Open Sans", embed "OpenSans-Regular.ttf");
embedFont("Open Sans Semibold", embed "OpenSans-Semibold.ttf");
embedFont("Open Sans Bold", embed "OpenSans-Bold.ttf");
embedBitmap("fwRed", embed "red8x4.png");
embedSVG("fwSquare", embed "square.svg");

::testLog := [];
::init := function() {}

// Until the window scripts provide them.
if (!("scaleFactor" in ::getroottable()))
    ::scaleFactor := 1.0;
if (!("setScaleFactor" in ::getroottable()))
    ::setScaleFactor := function(scale) { ::scaleFactor = scale; }

class PropertyProbe extends Object {
    _visible = true
    _size = 1
    window = null
    on_toggled = null
    on_ = null
    on_kept = 5

    constructor() {
        ::Object["constructor"].call(this);
    }

    function visible_changed() { ::testLog.append("visible_changed " + _visible); }
    function set_size(v) { ::testLog.append("set_size " + v); _size = v * 2; }
    function tick() { ::testLog.append("tick " + objectName); }
    function modifiersChanged() { ::testLog.append("modifiers " + objectName); }
}

// An object placed by the grid: records the geometry it is given.
class GeometryProbe {
    geometry = null
    function setGeometry(x, y, width, height) { geometry = [x, y, width, height]; }
}

// The bytes of a colour: [alpha, red, green, blue].
::channels := function(c) { return [(c >> 24) & 255, (c >> 16) & 255, (c >> 8) & 255, c & 255]; }

// Three menu items around a separator; the middle item is disabled.
::styleMenuItems := [{text = "Copy", enabled = true, highlight = false}, null,
                     {text = "Paste", enabled = false, highlight = false},
                     {text = "Select All", enabled = true, highlight = false}];

// Buttons (two with an icon), a label, a spin box and two menus painted side by side, at twice the size, into a picture file.
::renderStyles := function(path) {
    var bitmap = ::Bitmap();
    bitmap.init(500, 420);
    bitmap.fillColor(0xFF303438);
    var p = ::Painter();
    p.init(bitmap);
    p.setAntiAlias(true);
    p.scale(2, 2);
    var at = function(p, x, y) { p.save(); p.translate(x, y); };
    at(p, 10, 10);
    ::buttonStyle.paint(p, 70, 24, "Normal", false, false, false, false, null, false);
    p.restore();
    at(p, 90, 10);
    ::buttonStyle.paint(p, 70, 24, "Hover", true, false, false, false, null, false);
    p.restore();
    at(p, 170, 10);
    ::buttonStyle.paint(p, 70, 24, "Checked", false, true, true, true, null, false);
    p.restore();
    at(p, 10, 44);
    ::labelStyle.paint(p, 110, 22, "Label", 4 | 128, 0xFFEFEFEF, 0xFF505A64, 0, true, false);
    p.restore();
    at(p, 130, 44);
    ::spinBoxStyle.paint(p, 110, 22, "12.5 dB", false, true);
    p.restore();
    var items = [{text = "Current", enabled = true, highlight = false, current = true},
                 {text = "Checked", enabled = true, highlight = false, checked = true}, null,
                 {text = "Disabled", enabled = false, highlight = false},
                 {text = "Highlighted", enabled = true, highlight = true, items = []}];
    at(p, 10, 76);
    ::menuStyle.paint(p, 110, ::menuStyle.getHeight(items), items, 1, false, false);
    p.restore();
    at(p, 130, 76);
    ::menuStyleSquare.paint(p, 110, ::menuStyleSquare.getHeight(items), items, 4, false, false);
    p.restore();
    var icon = ::MipMap("fwRed");
    at(p, 10, 178);
    ::buttonStyle.paint(p, 90, 24, "Icon", false, false, false, false,
                        ::buttonStyle.getIconBitmap(icon, 90, 24), true);
    p.restore();
    at(p, 110, 178);
    ::buttonStyle.paint(p, 24, 24, "", true, false, false, false, ::buttonStyle.getIconBitmap(icon, 24, 24), false);
    p.restore();
    return bitmap.saveToFile(path);
}
