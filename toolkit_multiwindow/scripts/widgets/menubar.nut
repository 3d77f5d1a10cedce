// A menu bar: a row of labels that open menus, with an underline that slides to the label under the
// pointer.

class MenuLabel extends Label {
    on_enter = null;
    on_click = null;

    constructor(text = "LABEL", parentWidget = null) {
        ::Label["constructor"](text, parentWidget);
        style = ::menuLabelStyle;
        font = ::menuLabelStyle.font;
        textSize = ::menuLabelStyle.textSize;
        setOptimalSize();
    }

    function mouseEnter() { on_enter(); }

    function mouseDown(x, y, button) {
        on_click();
        return true;
    }
}

class MenuBar extends Widget {
    _items = null;
    _hue = 200;
    onSelect = null;   // called with the text of the item clicked in one of the bar's menus
    menu = null;
    labels = null;
    animCurrentPos = null;
    animCurrentWidth = null;
    currentIndex = -1;
    currentPos = -1;
    currentWidth = 0;

    constructor(parentWidget = null, menuItems = null) {
        ::Widget["constructor"](parentWidget);
        isCached = false;
        onSelect = function(text) {};
        labels = [];
        animCurrentPos = ::Animation(34);
        animCurrentPos.onTick = function(v) {
            currentPos = v;
            update();
        }.bindenv(this);
        animCurrentWidth = ::Animation(0);
        animCurrentWidth.onTick = function(v) {
            currentWidth = v;
            update();
        }.bindenv(this);
        items = menuItems != null ? menuItems : [["MENU", ["MenuItem"]]];
    }

    function items_changed() {
        closeMenu();
        foreach (label in labels)
            label.destroy();
        labels = [];
        foreach (i, entry in _items) {
            var label = ::MenuLabel(entry[0], this);
            label.anchorTop(this, 4);
            label.anchorBottom(this, 8);
            if (i == 0)
                label.anchorLeft(this, 1, 10);
            else
                label.anchorLeft(labels[i - 1], 2, 10);
            label.on_enter += makeEnterHandler(i);
            label.on_click += makeClickHandler(i);
            labels.append(label);
        }
        currentIndex = -1;
        update();
    }

    function makeEnterHandler(i) { return function() : (i) { setCurrentIndex(i); }.bindenv(this); }
    function makeClickHandler(i) { return function() : (i) { openMenu(i); }.bindenv(this); }

    function hue_changed() { update(); }

    // Slides the underline under label i; -1 slides it out of the bar on the side it is nearer to.
    function setCurrentIndex(i) {
        currentIndex = i;
        if (labels.len() == 0)
            return;
        var pos;
        var w;
        if (i >= 0 && i < labels.len()) {
            pos = labels[i].x;
            w = labels[i].width;
        } else {
            w = labels[0].width;
            pos = currentPos + currentWidth * 0.5 > width * 0.5 ? width : -w;
        }
        slide(animCurrentPos, currentPos, pos);
        slide(animCurrentWidth, currentWidth, w);
    }

    function slide(anim, from, to) {
        anim.startValue = from.tofloat();
        anim.endValue = to.tofloat();
        anim.start(15);
    }

    function mouseLeave() { setCurrentIndex(-1); }

    // Running slides must not paint a destroyed bar.
    function destroy() {
        closeMenu();
        animCurrentPos.stop();
        animCurrentWidth.stop();
        ::Widget.destroy();
    }

    function closeMenu() {
        if (menu == null)
            return;
        var m = menu;
        menu = null;
        m.close();
        m.destroyLater();
    }

    function openMenu(i) {
        closeMenu();
        var label = labels[i];
        var m = ::Menu(label.screenX(), label.screenY() + label.height - 1, _items[i][1], label);
        m.on_click += function() : (m) {
            if (m.currentItem != null)
                onSelect(m.currentItem.text);
        }.bindenv(this);
        m.on_close += function() : (m) {
            if (menu == m) {
                menu = null;
                m.destroyLater();
            }
        }.bindenv(this);
        menu = m;
    }

    function paint(p) {
        if (currentWidth <= 0)
            return;
        p.setColor(::colorFromHSV(_hue.tofloat(), 0.68, 0.97));
        p.rect(currentPos, height - 2, currentWidth, 2);
        p.fill();
    }
}
