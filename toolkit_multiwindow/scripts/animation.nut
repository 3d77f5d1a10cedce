// Animation: a tick-driven interpolation from startValue to endValue over `duration` ticks, shaped by one of
// 45 easing curves (`type`). onStart, onTick(value) and onEnd are plain function members to replace.

class Animation extends Object {
    onTick = null
    onStart = null
    onEnd = null
    type = 0
    duration = 30
    initialDelay = 0
    startFrame = -1
    overShoot = 1.70158
    amplitude = 1.0
    period = 0.1
    startValue = 0.0
    endValue = 1.0

    constructor(type = 0) {
        ::Object["constructor"].call(this);
        this.type = type;
        onTick = function(value) {};
        onStart = function() {};
        onEnd = function() {};
    }

    // Starts (or restarts) from the current tick; the first value follows initialDelay ticks later.
    function start(duration, initialDelay = 0) {
        this.duration = duration;
        this.initialDelay = initialDelay;
        startFrame = ::tickCounter;
        onStart();
        enableTick();
    }

    function stop() {
        startFrame = -1;
        disableTick();
        onEnd();
    }

    function isRunning() {
        return startFrame != -1;
    }

    function tick() {
        if (startFrame == -1)
            return;
        // The n-th tick after start runs while tickCounter still counts the ticks before it.
        var elapsed = ::tickCounter + 1 - startFrame - initialDelay;
        if (elapsed < 0)
            return;
        var done = elapsed >= duration;
        var progress = (duration <= 0 || done) ? 1.0 : elapsed.tofloat() / duration;
        onTick(startValue + (endValue - startValue) * curve(progress));
        if (done)
            stop();
    }

    // The eased progress of `type` at t in 0..1.
    function curve(t) {
        switch (type) {
        case 0: return t;
        case 1: return easeInQuad(t);
        case 2: return easeOutQuad(t);
        case 3: return easeInOutQuad(t);
        case 4: return easeOutInQuad(t);
        case 5: return easeInCubic(t);
        case 6: return easeOutCubic(t);
        case 7: return easeInOutCubic(t);
        case 8: return easeOutInCubic(t);
        case 9: return easeInQuart(t);
        case 10: return easeOutQuart(t);
        case 11: return easeInOutQuart(t);
        case 12: return easeOutInQuart(t);
        case 13: return easeInQuint(t);
        case 14: return easeOutQuint(t);
        case 15: return easeInOutQuint(t);
        case 16: return easeOutInQuint(t);
        case 17: return easeInSine(t);
        case 18: return easeOutSine(t);
        case 19: return easeInOutSine(t);
        case 20: return easeOutInSine(t);
        case 21: return easeInExpo(t);
        case 22: return easeOutExpo(t);
        case 23: return easeInOutExpo(t);
        case 24: return easeOutInExpo(t);
        case 25: return easeInCirc(t);
        case 26: return easeOutCirc(t);
        case 27: return easeInOutCirc(t);
        case 28: return easeOutInCirc(t);
        case 29: return easeInElastic(t);
        case 30: return easeOutElastic(t);
        case 31: return easeInOutElastic(t);
        case 32: return easeOutInElastic(t);
        case 33: return easeInBack(t);
        case 34: return easeOutBack(t);
        case 35: return easeInOutBack(t);
        case 36: return easeOutInBack(t);
        case 37: return easeInBounce(t);
        case 38: return easeOutBounce(t);
        case 39: return easeInOutBounce(t);
        case 40: return easeOutInBounce(t);
        case 41: return easeInCurve(t);
        case 42: return easeOutCurve(t);
        case 43: return easeSineCurve(t);
        }
        return easeCosineCurve(t);
    }

    // In for the first half, Out for the second; Out then In.
    function _inOut(easeIn, easeOut, t) {
        if (t < 0.5)
            return easeIn(2.0 * t) / 2.0;
        return easeOut(2.0 * t - 1.0) / 2.0 + 0.5;
    }

    function _outIn(easeIn, easeOut, t) {
        if (t < 0.5)
            return easeOut(2.0 * t) / 2.0;
        return easeIn(2.0 * t - 1.0) / 2.0 + 0.5;
    }

    function easeInQuad(t) { return t * t; }
    function easeOutQuad(t) { return 1.0 - (1.0 - t) * (1.0 - t); }
    function easeInOutQuad(t) { return _inOut(easeInQuad, easeOutQuad, t); }
    function easeOutInQuad(t) { return _outIn(easeInQuad, easeOutQuad, t); }

    function easeInCubic(t) { return t * t * t; }
    function easeOutCubic(t) { var u = t - 1.0; return u * u * u + 1.0; }
    function easeInOutCubic(t) { return _inOut(easeInCubic, easeOutCubic, t); }
    function easeOutInCubic(t) { return _outIn(easeInCubic, easeOutCubic, t); }

    function easeInQuart(t) { return t * t * t * t; }
    function easeOutQuart(t) { var u = 1.0 - t; return 1.0 - u * u * u * u; }
    function easeInOutQuart(t) { return _inOut(easeInQuart, easeOutQuart, t); }
    function easeOutInQuart(t) { return _outIn(easeInQuart, easeOutQuart, t); }

    function easeInQuint(t) { return t * t * t * t * t; }
    function easeOutQuint(t) { var u = t - 1.0; return u * u * u * u * u + 1.0; }
    function easeInOutQuint(t) { return _inOut(easeInQuint, easeOutQuint, t); }
    function easeOutInQuint(t) { return _outIn(easeInQuint, easeOutQuint, t); }

    function easeInSine(t) { return t == 1.0 ? 1.0 : 1.0 - ::cos(t * ::PI / 2.0); }
    function easeOutSine(t) { return ::sin(t * ::PI / 2.0); }
    function easeInOutSine(t) { return -(::cos(::PI * t) - 1.0) / 2.0; }
    function easeOutInSine(t) { return _outIn(easeInSine, easeOutSine, t); }

    function easeInExpo(t) {
        if (t == 0.0 || t == 1.0)
            return t;
        return ::pow(2.0, 10.0 * (t - 1.0)) - 0.001;
    }

    function easeOutExpo(t) {
        if (t == 1.0)
            return 1.0;
        return 1.001 * (1.0 - ::pow(2.0, -10.0 * t));
    }

    function easeInOutExpo(t) {
        if (t == 0.0 || t == 1.0)
            return t;
        if (t < 0.5)
            return 0.5 * ::pow(2.0, 10.0 * (2.0 * t - 1.0)) - 0.0005;
        return 0.5 * 1.0005 * (2.0 - ::pow(2.0, -10.0 * (2.0 * t - 1.0)));
    }

    function easeOutInExpo(t) { return _outIn(easeInExpo, easeOutExpo, t); }

    function easeInCirc(t) { return 1.0 - ::sqrt(1.0 - t * t); }
    function easeOutCirc(t) { var u = t - 1.0; return ::sqrt(1.0 - u * u); }
    function easeInOutCirc(t) { return _inOut(easeInCirc, easeOutCirc, t); }
    function easeOutInCirc(t) { return _outIn(easeInCirc, easeOutCirc, t); }

    // [amplitude, s] of the elastic curves: an amplitude below 1 counts as 1 with a quarter period phase.
    function _elasticShape() {
        var a = amplitude;
        var p = period;
        if (a < 1.0)
            return [1.0, p / 4.0];
        return [a, p / (2.0 * ::PI) * ::asin(1.0 / a)];
    }

    function easeInElastic(t) {
        if (t == 0.0 || t == 1.0)
            return t;
        var shape = _elasticShape();
        var u = t - 1.0;
        return -(shape[0] * ::pow(2.0, 10.0 * u) * ::sin((u - shape[1]) * 2.0 * ::PI / period));
    }

    function easeOutElastic(t) {
        if (t == 0.0 || t == 1.0)
            return t;
        var shape = _elasticShape();
        return shape[0] * ::pow(2.0, -10.0 * t) * ::sin((t - shape[1]) * 2.0 * ::PI / period) + 1.0;
    }

    function easeInOutElastic(t) { return _inOut(easeInElastic, easeOutElastic, t); }
    function easeOutInElastic(t) { return _outIn(easeInElastic, easeOutElastic, t); }

    function _backIn(t, s) { return t * t * ((s + 1.0) * t - s); }
    function _backOut(t, s) { var u = t - 1.0; return u * u * ((s + 1.0) * u + s) + 1.0; }

    function easeInBack(t) { return _backIn(t, overShoot); }
    function easeOutBack(t) { return _backOut(t, overShoot); }

    function easeInOutBack(t) {
        var s = overShoot * 1.525;
        if (t < 0.5)
            return _backIn(2.0 * t, s) / 2.0;
        return _backOut(2.0 * t - 1.0, s) / 2.0 + 0.5;
    }

    function easeOutInBack(t) { return _outIn(easeInBack, easeOutBack, t); }

    function easeOutBounce(t) {
        if (t == 1.0)
            return 1.0;
        var a = amplitude;
        if (t < 4.0 / 11.0)
            return 7.5625 * t * t;
        if (t < 8.0 / 11.0) {
            var u = t - 6.0 / 11.0;
            return -a * (1.0 - (7.5625 * u * u + 0.75)) + 1.0;
        }
        if (t < 10.0 / 11.0) {
            var u = t - 9.0 / 11.0;
            return -a * (1.0 - (7.5625 * u * u + 0.9375)) + 1.0;
        }
        var u = t - 21.0 / 22.0;
        return -a * (1.0 - (7.5625 * u * u + 0.984375)) + 1.0;
    }

    function easeInBounce(t) { return 1.0 - easeOutBounce(1.0 - t); }
    function easeInOutBounce(t) { return _inOut(easeInBounce, easeOutBounce, t); }
    function easeOutInBounce(t) { return _outIn(easeInBounce, easeOutBounce, t); }

    // The toolkit's own curves.
    function sinProgress(v) { return ::sin(v * ::PI - ::PI / 2.0) / 2.0 + 0.5; }
    function smoothBeginEndMixFactor(v) { return ::min(::max(1.0 - 2.0 * v + 0.3, 0.0), 1.0); }

    function easeInCurve(t) {
        var m = smoothBeginEndMixFactor(t);
        return sinProgress(t) * m + t * (1.0 - m);
    }

    function easeOutCurve(t) {
        var m = smoothBeginEndMixFactor(1.0 - t);
        return sinProgress(t) * m + t * (1.0 - m);
    }

    function easeSineCurve(t) { return (::sin(2.0 * ::PI * t - ::PI / 2.0) + 1.0) / 2.0; }
    function easeCosineCurve(t) { return (::cos(2.0 * ::PI * t - ::PI / 2.0) + 1.0) / 2.0; }
}
