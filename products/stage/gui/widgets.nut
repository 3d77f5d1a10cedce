// The product's themed widget variants. InputDialog, NextPrevButton and Button replace the toolkit's
// classes of those names, so every later construction under these names (the toolkit's own dialogs
// included) gets the product's look.

::hsvColor := function(h, s, v) { return ::Hsv(h, s, v).toColor(); }

// A number in a printf format for display; a value that rounds to zero in that format shows as zero
// without a sign ("0.00", never "-0.00").
::formatNumber := function(fmt, value)
{
    var text = format(fmt, value);
    if (text.len() < 2 || text.slice(0, 1) != "-")
        return text;
    for (var i = 1; i < text.len(); i++) {
        var c = text.slice(i, i + 1);
        if (c != "0" && c != ".")
            return text;
    }
    return text.slice(1);
}

// Writes a widget property through the framework's property convention (set_p, or store "_p" and call
// p_changed when it changed), then repaints; the product's scripts use it where a plain write would not
// repaint.
::propertySet := function(obj, name, value)
{
    var stored = "_" + name;
    if (!(stored in obj))
        throw "Script error: Object property not found\n";
    var setter = "set_" + name;
    if (setter in obj) {
        obj[setter](value);
    } else if (obj[stored] != value) {
        obj[stored] = value;
        var changed = name + "_changed";
        if (changed in obj)
            obj[changed]();
    }
    obj.update();
    return obj[stored];
}

::ToolkitInputDialog := ::InputDialog;
class InputDialog extends InputDialog
{
    constructor(parentWidget = null, text = "Enter something here:", width = 300)
    {
        ::ToolkitInputDialog["constructor"].call(this, parentWidget, text, width);
        this.bgColor = ::headerBoxHandleColor;
        this.borderColor = ::headerBoxBgColor;
    }
}

::ToolkitNextPrevButton := ::NextPrevButton;
class NextPrevButton extends NextPrevButton
{
    constructor(parentWidget = null)
    {
        ::ToolkitNextPrevButton["constructor"].call(this, parentWidget);
        this.bgColor = ::headerBoxBgColor;
        this.hoverBgColor = ::headerBoxHoverBgColor;
        this.pressBgColor = ::headerBoxPressBgColor;
        this.handleColor = ::headerBoxHandleColor;
        this.hoverHandleColor = ::headerBoxHoverHandleColor;
        this.pressHandleColor = ::headerBoxPressHandleColor;
        this.arrowColor = ::headerBoxArrowColor;
        this.hoverArrowColor = ::headerBoxHoverArrowColor;
        this.pressArrowColor = ::headerBoxPressArrowColor;
    }
}

class ABButtonStage extends ABButton
{
    constructor(parentWidget = null)
    {
        ::ABButton["constructor"].call(this, parentWidget);
        this.bgColor = ::headerBoxBgColor;
        this.hoverBgColor = ::headerBoxHoverBgColor;
        this.pressBgColor = ::headerBoxPressBgColor;
        this.handleColor = ::headerBoxHandleColor;
        this.hoverHandleColor = ::headerBoxHoverHandleColor;
        this.pressHandleColor = ::headerBoxPressHandleColor;
        this.textColor = ::hsvColor(::themeHue, 0.02, 0.5);
        this.hoverTextColor = ::hsvColor(::themeHue, 0.02, 0.92);
        this.pressTextColor = ::hsvColor(::themeHue, 0.02, 1.0);
    }
}

// Header-box colours on a ParamButton; the checked colours follow the hue (saturation s, value v when
// plain and vHover when hovered or pressed).
::applyHeaderBoxColors := function(button)
{
    button.bgColor = ::headerBoxBgColor;
    button.hoverBgColor = ::headerBoxHoverBgColor;
    button.pressBgColor = ::headerBoxPressBgColor;
    button.color = ::headerBoxHandleColor;
    button.hoverColor = ::headerBoxHoverHandleColor;
    button.pressColor = ::headerBoxPressHandleColor;
}

class HeaderIconButton extends SVGButton
{
    _hue = 205;

    constructor(parentWidget, icon, param = null)
    {
        ::SVGButton["constructor"].call(this, parentWidget, typeof icon == "string" ? ::SVGCache.get(icon) : icon, param);
        ::applyHeaderBoxColors(this);
        this._hue = ::themeHue;
        this.hue_changed();
    }

    function hue_changed()
    {
        this.checkColor = ::hsvColor(this._hue, 0.58, 0.7);
        this.hoverCheckColor = ::hsvColor(this._hue, 0.58, 0.6);
        this.pressCheckColor = ::hsvColor(this._hue, 0.58, 0.6);
    }
}

// The product's button: a ParamButton in the box colours. Constructed either as the toolkit's Button
// (text, parameterIndex, parentWidget) or as a ParamButton (parentWidget, text, param).
class Button extends ParamButton
{
    _hue = 205;

    constructor(...)
    {
        var parentWidget = null, text = "Button", param = null;
        if (vargc > 0 && typeof vargv[0] == "string") {
            text = vargv[0];
            if (vargc > 1 && typeof vargv[1] == "integer" && vargv[1] >= 0 && ("params" in ::getroottable()))
                param = ::findParameterByIndex(vargv[1]);
            if (vargc > 2)
                parentWidget = vargv[2];
        } else {
            if (vargc > 0)
                parentWidget = vargv[0];
            if (vargc > 1 && vargv[1] != null)
                text = vargv[1];
            if (vargc > 2)
                param = vargv[2];
        }
        ::ParamButton["constructor"].call(this, parentWidget, text, param);
        this.bgColor = ::boxBgColor;
        this.hoverBgColor = ::boxHoverBgColor;
        this.pressBgColor = ::boxPressBgColor;
        this.color = ::boxHandleColor;
        this.hoverColor = ::boxHoverHandleColor;
        this.pressColor = ::boxPressHandleColor;
        this.textColor = ::hsvColor(::themeHue, 0, 1);
        this.hoverTextColor = ::hsvColor(::themeHue, 0, 1);
        this.checkTextColor = ::hsvColor(::themeHue, 0.21, 0.22);
        this.hoverCheckTextColor = ::hsvColor(::themeHue, 0.21, 0.22);
        this._hue = ::themeHue;
        this.hue_changed();
    }

    function hue_changed()
    {
        this.checkColor = ::hsvColor(this._hue, 0.68, 0.9);
        this.hoverCheckColor = ::hsvColor(this._hue, 0.68, 0.8);
        this.pressCheckColor = ::hsvColor(this._hue, 0.68, 0.8);
    }
}

// The Parameter proxy of params whose index is i, or null.
::findParameterByIndex := function(i)
{
    foreach (id, p in ::params)
        if (p.index == i)
            return p;
    return null;
}

class BypassButton extends ParamButton
{
    _hue = 205;

    constructor(parentWidget = null, param = null)
    {
        ::ParamButton["constructor"].call(this, parentWidget, "", param);
        ::applyHeaderBoxColors(this);
        this._hue = ::themeHue;
        this.hue_changed();
    }

    function hue_changed()
    {
        this.checkColor = ::hsvColor(this._hue, 0.58, 0.7);
        this.hoverCheckColor = ::hsvColor(this._hue, 0.58, 0.6);
        this.pressCheckColor = ::hsvColor(this._hue, 0.58, 0.6);
    }

    function paint(p)
    {
        ::ParamButton.paint.call(this, p);
        var w = this.width, h = this.height;
        p.save();
        p.setColor(0xFFFFFFFF);
        p.setStrokeWidth(1);
        p.setStrokeCap(::Painter.CAP_Square);
        p.setStrokeJoin(::Painter.JOIN_Miter);
        p.translate(-0.5, -0.5);
        p.resetPath();
        p.rect((0.35 * w).tointeger(), (0.35 * h).tointeger(), (0.35 * w).tointeger(), (0.25 * h).tointeger());
        p.stroke();
        p.restore();
        p.save();
        p.translate(-1, 0);
        p.setColor(0xFFFFFFFF);
        p.resetPath();
        p.rect((0.35 * w).tointeger(), (0.7 * h).tointeger(), (0.35 * w).tointeger() + 1, 1);
        p.fill();
        p.restore();
    }
}

class StageSeparator extends Widget
{
    function paint(p)
    {
        p.setColor(::separatorColor);
        p.resetPath();
        p.rect(0, 0, this.width, this.height);
        p.fill();
    }
}
