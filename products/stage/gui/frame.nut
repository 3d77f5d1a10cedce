// The editor's frame: the main window with its header row, status bar, side panels (output meters and
// preset browser), the view switch, the scale menu, the About overlay and the confirmation overlays.
// The views inside the frame come from other scripts: MainStageWidget, PresetCreatorWidget,
// ControlsContainer, Meter and StageGallery. Where one of them is missing the frame shows a placeholder.

::pluginWidget := null;

::rootHas := function(name) { return name in ::getroottable(); }

// A plug-in setting, or the default when the editor runs without a core.
::boolSetting := function(key, fallback)
{
    return ::rootHas("getBoolSetting") ? ::getBoolSetting(key, fallback) : fallback;
}

::doubleSetting := function(key, fallback)
{
    return ::rootHas("getDoubleSetting") ? ::getDoubleSetting(key, fallback) : fallback;
}

::setTextBaseline := function(p, top, height)
{
    var m = p.fontMetrics();
    return top + (height - (m.bottom - m.top)) / 2.0 - m.top;
}

// Stands in for a view whose script is not part of this build.
class PlaceholderPanel extends Widget
{
    label = "";

    constructor(parentWidget, label)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.label = label;
    }

    function paint(p)
    {
        p.setColor(::lightBGColor);
        p.resetPath();
        p.roundRect(0.5, 0.5, this.width - 1, this.height - 1, 5, 5);
        p.fill();
        p.setFont("Open Sans");
        p.setTextSize(10);
        p.setColor(::hsvColor(::themeHue, 0.1, 0.6));
        p.drawText(this.label, 8, ::setTextBaseline(p, 0, 20));
    }
}

// Stands in for the output meters: as wide as the meter panel would be.
class MeterPlaceholder extends PlaceholderPanel
{
    channels = 2;

    constructor(parentWidget, channels)
    {
        ::PlaceholderPanel["constructor"].call(this, parentWidget, "");
        this.channels = channels;
    }

    function preferredWidth() { return this.widthFor(this.channels); }
    function widthFor(channels) { return channels * (14 + 5) + 22; }
}

// Status bar: the hovered widget's status text, the maker's logo while there is none, the show-meter
// button and, in a resizable window, the resize grip.
class Status extends Widget
{
    _text = "";
    resizable = false;
    meterButton = null;
    logo = null;
    logoOffset = 20.0;
    logoFade = 0.0;
    slideAnim = null;
    fadeAnim = null;
    resizing = false;
    pressCursorX = 0;
    pressCursorY = 0;
    pressWidth = 0;
    pressHeight = 0;

    constructor(parentWidget, resizable)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.isFlat = true;
        this.resizable = resizable;
        this.logo = ::SVGCache.get("logo");
        this.meterButton = ::HeaderIconButton(this, "meters");
        this.meterButton.roundRadius = 5;
        this.meterButton.on_click += function(...) { ::data.showMeter = !::data.showMeter; }.bindenv(this);
        this.connect(::data.on_showMeterChanged, function(...) { this.updateMeterButton(); }.bindenv(this));
        this.updateMeterButton();
        this.on_sizeChanged += function(...) {
            this.meterButton.setGeometry(this.width - 5 - 15, ::spacing_2, 15, this.height - 2 * ::spacing_2);
        }.bindenv(this);

        this.slideAnim = ::Animation(2);
        this.slideAnim.startValue = 20.0;
        this.slideAnim.endValue = 0.0;
        this.slideAnim.onTick = function(v) { this.logoOffset = v; this.logoFade = 1.0 - v / 20.0; this.update(); }.bindenv(this);
        this.slideAnim.start(40);
        this.fadeAnim = ::Animation(0);
        this.fadeAnim.onTick = function(v) { this.logoFade = v; this.update(); }.bindenv(this);
    }

    function updateMeterButton()
    {
        this.meterButton.statusText = ::data.showMeter ? "Hide meters" : "Show meters";
    }

    function text_changed()
    {
        if (this._text == null)
            this._text = "";
        if (this._text != "") {
            this.fadeAnim.stop();
            this.logoFade = 0.0;
        } else if (this.slideAnim.startFrame == -1) {
            this.logoFade = 0.0;
            this.fadeAnim.startValue = 0.0;
            this.fadeAnim.endValue = 1.0;
            this.fadeAnim.start(30, 30);
        }
        this.update();
    }

    function inGrip(x, y)
    {
        return this.resizable && x >= this.width - 13 && y >= this.height - 13;
    }

    function paint(p)
    {
        var w = this.width, h = this.height;
        p.setColor(::headerFooterColor);
        p.resetPath();
        p.rect(0, 0, w, h);
        p.fill();
        if (this._text != "") {
            p.setFont("Open Sans");
            p.setTextSize(10);
            p.setColor(::hsvColor(::themeHue, 0.1, 0.9));
            p.drawText(this._text, 0.25 * h, ::setTextBaseline(p, 0, h));
        } else if (this.logoFade > 0.0 && this.logo != null) {
            p.drawSVGRect(this.logo, 5, 6 + this.logoOffset, 500, h - 11, 0.7 * this.logoFade);
        }
        if (this.resizable) {
            p.setColor(::midColor);
            foreach (dot in [[w - 9, h - 3], [w - 3, h - 9], [w - 3, h - 3]]) {
                p.resetPath();
                p.circle(dot[0], dot[1], 1.5);
                p.fill();
            }
        }
    }

    function mouseDown(x, y, button)
    {
        if (!this.inGrip(x, y) || this.window == null)
            return false;
        this.resizing = true;
        this.pressCursorX = ::getCursorX();
        this.pressCursorY = ::getCursorY();
        this.pressWidth = this.window.width;
        this.pressHeight = this.window.height;
        return true;
    }

    function mouseMove(x, y)
    {
        if (this.resizing) {
            var f = ::scaleFactor > 0 ? ::scaleFactor : 1.0;
            this.window.setSize(this.pressWidth + (::getCursorX() - this.pressCursorX) / f,
                                this.pressHeight + (::getCursorY() - this.pressCursorY) / f);
            return true;
        }
        if (this.inGrip(x, y))
            this.setCursor(9);
        else if (this.resizable)
            this.resetCursor();
        return false;
    }

    function mouseUp(x, y, button)
    {
        if (!this.resizing)
            return false;
        this.resizing = false;
        return true;
    }

    function mouseLeave()
    {
        if (this.resizable && !this.resizing)
            this.resetCursor();
    }
}

// A short confirmation: an icon and a text in a dark rounded box, fading out and going away.
class Splash extends Widget
{
    icon = null;
    text = "";
    side = 60.0;
    fade = null;

    constructor(parentWidget, iconName, text = "")
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.icon = ::SVGCache.get(iconName);
        this.text = text == null ? "" : text;
        this.topLevel = true;
        this.enabled = false;
        var pw = parentWidget.width, ph = parentWidget.height;
        var shorter = pw < ph ? pw : ph;
        this.side = 0.25 * shorter < 60 ? 0.25 * shorter : 60.0;
        var w = this.side;
        if (this.text != "") {
            var p = ::Painter();
            p.setFont("Open Sans Semibold");
            p.setTextSize(0.5 * this.side);
            w = this.side + p.textWidth(this.text) + 0.25 * this.side;
        }
        this.setGeometry((pw - w) / 2, (ph - this.side) / 2, w, this.side);
        this.fade = ::Animation(1);
        this.fade.startValue = 1.0;
        this.fade.endValue = 0.0;
        this.fade.onTick = function(v) { this.alpha = v; }.bindenv(this);
        this.fade.onEnd = function() { this.destroyLater(); }.bindenv(this);
        this.fade.start(60);
        this.raise();
    }

    function paint(p)
    {
        p.setColor(0xCF000000);
        p.resetPath();
        p.roundRect(0, 0, this.width, this.height, 10, 10);
        p.fill();
        var s = this.side;
        if (this.icon != null)
            p.drawSVGRect(this.icon, s / 6.0, s / 6.0, s * 2.0 / 3.0, s * 2.0 / 3.0, 1.0);
        if (this.text != "") {
            p.setFont("Open Sans Semibold");
            p.setTextSize(0.5 * s);
            p.setColor(0xFFFFFFFF);
            p.drawText(this.text, s, ::setTextBaseline(p, 0, s));
        }
    }
}

// Draws a line of text centred on x, its baseline at y, in the painter's font.
::drawCentredText := function(p, text, x, y)
{
    p.drawText(text, x - p.textWidth(text) / 2.0, y);
}

// The levels of the output channels in dB, as the meters read them: the peak, and half the dB value of
// the mean square (an amplitude level). The editor window refreshes them at every tick.
::refreshOutputLevels := function()
{
    if (!::rootHas("getChannelCount"))
        return;
    var count = ::getChannelCount();
    if (::peakLevels.len() != count) {
        ::peakLevels.resize(count, -500.0);
        ::rmsLevels.resize(count, -500.0);
    }
    for (var i = 0; i < count; i++) {
        var channel = ::getChannel(i);
        ::peakLevels[i] = ::toDb(channel.getPeak());
        ::rmsLevels[i] = 0.5 * ::toDb(channel.getRmsSquared());
    }
}

// One credit line of the About overlay: flies in from a random place, holds, drifts off to the left.
class AboutText extends Widget
{
    text = "";
    textSize = 16;
    targetX = 0.0;
    targetY = 0.0;
    posX = 0.0;
    posY = 0.0;
    driftY = 0.0;
    fadeIn = 100;
    hold = 100;
    fadeOut = 100;
    frame = 0;
    speed = 0.0;
    lineAlpha = 0.0;

    constructor(parentWidget, text, textSize, x, y, fadeIn, hold, fadeOut)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.text = text;
        this.textSize = textSize;
        this.targetX = x.tofloat();
        this.targetY = y.tofloat();
        this.fadeIn = fadeIn;
        this.hold = hold;
        this.fadeOut = fadeOut;
        this.enabled = false;
        var p = ::Painter();
        p.setFont("Open Sans");
        p.setTextSize(textSize);
        var w = parentWidget.width > 1 ? parentWidget.width : 1;
        var h = parentWidget.height > 1 ? parentWidget.height : 1;
        this.posX = (::rand() % w).tofloat();
        this.posY = (::rand() % h).tofloat();
        this.driftY = (::rand() % h).tofloat();
        this.setGeometry(this.posX, this.posY, 2 * p.textWidth(text) + 1, 30);
        this.alpha = 0.0;
        this.enableTick();
    }

    function tick()
    {
        this.frame++;
        if (this.frame < this.fadeIn) {
            this.posX += (this.targetX - this.posX) * 0.05;
            this.posY += (this.targetY - this.posY) * 0.05;
            if (::fabs(this.targetX - this.posX) < 0.01)
                this.posX = this.targetX;
            if (::fabs(this.targetY - this.posY) < 0.01)
                this.posY = this.targetY;
            // The target holds still: the line settles where the pull toward it balances the leftward
            // glide (about 100 units left of it), and drifts slowly on from there.
            this.posX -= 5;
            this.lineAlpha += 1.0 / this.fadeIn;
        } else if (this.frame >= this.fadeIn + this.hold && this.frame < this.fadeIn + this.hold + this.fadeOut) {
            this.speed = 0.005 + 1.02 * this.speed;
            this.posX -= this.speed;
            this.posY += (this.driftY - this.posY) * 0.01;
            this.lineAlpha -= 1.0 / this.fadeOut;
        }
        this.posX -= 0.12;
        if (this.lineAlpha <= 0.0 && this.frame > this.fadeIn || this.frame >= this.fadeIn + this.hold + this.fadeOut) {
            this.disableTick();
            this.destroyLater();
            return;
        }
        this.alpha = this.lineAlpha < 0.0 ? 0.0 : this.lineAlpha > 1.0 ? 1.0 : this.lineAlpha;
        this.setPosition(this.posX, this.posY);
    }

    function paint(p)
    {
        p.setFont("Open Sans");
        p.setTextSize(this.textSize);
        p.setColor(0xFFFFFFFF);
        p.drawText(this.text, 0, ::setTextBaseline(p, 0, this.height));
    }
}

// The credits overlay: covers the window, holds the mouse and closes on any press.
class About extends Widget
{
    frame = 0;
    closing = false;
    titleY = -40.0;
    footerY = -40.0;
    lines = null;

    // [frame, text, size, dx, dy, fadeIn, hold, fadeOut]; dx and dy relative to the overlay's centre.
    static script = [
        [50, "Software Design & Development", 20, 0, -60, 100, 250, 100],
        [100, "Convolution engine", 16, 40, -30, 100, 200, 100],
        [130, "Scripted editor", 16, 40, -10, 100, 200, 100],
        [160, "Stage modelling", 16, 40, 10, 100, 200, 100],
        [200, "Host adapters", 16, 40, 30, 100, 200, 100],
        [240, "Script engine", 16, 40, 50, 100, 200, 100],
        [280, "Graphics toolkit", 16, 40, 70, 100, 200, 100],
        [450, "Preset Design", 20, 20, -60, 100, 100, 100],
        [500, "The Tessaran sound team", 16, 40, -30, 100, 100, 100],
        [650, "Quality Assurance", 20, 40, -60, 100, 250, 100],
        [700, "The Tessaran test team", 16, 40, -30, 100, 100, 100],
        [720, "Our early listeners", 16, 40, -10, 100, 100, 100]
    ];

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.lines = [];
        this.topLevel = true;
        this.setGeometry(0, 0, parentWidget.width, parentWidget.height);
        this.raise();
        this.grabMouse();
        this.enableTick();
    }

    function tick()
    {
        if (this.closing) {
            this.titleY += (-40 - this.titleY) * 0.05;
            this.footerY += (-40 - this.footerY) * 0.05;
            var a = this.alpha - 0.05;
            if (a <= 0.0) {
                this.disableTick();
                this.destroy();
                return;
            }
            this.alpha = a;
            this.update();
            return;
        }
        this.frame++;
        if (this.frame > 870)
            this.frame = 0;
        this.titleY += (20 - this.titleY) * 0.05;
        this.footerY += (10 - this.footerY) * 0.05;
        var cx = this.width / 2, cy = this.height / 2;
        foreach (line in ::About.script)
            if (line[0] == this.frame)
                this.lines.push(::AboutText(this, line[1], line[2], cx + line[3], cy + line[4], line[5], line[6], line[7]));
        this.update();
    }

    function mouseDown(x, y, button)
    {
        if (!this.closing) {
            this.closing = true;
            this.releaseMouse();
        }
        return true;
    }

    function mouseUp(x, y, button) { return true; }
    function mouseMove(x, y) { return true; }

    function destroy()
    {
        foreach (line in this.lines)
            if (line != null && line.parentWidget != null)
                line.destroy();
        this.lines = [];
        ::Widget.destroy.call(this);
    }

    function paint(p)
    {
        var w = this.width, h = this.height;
        p.setColor(::colorAlpha(::mainBGColor, 0.92));
        p.resetPath();
        p.rect(0, 0, w, h);
        p.fill();
        p.setFont("Manrope-Light");
        p.setTextSize(20);
        p.setColor(::brightBGColor);
        // drawText starts the text at its point whatever the alignment: each line is centred by its width.
        ::drawCentredText(p, ::getProductText(), w / 2, this.titleY + 20);
        p.setFont("Manrope-ExtraLight");
        p.setTextSize(11);
        var version = ::rootHas("getVersionText") ? ::getVersionText() : "";
        if (version != "")
            ::drawCentredText(p, "Version " + version, w / 2, this.titleY + 38);
        p.setFont("Open Sans");
        p.setTextSize(9);
        p.setColor(::hsvColor(::themeHue, 0.1, 0.7));
        ::drawCentredText(p, "Fonts: Open Sans and Manrope, under their open font licences. Click anywhere to close.",
                          w / 2, h - this.footerY - 4);
    }
}

// The logo button of the title: opens and closes the stage gallery.
class TessaranStageSVGButton extends Widget
{
    picture = null;

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.statusText = "Experience Tessaran!";
        this.picture = ::BitmapCache.contains("tessaran_stage_logo") ? ::BitmapCache.get("tessaran_stage_logo") : null;
    }

    function mouseEnter() { this.update(); }
    function mouseLeave() { this.update(); }
    function mouseDown(x, y, button) { this.update(); return true; }

    function mouseUp(x, y, button)
    {
        this.update();
        if (this.contains(x, y) && button == 1 && (this._pressed & button) != 0)
            ::toggleStageGallery();
        return true;
    }

    function paint(p)
    {
        var h = this.height;
        p.setColor(this._hovered || this._pressed != 0 ? 0x37FFFFFF : 0xFF172C42);
        p.resetPath();
        p.roundRect(0, 0, this.width, h, 10, 10);
        p.fill();
        if (this.picture != null) {
            var side = h - 6;
            p.drawBitmapRect(this.picture, (this.width - side) / 2.0, (h - side) / 2.0, side, side,
                             ::Painter.FILTERMODE_Linear, ::Painter.MIPMAPMODE_Linear);
        }
    }
}

// Opens the stage gallery over the editor window, or closes it when it is open.
::toggleStageGallery := function()
{
    if (::stageGallery != null) {
        ::stageGallery.close();
        ::stageGallery = null;
        return;
    }
    if (!::rootHas("StageGallery") || ::pluginWidget == null)
        return;
    ::stageGallery = ::StageGallery(::pluginWidget);
}

// Product title, maker's line and the gallery opener.
class TitleWidget extends Widget
{
    logoButton = null;

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.statusText = "Click for About Menu.";
        this.logoButton = ::TessaranStageSVGButton(this);
        this.on_sizeChanged += function(...) { this.logoButton.setGeometry(0, 0, 50, this.height); }.bindenv(this);
    }

    function paint(p)
    {
        p.setFont("Manrope-Light");
        p.setTextSize(20);
        p.setColor(::brightBGColor);
        var m = p.fontMetrics();
        p.drawText("Tessaran Stage Reverb Lite", 65, 5 - m.top);
        p.setFont("Manrope-ExtraLight");
        p.setTextSize(12);
        m = p.fontMetrics();
        p.drawText("Scoring stage reverb by Tessaran", 65, 30 - m.top);
    }

    // Presses on the title (not on the logo) open the About menu of the header.
    function mouseDown(x, y, button) { return false; }
}

// An invisible corner square that switches views after ten Shift-presses in a row. The counted presses go
// on to the widgets below; the press that switches is taken, so that neither it nor its release reaches
// the view that replaces the old one under the pointer.
class AdvanceViewEnabler extends Widget
{
    toPresetCreation = false;
    count = 0;
    ticksSincePress = 0;
    armed = false;

    constructor(parentWidget, toPresetCreation)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.toPresetCreation = toPresetCreation;
        this.topLevel = true;
    }

    function mouseDown(x, y, button)
    {
        if (::getModifiers() != 1)
            return false;
        if (!this.armed) {
            this.armed = true;
            this.enableTick();
        }
        this.ticksSincePress = 0;
        this.count++;
        if (this.count >= 10) {
            this.disarm();
            ::setBoolSetting("presetCreation", this.toPresetCreation);
            if (::widget != null)
                ::widget.setCurrentWidget(this.toPresetCreation ? 0 : 1);
            return true;
        }
        this.update();
        return false;
    }

    function disarm()
    {
        this.armed = false;
        this.count = 0;
        this.disableTick();
        this.update();
    }

    function tick()
    {
        if (++this.ticksSincePress > 100)
            this.disarm();
    }

    function paint(p)
    {
        if (this.count < 5)
            return;
        p.setColor(0xFFFF0000);
        p.setStrokeWidth(1);
        p.resetPath();
        p.rect(0.5, 0.5, this.width - 1, this.height - 1);
        p.stroke();
        p.setFont("Open Sans");
        p.setTextSize(9);
        p.drawText("" + (10 - this.count), 4, 12);
    }
}

// The viewport's content: the stage view or the preset-creation view with the controls at its right.
class MainWidget extends Widget
{
    currentWidget = null;
    currentIndex = -1;
    controls = null;
    toCreation = null;
    toStage = null;

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.isOpaque = true;
        this.isFlat = true;
        this.setCurrentWidget(::boolSetting("presetCreation", false) ? 0 : 1);
        this.controls = ::rootHas("ControlsContainer") ? ::ControlsContainer(this) : ::PlaceholderPanel(this, "Controls");
        this.toCreation = ::AdvanceViewEnabler(this, true);
        this.toStage = ::AdvanceViewEnabler(this, false);
        this.on_sizeChanged += function(...) { this.layout(); }.bindenv(this);
        parentWidget.on_sizeChanged += function(...) : (parentWidget) {
            this.setGeometry(0, 0, parentWidget.width, parentWidget.height);
        }.bindenv(this);
        this.setGeometry(0, 0, parentWidget.width, parentWidget.height);
        this.layout();
    }

    function setCurrentWidget(index)
    {
        if (index == this.currentIndex && this.currentWidget != null)
            return;
        if (this.currentWidget != null)
            this.currentWidget.destroyLater();
        this.currentIndex = index;
        if (index == 0)
            this.currentWidget = ::rootHas("PresetCreatorWidget") ? ::PresetCreatorWidget(this)
                                                                   : ::PlaceholderPanel(this, "Preset creation");
        else
            this.currentWidget = ::rootHas("MainStageWidget") ? ::MainStageWidget(this) : ::PlaceholderPanel(this, "Stage");
        foreach (enabler in [this.toCreation, this.toStage])
            if (enabler != null)
                enabler.raise();
        this.layout();
    }

    function layout()
    {
        var w = this.width, h = this.height;
        if (this.currentWidget != null)
            this.currentWidget.setGeometry(0, 20, w - 150 > 0 ? w - 150 : 0, h - 20 > 0 ? h - 20 : 0);
        if (this.controls != null) {
            var left = w - 150;
            this.controls.setGeometry(left, 7, w - 15 - left, h - 14 - 7 > 0 ? h - 14 - 7 : 0);
        }
        if (this.toCreation != null)
            this.toCreation.setGeometry(0, 0, 50, 50);
        if (this.toStage != null)
            this.toStage.setGeometry(w - 50, h - 50, 50, 50);
    }

    function paint(p)
    {
        p.setColor(::mainBGColor);
        p.resetPath();
        p.rect(0, 0, this.width, this.height);
        p.fill();
    }
}

// The editor window.
class PluginWidget extends Widget
{
    viewport = null;
    status = null;
    meter = null;
    presetBrowser = null;
    presetController = null;
    btPreset = null;
    btNextPrev = null;
    btAb = null;
    btCopy = null;
    btScale = null;
    btHelp = null;
    btBypass = null;
    titleWidget = null;
    separator = null;
    headerHeight = 60;
    headerSpacing = 19;
    statusHeight = 20;
    meterWidth = 0.0;
    presetBrowserWidth = 0.0;
    meterAnim = null;
    meterFade = null;
    browserAnim = null;
    lastScale = 1.0;
    writingSize = false;

    constructor(title, parentWidget, resizable)
    {
        ::Widget["constructor"].call(this, parentWidget, resizable ? 1 | 16 : 1, title);
        ::pluginWidget = this;
        this.isOpaque = true;
        this.isFlat = true;

        ::presets = ::Presets();
        ::presets.init("HQZ/" + ::getProductText() + "/Presets");

        // Scale and stored size, made safe before any bitmap exists.
        var scale = ::data.contains("scale") ? this.safeScale(::data.scale) : null;
        if (scale == null) {
            scale = this.safeScale(::doubleSetting("defaultScale", 1.0));
            if (scale == null || ::doubleSetting("defaultScale", 1.0) <= 0)
                scale = this.safeScale(1.0);
        }
        ::data.scale = scale;
        this.lastScale = scale;
        ::scaleFactor = scale;
        this.connect(::data.on_scaleChanged, function(...) { this.applyScale(); }.bindenv(this));
        this.updateSizeLimits();
        this.on_scaleChanged += function(...) { this.windowScaleChanged(); }.bindenv(this);

        var count = ::rootHas("getChannelCount") ? ::getChannelCount() : 2;
        ::peakLevels = array(count, -500.0);
        ::rmsLevels = array(count, -500.0);
        this.enableTick();

        this.minWidth = ::MinWidth;
        this.minHeight = ::MinHeight;

        this.status = ::Status(this, resizable);
        ::status = this.status;
        this.buildHeader();
        this.separator = ::StageSeparator(this);

        this.meter = ::rootHas("Meter") ? ::Meter(this, ::peakLevels, ::rmsLevels, true) : ::MeterPlaceholder(this, count);
        this.meterWidth = ::data.showMeter ? this.meterPreferredWidth() + 5 : 0;
        this.meter.visible = ::data.showMeter;
        this.meter.alpha = ::data.showMeter ? 1.0 : 0.0;

        this.presetBrowser = ::PresetBrowser(this, []);
        this.presetBrowser.statusText = "Browse and manage presets";
        this.presetBrowserWidth = ::data.showPresetBrowser ? 205 : 0;
        this.presetBrowser.visible = ::data.showPresetBrowser;
        this.presetController = ::PresetBrowserController(this, this.presetBrowser, this.btPreset);

        this.viewport = ::Widget(this);

        this.minWidth = ::MinWidth + this.meterWidth + this.presetBrowserWidth;
        this.on_sizeChanged += function(...) { this.sizeChanged(); }.bindenv(this);
        var w = ::sanitizeSide(::data.width, this.devicePixelsPerUnit());
        var h = ::sanitizeSide(::data.height, this.devicePixelsPerUnit());
        this.setGeometry(0, 0, w == null ? 100 : w, h == null ? 100 : h);
        this.sizeChanged();
        this.connect(::data.on_widthChanged, function(...) { this.applyStoredSize(); }.bindenv(this));
        this.connect(::data.on_heightChanged, function(...) { this.applyStoredSize(); }.bindenv(this));

        this.meterAnim = ::Animation(34);
        this.meterAnim.onTick = function(v) { this.setPanelWidths(v, this.presetBrowserWidth); }.bindenv(this);
        this.meterFade = ::Animation(2);
        this.meterFade.onTick = function(v) { this.meter.alpha = v; }.bindenv(this);
        this.meterFade.onEnd = function() {
            if (this.meterFade.endValue <= 0.0)
                this.meter.visible = false;
        }.bindenv(this);
        this.browserAnim = ::Animation(34);
        this.browserAnim.overShoot = 1.3;
        this.browserAnim.onTick = function(v) { this.setPanelWidths(this.meterWidth, v); }.bindenv(this);
        this.browserAnim.onEnd = function() {
            if (!::data.showPresetBrowser)
                this.presetBrowser.visible = false;
        }.bindenv(this);
        this.connect(::data.on_showMeterChanged, function(...) { this.showMeterChanged(); }.bindenv(this));
        this.connect(::data.on_showPresetBrowserChanged, function(...) { this.showPresetBrowserChanged(); }.bindenv(this));
        this.connect(::data.on_abChanged, function(...) { this.abChanged(); }.bindenv(this));
        this.abChanged();

        this.presetController.refresh();
        this.titleWidget.raise();
    }

    function devicePixelsPerUnit()
    {
        var s = this._scale;
        return (s > 0 ? s : 1.0) * (::scaleFactor > 0 ? ::scaleFactor : 1.0);
    }

    // The largest window a bitmap of MaxBitmapSide device pixels a side holds at the current scale.
    function updateSizeLimits()
    {
        var limit = (::MaxBitmapSide / this.devicePixelsPerUnit()).tointeger();
        this.maxWidth = limit;
        this.maxHeight = limit;
    }

    // The largest editor scale at which the widest window (both panels shown) still fits a bitmap of
    // MaxBitmapSide device pixels at the window's own scale.
    function scaleLimit()
    {
        var windowScale = this._scale > 0 ? this._scale : 1.0;
        var widest = ::MinWidth + 5 + 205 + this.meterPreferredWidth();
        if (widest < ::MinHeight)
            widest = ::MinHeight;
        return (::MaxBitmapSide - 1) / (windowScale * widest.tofloat());
    }

    // v as an editor scale: null when it is not a number, else within the menu's range and the bitmap limit.
    function safeScale(v)
    {
        var s = ::sanitizeScale(v);
        if (s == null)
            return null;
        var limit = this.scaleLimit();
        return s > limit ? limit : s;
    }

    function windowScaleChanged()
    {
        var limit = this.scaleLimit();
        if (::data.scale > limit)
            ::data.scale = limit;
        this.updateSizeLimits();
    }

    function applyScale()
    {
        var s = this.safeScale(::data.scale);
        if (s == null)
            s = this.lastScale;
        if (s != ::data.scale) {
            ::data.scale = s; // runs this again with the safe value
            return;
        }
        if (s == this.lastScale && s == ::scaleFactor)
            return;
        this.lastScale = s;
        var p = (this._scale > 0 ? this._scale : 1.0) * s;
        var limit = (::MaxBitmapSide / p).tointeger();
        if (this.width > limit || this.height > limit)
            this.setSize(this.width < limit ? this.width : limit, this.height < limit ? this.height : limit);
        ::setScaleFactor(s);
        this.updateSizeLimits();
    }

    // The stored size changed from outside (a state restored by the host): apply it, made safe.
    function applyStoredSize()
    {
        if (this.writingSize)
            return;
        var p = this.devicePixelsPerUnit();
        var w = ::sanitizeSide(::data.width, p);
        var h = ::sanitizeSide(::data.height, p);
        this.setSize(w == null ? this.width : w, h == null ? this.height : h);
        if (::data.width != this.width)
            ::data.width = this.width;
        if (::data.height != this.height)
            ::data.height = this.height;
    }

    function sizeChanged()
    {
        this.writingSize = true;
        ::data.width = this.width;
        ::data.height = this.height;
        this.writingSize = false;
        this.layoutFrame();
    }

    // The meter panel's width; before the panel exists (the scale is made safe first), the width it will have.
    function meterPreferredWidth()
    {
        if (this.meter != null)
            return this.meter.preferredWidth();
        var count = ::rootHas("getChannelCount") ? ::getChannelCount() : 2;
        return ::rootHas("meterPanelWidth") ? ::meterPanelWidth(count) : ::MeterPlaceholder.widthFor(count);
    }

    function setPanelWidths(meterW, browserW)
    {
        var before = this.meterWidth.tointeger() + this.presetBrowserWidth.tointeger();
        this.meterWidth = meterW;
        this.presetBrowserWidth = browserW;
        var after = this.meterWidth.tointeger() + this.presetBrowserWidth.tointeger();
        var newMin = ::MinWidth + after;
        if (after < before) {
            this.minWidth = newMin;
            this.setSize(this.width + after - before, this.height);
        } else {
            var w = this.width + after - before;
            this.minWidth = newMin;
            this.setSize(w, this.height);
        }
        this.layoutFrame();
    }

    function showMeterChanged()
    {
        var show = ::data.showMeter;
        this.meterAnim.startValue = this.meterWidth;
        this.meterAnim.endValue = show ? this.meterPreferredWidth() + 5 : 0;
        this.meterAnim.start(20);
        if (show)
            this.meter.visible = true;
        this.meterFade.startValue = this.meter.alpha;
        this.meterFade.endValue = show ? 1.0 : 0.0;
        this.meterFade.start(10);
    }

    function showPresetBrowserChanged()
    {
        var show = ::data.showPresetBrowser;
        if (show)
            this.presetBrowser.visible = true;
        this.browserAnim.startValue = this.presetBrowserWidth;
        this.browserAnim.endValue = show ? 205 : 0;
        this.browserAnim.start(20);
    }

    function layoutFrame()
    {
        var w = this.width, h = this.height;
        var mw = this.meterWidth.tointeger(), bw = this.presetBrowserWidth.tointeger();
        var statusTop = h - this.statusHeight;
        this.status.setGeometry(0, statusTop, w, this.statusHeight);
        this.separator.setGeometry(0, h - 19 - 1, w, 1);
        var panelTop = this.headerHeight + ::spacing;
        var panelHeight = statusTop - ::spacing - panelTop;
        if (panelHeight < 0)
            panelHeight = 0;
        var meterX = w - mw - bw;
        this.meter.setGeometry(meterX, panelTop, this.meterPreferredWidth(), panelHeight);
        this.presetBrowser.setGeometry(w - bw, panelTop, 200, panelHeight);
        this.viewport.setGeometry(0, this.headerHeight, meterX, statusTop - this.headerHeight);

        var top = this.headerSpacing, bh = 22;
        var right = w - this.headerSpacing;
        var place = [[this.btPreset, 205, 0], [this.btNextPrev, 51, 5], [this.btScale, 20, 10], [this.btHelp, 20, 10],
                       [this.btCopy, 20, 10], [this.btAb, 51, 5], [this.btBypass, 20, 10]];
        var first = true;
        foreach (entry in place) {
            if (entry[0] == null)
                continue;
            if (!first)
                right -= entry[2];
            first = false;
            entry[0].setGeometry(right - entry[1], top, entry[1], bh);
            right -= entry[1];
        }
        this.titleWidget.setGeometry(this.headerSpacing, this.headerSpacing, 350, 50);
    }

    function buildHeader()
    {
        this.btPreset = ::PresetButton(this);
        this.btPreset.on_click += function(...) {
            if (!::data.showPresetBrowser && this.presetBrowser.currentItem != null)
                this.presetBrowser.ensureVisible(this.presetBrowser.currentItem);
            ::data.showPresetBrowser = !::data.showPresetBrowser;
        }.bindenv(this);
        this.btPreset.on_stepUp += function(...) { this.presetController.step(-1); }.bindenv(this);
        this.btPreset.on_stepDown += function(...) { this.presetController.step(1); }.bindenv(this);

        this.btNextPrev = ::NextPrevButton(this);
        this.btNextPrev.statusText = "Step through presets";
        this.btNextPrev.on_previous += function(...) { this.presetController.step(-1); }.bindenv(this);
        this.btNextPrev.on_next += function(...) { this.presetController.step(1); }.bindenv(this);

        this.btScale = ::HeaderIconButton(this, "scale");
        this.btScale.roundRadius = 5;
        this.btScale.statusText = "Set plugin's scaling ratio";
        this.btScale.on_click += function(...) { this.showScalePopup(); }.bindenv(this);

        this.btHelp = ::HeaderIconButton(this, "help");
        this.btHelp.roundRadius = 5;
        this.btHelp.statusText = "Open Manual";
        this.btHelp.on_click += function(...) {
            ::executeLater(function() {
                ::openUrl(::rootHas("urlManual") && ::urlManual != null ? ::urlManual
                                                                         : "https://tessaran.example/stage-reverb-lite#manual");
            });
        }.bindenv(this);

        this.btCopy = ::HeaderIconButton(this, "copy");
        this.btCopy.roundRadius = 5;
        this.btCopy.statusText = "Copy current state to B";
        this.btCopy.on_click += function(...) {
            if (::rootHas("copyABState"))
                ::copyABState();
        }.bindenv(this);

        this.btAb = ::ABButtonStage(this);
        this.btAb.statusText = "Switch between A and B";
        this.btAb.on_change += function(...) { this.abSwitched(); }.bindenv(this);

        if (::getPluginFormat() != "AAX" && ::rootHas("params") && ("bypass" in ::params)) {
            this.btBypass = ::BypassButton(this, ::params["bypass"]);
            this.btBypass.hue = 35;
            this.btBypass.checkable = true;
            this.btBypass.statusText = "Toggle bypass";
        }

        this.titleWidget = ::TitleWidget(this);
    }

    function abSwitched()
    {
        var index = this.btAb.checkIdx;
        var sounding = index == 0 ? 1 : 0;
        var taken = false;
        try {
            taken = ::runLoadingDataFromGui(function() {
                return !::rootHas("switchABState") || ::switchABState() != false;
            });
        } catch (e) {
            ::print("A/B switch failed: " + e + "\n");
        }
        if (!taken) {
            // The other side could not be loaded: the selector stays on the side that sounds.
            index = sounding;
            this.btAb.checkIdx = index;
            this.btAb.update();
            if (::status != null)
                ::status.text = "Could not switch to " + (index == 0 ? "B" : "A") + ": its state was refused (see the log)";
        }
        this.btCopy.statusText = "Copy current state to " + (index == 0 ? "B" : "A");
        ::data.ab = index;
    }

    function abChanged()
    {
        var index = ::data.ab == 1 ? 1 : 0;
        if (this.btAb.checkIdx != index) {
            this.btAb.checkIdx = index;
            this.btAb.update();
        }
        this.btCopy.statusText = "Copy current state to " + (index == 0 ? "B" : "A");
    }

    function showScalePopup()
    {
        var current = ::data.scale;
        var fallback = ::doubleSetting("defaultScale", 1.0);
        var items = [];
        foreach (choice in [[0.75, "75%"], [1.0, "100%"], [1.25, "125%"], [1.5, "150%"], [2.0, "200%"]])
            items.push(::MenuItem(choice[1], true, choice[0], choice[0] == current));
        items.push(null);
        var percent = function(v) { return (v * 100 + 0.5).tointeger(); };
        items.push(::MenuItem(::format("Set current (%d%%) as default (%d%%)", percent(current), percent(fallback)),
                              percent(current) != percent(fallback), "default"));
        var hoverDefault = ::format("Set current scale (%d%%) as default scale (%d%%)", percent(current), percent(fallback));
        var menu = ::Menu(this.btScale.screenX() + 1, this.btScale.screenY() + this.btScale.height + 1, items, this);
        menu.on_select += function(...) : (menu, hoverDefault) {
            var entry = menu.currentItem;
            if (::status != null)
                ::status.text = entry == null ? "" : entry.data == "default" ? hoverDefault : "Scale window to " + entry.text;
        };
        menu.on_click += function(...) : (menu) {
            var entry = menu.currentItem;
            if (entry == null)
                return;
            if (entry.data == "default")
                ::setDoubleSetting("defaultScale", ::data.scale);
            else
                ::data.scale = entry.data;
        };
        menu.on_close += function(...) : (menu) {
            if (::status != null)
                ::status.text = "";
            menu.destroyLater();
        };
        return menu;
    }

    function showAboutMenu(x, y)
    {
        var menu = ::Menu(this.screenX() + x, this.screenY() + y, [::MenuItem("About...", true, "about")], this);
        menu.on_select += function(...) : (menu) {
            if (::status != null)
                ::status.text = menu.currentItem == null ? "" : "Show credits...";
        };
        menu.on_click += function(...) : (menu) {
            if (menu.currentItem != null)
                ::About(::pluginWidget);
        };
        menu.on_close += function(...) : (menu) {
            if (::status != null)
                ::status.text = "";
            menu.destroyLater();
        };
        return menu;
    }

    // Presses in the header left of its buttons open the About menu.
    function mouseDown(x, y, button)
    {
        var limit = this.btBypass != null ? this.btBypass.x : this.btAb.x;
        if (y < this.headerHeight && x < limit) {
            this.showAboutMenu(x, y);
            return true;
        }
        return false;
    }

    // Levels of the output channels, for the meters.
    function tick()
    {
        ::refreshOutputLevels();
    }

    function paint(p)
    {
        p.setColor(::mainBGColor);
        p.resetPath();
        p.rect(0, 0, this.width, this.headerHeight);
        p.fill();
        p.resetPath();
        p.rect(0, this.headerHeight, this.width, this.height - this.headerHeight);
        p.fill();
    }
}

// Called by the script host once the script has run: builds the editor.
::init := function()
{
    var editor = ::PluginWidget(::getProductText(), null, ::boolSetting("presetCreation", false));
    ::widget = ::MainWidget(editor.viewport);
}

// Called by the core when a picture it loaded for the gallery is ready.
::setLoadedBitmap := function(id, bitmap)
{
    if (::stageGallery != null)
        ::stageGallery.setLoadedBitmap(id, bitmap);
}
