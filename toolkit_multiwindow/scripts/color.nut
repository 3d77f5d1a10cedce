// Colours: 32-bit 0xAARRGGBB integers (signed in the script, so colours with alpha of 0x80 or more are
// negative), the component classes Rgb, Argb and Hsv, and colour operations.

// One 0..1 component as a byte: truncated, and kept inside its byte so that it cannot spill into the others.
::_colorByte := function(x) {
    var i = (x * 255).tointeger();
    return i < 0 ? 0 : (i > 255 ? 255 : i);
}

::_colorFromComponents := function(alphaByte, r, g, b) {
    return (alphaByte << 24) | (::_colorByte(r) << 16) | (::_colorByte(g) << 8) | ::_colorByte(b);
}

class Rgb {
    r = 0.0
    g = 0.0
    b = 0.0

    constructor(r = 0.0, g = 0.0, b = 0.0) {
        this.r = r;
        this.g = g;
        this.b = b;
    }

    // The components of c (alpha ignored).
    static function fromColor(c) {
        return ::Rgb(((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0, (c & 255) / 255.0);
    }

    function toColor(alpha = 1.0) {
        return ::_colorFromComponents(::_colorByte(alpha), r, g, b);
    }

    function toHsv() {
        var hi = ::max(r, ::max(g, b));
        var lo = ::min(r, ::min(g, b));
        if (hi == lo)
            return ::Hsv(0.0, 0.0, hi);
        var delta = hi - lo;
        var h;
        if (r == hi)
            h = 60.0 * ((g - b) / delta);
        else if (g == hi)
            h = 60.0 * (2.0 + (b - r) / delta);
        else
            h = 60.0 * (4.0 + (r - g) / delta);
        if (h < 0.0)
            h += 360.0;
        return ::Hsv(h, delta / hi, hi);
    }
}

class Argb extends Rgb {
    a = 1.0

    constructor(a = 1.0, r = 0.0, g = 0.0, b = 0.0) {
        ::Rgb["constructor"].call(this, r, g, b);
        this.a = a;
    }

    // A colour written without an alpha byte (0xRRGGBB) counts as opaque.
    static function fromColor(c) {
        var alphaByte = (c >> 24) & 255;
        return ::Argb(alphaByte != 0 ? alphaByte / 255.0 : 1.0, ((c >> 16) & 255) / 255.0, ((c >> 8) & 255) / 255.0,
                      (c & 255) / 255.0);
    }

    function toColor() {
        return ::_colorFromComponents(::_colorByte(a), r, g, b);
    }

    function toRgb() {
        return ::Rgb(r, g, b);
    }
}

class Hsv {
    h = 0.0
    s = 0.0
    v = 0.0

    constructor(h = 0.0, s = 0.0, v = 0.0) {
        this.h = h;
        this.s = s;
        this.v = v;
    }

    static function white() {
        return ::Hsv(0.0, 0.0, 1.0);
    }

    static function fromColor(c) {
        return ::Rgb.fromColor(c).toHsv();
    }

    function toColor(alpha = 1.0) {
        return toRgb().toColor(alpha);
    }

    function toRgb() {
        if (s == 0)
            return ::Rgb(v, v, v);
        var hh = h / 60.0;
        var i = ::floor(hh);
        var f = hh - i;
        var p = v * (1.0 - s);
        var q = v * (1.0 - s * f);
        var t = v * (1.0 - s * (1.0 - f));
        switch (((i.tointeger() % 6) + 6) % 6) {
        case 0: return ::Rgb(v, t, p);
        case 1: return ::Rgb(q, v, p);
        case 2: return ::Rgb(p, v, t);
        case 3: return ::Rgb(p, q, v);
        case 4: return ::Rgb(t, p, v);
        }
        return ::Rgb(v, p, q);
    }
}

::colorFromHSV := function(h, s, v) {
    return ::Hsv(h, s, v).toColor();
}

::colorGammaComponent := function(x, gamma) {
    x = ::clamp01(x.tofloat());
    var xn = ::pow(x, gamma);
    var xi = ::pow(1.0 - x, 1.0 / gamma);
    return xn + (1.0 - xi - xn) * (1.0 - x);
}

// Gamma on the luminance of a colour (y, u, v split); with adjust, the colour difference is also scaled by the
// saturation and the soft-colour factor and the result darkened by the depth. The alpha byte is kept.
::_colorProcess := function(color, gamma, softcolor, saturation, deepcolor, adjust) {
    var r = ((color >> 16) & 255) / 255.0;
    var g = ((color >> 8) & 255) / 255.0;
    var b = (color & 255) / 255.0;
    var y = 0.299 * r + 0.587 * g + 0.114 * b;
    var u = 0.0;
    var v = 0.0;
    if (y > 0.0004) {
        u = (y - r) / y;
        v = (y - b) / y;
    }
    if (adjust) {
        var soft = 2.0 * (softcolor + (1.0 - 2.0 * softcolor) * y);
        u = u * saturation * soft;
        v = v * saturation * soft;
    }
    y = ::colorGammaComponent(y, gamma);
    r = y - y * u;
    b = y - y * v;
    g = (y - (0.299 * r + 0.114 * b)) / 0.587;
    if (adjust) {
        var p = ::min((::fabs(u) + ::fabs(v)) * deepcolor, 1.0);
        r -= r * p;
        g -= g * p;
        b -= b * p;
    }
    return ::_colorFromComponents((color >> 24) & 255, r, g, b);
}

::colorProc := function(color, gamma, softcolor = 1.0, saturation = 1.0, deepcolor = 0.0) {
    return ::_colorProcess(color, gamma, softcolor, saturation, deepcolor, true);
}

// Gamma on the luminance only, keeping the colour's hue and saturation.
::colorGamma := function(color, gamma) {
    return ::_colorProcess(color, gamma, 1.0, 1.0, 0.0, false);
}

::brightness := function(color) {
    var alpha = ((color >> 24) & 255) / 255.0;
    var r = ((color >> 16) & 255) / 255.0;
    var g = ((color >> 8) & 255) / 255.0;
    var b = (color & 255) / 255.0;
    return alpha * (299.0 * r + 587.0 * g + 114.0 * b) / 1000.0;
}

::colorAlpha := function(color, alpha) {
    return (::_colorByte(alpha) << 24) | (color & 0xFFFFFF);
}
