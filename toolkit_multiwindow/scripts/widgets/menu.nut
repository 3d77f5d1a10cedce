// Pop-up menus. A menu is a window of its own that opens at a screen position, takes no activation,
// grabs mouse and keyboard (the top-level menu does; submenus are driven through their parent), and
// closes on a selection, on Escape or on a press outside. Menus are built from plain arrays:
//
//   "Text"             an item; leading markers: "_" disabled, "?" checkable, "!" checked, "#" current
//   ["Text", [...]]    a submenu ("_" before the text disables it)
//   null               a separator
//
// Drawing is done by the menu styles (menuStyle, menuStyleSquare).

class MenuItem extends Object {
    text = "";
    enabled = true;
    data = null;
    current = false;    // drawn with a tick mark
    highlight = false;  // drawn in the highlight font and colour

    constructor(text, enabled = true, data = null, current = false) {
        ::Object["constructor"]();
        this.text = text;
        this.enabled = enabled;
        this.data = data;
        this.current = current;
    }
}

class CheckableMenuItem extends MenuItem {
    checked = false;

    constructor(text, checked = false, enabled = true, data = null) {
        ::MenuItem["constructor"](text, enabled, data);
        this.checked = checked;
    }
}

class SubMenuItem extends MenuItem {
    items = null;

    constructor(text, items, enabled = true, data = null) {
        ::MenuItem["constructor"](text, enabled, data);
        this.items = [];
        foreach (entry in items)
            this.items.append(convertEntry(entry));
    }

    function convertEntry(entry) {
        switch (typeof entry) {
        case "null":
            return null;
        case "string":
            return itemFromString(entry);
        case "array":
            if (entry.len() == 2 && typeof entry[0] == "string" && typeof entry[1] == "array") {
                var n = 0;
                while (n < entry[0].len() && entry[0][n] == '_')
                    ++n;
                return ::SubMenuItem(entry[0].slice(n), entry[1], n == 0);
            }
            break;
        case "instance":
        case "table":
            if (("text" in entry) && ("data" in entry))
                return entry;
            break;
        }
        throw "Script error: Invalid menu entry (should be a string, [text, entries], an item or null)!";
    }

    function itemFromString(s) {
        var enabled = true;
        var checkable = false;
        var checked = false;
        var current = false;
        var n = 0;
        for (; n < s.len(); ++n) {
            var c = s[n];
            if (c == '_')
                enabled = false;
            else if (c == '?')
                checkable = true;
            else if (c == '!')
                checkable = checked = true;
            else if (c == '#')
                current = true;
            else
                break;
        }
        var text = s.slice(n);
        if (checkable) {
            var item = ::CheckableMenuItem(text, checked, enabled);
            item.current = current;
            return item;
        }
        return ::MenuItem(text, enabled, null, current);
    }
}

// The soft shadow under a menu: a window of its own, 20 units larger than the menu on every side,
// transparent to the mouse.
class MenuShadow extends Widget {
    isDestroyed = false;

    constructor(parentWidget = null) {
        ::Widget["constructor"](parentWidget, 1 | 4 | 128 | 64);
    }

    // Destroyed by its menu and, when the menu's owner is a menu too, with that owner's children.
    function destroy() {
        if (isDestroyed)
            return;
        isDestroyed = true;
        ::Widget.destroy();
    }

    function paint(p) {
        // The shadow of a transparent rectangle: the rectangle is drawn with its shadow and cut out again.
        p.save();
        p.setShadow(5, 0, 5, 0x33000000);
        p.setColor(0xFF000000);
        p.roundRect(20, 20, width - 40, height - 40, 6, 6);
        p.fillPreserve();
        p.resetShadow();
        p.setXferMode(::Painter.XFERMODE_Clear);
        p.fill();
        p.restore();
    }
}

// Hosts whose menus get square corners and no shadow window.
::menuWithoutShadow := function() {
    var host = ::getHostName();
    return host == "AUHostingServiceXPC" || host == "AUHostingServiceXPC_arrow" || ::getPluginFormat() == "AU3";
}

class Menu extends Widget {
    on_select = null;
    on_click = null;
    on_check = null;
    on_close = null;
    closeOnSelect = true;
    animationTime = 10;
    shadow = null;
    items = null;
    _itemIndex = -1;
    minWidth = 1;
    hoverItemIndex = -1;
    popMenuCounter = 0;   // ticks until the highlighted item's submenu opens; 0 when none is pending
    subMenu = null;
    currentItem = null;
    parentAutoGrabMouseStatus = true;
    targetX = 0;
    targetY = 0;
    targetW = 0;
    targetH = 0;
    firstClickPosition = null;  // where a press inside this menu happened; null when none did
    hasHadInitialMove = false;
    initialPositionX = 0;
    initialPositionY = 0;
    requestedY = 0;
    isClosed = false;
    isDestroyed = false;

    constructor(x, y, items, parentWidget = null, minWidth = 1) {
        ::Widget["constructor"](parentWidget, 1 | 4 | 64);
        this.minWidth = minWidth;
        targetX = x;
        targetY = y;
        var owner = this.parentWidget;
        if (owner != null) {
            parentAutoGrabMouseStatus = owner.autoGrabMouse;
            owner.autoGrabMouse = false;
            clearPressState(owner);
        }
        if (!::menuWithoutShadow())
            shadow = ::MenuShadow(owner);
        setItems(items);
        raise();
        if (!isSubMenu()) {
            grabMouse();
            grabKeyboard();
        }
        initialPositionX = ::getCursorX();
        initialPositionY = ::getCursorY();
        enableTick();
    }

    function isSubMenu() { return parentWidget != null && parentWidget instanceof ::Menu; }

    function clearPressState(w) {
        w.pressed = 0;
        w.clickOnceState = null;
    }

    function isCheckable(item) { return item != null && ("checked" in item); }

    function hasSubItems(item) { return item != null && ("items" in item) && item.items != null; }

    function setItems(list) {
        if (typeof list == "array")
            list = ::SubMenuItem("", list).items;
        else if (list != null && ("items" in list))
            list = list.items;
        items = list;

        if (::menuWithoutShadow())
            style = ::menuStyleSquare;
        else if (isSubMenu())
            style = parentWidget.style;
        else
            style = ::menuStyle;

        var w = ::max(style.getWidth(items), minWidth);
        var h = style.getHeight(items);
        var x = targetX;
        var y = targetY;
        requestedY = y;

        // Keep the menu inside the work area of the screen its owner is on (compared in device pixels).
        var ownerWindow = parentWidget != null ? parentWidget.window : null;
        var area = ::getScreenWorkArea(ownerWindow != null ? ownerWindow.windowId : 0);
        var s = ::scaleFactor;
        if (y * s < area.top)
            y = area.top / s;
        if ((y + h) * s > area.bottom)
            y = area.bottom / s - h;
        if (x * s < area.left)
            x = area.left / s;
        if ((x + w) * s > area.right)
            x = area.right / s - w;

        alpha = style.alpha;
        setGeometry(x, y, w, h);
        if (shadow != null)
            shadow.setGeometry(x - 20, y - 20, w + 40, h + 40);
        update();
    }

    function itemIndex_changed() {
        update();
        currentItem = _itemIndex >= 0 ? items[_itemIndex] : null;
        on_select();
        closeSubMenu();
        popMenuCounter = 15;
    }

    function closeSubMenu() {
        if (subMenu == null)
            return;
        var m = subMenu;
        subMenu = null;
        m.close();
        m.destroyLater();
    }

    function tick() {
        if (popMenuCounter <= 0)
            return;
        --popMenuCounter;
        if (popMenuCounter == 0)
            openSubMenu();
    }

    function openSubMenu() {
        if (subMenu != null || _itemIndex < 0 || isClosed)
            return;
        var item = items[_itemIndex];
        if (!hasSubItems(item) || !item.enabled)
            return;
        var m = ::Menu(windowX + width - 2, windowY + style.getItemY(_itemIndex, items), item, this);
        m.closeOnSelect = closeOnSelect;
        m.on_select += function() : (m) {
            currentItem = m.currentItem;
            on_select();
        }.bindenv(this);
        m.on_click += function() { on_click(); }.bindenv(this);
        m.on_check += function() { on_check(); }.bindenv(this);
        subMenu = m;
    }

    // ---- Keys ----

    function nextEnabledIndex(from, step) {
        var n = items.len();
        var i = from;
        for (var k = 0; k < n; ++k) {
            i = (i + step + n) % n;
            if (items[i] != null && items[i].enabled)
                return i;
        }
        return -1;
    }

    function toggle(item) {
        item.checked = !item.checked;
        update();
        on_check();
    }

    function keyDown(key) {
        if (subMenu != null && subMenu._itemIndex >= 0)
            return subMenu.keyDown(key);
        var item = _itemIndex >= 0 ? items[_itemIndex] : null;
        switch (key) {
        case "escape":
            close(true);
            return true;
        case "up":
        case "down":
            var i = nextEnabledIndex(_itemIndex >= 0 ? _itemIndex : (key == "down" ? -1 : 0), key == "down" ? 1 : -1);
            if (i >= 0)
                itemIndex = i;
            return true;
        case "left":
            if (isSubMenu())
                itemIndex = -1;
            return true;
        case "right":
            highlightFirstOfSubMenu();
            return true;
        case "space":
            if (isCheckable(item))
                toggle(item);
            return true;
        case "return":
            if (item == null || !item.enabled)
                return true;
            if (hasSubItems(item)) {
                highlightFirstOfSubMenu();
                return true;
            }
            if (isCheckable(item))
                toggle(item);
            on_click();
            close(true);
            return true;
        }
        return false;
    }

    function highlightFirstOfSubMenu() {
        if (subMenu == null)
            return;
        var i = subMenu.nextEnabledIndex(-1, 1);
        if (i >= 0)
            subMenu.itemIndex = i;
    }

    // ---- Mouse ----

    function subMenuX(x) { return x - (subMenu.windowX - windowX); }
    function subMenuY(y) { return y - (subMenu.windowY - windowY); }

    function mouseMove(x, y) {
        if (!hasHadInitialMove && (::getCursorX() != initialPositionX || ::getCursorY() != initialPositionY))
            hasHadInitialMove = true;
        if (contains(x, y)) {
            var i = style.getItemIndex(y, items);
            hoverItemIndex = i;
            if (i != _itemIndex)
                itemIndex = i;
        } else if (subMenu != null) {
            subMenu.mouseMove(subMenuX(x), subMenuY(y));
        }
        return true;
    }

    function mouseDown(x, y, button) {
        if (button != 1) {
            close(true);
            return false;
        }
        if (!contains(x, y)) {
            if (subMenu != null)
                return subMenu.mouseDown(subMenuX(x), subMenuY(y), button);
            close(true);
            return false;
        }
        firstClickPosition = [x, y];
        var i = style.getItemIndex(y, items);
        if (i >= 0 && isCheckable(items[i]))
            toggle(items[i]);
        return true;
    }

    function mouseUp(x, y, button) {
        var pressedHere = firstClickPosition != null;
        firstClickPosition = null;
        if (!hasHadInitialMove)
            return true;
        if (!contains(x, y)) {
            if (subMenu != null)
                return subMenu.mouseUp(subMenuX(x), subMenuY(y), button);
            return true;
        }
        var i = style.getItemIndex(y, items);
        if (i < 0)
            return true;
        var item = items[i];
        if (isCheckable(item) && !pressedHere)
            toggle(item);
        if (item.enabled && !(isCheckable(item) && x <= style.itemLeftSpace)) {
            if (i != _itemIndex)
                itemIndex = i;
            on_click();
            if (closeOnSelect)
                close(true);
        }
        return true;
    }

    function mouseWheel(x, y, dx, dy) { return true; }

    // ---- Closing ----

    function close(all = false) {
        if (isClosed)
            return;
        isClosed = true;
        enabled = false;
        disableTick();
        closeSubMenu();
        targetX = windowX;
        targetY = windowY;
        targetW = width;
        targetH = height;
        if (all && isSubMenu()) {
            parentWidget.close(true);
        }
        if (!isSubMenu()) {
            while (releaseMouse()) {}
            while (releaseKeyboard()) {}
        }
        on_close();
    }

    // A submenu may be destroyed by its owner's destruction and again by a pending destroyLater.
    function destroy() {
        if (isDestroyed)
            return;
        isDestroyed = true;
        var owner = parentWidget;
        if (owner != null) {
            owner.autoGrabMouse = parentAutoGrabMouseStatus;
            clearPressState(owner);
        }
        if (shadow != null) {
            shadow.destroy();
            shadow = null;
        }
        ::Widget.destroy();
    }

    function paint(p) {
        var sub = isSubMenu();
        style.paint(p, width, height, items, _itemIndex, sub, sub && windowY != requestedY);
    }
}
