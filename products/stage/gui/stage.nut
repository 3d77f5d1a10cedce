// The stage view: the drawing of the scoring stage in one of three layouts, one clickable section per
// recorded source position, the two layout buttons and the instrument label. The section tables are in
// stage-sections.nut, the pictures in stage-assets.nut.

::currentModelDTO := null;
::instrumentLabel := null;

// Shows a section's name in its colour on the instrument label of the stage view on screen.
::showOnInstrumentLabel := function(name, color)
{
    if (::instrumentLabel == null)
        return;
    ::instrumentLabel.text = name;
    ::instrumentLabel.textColor = color;
}

// The plug-in has the stage position (positions removed in the preset-creation view leave sections
// naming none).
::positionAvailable := function(position)
{
    return position >= 0 && position < ::impulse_vm.getNumberOfAvailablePositions();
}

// Shows the description of the current position again (the label keeps its text when there is none).
::showCurrentOnInstrumentLabel := function()
{
    if (::currentModelDTO != null)
        ::showOnInstrumentLabel(::currentModelDTO.name, ::currentModelDTO.color);
}

// The description of a layout picture in ::stageLayoutPictures (offset, platform), or null.
::stageLayoutDescription := function(pictureName)
{
    foreach (d in ::stageLayoutPictures)
        if (d.picture == pictureName)
            return d;
    return null;
}

// The layout picture under the sections, with the floor boards of its platform.
class StageLayout extends Widget
{
    picture = null;
    platform = null;
    radius = 0;
    onLeave = null;

    // Distance of the floor boards and of the first board from the platform's top, in unscaled pixels.
    static boardSpacing = 14.0;
    static firstBoard = 9.0;

    constructor(parentWidget, picture, platform = null, radius = 0)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.picture = picture;
        this.platform = platform;
        this.radius = radius;
        onLeave = function() {};
        // The picture is its own cache: a second copy of it would only cost memory.
        isCached = false;
        // An opaque picture that reaches the widget's edges hides whatever lies under the widget.
        on_sizeChanged += function(...) { isOpaque = coveredByPicture(); }.bindenv(this);
        isOpaque = coveredByPicture();
    }

    function coveredByPicture()
    {
        return picture != null && picture.alphaType() == ::Bitmap.AlphaType_Opaque && picture.width() >= width &&
               picture.height() >= height && paintMargins[0] == 0 && paintMargins[1] == 0 &&
               paintMargins[2] == 0 && paintMargins[3] == 0;
    }

    function paint(p)
    {
        if (picture != null)
            p.drawBitmap(picture, 0, 0, 1);
        paintBoards(p);
    }

    // The faint floor boards: each one device pixel high on a whole device pixel, so that every board
    // looks the same at every window scale (a board drawn between pixels would be spread over two).
    function paintBoards(p)
    {
        if (platform == null)
            return;
        var s = deviceScale();
        if (s <= 0)
            return;
        var gy = globalY();
        var x = platform[0], top = platform[1], w = platform[2], h = platform[3];
        p.save();
        p.resetPath();
        p.roundRect(x + 1.5, top + 1.5, w - 3, h - 3, radius - 1.5, radius - 1.5);
        p.clip();
        p.setColor(0x09FFFFFF);
        for (var y = top + firstBoard; y < top + h; y += boardSpacing) {
            var deviceY = ::floor((gy + y) * s + 0.5);
            p.rect(x, deviceY / s - gy, w, 1.0 / s);
        }
        p.fill();
        p.restore();
    }

    function mouseLeave()
    {
        onLeave();
    }
}

// One section of a layout: its picture (shown while hovered or selected), its label, and the source
// balance ("dryBalance") set by dragging across it. A section whose position the plug-in does not have is
// unavailable: drawn dimmed, never highlighted, and a press on it is not taken.
class StageSection extends Widget
{
    picture = null;
    available = true;
    dimmedPicture = null;
    labelName = "";
    labelOffset = null;
    labelAngle = 0;
    verticalLock = false;
    onActivate = null;
    onEnter = null;
    onLeave = null;

    _internalAlpha = 0.0;
    _tHovered = false;
    radial = 20.0;
    active = false;
    alphaAnimation = null;
    radialAnimation = null;
    pressPoint = null;
    dragging = false;
    spotY = 0.0;
    pointerX = 0.0;
    pointerY = 0.0;
    balance = null;

    constructor(parentWidget, picture, labelName, labelOffset, labelAngle, verticalLock)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.picture = picture;
        this.labelName = labelName;
        this.labelOffset = labelOffset != null ? labelOffset : [0, 0];
        this.labelAngle = labelAngle != null ? labelAngle : 0;
        this.verticalLock = verticalLock == true;
        onActivate = function() { return false; };
        onEnter = function() {};
        onLeave = function() {};
        if (picture != null)
            setSize(picture.width(), picture.height());
        spotY = height / 2.0;
        pointerX = width / 2.0;
        pointerY = spotY;
        paintMargins = labelMargins();

        alphaAnimation = Animation(0);
        alphaAnimation.onTick = function(v) { internalAlpha = v; }.bindenv(this);
        radialAnimation = Animation(0);
        radialAnimation.onTick = function(v) { radial = v; update(); }.bindenv(this);

        if ("dryBalance" in ::params) {
            balance = ::params["dryBalance"];
            connectParameterValueChanged(balance.index, function() { update(); });
        }
    }

    // How far the dimmed shape of an unavailable section reaches beyond the picture: over the outline
    // that the layout picture draws round the section.
    static dimmedReach = 2.0;

    // Room around the picture for the label, which may lie beside it, and for the dimmed shape.
    function labelMargins()
    {
        var cx = width / 2.0 + labelOffset[0];
        var cy = height / 2.0 + labelOffset[1];
        var halfText = 60.0;
        var halfLine = labelAngle != 0 ? 60.0 : 12.0;
        var least = ceil(dimmedReach).tointeger();
        return [max(least, (halfText - cx).tointeger()), max(least, (halfLine - cy).tointeger()),
                max(least, (cx + halfText - width).tointeger()), max(least, (cy + halfLine - height).tointeger())];
    }

    function setAvailable(isAvailable)
    {
        if (available == isAvailable)
            return;
        available = isAvailable;
        if (!available) {
            // A hover it had ends now: no move over it will name it again.
            if (_tHovered)
                onLeave();
            fadeOut(1);
            fadeOutRadial(1);
        }
        update();
    }

    function internalAlpha_changed()
    {
        update();
    }

    function tHovered_changed()
    {
        if (_tHovered && available)
            fadeIn(10);
        else if (!active)
            fadeOut(2);
    }

    function fadeTo(target, ticks)
    {
        alphaAnimation.stop();
        alphaAnimation.startValue = _internalAlpha;
        alphaAnimation.endValue = target;
        alphaAnimation.start(ticks);
    }

    function fadeIn(ticks) { fadeTo(0.85, ticks); }
    function fadeOut(ticks) { fadeTo(0.0, ticks); }

    function fadeInRadial(ticks)
    {
        radialAnimation.stop();
        radialAnimation.startValue = 20.0;
        radialAnimation.endValue = 70.0;
        radialAnimation.start(ticks);
    }

    function fadeOutRadial(ticks, dimmed = false)
    {
        radialAnimation.stop();
        radialAnimation.startValue = 70.0;
        radialAnimation.endValue = dimmed ? 10.0 : 20.0;
        radialAnimation.start(ticks);
    }

    function activate(isActive, immediate)
    {
        active = isActive;
        if (isActive) {
            fadeIn(1);
            fadeInRadial(immediate ? 1 : 20);
        } else if (!_tHovered) {
            fadeOut(immediate ? 1 : 2);
            fadeOutRadial(immediate ? 1 : 2);
        }
        update();
    }

    // The point (local units) lies on a pixel of the picture that is not fully transparent.
    function isAboveImage(x, y)
    {
        if (picture == null)
            return false;
        var s = picture.scale();
        var px = (x * s).tointeger();
        var py = (y * s).tointeger();
        if (x < 0 || y < 0 || px >= picture.width() * s || py >= picture.height() * s)
            return false;
        return ((picture.color(px, py) >> 24) & 255) != 0;
    }

    function mouseDown(x, y, button)
    {
        if (button != 1 || !available || !isAboveImage(x, y) || !onActivate())
            return false;
        pressPoint = [x, y];
        dragging = false;
        if ((getModifiers() & 8) != 0 && balance != null) {
            balance.editing = true;
            balance.value = balance.defaultValue;
            balance.editing = false;
        }
        return true;
    }

    function mouseMove(x, y)
    {
        pointerX = x;
        pointerY = y;
        if (available && pressPoint != null && (_pressed & 1) != 0 && balance != null) {
            var dx = x - pressPoint[0], dy = y - pressPoint[1];
            if (!dragging && sqrt(dx * dx + dy * dy) > 10) {
                dragging = true;
                balance.editing = true;
                fadeOutRadial(20, true);
            }
            if (dragging) {
                balance.value = x / (width - 20.0);
                spotY = clamp(y, 0.0, height.tofloat());
            }
        }
        if (available && isAboveImage(x, y)) {
            update();
            onEnter();
            return true;
        }
        onLeave();
        return pressPoint != null;
    }

    // The pointer left the section's box without passing over its bare edge (onto the floor or a
    // neighbour's box): it lets go of the hover unless another section has taken it already.
    function mouseLeave()
    {
        if (tHovered)
            onLeave();
    }

    function mouseUp(x, y, button)
    {
        if (pressPoint == null)
            return false;
        if (dragging) {
            balance.editing = false;
            fadeInRadial(20);
        }
        pressPoint = null;
        dragging = false;
        return true;
    }

    // The dark style over the shown picture, the light one on the bare layout (in its own colour when
    // given).
    function drawLabel(p, dark, color = null)
    {
        p.save();
        p.setFont(dark ? "Manrope-SemiBold" : "Manrope-Light");
        p.setTextSize(10);
        p.setColor(color != null ? color : (dark ? 0xFF00162D : 0xFF53738A));
        p.translate(width / 2.0 + labelOffset[0], height / 2.0 + labelOffset[1]);
        if (labelAngle != 0)
            p.rotate(labelAngle);
        p.setTextAlign(1);
        p.drawTextRect(labelName, -100, -10, 200, 20);
        p.restore();
    }

    // The section's shape in the floor's colour, grown by dimmedReach on every side; laid over the
    // layout picture it leaves the section's outline and fill faint. Made once, at the picture's scale.
    function dimmedShape()
    {
        if (dimmedPicture != null || picture == null)
            return dimmedPicture;
        var s = picture.scale();
        var r = dimmedReach;
        var b = ::Bitmap();
        if (!b.init(ceil((picture.width() + 2 * r) * s).tointeger(), ceil((picture.height() + 2 * r) * s).tointeger(),
                    ::Bitmap.ColorType_ARGB32, ::Bitmap.AlphaType_Premul, s))
            return null;
        var bp = ::Painter();
        bp.init(b);
        // The picture stamped round a circle of the reach covers every point within it of the shape.
        for (var i = 0; i < 16; i += 1) {
            var a = i * ::PI / 8;
            bp.drawBitmap(picture, r + r * ::cos(a), r + r * ::sin(a), 1);
        }
        bp.setXferMode(::Painter.XFERMODE_SrcIn);
        bp.setColor(unavailableColor);
        bp.rect(0, 0, b.width(), b.height());
        bp.fill();
        dimmedPicture = b;
        return b;
    }

    static unavailableColor = 0xD80E1A2A;
    static unavailableLabelColor = 0x6653738A;

    function paintUnavailable(p)
    {
        var shape = dimmedShape();
        if (shape != null)
            p.drawBitmap(shape, -dimmedReach, -dimmedReach, 1);
        drawLabel(p, false, unavailableLabelColor);
    }

    function paint(p)
    {
        if (!available) {
            paintUnavailable(p);
            return;
        }
        if (_internalAlpha <= 0.0 || picture == null) {
            drawLabel(p, false);
            return;
        }
        var a = (_internalAlpha * 255).tointeger();
        p.setAlpha(a);
        p.drawBitmap(picture, 0, 0, 1);
        // The highlight: a radial light centred at the balance point (or at the pointer) that keeps the
        // picture bright around it and lets it fade towards its edges.
        var cx = pointerX, cy = pointerY;
        if (active && balance != null) {
            cx = balance.value * (width - 20.0);
            cy = spotY;
        }
        var edge = ((radial.tointeger() & 255) << 24) | 0xFFFFFF;
        var shader = Shader();
        shader.addColor(0.0, active ? 0xFFFFFFFF : 0xAAFFFFFF);
        shader.addColor(0.5, edge);
        shader.addColor(1.0, edge);
        shader.createRadial(cx, cy, 1.5 * width);
        p.save();
        p.setShader(shader);
        p.setAlpha(a);
        p.setXferMode(13);
        p.rect(0, 0, width, height);
        p.fill();
        p.resetXferMode();
        p.restore();
        p.setAlpha(a);
        drawLabel(p, true);
        p.setAlpha(255);
    }
}

// The row of the two layout buttons, with a dot over the button of the current position's layout while
// another layout is shown.
class StageSelectionWidget extends Widget
{
    buttons = null;
    modelSelection = 3;
    modelInstrumentColor = 0;
    onSetIndex = null;
    grid = null;

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget);
        buttons = [];
        onSetIndex = function(i) {};
        paintMargins = [0, 30, 0, 0];
        setSize(650, 50);
        anchorLeft(parentWidget, 1, 83);
        anchorBottom(parentWidget, 8, -25);

        grid = Grid();
        grid.addItem(GridItem(null, 0, 0));
        grid.addItem(GridItem(null, 0, 2));
        grid.addItem(GridItem(null, 0, 4));
        grid.setFixedSize(Grid.ROWDIRECTION, 1, 180);
        grid.setFixedSize(Grid.ROWDIRECTION, 2, 40);
        grid.setFixedSize(Grid.ROWDIRECTION, 3, 180);
        foreach (i, text in ["General Purpose", "Orchestral"]) {
            var b = ParamButton(this, text);
            b.checkable = true;
            b.font = "Manrope-Regular";
            b.checkedFont = "Manrope-Regular";
            b.textSize = 18;
            b.borderWidth = 1;
            b.hoverBorderWidth = 1;
            b.checkBorderWidth = 1;
            b.hoverCheckBorderWidth = 1;
            b.roundRadius = 25;
            b.bgColor = ::brightBGColor;
            b.hoverBgColor = ::brightBGColor;
            b.pressBgColor = ::brightBGColor;
            b.color = 0;
            b.hoverColor = 0xFFBBDAFF;
            b.pressColor = 0xFFBBDAFF;
            b.checkColor = 0xFFBBDAFF;
            b.hoverCheckColor = 0xFFBBDAFF;
            b.pressCheckColor = 0xFFBBDAFF;
            b.textColor = 0xFFBBDAFF;
            b.hoverTextColor = ::mainBGColor;
            b.checkTextColor = ::mainBGColor;
            b.hoverCheckTextColor = ::mainBGColor;
            b.on_check += function() : (i, b) {
                // A layout stays chosen until another is: a click on the checked button keeps it.
                if (!b.checked)
                    b.checked = true;
                else
                    onSetIndex(i);
            }.bindenv(this);
            grid.addItem(GridItem(b, 0, 2 * i + 1).withPadding(0, 0, 5, 5));
            buttons.append(b);
        }
        on_sizeChanged += function() { grid.setGeometry(0, 0, width, height); }.bindenv(this);
        grid.setGeometry(0, 0, width, height);
    }

    function setViewedSelection(view)
    {
        foreach (i, b in buttons)
            b.checked = i == view;
        update();
    }

    function setModelSelection(view, colour)
    {
        modelSelection = view;
        modelInstrumentColor = colour;
        update();
    }

    function paint(p)
    {
        if (modelSelection < 0 || modelSelection >= buttons.len() || modelInstrumentColor == null)
            return;
        var b = buttons[modelSelection];
        if (b.checked)
            return;
        p.setColor(modelInstrumentColor);
        p.circle(b.x + b.width / 2.0, b.y - 15, 5);
        p.fill();
    }
}

// The description of the current position in a section table, or null.
::dtoFromPosition := function(position, dtos)
{
    foreach (dto in dtos)
        if (dto.impulsePosition == position)
            return dto;
    return null;
}

// The instrument label of a stage view: the name and colour of the section under the mouse or of the
// current one.
::prepareInstrumentLabel := function(parentWidget, name, color)
{
    var label = Label(name, parentWidget);
    label.backgroundColor = 0;
    label.paintMargins = [10, 10, 10, 10];
    label.setGeometry(360, 437, 100, 24);
    label.font = "Manrope-SemiBold";
    label.textSize = 14;
    label.textAlign = 4 | 128;
    label.textColor = color;
    return label;
}

// Every section of a layout shows whether it is the current position; the label names the current one.
::updateFromModel := function(positionToSection, immediate, dtos)
{
    var current = ::impulse_vm.getCurrentPositionIndex();
    foreach (position, section in positionToSection) {
        section.setAvailable(::positionAvailable(position));
        section.activate(position == current, immediate);
    }
    if (::instrumentLabel != null)
        ::instrumentLabel.visible = true;
    var dto = ::dtoFromPosition(current, dtos);
    if (dto != null) {
        ::currentModelDTO = dto;
        ::showOnInstrumentLabel(dto.name, dto.color);
    }
}

// Builds one layout of a stage view: the picture, one section per description, and the wiring to the
// plug-in's current position.
::prepareOrchestralLayout := function(parentWidget, dtos, pictureName)
{
    var description = ::stageLayoutDescription(pictureName);
    var layout = StageLayout(parentWidget, BitmapCache.get(pictureName),
                             description != null ? description.platform : null,
                             description != null ? description.radius : 0);
    if (layout.picture != null)
        layout.setSize(layout.picture.width(), layout.picture.height());
    var map = {};
    if (parentWidget.stageInstrumentLabel == null)
        parentWidget.stageInstrumentLabel = ::prepareInstrumentLabel(parentWidget, "", 0);
    ::instrumentLabel = parentWidget.stageInstrumentLabel;

    foreach (dto in dtos) {
        var section = StageSection(layout, BitmapCache.get(dto.bitmap_name), dto.name,
                                   "labelOffset" in dto ? dto.labelOffset : [0, 0],
                                   "labelAngle" in dto ? dto.labelAngle : 0,
                                   "verticalLock" in dto ? dto.verticalLock : false);
        section.setPosition(dto.position[0], dto.position[1]);
        map[dto.impulsePosition] := section;
        section.onActivate = function() : (dto) {
            // Checked here too: a removal made on another thread may not have reached the sections yet.
            if (!::positionAvailable(dto.impulsePosition))
                return false;
            ::impulse_vm.setCurrentPositionIndex(dto.impulsePosition);
            ::setDoubleSetting("defaultPositionIndex", dto.impulsePosition.tofloat());
            return true;
        };
        section.onEnter = function() : (dto, map) {
            if (::status != null)
                ::status.text = dto.name;
            foreach (other in map)
                other.tHovered = other == this;
            ::showOnInstrumentLabel(dto.name, dto.color);
        };
        section.onLeave = function() : (dto) {
            tHovered = false;
            // The status bar stops naming the section (a section entered meanwhile keeps its own name).
            if (::status != null && ::status.text == dto.name)
                ::status.text = "";
            ::showCurrentOnInstrumentLabel();
        };
    }
    layout.onLeave = function() : (map) {
        foreach (section in map) {
            // The status bar named the hovered section; once the pointer is off it (or the layout is
            // hidden under a still pointer) it names nothing.
            if (section.tHovered && ::status != null && ::status.text == section.labelName)
                ::status.text = "";
            section.tHovered = false;
        }
        ::showCurrentOnInstrumentLabel();
    };
    ::updateFromModel(map, true, dtos);
    layout.connectNotification(Notification.ImpulseModelChanged, function() : (map, dtos) {
        ::updateFromModel(map, false, dtos);
    });
    ::instrumentLabel.raise();
    return layout;
}

// The stage view: layout buttons, the layouts (built on first display) and the instrument label.
class MainStageWidget extends Widget
{
    stageSelectionWidget = null;
    sections = null;
    lastSectionView = 3;
    stageInstrumentLabel = null;
    fadeAnimation = null;

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget);
        sections = {};
        if (parentWidget != null) {
            setGeometry(0, 0, parentWidget.width, parentWidget.height);
            anchorCenter(parentWidget);
        }
        stageSelectionWidget = StageSelectionWidget(this);
        stageSelectionWidget.onSetIndex = function(i) { updateSectionView(i); }.bindenv(this);
        updateWidgetFromModel();
        connectNotification(Notification.ImpulseModelChanged, function() { updateWidgetFromModel(); });
    }

    function getSectionViewFor(position)
    {
        if (::dtoFromPosition(position, ::orchestral_sections_DTOs) != null)
            return 1;
        if (::dtoFromPosition(position, ::drums_vocals_sections_DTOs) != null)
            return 2;
        return 0;
    }

    function getSelectedInstrumentColorFor(position)
    {
        foreach (dtos in [::orchestral_sections_DTOs, ::drums_vocals_sections_DTOs, ::general_sections_DTOs]) {
            var dto = ::dtoFromPosition(position, dtos);
            if (dto != null)
                return dto.color;
        }
        return null;
    }

    function updateWidgetFromModel()
    {
        var position = ::impulse_vm.getCurrentPositionIndex();
        var view = getSectionViewFor(position);
        updateSectionView(view);
        stageSelectionWidget.setModelSelection(view, getSelectedInstrumentColorFor(position));
    }

    function updateSectionView(view)
    {
        if (view == lastSectionView)
            return;
        lastSectionView = view;
        stageSelectionWidget.setViewedSelection(view);
        if (!(view in sections)) {
            // Layout 1 is the orchestral one, 2 the vocal and drum one, 0 the general one; where each
            // lies comes from its table.
            var d = ::stageLayoutPictures[view == 1 || view == 2 ? view : 0];
            var layout = ::prepareOrchestralLayout(this, ::getroottable()[d.sections], d.picture);
            placeLayout(layout, d.offset[0], d.offset[1]);
            sections[view] := layout;
        }
        fadeIn(sections[view]);
        foreach (other, layout in sections)
            if (other != view)
                fadeOut(layout);
        stageSelectionWidget.raise();
    }

    function placeLayout(layout, left, top)
    {
        layout.anchorLeft(this, 1, left);
        layout.anchorTop(this, 4, top);
        layout.anchorRight(this, 2, 0);
        layout.anchorBottom(this, 8, 0);
        // The label stays above every layout.
        if (stageInstrumentLabel != null)
            stageInstrumentLabel.raise();
    }

    function fadeIn(w)
    {
        if (fadeAnimation != null)
            fadeAnimation.stop();
        w.visible = true;
        fadeAnimation = Animation(0);
        fadeAnimation.startValue = w.alpha;
        fadeAnimation.endValue = 1.0;
        fadeAnimation.onTick = function(v) : (w) { w.alpha = v; };
        fadeAnimation.start(60);
    }

    function fadeOut(w)
    {
        if (!w.visible)
            return;
        // No mouse event reaches a hidden layout: its hovered section lets go of the status bar and the
        // instrument label now.
        w.onLeave();
        FadeOut(this, w.x, w.y, w.width, w.height);
        w.visible = false;
    }
}
