// Output meters: the panel at the right edge of the editor window with one peak and RMS bar per output
// channel, hold readouts, the channel's output gain (a line on the bar and a small number) and its solo
// button. Dragging a gain with Alt moves every gain by the same amount.

// The readout above a bar: a hold value, turned red while the level has been over 0 dB.
class MeterLabel extends Widget {
    _text = ""
    _color = 0xFFFFFFFF
    _overColor = 0xFFBB0000
    _overTextColor = 0xFFFFFFFF
    _over = false
    on_click = null

    constructor(parentWidget) {
        Widget["constructor"].call(this, parentWidget)
        isCached = false
    }

    function text_changed() { update() }
    function color_changed() { update() }
    function over_changed() { update() }

    function mouseDown(x, y, button) {
        this.over = false
        on_click()
        update()
        return false
    }

    // The size the text is drawn at: a text wider than the box (less half a pixel each side for the
    // glyphs' edges) is drawn smaller rather than clipped or run into the neighbour's.
    function textSize() {
        var size = _text == "-inf" ? 9.0 : 8.0
        var textWidth = ::Style._measuringPainter("Manrope-Regular", size).textWidth(_text)
        return textWidth > width - 1 ? size * max(0, width - 1) / textWidth : size
    }

    function paint(p) {
        var inf = _text == "-inf"
        p.setFont("Manrope-Regular")
        p.setTextSize(textSize())
        p.setTextAlign(Painter.ALIGN_Center)
        if (_over) {
            p.setColor(_overColor)
            p.rect(1, 1, width - 2, height - 2)
            p.fill()
            p.setColor(_overTextColor)
            p.fillTextRect(_text, 0, 1, width, height)
        } else {
            p.setColor(_color)
            p.fillTextRect(_text, 0, inf ? 0 : 1, width, height)
        }
    }
}

// The solo button under a bar, named after the channel's speaker.
class ChannelButton extends ParamButton {
    color = 0
    colorHovered = 0
    colorPressed = 0
    colorPressedHovered = 0
    textColor = 0xA0FFFFFF
    textHoveredColor = 0xFFFFFFFF
    disabledTextColor = 0xA0FFFFFF
    soloColor = 0xFF000000
    index = -1

    constructor(parentWidget, text, index, param) {
        ParamButton["constructor"].call(this, parentWidget, text, param)
        this.index = index
        this.checkable = true
        isCached = false
        paintMargins = [4, 0, 4, 0]
        color = Hsv(0, 0.8, 0.8).toColor()
        colorHovered = Hsv(0, 0.8, 1).toColor()
        colorPressed = colorHovered
        colorPressedHovered = colorHovered
    }

    function paint(p) {
        p.setFont("Open Sans")
        p.setTextSize(height / 1.1)
        p.setTextAlign(Painter.ALIGN_Center)
        var textColour = disabledTextColor
        var hovered = this.hovered
        if (this.enabled) {
            var pressed = this.pressed != 0
            if (this.checked) {
                var c = pressed && hovered ? colorPressedHovered : pressed ? colorPressed : hovered ? colorHovered : color
                p.setColor(c)
                p.roundRect(0, 0, width, height, 2, 2)
                p.fill()
                textColour = soloColor
            } else {
                if (hovered) {
                    p.setColor(colorAlpha(colorHovered, (pressed ? 160 : 96) / 255.0))
                    p.roundRect(0, 0, width, height, 2, 2)
                    p.fill()
                }
                textColour = hovered ? textHoveredColor : textColor
            }
        }
        p.setColor(textColour)
        p.fillTextRect(this.text, -4, 0, width + 8, height)
    }
}

// One channel's bar: the peak and RMS levels of the channel on a dB scale with hold lines, and (in the
// output panel) the channel's gain as a draggable line. Repaints only the rows that moved.
class PeakRmsMeter extends BaseKnob {
    channelIndex = 0
    peakLevels = null
    rmsLevels = null
    minDb = -60.0
    maxDb = 12.0
    backgroundColor = 0
    peakColor = 0
    peakOverColor = 0
    rmsColor = 0
    peakY1 = -500.0
    peakHold = -500.0
    rmsY1 = -500.0
    rmsHold = -500.0
    peakCounter = 0
    rmsCounter = 0
    on_peakHoldChanged = null
    on_rmsHoldChanged = null
    paintedRows = null // the rows of the last paint: peak, peak hold, RMS, RMS hold

    static holdTicks = 60
    static fallDb = 0.4

    constructor(parentWidget, channelIndex, peakLevels, rmsLevels, param) {
        BaseKnob["constructor"].call(this, parentWidget, param)
        this.channelIndex = channelIndex
        this.peakLevels = peakLevels
        this.rmsLevels = rmsLevels
        isCached = false
        backgroundColor = ::mainBGColor
        peakColor = ::meterBarPeakColor
        peakOverColor = ::meterBarOverColor
        rmsColor = ::meterBarRMSColor
        paintedRows = currentRows()
        enableTick()
    }

    // The pixel row of a level, clamped to the bar (for repaint bookkeeping).
    function rowOf(db) {
        return ((1.0 - clamp01((db - minDb) / (maxDb - minDb))) * height + 0.5).tointeger()
    }

    // The unclamped row of a level (for painting: levels below the scale draw nothing).
    function yOf(db) {
        return (1.0 - (db - minDb) / (maxDb - minDb)) * height
    }

    function tick() {
        var level = channelIndex < peakLevels.len() ? peakLevels[channelIndex] : -500.0
        peakY1 -= fallDb
        if (level > peakY1)
            peakY1 = level
        if (peakY1 > peakHold) {
            on_peakHoldChanged(peakY1)
            peakHold = peakY1
            peakCounter = holdTicks
        } else if (peakCounter > 0) {
            peakCounter--
        } else {
            peakHold -= fallDb
        }

        rmsY1 = channelIndex < rmsLevels.len() ? rmsLevels[channelIndex] : -500.0
        if (rmsY1 > rmsHold) {
            on_rmsHoldChanged(rmsY1)
            rmsHold = rmsY1
            rmsCounter = holdTicks
        } else if (rmsCounter > 0) {
            rmsCounter--
        } else {
            rmsHold -= fallDb
        }

        // Only the band between the row last painted and the new one is repainted, widened by 2 pixels
        // above and below: a 2-pixel hold line at a fractional row touches one pixel beyond its rounded row.
        foreach (i, row in currentRows()) {
            var old = paintedRows[i]
            if (row == old)
                continue
            var band = Rect()
            band.x = -1
            band.y = min(old, row) - 2
            band.width = width + 2
            band.height = fabs(row - old) + 4
            updateRect(band)
        }
    }

    function currentRows() {
        return [rowOf(peakY1), rowOf(peakHold), rowOf(rmsY1), rowOf(rmsHold)]
    }

    function paint(p) {
        paintedRows = currentRows()
        var w = width, h = height
        if (backgroundColor != 0) {
            p.setColor(backgroundColor)
            p.rect(0, 0, w, h)
            p.fill()
        }
        var y0 = yOf(0.0)
        var peakY = yOf(peakY1)
        if (peakY < h) {
            p.setColor(peakColor)
            p.rect(0, max(peakY, y0), w, h - max(peakY, y0))
            p.fill()
            if (peakY < y0) {
                p.setColor(peakOverColor)
                p.rect(0, peakY, w, y0 - peakY)
                p.fill()
            }
        }
        var rmsY = yOf(rmsY1)
        if (rmsY < h) {
            p.setColor(rmsColor)
            p.rect(0, rmsY, w, h - rmsY)
            p.fill()
        }
        var holdY = yOf(peakHold)
        if (peakCounter > 0)
            holdY = holdY.tointeger().tofloat()
        p.setColor(holdY < y0 ? peakOverColor : peakColor)
        p.rect(0, holdY - 1, w, 2)
        p.fill()
        p.setColor(rmsColor)
        p.rect(0, yOf(rmsHold) - 1, w, 2)
        p.fill()

        if (this.param != null) {
            var gy = (1.0 - this.value) * h
            p.setColor(this.pressed != 0 ? 0xFFFFFFFF : this.hovered ? 0xEEFFFFFF : 0xAAFFFFFF)
            p.rect(0, gy - 2, w, 4)
            p.fill()
            p.setColor(0xFF000000)
            p.rect(0, gy - 0.5, w, 1)
            p.fill()
        }
    }

    // A double click types the gain in a field over the bar, in the window's coordinates.
    function mouseDoubleClick(x, y, button) {
        if (this.param == null)
            return false
        this.pressed = 0
        openGainEditBox(globalY() + y - 10)
        return true
    }

    // Opens the field that types the gain, 20 high from the window row top and 15 wider than the bar on each
    // side and moved left as far as needed to stay inside the window. It is a child of the window, so
    // that no smaller widget cuts it (the gain number under the bar is 10 high).
    function openGainEditBox(top) {
        var param = this.param
        var win = window
        var box = EditBox(win)
        var w = width + 30
        box.setGeometry(max(0, min(globalX() - 15, win.width - w)), top, w, 20)
        box.maxLength = ::numberFieldLength
        box.text = param.editString
        box.selectAll()
        box.grabKeyboardExclusive()
        box.startEditing()
        // Closures take copies of the locals they name, so the "done" flag lives in a table they share.
        var state = { done = false }
        var apply = function() : (param, box, state) {
            if (state.done)
                return
            state.done = true
            param.editing = true
            param.editString = box.text
            param.editing = false
            box.destroyLater()
        }
        box.on_accept += apply
        box.on_leave += apply
        box.on_reject += function() : (box, state) {
            state.done = true
            box.destroyLater()
        }
    }
}

// The gain number under a bar: a double click opens the bar's gain field over it.
class GainSpin extends ParamSpin {
    bar = null

    function mouseDoubleClick(x, y, button) {
        if (bar == null || bar.param == null)
            return ::ParamSpin.mouseDoubleClick.call(this, x, y, button)
        pressed = 0
        downPosition = null
        bar.openGainEditBox(globalY() + height / 2.0 - 10)
        return true
    }
}

// The panel: one bar, two readouts, a gain number and a solo button per output channel, and the dB scale.
class Meter extends Widget {
    leftPad = 22
    xpad = 5
    barWidth = 19 // at the preferred width: the readouts fit above their bars at their full size
    readoutGap = 3 // between the readouts of neighbouring bars
    ypad = 35
    channelHeight = 10
    minDb = -60.0
    maxDb = 12.0
    dbColor = 0
    backgroundColor = 0
    peakLabelColor = 0
    rmsLabelColor = 0
    meters = null
    peakLabels = null
    rmsLabels = null
    gainSpins = null
    channelButtons = null
    gainParams = null
    speakerNames = null
    dragging = -1
    dragValues = null
    dragEditing = false
    isOutputMeter = true

    static altHint = "         (Alt-drag to adjust all)"

    constructor(parentWidget, peakLevels, rmsLevels, isOutputMeter) {
        Widget["constructor"].call(this, parentWidget)
        this.isOutputMeter = isOutputMeter
        dbColor = ::meterColor
        peakLabelColor = ::brightBGColor
        rmsLabelColor = ::brightBGColor
        meters = []
        peakLabels = []
        rmsLabels = []
        gainSpins = []
        channelButtons = []
        gainParams = []
        speakerNames = []
        var n = getChannelCount()
        for (var i = 0; i < n; i++)
            addChannel(i, peakLevels, rmsLevels)
        on_sizeChanged += function() { layout() }.bindenv(this)
        layout()
    }

    function preferredWidth() {
        return ::meterPanelWidth(meters.len())
    }

    function addChannel(i, peakLevels, rmsLevels) {
        var speaker = getChannel(i).speaker
        var shortName = getSpeakerShortName(speaker)
        var longName = getSpeakerName(speaker)
        var gain = ("output" + shortName) in params ? params["output" + shortName] : null
        var solo = ("solo" + shortName) in params ? params["solo" + shortName] : null
        gainParams.append(gain)
        speakerNames.append(longName)

        var bar = PeakRmsMeter(this, i, peakLevels, rmsLevels, isOutputMeter ? gain : null)
        meters.append(bar)

        var peak = MeterLabel(this)
        peak.color = peakLabelColor
        var rms = MeterLabel(this)
        rms.color = rmsLabelColor
        peakLabels.append(peak)
        rmsLabels.append(rms)
        peak.on_click += function() : (bar) { bar.peakHold = -500.0 }
        bar.on_peakHoldChanged += function(db) : (peak) { showHold(peak, db) }.bindenv(this)
        bar.on_rmsHoldChanged += function(db) : (rms) { showHold(rms, db) }.bindenv(this)

        var spin = GainSpin(this, gain)
        spin.bar = bar
        spin.font = "Manrope-Light"
        spin.textSize = 8
        spin.textColor = ::brightBGColor
        spin.hoverTextColor = ::brightBGColor
        spin.pressTextColor = ::brightBGColor
        foreach (name in ["bgColor", "hoverBgColor", "pressBgColor", "handleColor", "hoverHandleColor",
                          "pressHandleColor", "arrowColor", "hoverArrowColor", "pressArrowColor", "borderColor"])
            spin[name] = 0
        spin.onDisplayStringFromValue = function(v) : (gain) { return gainText(gain) }.bindenv(this)
        gainSpins.append(spin)

        var button = ChannelButton(this, shortName, i, solo)
        button.statusText = "Solo " + longName + " Channel"
        channelButtons.append(button)

        if (gain != null) {
            connectParameterValueChanged(gain.index, function() : (i) { gainChanged(i) })
            connectParameterEditingChanged(gain.index, function() : (i) { gainEditingChanged(i) })
        }
        updateStatusText(i, true)
    }

    // The gain number: the plain value in dB with one decimal, values within 0.1 of 0 shown as 0.0.
    function gainText(gain) {
        if (gain == null)
            return ""
        var db = toDb(gain.mappedValue)
        return format("%.1f", fabs(db) < 0.1 ? 0.0 : db)
    }

    // A hold that would read -100.0 or less reads "-inf".
    function showHold(label, db) {
        var text = ::formatNumber("%.1f", db)
        label.text = text.tofloat() <= -100.0 ? "-inf" : text
        if (db > 0.0)
            label.over = true
    }

    function updateStatusText(i, withHint) {
        var gain = gainParams[i]
        if (gain == null)
            return
        meters[i].statusText = speakerNames[i] + ": " + gain.displayString + gain.displaySuffix +
                               (withHint ? altHint : "")
    }

    function gainEditingChanged(i) {
        if (dragEditing)
            return
        if (gainParams[i].editing)
            gainGestureBegan(i)
        else
            gainGestureEnded(i)
    }

    function gainGestureBegan(i) {
        updateStatusText(i, false)
        var mods = getModifiers()
        if ((mods & 2) == 0)
            return
        dragging = i
        dragEditing = true
        if ((mods & 8) != 0) {
            foreach (j, g in gainParams)
                if (j != i && g != null)
                    g.editing = true
            foreach (g in gainParams)
                if (g != null)
                    g.value = g.defaultValue
            dragValues = []
        } else {
            dragValues = []
            foreach (j, g in gainParams) {
                if (j != i && g != null)
                    g.editing = true
                dragValues.append(g != null ? g.value : 0.0)
            }
        }
        dragEditing = false
    }

    function gainChanged(i) {
        updateStatusText(i, !gainParams[i].editing)
        if (dragEditing || dragging != i || dragValues == null || dragValues.len() == 0)
            return
        if ((getModifiers() & 2) == 0)
            return
        dragEditing = true
        var delta = gainParams[i].value - dragValues[i]
        foreach (j, g in gainParams)
            if (j != i && g != null)
                g.value = clamp01(dragValues[j] + delta)
        dragEditing = false
    }

    function gainGestureEnded(i) {
        if (dragging == i)
            dragging = -1
        updateStatusText(i, true)
        if (dragValues == null)
            return
        dragEditing = true
        foreach (j, g in gainParams)
            if (j != i && g != null)
                g.editing = false
        dragValues = null
        dragEditing = false
    }

    function layout() {
        var n = meters.len()
        if (n == 0)
            return
        var ww = max(12, ((width - leftPad - n * xpad) / n).tointeger())
        // Each readout is centred over its bar and reaches into the space between the bars, short of
        // the next readout by readoutGap.
        var readoutX = -(xpad - readoutGap) / 2.0, readoutWidth = ww + xpad - readoutGap
        for (var i = 0; i < n; i++) {
            var x = leftPad + i * (ww + xpad)
            meters[i].setGeometry(x, ypad, ww, height - ypad - 30)
            peakLabels[i].setGeometry(x + readoutX, 3, readoutWidth, 12)
            rmsLabels[i].setGeometry(x + readoutX, 16, readoutWidth, 12)
            gainSpins[i].setGeometry(x - 2.5, height - 27, 34, 10)
            channelButtons[i].setGeometry(x, height - 12.5, ww, 10)
        }
    }

    // The scale's step: the first that leaves at least 18 pixels between labels; null when none does.
    function scaleStep() {
        var ratio = (maxDb - minDb) / height
        foreach (s in [0.1, 0.5, 1, 2, 3, 6, 12, 18, 24, 36])
            if (s >= 18 * ratio)
                return s.tofloat()
        return null
    }

    function dbRow(d) {
        return ypad + ((height - 30 - ypad) * (1.0 - (d - minDb) / (maxDb - minDb))).tointeger()
    }

    function paint(p) {
        if (backgroundColor != 0) {
            p.setColor(backgroundColor)
            p.rect(0, 0, width, height)
            p.fill()
        }
        p.setFont("Manrope-ExtraLight")
        p.setTextSize(8)
        p.setTextAlign(Painter.ALIGN_Left)
        p.setColor(peakLabelColor)
        p.fillText("Peak", 1, 13)
        p.setColor(rmsLabelColor)
        p.fillText("RMS", 1, 26)

        var step = scaleStep()
        if (step != null) {
            p.setTextAlign(Painter.ALIGN_Center)
            for (var d = maxDb; d >= minDb; d -= step) {
                var y = dbRow(d)
                if (y >= height - 30)
                    break
                p.setColor(dbColor)
                if (y > 0)
                    p.fillTextRect(format(step < 1 ? "%.1f" : "%.0f", d), 3, y - 10, 12, 20)
                p.rect(16, y, 5, 1)
                p.fill()
                p.setColor(colorAlpha(dbColor, 64 / 255.0))
                for (var q = 1; q < 4; q++) {
                    var dq = d - q * step / 4
                    if (dq < minDb)
                        break
                    p.rect(18, dbRow(dq), 3, 1)
                    p.fill()
                }
            }
        }
        p.setTextAlign(Painter.ALIGN_Left)
        p.setColor(dbColor)
        p.fillText("Gain", 1, height - 19.5)
    }
}

// The preferred width of a meter panel of that many channels (the editor's frame asks before it builds one).
function meterPanelWidth(channels) {
    return channels * (Meter.barWidth + Meter.xpad) + Meter.leftPad
}
