// Stand-ins for toolkit widgets that have not landed yet (defined only when missing).
if (!("ScrollBar" in getroottable())) {
    ::ScrollBar := class extends Widget {
        _min = 0.0
        _max = 1.0
        _step = 0.1
        _value = 0.0
        on_valueChanged = null
        constructor(parentWidget = null) { ::Widget["constructor"].call(this, parentWidget) }
        function limit(v) {
            var top = _max - _step
            if (top < _min) return _min
            return v < _min ? _min : (v > top ? top : v)
        }
        function set_value(v) {
            v = limit(v.tofloat())
            if (v == _value) return _value
            _value = v
            on_valueChanged()
            update()
            return _value
        }
        function min_changed() { this.value = _value }
        function max_changed() { this.value = _value }
        function step_changed() { this.value = _value }
    }
}
