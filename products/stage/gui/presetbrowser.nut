// The preset browser: the header's preset box with its save button, the browser tree with its row
// buttons, and the controller that loads, saves, renames, deletes and steps through the user presets.

::userPresetsRoot := "User Presets";
::factoryPresetsRoot := "Factory Presets";

::startsWith := function(text, prefix)
{
    return typeof text == "string" && text.len() >= prefix.len() && text.slice(0, prefix.len()) == prefix;
}

// The current preset's browser path from the GUI data; a value that is not a text counts as none.
::currentPresetPath := function()
{
    var path = ::data.lastPresetPath;
    return typeof path == "string" ? path : "";
}

// The path below a browser root ("User Presets/a/b" -> "a/b"), or null when path is not below root.
::presetRelativePath := function(path, root)
{
    return ::startsWith(path, root + "/") ? path.slice(root.len() + 1) : null;
}

// A round icon button that fades in and out (the header's save button and the browser's row buttons).
class PresetIconButton extends Widget
{
    on_click = null;
    icon = null;
    pressedColor = 0x60FFFFFF;
    hoveredColor = 0x30FFFFFF;
    iconInset = 0.25;
    idleIconAlpha = 0.25;
    fade = null;

    constructor(parentWidget, iconName)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.blocksMouse = true;
        this.icon = ::SVGCache.get(iconName);
        this.fade = ::Animation(0);
        this.fade.onTick = function(v) { this.alpha = v; }.bindenv(this);
        this.fade.onEnd = function() { if (this.fade.endValue <= 0.0) this.visible = false; }.bindenv(this);
    }

    function fadeTo(target, duration, delay)
    {
        if (target > 0.0)
            this.visible = true;
        this.fade.startValue = this.alpha;
        this.fade.endValue = target;
        this.fade.start(duration, delay);
    }

    function fadeIn(duration = 10, delay = 10) { this.fadeTo(1.0, duration, delay); }
    function fadeOut(duration = 20, delay = 0) { this.fadeTo(0.0, duration, delay); }

    function mouseEnter()
    {
        if (this.fade.startFrame != -1) {
            this.fade.endValue = 1.0;
            this.fade.stop();
        }
        this.visible = true;
        this.alpha = 1.0;
        this.update();
    }

    function mouseLeave() { this.update(); }
    function mouseDown(x, y, button) { this.update(); return true; }

    function mouseUp(x, y, button)
    {
        this.update();
        if (this.contains(x, y) && (this._pressed & button) != 0)
            this.on_click();
        return true;
    }

    function paint(p)
    {
        var side = this.width < this.height ? this.width : this.height;
        var x0 = (this.width - side) / 2.0, y0 = (this.height - side) / 2.0;
        var shown = this._pressed != 0 || this._hovered;
        if (this._pressed != 0 || this._hovered) {
            p.setColor(this._pressed != 0 ? this.pressedColor : this.hoveredColor);
            p.resetPath();
            p.circle(x0 + side / 2.0, y0 + side / 2.0, side / 2.0);
            p.fill();
        }
        var inset = side * this.iconInset;
        if (this.icon != null)
            p.drawSVGRect(this.icon, x0 + inset, y0 + inset, side - 2 * inset, side - 2 * inset,
                          this._hovered ? 1.0 : this.idleIconAlpha);
    }
}

class PresetSaveButton extends PresetIconButton
{
    constructor(parentWidget)
    {
        ::PresetIconButton["constructor"].call(this, parentWidget, "floppy");
        this.statusText = "Save current preset";
    }
}

class PresetBrowserItemButton extends PresetIconButton
{
    constructor(parentWidget, iconName)
    {
        ::PresetIconButton["constructor"].call(this, parentWidget, iconName);
        this.pressedColor = 0x30FFFFFF;
        this.hoveredColor = 0x30000000;
        this.iconInset = 1.0 / 6.0;
        this.idleIconAlpha = 0.75;
        this.topLevel = true;
    }
}

// The header's preset box: the current preset's name in a pill, a save button shown on hover.
class PresetButton extends Widget
{
    on_click = null;
    on_stepUp = null;
    on_stepDown = null;
    _text = "";
    _font = "Open Sans Semibold";
    _textSize = 10;
    _saveable = true;
    _bgColor = 0;
    _hoverBgColor = 0;
    _handleColor = 0;
    _hoverHandleColor = 0;
    _textColor = 0;
    _hoverTextColor = 0;
    saveButton = null;
    elided = "";
    folderIcon = null;

    constructor(parentWidget)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this._bgColor = ::boxBgColor;
        this._hoverBgColor = ::boxHoverBgColor;
        this._handleColor = ::boxHandleColor;
        this._hoverHandleColor = ::boxHoverHandleColor;
        this._textColor = ::hsvColor(::themeHue, 0, 0.93);
        this._hoverTextColor = ::hsvColor(::themeHue, 0, 1);
        this.folderIcon = ::SVGCache.get("folder");
        this.saveButton = ::PresetSaveButton(this);
        this.saveButton.visible = false;
        this.saveButton.alpha = 0.0;
        this.on_sizeChanged += function(...) { this.updateElided(); this.placeSaveButton(); }.bindenv(this);
        this.updateElided();
    }

    function updateElided()
    {
        var w = this.width - this.height - 6 - (this._saveable ? this.height : 0);
        this.elided = w > 0 ? ::elideText(this._text, this._font, this._textSize, w) : "";
        this.update();
    }

    function text_changed() { this.updateElided(); }
    function font_changed() { this.updateElided(); }
    function textSize_changed() { this.updateElided(); }
    function bgColor_changed() { this.update(); }
    function hoverBgColor_changed() { this.update(); }
    function textColor_changed() { this.update(); }
    function hoverTextColor_changed() { this.update(); }

    function saveable_changed()
    {
        if (!this._saveable) {
            this.saveButton.fade.stop();
            this.saveButton.visible = false;
        }
        this.updateElided();
    }

    function placeSaveButton()
    {
        this.saveButton.setGeometry(this.width - this.height, 0, this.height, this.height);
    }

    function mouseEnter()
    {
        if (!this._saveable) {
            this.saveButton.visible = false;
            return;
        }
        this.placeSaveButton();
        this.saveButton.fadeIn(10, 10);
        this.update();
    }

    function mouseLeave()
    {
        if (this.saveButton.visible)
            this.saveButton.fadeOut(20);
        this.update();
    }

    function mouseDown(x, y, button)
    {
        this.on_click();
        this.update();
        return true;
    }

    function mouseUp(x, y, button) { this.update(); return true; }

    // A step up (dy < 0) goes to the previous preset, a step down to the next, as the arrows do.
    function mouseWheel(x, y, dx, dy)
    {
        if (dy < 0)
            this.on_stepUp();
        else if (dy > 0)
            this.on_stepDown();
        return true;
    }

    function paint(p)
    {
        var h = this.height;
        var lit = this._entered || this._pressed != 0;
        p.setColor(lit ? this._hoverBgColor : this._bgColor);
        p.resetPath();
        p.roundRect(0, 0, this.width, h, h / 2.0, h / 2.0);
        p.fill();
        if (this.folderIcon != null)
            p.drawSVGRect(this.folderIcon, 8, 4, h - 8, h - 8, this._pressed != 0 ? 0.75 : lit ? 0.5 : 0.25);
        if (this.elided != "") {
            p.setFont(this._font);
            p.setTextSize(this._textSize);
            p.setColor(lit ? this._hoverTextColor : this._textColor);
            var m = p.fontMetrics();
            p.drawText(this.elided, h + 6, (h - (m.bottom - m.top)) / 2.0 - m.top);
        }
    }
}

// The browser tree: presets and folders below the root "User Presets", with row buttons on the selected
// row. The callbacks are set by the owner.
class PresetBrowser extends TreeWidget
{
    btDelete = null;
    btOverwrite = null;
    btNewPreset = null;
    btNewFolder = null;
    buttonItem = null;
    addFolder = null;
    onItemRemove = null;
    onItemReplace = null;
    onItemRename = null;
    onItemAdd = null;
    onItemAddFolder = null;

    constructor(parentWidget, items)
    {
        ::TreeWidget["constructor"].call(this, parentWidget, items);
        this.bgColor = ::areaColor;
        this.onItemRemove = function(item) { return false; };
        this.onItemReplace = function(item) {};
        this.onItemRename = function(item) {};
        this.onItemAdd = function(itemsWidget) {};
        this.onItemAddFolder = function(itemsWidget) {};
        this.btDelete = ::PresetBrowserItemButton(this, "recyclebin");
        this.btDelete.statusText = "Delete item";
        this.btOverwrite = ::PresetBrowserItemButton(this, "floppy");
        this.btOverwrite.statusText = "Overwrite preset";
        this.btNewPreset = ::PresetBrowserItemButton(this, "floppy");
        this.btNewPreset.statusText = "Create new preset";
        this.btNewFolder = ::PresetBrowserItemButton(this, "folder");
        this.btNewFolder.statusText = "Create new preset folder";
        foreach (b in this.rowButtons()) {
            b.visible = false;
            b.alpha = 0.0;
        }
        this.btDelete.on_click += function(...) {
            var item = this.buttonItem;
            if (item != null && ::presetItemFlag(item, "removable") && this.onItemRemove(item)) {
                this.btDelete.fadeOut();
                item.destroy();
            }
        }.bindenv(this);
        this.btOverwrite.on_click += function(...) {
            var item = this.buttonItem;
            if (item != null && ::presetItemFlag(item, "removable") && !::isPresetFolder(item))
                this.onItemReplace(item);
        }.bindenv(this);
        this.btNewPreset.on_click += function(...) { this.addToFolder(this.buttonItem, false); }.bindenv(this);
        this.btNewFolder.on_click += function(...) { this.addToFolder(this.buttonItem, true); }.bindenv(this);
        this.on_selectedItemChanged += function(...) { this.placeRowButtons(); }.bindenv(this);
    }

    function rowButtons() { return [this.btDelete, this.btOverwrite, this.btNewPreset, this.btNewFolder]; }

    function addToFolder(folder, isFolder)
    {
        if (folder == null || !::isPresetFolder(folder) || !::presetItemFlag(folder, "addable"))
            return;
        if (!folder.expanded)
            folder.expanded = true;
        this.addFolder = folder;
        var itemsWidget = ("itemsWidget" in folder) ? folder.itemsWidget : null;
        if (isFolder)
            this.onItemAddFolder(itemsWidget);
        else
            this.onItemAdd(itemsWidget);
    }

    // Places the row buttons on the selected row, right to left, or fades them out without a selection.
    function placeRowButtons()
    {
        var item = this.selectedItem;
        if (item == null) {
            foreach (b in this.rowButtons())
                if (b.visible)
                    b.fadeOut();
            return;
        }
        this.buttonItem = item;
        var ih = this.itemHeight;
        var right = this.width - ((this.scrollBar != null && this.scrollBar.visible) ? this.scrollBar.width : 0);
        var y = item.globalY() - this.globalY();
        var text = item.text;
        var folder = ::isPresetFolder(item);
        var removable = ::presetItemFlag(item, "removable");
        var addable = folder && ::presetItemFlag(item, "addable");
        var rows = [[this.btDelete, removable, "Delete '" + text + "'"],
                      [this.btOverwrite, removable && !folder, "Overwrite '" + text + "'"],
                      [this.btNewPreset, addable, "Create new preset in '" + text + "'"],
                      [this.btNewFolder, addable, "Create new folder in '" + text + "'"]];
        foreach (row in rows) {
            var b = row[0];
            if (!row[1]) {
                b.fade.stop();
                b.visible = false;
                continue;
            }
            right -= ih;
            b.setGeometry(right, y, ih, ih);
            b.statusText = row[2];
            b.fadeIn();
        }
    }

    // Item tables from relative preset paths: the presets of a level in list order, then its folders in
    // order of first appearance, each holding the items of its sub-paths.
    function pathsToItems(paths, removable = true, addable = true)
    {
        var presetItems = [];
        var folderNames = [];
        var folderPaths = {};
        foreach (path in paths) {
            var slash = path.find("/");
            if (slash == null) {
                if (path != "")
                    presetItems.push({text = path, data = {removable = removable}});
                continue;
            }
            var name = path.slice(0, slash);
            var rest = path.slice(slash + 1);
            if (!(name in folderPaths)) {
                folderPaths[name] := [];
                folderNames.push(name);
            }
            if (rest != "")
                folderPaths[name].push(rest);
        }
        foreach (name in folderNames)
            presetItems.push({text = name, items = ::PresetBrowser.pathsToItems(folderPaths[name], removable, addable),
                              data = {removable = removable, addable = addable}});
        return presetItems;
    }
}

::isPresetFolder := function(item)
{
    return item instanceof ::SubTreeItemWidget;
}

::presetItemFlag := function(item, flag)
{
    var d = item.data;
    return d != null && (typeof d == "table") && (flag in d) && d[flag];
}

// "User Presets/a/b" for an item b in folder a: the texts of the enclosing folders and the item's.
::presetItemPath := function(item)
{
    var names = [item.text];
    var w = item.parentWidget;
    while (w != null && !(w instanceof ::TreeWidget)) {
        if (w instanceof ::SubTreeItemWidget)
            names.insert(0, w.text);
        w = w.parentWidget;
    }
    return ::joined(names, "/");
}

// Loads, saves, renames, deletes and steps through the user presets for the editor window: owns the
// browser's callbacks, the header box and the arrows.
class PresetBrowserController extends Object
{
    owner = null;
    browser = null;
    box = null;

    constructor(owner, browser, box)
    {
        ::Object["constructor"].call(this);
        this.owner = owner;
        this.browser = browser;
        this.box = box;
        browser.onItemRemove = function(item) { this.askDelete(item); return false; }.bindenv(this);
        browser.onItemReplace = function(item) { this.askOverwrite(item); }.bindenv(this);
        browser.onItemRename = function(item) { this.askRename(item); }.bindenv(this);
        browser.onItemAdd = function(itemsWidget) { this.askNewPreset(this.browser.addFolder); }.bindenv(this);
        browser.onItemAddFolder = function(itemsWidget) { this.askNewFolder(this.browser.addFolder); }.bindenv(this);
        browser.onItemMouseDoubleClick = function(item, button) { this.loadItem(item); }.bindenv(this);
        browser.onItemMouseDown = function(item, button) {
            if (button == 2)
                this.showContextMenu(item);
        }.bindenv(this);
        box.saveButton.on_click += function(...) { this.saveCurrent(); }.bindenv(this);
        this.connect(::data.on_lastPresetPathChanged, function(...) { this.updateCurrentPreset(); }.bindenv(this));
    }

    // The browser's items: the root folder holding the user presets.
    function rootItems()
    {
        return [{text = ::userPresetsRoot, expanded = true, data = {removable = false, addable = true},
                 items = ::PresetBrowser.pathsToItems(::presets.userPresets())}];
    }

    // Rebuilds the tree from the preset folder, keeping what is expanded and current.
    function refresh()
    {
        this.browser.setItems(this.rootItems(), true);
        this.updateCurrentPreset();
    }

    // The user presets (no folders) in the order the browser shows them: per level, folders first, then
    // presets, each by name.
    function presetOrder()
    {
        var order = [];
        this.collectOrder(this.rootItems()[0].items, "", order);
        return order;
    }

    function collectOrder(items, prefix, order)
    {
        var folders = [], leaves = [];
        foreach (it in items)
            ("items" in it ? folders : leaves).push(it);
        var byText = function(a, b) { return a.text < b.text ? -1 : a.text > b.text ? 1 : 0; };
        folders.sort(byText);
        leaves.sort(byText);
        foreach (f in folders)
            this.collectOrder(f.items, prefix + f.text + "/", order);
        foreach (l in leaves)
            order.push(prefix + l.text);
    }

    function updateCurrentPreset()
    {
        var path = ::currentPresetPath();
        var item = path != "" ? this.browser.getItemFromPath(path, true) : null;
        if (item != null && ::isPresetFolder(item))
            item = null;
        this.box.statusText = item == null ? "Show/hide preset browser"
                                           : "'" + path + "' (click to show/hide preset browser)";
        this.box.text = item == null ? "" : item.text;
        this.box.saveable = item != null && ::startsWith(path, ::userPresetsRoot + "/");
        this.browser.currentItem = item;
        if (item != null)
            this.browser.ensureVisible(item);
    }

    // Reads the preset at a browser path and hands it to the core; true when the core took it.
    function loadPath(path)
    {
        var rel = ::presetRelativePath(path, ::userPresetsRoot);
        var system = false;
        if (rel == null) {
            rel = ::presetRelativePath(path, ::factoryPresetsRoot);
            system = true;
        }
        if (rel == null || rel == "")
            return false;
        return ::runLoadingDataFromGui(function() : (system, rel) {
            var block = system ? ::presets.loadSystemPreset(rel) : ::presets.loadUserPreset(rel);
            return ::load(block) == true;
        });
    }

    function loadItem(item)
    {
        if (item == null || ::isPresetFolder(item))
            return;
        this.browser.currentItem = item;
        this.browser.ensureVisible(item);
        var path = ::presetItemPath(item);
        if (this.loadPath(path)) {
            ::Splash(this.owner, "load", item.text);
            ::data.lastPresetPath = path;
        } else {
            this.message("Could not load '" + item.text + "'.");
        }
    }

    // Loads the previous (direction -1) or next (+1) preset, going round at the ends.
    function step(direction)
    {
        var order = this.presetOrder();
        if (order.len() == 0)
            return;
        var current = ::presetRelativePath(::currentPresetPath(), ::userPresetsRoot);
        var i = current == null ? -1 : ::indexOf(current, order);
        var next = i < 0 ? (direction > 0 ? 0 : order.len() - 1) : (i + direction + order.len()) % order.len();
        if (next == i)
            return;
        var path = ::userPresetsRoot + "/" + order[next];
        this.refresh();
        var item = this.browser.getItemFromPath(path, true);
        if (item != null)
            this.loadItem(item);
    }

    function saveCurrent()
    {
        if (!this.box.saveable)
            return;
        var rel = ::presetRelativePath(::currentPresetPath(), ::userPresetsRoot);
        if (rel == null || rel == "")
            return;
        ::Splash(this.owner, "save", this.box.text);
        ::presets.savePreset(rel, ::save());
    }

    function message(text)
    {
        var dlg = ::MessageDialog(this.owner, text, 1);
        dlg.on_accept += function(...) : (dlg) { dlg.destroyLater(); };
        dlg.on_reject += function(...) : (dlg) { dlg.destroyLater(); };
        return dlg;
    }

    function askYesNo(text, yes)
    {
        var dlg = ::MessageDialog(this.owner, text, 4 | 8);
        dlg.on_accept += function(...) : (dlg, yes) { dlg.destroyLater(); yes(); };
        dlg.on_reject += function(...) : (dlg) { dlg.destroyLater(); };
        return dlg;
    }

    // An input dialog for a file or folder name; accept(dlg, name) is called with a valid name and
    // closes the dialog unless it returns false.
    function askName(prompt, invalidPrompt, initial, accept)
    {
        var dlg = ::InputDialog(this.owner, prompt);
        var edit = dlg.ebInput;
        edit.text = initial;
        edit.disableChars = ::invalidFileNameChars;
        edit.maxLength = ::presets.maxNameLength();
        edit.selectAll();
        var reEdit = function() : (edit) {
            edit.grabKeyboardExclusive();
            edit.startEditing();
            edit.selectAll();
        };
        dlg.on_accept += function(...) : (dlg, invalidPrompt, reEdit, accept) {
            var name = dlg.getInputText();
            if (!::isValidFileName(name) || name == "." || name == "..") {
                dlg.text = invalidPrompt;
                reEdit();
                return;
            }
            if (accept(dlg, name) == false) {
                reEdit();
                return;
            }
            dlg.destroyLater();
        };
        dlg.on_reject += function(...) : (dlg) { dlg.destroyLater(); };
        return dlg;
    }

    function askDelete(item)
    {
        var path = ::presetItemPath(item);
        var rel = ::presetRelativePath(path, ::userPresetsRoot);
        if (rel == null || !::presetItemFlag(item, "removable"))
            return false;
        var text = item.text;
        this.askYesNo("Are you sure you want to delete '" + text + "'?", function() : (rel, path, text) {
            ::presets.deletePreset(rel);
            var last = ::currentPresetPath();
            if (last == path || ::startsWith(last, path + "/"))
                ::data.lastPresetPath = "";
            ::Splash(this.owner, "recyclebin", text);
            this.refresh();
        }.bindenv(this));
        return true;
    }

    function askOverwrite(item)
    {
        var path = ::presetItemPath(item);
        var rel = ::presetRelativePath(path, ::userPresetsRoot);
        if (rel == null || ::isPresetFolder(item))
            return;
        var text = item.text;
        this.askYesNo("Are you sure you want to overwrite '" + text + "'?", function() : (path, rel, text) {
            ::data.lastPresetPath = path;
            ::presets.savePreset(rel, ::save());
            ::Splash(this.owner, "save", text);
        }.bindenv(this));
    }

    function askRename(item)
    {
        var oldPath = ::presetItemPath(item);
        var oldRel = ::presetRelativePath(oldPath, ::userPresetsRoot);
        if (oldRel == null || !::presetItemFlag(item, "removable"))
            return;
        var text = item.text;
        var parentPath = oldPath.slice(0, oldPath.len() - text.len() - 1);
        this.askName("Please enter a new preset name:", "Please enter a valid file name:", text, function(dlg, name) : (parentPath, oldPath, oldRel, text) {
            var newPath = parentPath + "/" + name;
            if (newPath == oldPath)
                return true;
            var newRel = ::presetRelativePath(newPath, ::userPresetsRoot);
            if (!::presets.rename(oldRel, newRel)) {
                this.message("Could not rename '" + text + "'.");
                return true;
            }
            var last = ::currentPresetPath();
            if (last == oldPath)
                ::data.lastPresetPath = newPath;
            else if (::startsWith(last, oldPath + "/"))
                ::data.lastPresetPath = newPath + last.slice(oldPath.len());
            ::Splash(this.owner, "save", name);
            this.refresh();
            return true;
        }.bindenv(this));
    }

    function folderPathOf(folder)
    {
        return folder == null ? ::userPresetsRoot : ::presetItemPath(folder);
    }

    function savePresetAt(path, name)
    {
        ::data.lastPresetPath = path;
        ::presets.savePreset(::presetRelativePath(path, ::userPresetsRoot), ::save());
        ::Splash(this.owner, "save", name);
        this.refresh();
    }

    function askNewPreset(folder)
    {
        var folderPath = this.folderPathOf(folder);
        if (folderPath != ::userPresetsRoot && ::presetRelativePath(folderPath, ::userPresetsRoot) == null)
            return;
        this.askName("Please enter a new preset name:", "Please enter a valid file name:", this.box.text, function(dlg, name) : (folderPath) {
            var path = folderPath + "/" + name;
            var rel = ::presetRelativePath(path, ::userPresetsRoot);
            if (::indexOf(rel, ::presets.userPresets()) >= 0) {
                this.askYesNo("Are you sure you want to overwrite '" + name + "'?", function() : (path, name) {
                    this.savePresetAt(path, name);
                }.bindenv(this));
                return true;
            }
            this.savePresetAt(path, name);
            return true;
        }.bindenv(this));
    }

    function askNewFolder(folder)
    {
        var folderPath = this.folderPathOf(folder);
        if (folderPath != ::userPresetsRoot && ::presetRelativePath(folderPath, ::userPresetsRoot) == null)
            return;
        if (folder != null && !folder.expanded)
            folder.expanded = true;
        var dlg = this.askName("Please enter a new folder name:", "Please enter a valid folder name:", "", function(dlg, name) : (folderPath) {
            var path = folderPath + "/" + name;
            var rel = ::presetRelativePath(path, ::userPresetsRoot);
            if (::indexOf(rel + "/", ::presets.userPresets()) >= 0 || ::indexOf(rel, ::presets.userPresets()) >= 0) {
                dlg.text = "Please enter a unique folder name:";
                return false;
            }
            ::presets.createFolder(rel);
            ::Splash(this.owner, "folder", name);
            this.refresh();
            var item = this.browser.getItemFromPath(path, true);
            if (item != null)
                this.browser.ensureVisible(item);
            return true;
        }.bindenv(this));
    }

    function showContextMenu(item)
    {
        var path = ::presetItemPath(item);
        if (::presetRelativePath(path, ::userPresetsRoot) == null && path != ::userPresetsRoot)
            return;
        var text = item.text;
        var folder = ::isPresetFolder(item);
        var removable = ::presetItemFlag(item, "removable");
        var entries = [];
        var hover = {};
        if (removable) {
            entries.push(::MenuItem("Delete '" + text + "'...", true, "delete"));
            hover["delete"] := "Delete preset '" + path + "'...";
            if (!folder) {
                entries.push(::MenuItem("Overwrite '" + text + "'...", true, "overwrite"));
                hover["overwrite"] := "Overwrite preset '" + path + " with current settings'...";
            }
            entries.push(::MenuItem("Rename '" + text + "'...", true, "rename"));
            hover["rename"] := "Rename preset '" + path + "'...";
        }
        if (folder && ::presetItemFlag(item, "addable")) {
            entries.push(::MenuItem("Create new preset in '" + text + "'...", true, "newPreset"));
            hover["newPreset"] := "Create new preset in folder '" + path + "'...";
            entries.push(::MenuItem("Create new folder in '" + text + "'...", true, "newFolder"));
            hover["newFolder"] := "Create new folder in folder '" + path + "'...";
        }
        if (entries.len() == 0)
            return;
        if (!folder)
            entries.push(null);
        // At the row's lower left corner: an open folder's widget is as tall as its row and its children.
        var menu = ::Menu(item.screenX(), item.screenY() + item.treeWidget.itemHeight, entries, this.owner, item.width);
        var statusFor = function(entry) : (hover) {
            return (entry != null && entry.data in hover) ? hover[entry.data] : "";
        };
        menu.on_select += function(...) : (menu, statusFor) {
            if (::status != null)
                ::status.text = statusFor(menu.currentItem);
        };
        menu.on_click += function(...) : (menu, item) {
            var entry = menu.currentItem;
            if (entry == null)
                return;
            switch (entry.data) {
            case "delete": this.browser.onItemRemove(item); break;
            case "overwrite": this.browser.onItemReplace(item); break;
            case "rename": this.browser.onItemRename(item); break;
            case "newPreset": this.browser.addFolder = item; this.browser.onItemAdd(null); break;
            case "newFolder": this.browser.addFolder = item; this.browser.onItemAddFolder(null); break;
            }
        }.bindenv(this);
        menu.on_close += function(...) : (menu) {
            if (::status != null)
                ::status.text = "";
            menu.destroyLater();
        };
        return menu;
    }
}
