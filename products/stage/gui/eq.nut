// The five-band equaliser of the wet signal: the response graph with one draggable dot per band
// (EQCurve), its rubber-band overlay (EqOverlay), the numeric controls per band (EqControl, EqStrip,
// TypeCombo), the on/off switch (EQBypassButton) and the widget that holds them (EqWidget). The response
// curves come from the core (eq_parameter_wrapper).

::EqBandCount := 5
::eqStartHue := 35
::eqHues := [35, 105, 175, 245, 315]
::eqWindowBackgroundColor := 0xFF666666
::eqWindowGraphBackgroundColor := 0xFF444444

// One icon per band type, in type order, registered under its name (the cache keeps the first icon of a
// name) and kept here as well, so that the type boxes always show these.
::eqTypeIcons := ["peak", "ls", "hs", "hc", "lc", "bp", "notch"]
::eqTypeIconSvgs := []
foreach (data in [embed "eq_peak.svg", embed "eq_ls.svg", embed "eq_hs.svg", embed "eq_hc.svg", embed "eq_lc.svg",
                  embed "eq_bp.svg", embed "eq_notch.svg"]) {
    embedSVG(eqTypeIcons[eqTypeIconSvgs.len()], data)
    var svg = SVG()
    svg.initFromData(userDataPointer(data), userDataSize(data))
    eqTypeIconSvgs.append(svg)
}

// The grid of the graph and its labels.
::eqGridFrequencies := [20, 30, 40, 50, 60, 70, 80, 90, 100, 200, 300, 400, 500, 600, 700, 800, 900, 1000,
                        2000, 3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000, 20000]

// The text of a grid frequency: thousands with "k" from 1000 up.
function eqFrequencyLabel(f) {
    return f >= 1000 ? (f / 1000) + "k" : f.tostring()
}

// Peak and shelf bands have a gain; cut, band-pass and notch bands do not.
function eqTypeHasGain(type) {
    return type == kTypePeak || type == kTypeLowShelf || type == kTypeHighShelf
}

// Rubber-band selection over the graph.
class EqOverlay extends Widget {
    rubberRect = null

    constructor(parentWidget) {
        Widget["constructor"].call(this, parentWidget)
        isCached = false
        autoGrabMouse = false
        rubberRect = { x = -1, y = -1, width = -1, height = -1 }
    }

    function hasRubberBand() { return rubberRect.width >= 0 }

    function paint(p) {
        if (!hasRubberBand())
            return
        var r = rubberRect
        p.setColor(colorAlpha(0xFFFFFFFF, 12.8 / 255.0))
        p.rect(min(r.x, r.x + r.width), min(r.y, r.y + r.height), fabs(r.width), fabs(r.height))
        p.fill()
        p.setStrokeWidth(1)
        p.setColor(colorAlpha(0xFFFFFFFF, 128 / 255.0))
        p.rect(min(r.x, r.x + r.width) + 0.5, min(r.y, r.y + r.height) + 0.5, fabs(r.width), fabs(r.height))
        p.stroke()
    }
}

// The response graph: one faint curve per band, the sum curve, and a dot per band to drag.
class EQCurve extends Widget {
    _eqParams = null
    _DB_MIN = -18.0
    _DB_MAX = 18.0
    _dbScale = 18.0
    _isGainInDb = false
    _backgroundColor = 0
    _editable = true
    _disabled = false
    _drawNumbers = false
    _dotRadius = 8.0
    _dotColorOff = 0xFF555555
    _lineColor = 0xFFFFFFFF
    _lineWidth = 2.0
    _dotSaturation = -1.0
    _hues = null

    pressedIndex = -1
    activeIndex = -1
    hoverIndex = -1
    activeIndices = null
    hoverAlpha = null
    hoverAnimations = null
    intParams = null
    graphs = null
    graph = null
    graphNeedsUpdate = null
    multiSelec = false
    pressOffset = null
    pressLocation = null
    lastX = 0
    lastY = 0
    moved = false
    gesturesOpen = null
    dotColors = null
    dotColorsDisabled = null
    overlay = null
    connectedIndices = null

    onChange = null
    onMouseDown = null
    onMouseDoubleClick = null
    onMouseUp = null
    onMouseEnter = null
    onMouseLeave = null
    onHoverChanged = null
    onContextMenu = null
    on_activeIndexChanged = null
    on_hoverIndexChanged = null

    constructor(parentWidget, eqParams) {
        Widget["constructor"].call(this, parentWidget)
        var nothing = function(...) {}
        onChange = nothing
        onMouseDown = nothing
        onMouseDoubleClick = nothing
        onMouseUp = nothing
        onMouseEnter = nothing
        onMouseLeave = nothing
        onHoverChanged = nothing
        onContextMenu = nothing
        pressOffset = [0, 0]
        pressLocation = [0, 0]
        _hues = []
        for (var i = 0; i < EqBandCount; i++)
            _hues.append(eqStartHue + 70 * i)
        overlay = EqOverlay(this)
        overlay.anchorCenter(this)
        on_sizeChanged += function() {
            foreach (i, g in graphNeedsUpdate)
                graphNeedsUpdate[i] = true
        }.bindenv(this)
        enableModifiersChanged()
        this.eqParams = eqParams
        updateColors()
    }

    function bandCount() { return _eqParams == null ? 0 : _eqParams.len() }

    function set_eqParams(value) {
        foreach (index in (connectedIndices == null ? [] : connectedIndices))
            disconnectParameterValueChanged(index)
        _eqParams = value
        var n = bandCount()
        activeIndices = array(n, -1)
        hoverAlpha = array(n, 0.0)
        hoverAnimations = array(n, null)
        intParams = []
        graphs = []
        graphNeedsUpdate = array(n, true)
        gesturesOpen = array(n, false)
        for (var b = 0; b < n; b++) {
            intParams.append([0.5, 0.5, 0.5])
            graphs.append([])
        }
        graph = []
        pressedIndex = -1
        activeIndex = -1
        hoverIndex = -1
        multiSelec = false
        connectedIndices = []
        foreach (b, band in (value == null ? [] : value)) {
            foreach (key in ["on", "type", "gain", "freq", "q"]) {
                var index = band[key].index
                connectedIndices.append(index)
                connectParameterValueChanged(index, function() : (b) { bandChanged(b) })
            }
        }
        updateColors()
        update()
        return value
    }

    function hues_changed() { updateColors() }
    function dotSaturation_changed() { updateColors() }
    function DB_MIN_changed() { update() }
    function DB_MAX_changed() { update() }
    function dbScale_changed() { update() }
    function backgroundColor_changed() { update() }
    function disabled_changed() { update() }
    function drawNumbers_changed() { update() }
    function dotRadius_changed() { update() }
    function dotColorOff_changed() { update() }
    function lineColor_changed() { update() }
    function lineWidth_changed() { update() }

    function updateColors() {
        dotColors = []
        dotColorsDisabled = []
        var s = _dotSaturation >= 0 ? _dotSaturation : 0.68
        var sOff = _dotSaturation >= 0 ? _dotSaturation / 2 : 0.18
        for (var b = 0; b < bandCount(); b++) {
            var hue = b < _hues.len() ? _hues[b] : eqStartHue + 70 * b
            dotColors.append(Hsv(hue, s, 0.77).toColor())
            dotColorsDisabled.append(Hsv(hue, sOff, 0.77).toColor())
        }
        update()
    }

    function bandChanged(b) {
        graphNeedsUpdate[b] = true
        onChange()
        update()
    }

    // Recomputes the curves of the bands that changed (all of them when forced) and then the sum.
    function updateGraphs(force = false) {
        var w = width.tointeger()
        var any = false
        for (var b = 0; b < bandCount(); b++) {
            if (!force && !graphNeedsUpdate[b] && graphs[b].len() == w)
                continue
            var band = _eqParams[b]
            var gain = band.gain.mappedValue
            if (_isGainInDb)
                gain = fromDb(gain)
            eq_parameter_wrapper.prepareEqualizerCurve(band.type.mappedValue.tointeger(), band.freq.mappedValue,
                                                       gain, band.q.mappedValue, 20, 20000, w)
            var curve = array(w, 0.0)
            for (var i = 0; i < w; i++)
                curve[i] = clamp(eq_parameter_wrapper.getEqualizerCurve(i), -240.0, 240.0)
            graphs[b] = curve
            graphNeedsUpdate[b] = false
            any = true
        }
        if (!any && graph.len() == w)
            return
        graph = array(w, 0.0)
        for (var b = 0; b < bandCount(); b++) {
            if (_eqParams[b].on.value < 0.5)
                continue
            var curve = graphs[b]
            for (var i = 0; i < w; i++)
                graph[i] += curve[i]
        }
    }

    function yOfDb(db) { return -db * (height / 2.0) / _dbScale }

    function bandIsOn(b) { return _eqParams[b].on.value >= 0.5 }
    function bandType(b) { return _eqParams[b].type.mappedValue.tointeger() }
    function gainDb(b) {
        var g = _eqParams[b].gain.mappedValue
        return _isGainInDb ? g : toDb(g)
    }

    // The dot of a band in widget coordinates.
    function dotX(b) { return _eqParams[b].freq.value * width }
    function dotY(b) { return height / 2.0 + yOfDb(gainDb(b)) }
    // The dot a band's running values put it at.
    function runningDotX(b) { return clamp01(intParams[b][1]) * width }
    function runningDotY(b) {
        return eqTypeHasGain(bandType(b)) ? (1.0 - clamp01(intParams[b][0])) * height : dotY(b)
    }

    function isSelected(b) { return activeIndices[b] > -1 }
    function selectedCount() {
        var n = 0
        foreach (a in activeIndices)
            if (a > -1)
                n++
        return n
    }

    // The band whose dot lies within 1.5 x dotRadius of the point; from the last band to the first, or the
    // other way round.
    function hitTest(x, y, lastFirst) {
        var n = bandCount()
        var r = 1.5 * _dotRadius
        for (var k = 0; k < n; k++) {
            var b = lastFirst ? n - 1 - k : k
            var dx = x - dotX(b), dy = y - dotY(b)
            if (dx * dx + dy * dy <= r * r)
                return b
        }
        return -1
    }

    function animateHighlight(b, target, ticks) {
        if (hoverAnimations[b] != null)
            hoverAnimations[b].stop()
        if (hoverAlpha[b] == target) {
            hoverAnimations[b] = null
            return
        }
        var anim = Animation(6)
        anim.startValue = hoverAlpha[b]
        anim.endValue = target
        var curve = this
        anim.onTick = function(v) : (curve, b) {
            curve.hoverAlpha[b] = v
            curve.update()
        }
        hoverAnimations[b] = anim
        anim.start(ticks)
    }

    // Selection changed: the active band and the other selected bands settle at 0.5, the others at 0.
    function selectionChanged() {
        multiSelec = selectedCount() >= 2
        for (var b = 0; b < bandCount(); b++)
            if (b != hoverIndex)
                animateHighlight(b, isSelected(b) ? 0.5 : 0.0, 30)
        update()
    }

    function select(b, on) {
        activeIndices[b] = on ? b : -1
    }

    function setActive(b) {
        if (activeIndex == b)
            return
        activeIndex = b
        on_activeIndexChanged(b)
    }

    function setHover(b) {
        if (hoverIndex == b)
            return
        var old = hoverIndex
        hoverIndex = b
        if (old >= 0)
            animateHighlight(old, isSelected(old) ? 0.5 : 0.0, 30)
        if (b >= 0)
            animateHighlight(b, 1.0, 10)
        onHoverChanged(b)
        on_hoverIndexChanged(b)
        update()
    }

    function openGestures(b) {
        if (gesturesOpen[b])
            return
        gesturesOpen[b] = true
        var band = _eqParams[b]
        band.gain.editing = true
        band.freq.editing = true
        band.q.editing = true
    }

    function closeGestures() {
        for (var b = 0; b < bandCount(); b++) {
            if (!gesturesOpen[b])
                continue
            gesturesOpen[b] = false
            var band = _eqParams[b]
            band.gain.editing = false
            band.freq.editing = false
            band.q.editing = false
        }
    }

    function takeRunningValues(b) {
        var band = _eqParams[b]
        intParams[b] = [band.gain.value, band.freq.value, band.q.value]
    }

    function mouseDown(x, y, button) {
        if (!_editable) {
            onMouseDown(hitTest(x, y, true))
            return false
        }
        var mods = getModifiers()
        var hit = hitTest(x, y, true)
        if (button == 2) {
            if (hit < 0) {
                deselectAll()
                return false
            }
            onContextMenu(hit, screenX() + x, screenY() + y)
            return true
        }
        if (button != 1) {
            if (hit < 0)
                deselectAll()
            return false
        }
        grabMouse()
        grabKeyboard()
        lastX = x
        lastY = y
        moved = false
        pressLocation = [x, y]
        var shift = (mods & 1) != 0
        // Bands tested before the hit one (all of them when none is hit) lose their selection, unless
        // several are selected or Shift is held.
        if (!multiSelec && !shift)
            for (var b = bandCount() - 1; b > hit; b--)
                select(b, false)
        if (hit < 0) {
            deselectAll()
            overlay.rubberRect = { x = x, y = y, width = 0, height = 0 }
            overlay.update()
            return false
        }
        if (mods == 8) {
            var band = _eqParams[hit]
            band.gain.editing = true
            band.freq.editing = true
            band.q.editing = true
            band.gain.value = band.gain.defaultValue
            band.freq.value = band.freq.defaultValue
            band.q.value = band.q.defaultValue
            band.gain.editing = false
            band.freq.editing = false
            band.q.editing = false
            return true
        }
        pressedIndex = hit
        pressOffset = [x - dotX(hit), y - dotY(hit)]
        if (!shift) {
            if (selectedCount() < 2 || !isSelected(hit)) {
                for (var b = 0; b < bandCount(); b++)
                    select(b, b == hit)
            }
        } else {
            select(hit, true)
        }
        setActive(hit)
        for (var b = 0; b < bandCount(); b++) {
            if (!isSelected(b))
                continue
            openGestures(b)
            takeRunningValues(b)
        }
        selectionChanged()
        return true
    }

    function deselectAll() {
        for (var b = 0; b < bandCount(); b++)
            select(b, false)
        selectionChanged()
    }

    function mouseDoubleClick(x, y, button) {
        if (!_editable) {
            onMouseDoubleClick(hitTest(x, y, false))
            return false
        }
        var hit = hitTest(x, y, false)
        if (hit >= 0 && button == 1) {
            var on = _eqParams[hit].on
            on.editing = true
            on.value = on.value >= 0.5 ? 0.0 : 1.0
            on.editing = false
        }
        return mouseDown(x, y, button)
    }

    function mouseMove(x, y) {
        x = clamp(x, 0, width - 1)
        if (pressedIndex < 0) {
            if (overlay.hasRubberBand()) {
                var r = overlay.rubberRect
                r.width = x - r.x
                r.height = y - r.y
                var left = min(r.x, x), right = max(r.x, x)
                var top = min(r.y, y), bottom = max(r.y, y)
                for (var b = 0; b < bandCount(); b++) {
                    var bx = dotX(b), by = dotY(b)
                    select(b, bx > left && bx < right && by > top && by < bottom)
                }
                overlay.update()
                selectionChanged()
                return true
            }
            if (_editable)
                setHover(hitTest(x, y, false))
            return false
        }
        if (x != lastX || y != lastY)
            moved = true
        lastX = x
        lastY = y
        dragTo(x, y)
        return true
    }

    function dragTo(x, y) {
        var p = pressedIndex
        var mods = getModifiers()
        var px = x - pressOffset[0], py = y - pressOffset[1]
        var dF = px / width - intParams[p][1]
        // A pressed band without a gain (cut, band-pass, notch) moves no gains: the selected peak and shelf
        // bands keep theirs.
        var dG = eqTypeHasGain(bandType(p)) ? (1.0 - py / height) - intParams[p][0] : 0.0
        if (mods == 2 || mods == 3)
            dF = 0.0
        var fine = (mods & 1) != 0
        var factor = fine ? 1.0 / 3.6 : 1.0
        for (var b = 0; b < bandCount(); b++) {
            if (!isSelected(b))
                continue
            intParams[b][1] += dF * factor
            if (eqTypeHasGain(bandType(b)))
                intParams[b][0] += dG * factor
        }
        if (fine)
            pressOffset = [x - runningDotX(p), y - runningDotY(p)]
        for (var b = 0; b < bandCount(); b++) {
            if (!isSelected(b))
                continue
            var band = _eqParams[b]
            band.freq.value = clamp01(intParams[b][1])
            band.gain.value = eqTypeHasGain(bandType(b)) ? clamp01(intParams[b][0]) : 0.5
        }
    }

    // A change of Shift during a drag takes the offset anew, so the dot does not jump.
    function modifiersChanged() {
        if (pressedIndex >= 0)
            pressOffset = [lastX - runningDotX(pressedIndex), lastY - runningDotY(pressedIndex)]
    }

    function mouseUp(x, y, button) {
        if (!_editable) {
            onMouseUp()
            return false
        }
        if (button != 1)
            return false
        if (overlay.hasRubberBand()) {
            overlay.rubberRect = { x = -1, y = -1, width = -1, height = -1 }
            overlay.update()
        }
        releaseMouse()
        releaseKeyboard()
        closeGestures()
        var p = pressedIndex
        if (p >= 0 && !moved && multiSelec && (getModifiers() & 1) == 0) {
            for (var b = 0; b < bandCount(); b++)
                select(b, b == p)
            selectionChanged()
        }
        pressedIndex = -1
        onMouseUp()
        update()
        return true
    }

    function mouseWheel(x, y, dx, dy) {
        if (!_editable || hoverIndex < 0)
            return false
        var d = dy * 0.025
        if ((getModifiers() & 1) != 0)
            d /= 3.6
        for (var b = 0; b < bandCount(); b++) {
            if (!isSelected(b) && b != hoverIndex)
                continue
            var q = _eqParams[b].q
            q.editing = true
            q.value = clamp01(q.value + d)
            q.editing = false
        }
        return true
    }

    function mouseEnter() { onMouseEnter() }
    function mouseLeave() {
        if (pressedIndex < 0)
            setHover(-1)
        onMouseLeave()
    }

    function paint(p) {
        if (bandCount() == 0)
            return
        updateGraphs(false)
        var w = width, h = height
        if ((_backgroundColor >> 24) != 0) {
            p.setColor(_backgroundColor)
            p.roundRect(0, 0, w, h, 6, 6)
            p.fill()
        }
        p.save()
        p.translate(0.5, h / 2.0 + 0.5)
        var n = graph.len()

        if (!_disabled) {
            p.setStrokeWidth(1)
            for (var b = 0; b < bandCount(); b++) {
                var curve = graphs[b]
                p.moveTo(0, 0)
                for (var i = 0; i < curve.len(); i++)
                    p.lineTo(i, yOfDb(curve[i]))
                p.lineTo(w - 1, 0)
                if (bandType(b) == kTypeNotch) {
                    p.lineTo(w, h / 2.0 + 2)
                    p.lineTo(0, h / 2.0 + 2)
                    p.closePath()
                }
                var on = bandIsOn(b)
                var c = on ? dotColors[b] : dotColorsDisabled[b]
                var hl = hoverAlpha[b]
                if (hl > 0) {
                    p.setColor(colorAlpha(c, hl * 64 / 255.0))
                    p.fillPreserve()
                }
                p.setColor(colorAlpha(c, (on ? 64 : 16) / 255.0))
                p.stroke()
            }
        }

        p.setStrokeCap(Painter.CAP_Round)
        p.setStrokeJoin(Painter.JOIN_Round)
        p.setStrokeWidth(_lineWidth)
        p.setColor(_disabled ? colorAlpha(_lineColor, 48 / 255.0) : _lineColor)
        for (var i = 0; i < n; i++) {
            if (i == 0)
                p.moveTo(0, yOfDb(graph[0]))
            else
                p.lineTo(i, yOfDb(graph[i]))
        }
        p.stroke()

        if (_dotRadius != 0) {
            var r = _dotRadius
            for (var b = 0; b < bandCount(); b++) {
                var x = dotX(b), y = yOfDb(gainDb(b))
                var hl = hoverAlpha[b]
                var c = bandIsOn(b) ? dotColors[b] : _dotColorOff
                var halo = 48 + 96 * hl + (b == pressedIndex ? 50 : 0)
                p.setColor(colorAlpha(c, min(255.0, halo) / 255.0))
                p.circle(x, y, 1.5 * r)
                p.fill()
                p.setColor(colorAlpha(c, 1.0))
                p.circle(x, y, r)
                p.fill()
                if (isSelected(b)) {
                    p.setStrokeWidth(2)
                    p.setColor(0xFFFFFFFF)
                } else {
                    p.setStrokeWidth(1)
                    p.setColor(colorAlpha(0xFFFFFFFF, hl * 195 / 255.0))
                }
                p.circle(x, y, r)
                p.stroke()
                p.setStrokeWidth(0.5)
                p.setColor(colorAlpha(0xFF000000, (1.0 - hl) * 195 / 255.0))
                p.circle(x, y, r)
                p.stroke()
                if (_drawNumbers) {
                    p.setFont("Open Sans Semibold")
                    p.setTextSize(r + 2)
                    p.setTextAlign(Painter.ALIGN_Center)
                    p.setColor(0xFFFFFFFF)
                    p.fillTextRect((b + 1).tostring(), x - r, y - r, 2 * r, 2 * r)
                }
            }
        }
        p.restore()

        if (hoverIndex >= 0 && hoverIndex < bandCount()) {
            var band = _eqParams[hoverIndex]
            var shown = function(param) { return param.displayString + param.displaySuffix }
            var text = format("%s, %s, %s Q", shown(band.gain), shown(band.freq), shown(band.q))
            p.setFont("Open Sans")
            p.setTextSize(9)
            p.setTextAlign(Painter.ALIGN_Left)
            var barY = band.gain.value > 0.8 ? h - 23 : 1
            p.setColor(0x33000000)
            p.roundRect(0, barY, p.textWidth(text) + 6, 12, 6, 6)
            p.fill()
            p.setColor(0x88FFFFFF)
            p.fillTextRect(text, 3, barY, w - 3, 12)
        }
    }
}

// The equaliser's on/off switch: a power symbol on a disc.
class EQBypassButton extends ParamButton {
    constructor(parentWidget, param) {
        ParamButton["constructor"].call(this, parentWidget, "", param)
        this.checkable = true
    }

    function paint(p) {
        var h = min(width, height).tofloat()
        p.setColor(this.hovered ? 0xCCEEEEEE : 0x80EEEEEE)
        p.circle(h / 2, h / 2, h / 2)
        p.fill()
        p.setStrokeCap(Painter.CAP_Round)
        p.setStrokeWidth(1.5)
        p.setColor(this.checked ? 0xFF000000 : 0x44000000)
        p.arc(0.3 * h, 0.3 * h, 0.4 * h, 0.4 * h, -50, 280)
        p.stroke()
        p.line(0.5 * h, 0.23 * h, 0.5 * h, 0.43 * h)
        p.stroke()
    }
}

// A band's type, shown as its icon.
class TypeCombo extends ParamCombo {
    _color = 0
    _hoverColor = 0
    _pressColor = 0
    _textColor = 0
    _hoverTextColor = 0
    _pressTextColor = 0
    _cornerRadius = 3.0
    _cornerRadiusTopLeft = -1
    _cornerRadiusTopRight = -1
    _cornerRadiusBottomLeft = -1
    _cornerRadiusBottomRight = -1
    on_hoveredChanged = null
    lastHovered = false

    constructor(parentWidget, param) {
        ParamCombo["constructor"].call(this, parentWidget, param)
        this.font = "Open Sans"
        _textColor = Hsv(200, 0, 0.75).toColor()
        _hoverTextColor = Hsv(200, 0, 0.9).toColor()
        _pressTextColor = Hsv(200, 0, 1.0).toColor()
        _color = Hsv(27, 0.02, 0.8).toColor(0.7)
        _hoverColor = Hsv(27, 0.02, 0.85).toColor(0.7)
        _pressColor = Hsv(27, 0.02, 0.75).toColor(0.7)
        if (param != null)
            connectParameterValueChanged(param.index, function() { update() })
    }

    function color_changed() { update() }
    function hoverColor_changed() { update() }
    function pressColor_changed() { update() }
    function cornerRadius_changed() { update() }

    function hovered_changed() {
        update()
        var hovered = this.hovered
        if (lastHovered != hovered) {
            lastHovered = hovered
            on_hoveredChanged(hovered)
        }
    }

    function roundedRect(p, x, y, w, h) {
        var separate = _cornerRadiusTopLeft >= 0 || _cornerRadiusTopRight >= 0 || _cornerRadiusBottomLeft >= 0 ||
                       _cornerRadiusBottomRight >= 0
        if (!separate) {
            p.roundRect(x, y, w, h, _cornerRadius, _cornerRadius)
            return
        }
        var cr = _cornerRadius
        var r = function(v) : (cr) { return v >= 0 ? v : cr }
        p.roundRect(x, y, w, h, r(_cornerRadiusTopLeft), r(_cornerRadiusTopRight), r(_cornerRadiusBottomRight),
                    r(_cornerRadiusBottomLeft))
    }

    function paint(p) {
        var pressed = this.pressed != 0
        var hovered = this.hovered
        p.setColor(pressed ? this.pressBgColor : hovered ? this.hoverBgColor : this.bgColor)
        roundedRect(p, 0, 0, width, height)
        p.fill()
        p.setColor(pressed ? _pressColor : hovered ? _hoverColor : _color)
        roundedRect(p, 1, 1, width - 2, height - 2)
        p.fill()
        var param = this.param
        if (param == null)
            return
        var type = param.mappedValue.tointeger()
        if (type < 0 || type >= eqTypeIconSvgs.len())
            return
        var svg = eqTypeIconSvgs[type]
        var sw = svg.width(), sh = svg.height()
        var s = height / (min(sw, sh) + 4)
        p.drawSVG(svg, (width - sw * s) / 2, (height - sh * s) / 2, 1.0, s)
    }
}

// One band's column of controls: on/off, gain, frequency, q and type.
class EqStrip extends Widget {
    btOn = null
    spGain = null
    spFreq = null
    spQ = null
    cbType = null
    bandIndex = 0

    constructor(parentWidget, bandParams, bandIndex) {
        Widget["constructor"].call(this, parentWidget)
        this.bandIndex = bandIndex
        btOn = ParamButton(this, (bandIndex + 1).tostring(), bandParams.on)
        btOn.checkable = true
        var hue = eqHues[bandIndex % eqHues.len()]
        btOn.checkColor = Hsv(hue, 0.68, 0.8).toColor()
        btOn.hoverCheckColor = Hsv(hue, 0.68, 0.9).toColor()
        btOn.pressCheckColor = Hsv(hue, 0.68, 0.7).toColor()
        spGain = ParamSpin(this, bandParams.gain)
        spFreq = ParamSpin(this, bandParams.freq)
        spQ = ParamSpin(this, bandParams.q)
        cbType = TypeCombo(this, bandParams.type)
    }

    function layoutRows(rowHeight, gap) {
        foreach (i, w in [btOn, spGain, spFreq, spQ, cbType])
            w.setGeometry(0, i * (rowHeight + gap), width, rowHeight)
    }
}

// The table of numeric controls: row labels and one strip per band.
class EqControl extends Widget {
    labels = null
    strips = null

    static rowNames = ["BAND", "GAIN", "FREQ", "Q", "TYPE"]

    constructor(parentWidget, eqParams) {
        Widget["constructor"].call(this, parentWidget)
        labels = []
        foreach (name in rowNames) {
            var label = Label(name, this)
            label.textAlign = 2 | 128
            labels.append(label)
        }
        strips = []
        foreach (n, band in eqParams)
            strips.append(EqStrip(this, band, n))
        on_sizeChanged += function() { layout() }.bindenv(this)
    }

    function layout() {
        var gap = 2.5
        var rowHeight = (height - 4 * gap) / 5
        foreach (i, label in labels)
            label.setGeometry(5, i * (rowHeight + gap), 40, rowHeight)
        var n = strips.len()
        if (n == 0)
            return
        var stripWidth = (width - 4 * 5 - 50) / n
        foreach (i, strip in strips) {
            strip.setGeometry(50 + i * (stripWidth + 5), 0, stripWidth, height)
            strip.layoutRows(rowHeight, gap)
        }
    }
}

// The equaliser: graph with dots above the table of controls, and the on/off switch.
class EqWidget extends Widget {
    eqControl = null
    eqCurve = null
    eqBypass = null
    eqParams = null
    menu = null
    onClicked = null

    static bandTypeMenu = [["Peak", "kTypePeak"], ["High Shelf", "kTypeHighShelf"], ["Low Shelf", "kTypeLowShelf"],
                           ["High Cut", "kTypeHighCut"], ["Low Cut", "kTypeLowCut"]]

    constructor(parentWidget, eqParams, paramEQEnabled) {
        Widget["constructor"].call(this, parentWidget)
        this.eqParams = eqParams
        // Every press is taken here, but without a grab: the graph's drags and rubber band keep the mouse.
        autoGrabMouse = false
        onClicked = function(x, y, button) {}
        eqControl = EqControl(this, eqParams)
        eqCurve = EQCurve(this, eqParams)
        eqCurve.drawNumbers = true
        eqCurve.hues = eqHues
        eqCurve.dotRadius = 6
        eqCurve.onContextMenu = function(band, sx, sy) { showTypeMenu(band, sx, sy) }.bindenv(this)
        eqBypass = EQBypassButton(this, paramEQEnabled)
        on_sizeChanged += function() { layout() }.bindenv(this)
        layout()
    }

    function curveBottom() { return height - 5 - 80 - 5 }

    function layout() {
        eqControl.setGeometry(5, height - 5 - 80, width - 10, 80)
        eqCurve.setGeometry(5, 5, width - 10, curveBottom() - 5)
        eqBypass.setGeometry(eqCurve.x + eqCurve.width - 20, eqCurve.y, 20, 20)
    }

    function showTypeMenu(band, sx, sy) {
        var type = eqParams[band].type
        var current = type.mappedValue.tointeger()
        var items = []
        foreach (entry in bandTypeMenu) {
            var data = getroottable()[entry[1]]
            items.append(MenuItem(entry[0], true, data, data == current))
        }
        if (menu != null)
            menu.destroy()
        var m = Menu(sx + 1, sy + 1, items, this, 100)
        menu = m
        var owner = this
        m.on_select += function(...) : (m, band) {
            var item = m.currentItem
            if (item != null)
                m.statusText = "Set equalizer band " + (band + 1) + " to " + item.text + " mode"
        }
        m.on_click += function(...) : (m, type) {
            var item = m.currentItem
            if (item == null)
                return
            type.editing = true
            type.mappedValue = item.data
            type.editing = false
        }
        m.on_close += function(...) : (m, owner) {
            if (owner.menu == m)
                owner.menu = null
            m.destroyLater()
        }
    }

    function mouseDown(x, y, button) {
        onClicked(x, y, button)
        if (!contains(x, y))
            destroyLater()
        return true
    }

    function paint(p) {
        var w = width, h = height
        p.setColor(eqWindowBackgroundColor)
        p.rect(0, 0, w, h)
        p.fill()
        p.setColor(eqWindowGraphBackgroundColor)
        p.rect(0, 0, w, curveBottom())
        p.fill()

        var cx = eqCurve.x, cy = eqCurve.y, cw = eqCurve.width, ch = eqCurve.height
        p.setStrokeWidth(1)
        p.setColor(0x33FFFFFF)
        foreach (f in [0.25, 0.5, 0.75]) {
            var y = cy + (ch * f).tointeger() + 0.5
            p.line(cx, y, cx + cw, y)
            p.stroke()
        }
        p.setColor(colorAlpha(0xFFFFFFFF, 16 / 255.0))
        foreach (f in eqGridFrequencies) {
            var x = cx + (cw * unmapLog(f, 20, 20000)).tointeger() + 0.5
            p.line(x, cy, x, cy + ch)
            p.stroke()
        }

        p.setFont("Open Sans")
        p.setTextSize(8)
        p.setColor(colorAlpha(0xFFFFFFFF, 96 / 255.0))
        var lastRight = -1000.0
        var count = eqGridFrequencies.len()
        foreach (i, f in eqGridFrequencies) {
            var text = eqFrequencyLabel(f)
            var tw = p.textWidth(text)
            var x = cx + (cw * unmapLog(f, 20, 20000)).tointeger()
            var left = i == 0 ? x : i == count - 1 ? x - tw : x - tw / 2
            if (left < lastRight + 5)
                continue
            p.setTextAlign(Painter.ALIGN_Left)
            p.fillTextRect(text, left, cy + ch - 15, tw + 1, 15)
            lastRight = left + tw
        }
    }
}
