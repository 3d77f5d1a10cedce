// Grid layout: cells in rows and columns whose sizes are distributed from the total size by one SizePolicy
// per column and per row (fixed size, minimum, maximum, stretch factor). Items may span cells, keep an aspect
// ratio, have a maximum size, an alignment in their cell and padding. Anything with setGeometry(x, y, w, h)
// can be placed; apply() also reads `width` and `height` of what it lays out in.

// Prints the message and stops the current event with a script error.
::crashEarly := function(message) {
    ::print(message + "\n");
    var nothing = null;
    nothing.crashed = true;
}

class SizePolicy extends Object {
    _minSize = -1
    _maxSize = -1
    _fixedSize = -1
    _stretch = 1
    isStretching = true

    constructor() {
        ::Object["constructor"].call(this);
    }

    function set_minSize(v) {
        _minSize = v;
        _maxSize = -1;
        _fixedSize = -1;
    }

    function set_maxSize(v) {
        _maxSize = v;
        _minSize = -1;
        _fixedSize = -1;
    }

    function set_fixedSize(v) {
        _fixedSize = v;
        _minSize = -1;
        _maxSize = -1;
    }

    function set_stretch(v) {
        _stretch = v;
        _fixedSize = -1;
    }
}

// The policies of one direction and the distribution of a total size over them.
class GridRowColumn {
    sizePolicies = null

    constructor() {
        sizePolicies = [];
    }

    function _stretchSum() {
        var sum = 0.0;
        foreach (p in sizePolicies) {
            if (p._fixedSize < 0 && p.isStretching)
                sum += p._stretch;
        }
        return sum;
    }

    // Marks the policies that stop stretching at their minimum or maximum and returns the size left for the
    // stretching ones.
    function getAvailableStretchSize(total) {
        var remaining = total.tofloat();
        foreach (p in sizePolicies) {
            p.isStretching = true;
            if (p._fixedSize > 0)
                remaining -= p._fixedSize;
        }
        foreach (p in sizePolicies) {
            if (p._fixedSize >= 0)
                continue;
            var sum = _stretchSum();
            var share = sum > 0 ? p._stretch / sum * remaining : 0.0;
            if (p._minSize > 0 && share < p._minSize) {
                p.isStretching = false;
                remaining -= p._minSize;
            } else if (p._maxSize > 0 && share > p._maxSize) {
                p.isStretching = false;
                remaining -= p._maxSize;
            }
        }
        return remaining;
    }

    // The sizes of all policies for one total.
    function getSizes(total) {
        var remaining = getAvailableStretchSize(total);
        var sum = _stretchSum();
        var sizes = [];
        foreach (p in sizePolicies) {
            if (p._fixedSize >= 0)
                sizes.append(p._fixedSize.tofloat());
            else if (!p.isStretching)
                sizes.append((p._maxSize > 0 ? p._maxSize : p._minSize).tofloat());
            else
                sizes.append(sum > 0 ? p._stretch / sum * remaining : 0.0);
        }
        return sizes;
    }

    function getSize(index, total) {
        return getSizes(total)[index];
    }

    // [start, size] of policy index; [0, 0] beyond the policies.
    function getBordersFor(total, index) {
        return ::GridRowColumn._borders(getSizes(total), index);
    }

    static function _borders(sizes, index) {
        if (index >= sizes.len())
            return [0.0, 0.0];
        var start = 0.0;
        for (var i = 0; i < index; ++i)
            start += sizes[i];
        return [start, sizes[index]];
    }

    function _grow(count) {
        while (sizePolicies.len() < count)
            sizePolicies.append(::SizePolicy());
    }
}

class GridItem extends Object {
    layoutable = null
    row = 0
    column = 0
    rowSpan = 1
    columnSpan = 1
    fixedWidth = -1
    fixedHeight = -1
    maxWidth = -1
    maxHeight = -1
    alignment = 1
    isSpacer = false
    x = 0
    y = 0
    width = 0
    height = 0
    heightToWidth = -1
    widthToHeight = -1
    padding = null

    constructor(layoutable = null, row = 0, column = 0) {
        ::Object["constructor"].call(this);
        this.layoutable = layoutable;
        this.row = row;
        this.column = column;
        padding = [0, 0, 0, 0];
    }

    function withRowSpan(n) { rowSpan = n; return this; }
    function withColumnSpan(n) { columnSpan = n; return this; }
    function withHeightToWidth(ratio) { heightToWidth = ratio; widthToHeight = -1; return this; }
    function withWidthToHeight(ratio) { widthToHeight = ratio; heightToWidth = -1; return this; }
    function withFixedSize(w, h) { fixedWidth = w; fixedHeight = h; return this; }
    function withFixedWidth(w) { fixedWidth = w; return this; }
    function withFixedHeight(h) { fixedHeight = h; return this; }
    function withMaxSize(w, h) { maxWidth = w; maxHeight = h; return this; }
    function withMaxWidth(w) { maxWidth = w; return this; }
    function withMaxHeight(h) { maxHeight = h; return this; }
    function withAlignment(a) { alignment = a; return this; }

    function withPadding(left, right, top, bottom) {
        padding = [left, right, top, bottom];
        return this;
    }

    // Places the item in the cell rectangle: ratios, maxima and fixed sizes shrink it, the alignment (4
    // horizontal centre, 2 right, 128 vertical centre, 64 bottom) moves it inside the free room.
    function setGeometry(cellX, cellY, cellWidth, cellHeight) {
        var w = cellWidth;
        var h = cellHeight;
        var fixedW = false;
        var fixedH = false;
        if (heightToWidth >= 0) {
            h = w * heightToWidth;
            fixedH = true;
        }
        if (widthToHeight >= 0) {
            w = h * widthToHeight;
            fixedW = true;
        }
        if (maxWidth >= 0 && maxWidth < cellWidth) {
            w = maxWidth;
            fixedW = true;
        }
        if (maxHeight >= 0 && maxHeight < cellHeight) {
            h = maxHeight;
            fixedH = true;
        }
        if (!fixedW && fixedWidth >= 0) {
            w = fixedWidth;
            fixedW = true;
        }
        if (!fixedH && fixedHeight >= 0) {
            h = fixedHeight;
            fixedH = true;
        }
        var px = cellX;
        var py = cellY;
        if (fixedW) {
            if (alignment & 4)
                px += (cellWidth - w) / 2.0;
            else if (alignment & 2)
                px += cellWidth - w;
        }
        if (fixedH) {
            if (alignment & 128)
                py += (cellHeight - h) / 2.0;
            else if (alignment & 64)
                py += cellHeight - h;
        }
        x = px;
        y = py;
        width = w;
        height = h;
        if (layoutable != null)
            layoutable.setGeometry(px, py, w, h);
    }

    function rect() {
        return ::Rect.create(x, y, width, height);
    }
}

class Grid extends Object {
    static ROWDIRECTION = 0
    static COLUMNDIRECTION = 1

    widget = null
    templateRow = null
    templateColumn = null
    stretch = 0
    items = null
    rows = null
    x = 0
    y = 0
    width = 0
    height = 0
    debugRows = false

    constructor() {
        ::Object["constructor"].call(this);
        templateRow = ::GridRowColumn();
        templateColumn = ::GridRowColumn();
        rows = [];
    }

    function setGeometry(x, y, width, height) {
        this.x = x;
        this.y = y;
        this.width = width;
        this.height = height;
        apply(this);
    }

    function rect() {
        return ::Rect.create(x, y, width, height);
    }

    function addItem(item) {
        if (!::_isInstanceOf(item, ::GridItem))
            ::crashEarly("Grid.addItem() takes a GridItem");
        while (rows.len() < item.row + 1)
            rows.append([]);
        foreach (r, cells in rows) {
            while (cells.len() < item.column + 1)
                cells.append(::GridItem(null, r, cells.len()));
        }
        templateRow._grow(item.column + 1);
        templateColumn._grow(item.row + 1);
        rows[item.row][item.column] = item;
        return item;
    }

    // The policy of column index (ROWDIRECTION) or row index (COLUMNDIRECTION), created when missing.
    function _policy(direction, index) {
        var policies;
        if (direction == ::Grid.ROWDIRECTION)
            policies = templateRow;
        else if (direction == ::Grid.COLUMNDIRECTION)
            policies = templateColumn;
        else
            ::crashEarly("Grid: invalid direction " + direction);
        policies._grow(index + 1);
        return policies.sizePolicies[index];
    }

    function setStretch(direction, index, stretch) { _policy(direction, index).stretch = stretch; }
    function setFixedSize(direction, index, size) { _policy(direction, index).fixedSize = size; }
    function setMinSize(direction, index, size) { _policy(direction, index).minSize = size; }
    function setMaxSize(direction, index, size) { _policy(direction, index).maxSize = size; }

    // Lays every cell out within layoutable's width and height, offset by the grid's position.
    function apply(layoutable) {
        var columnSizes = templateRow.getSizes(layoutable.width);
        var rowSizes = templateColumn.getSizes(layoutable.height);
        foreach (i, cells in rows) {
            var vertical = ::GridRowColumn._borders(rowSizes, i);
            foreach (j, item in cells) {
                var horizontal = ::GridRowColumn._borders(columnSizes, j);
                var cellWidth = horizontal[1];
                var cellHeight = vertical[1];
                for (var k = j + 1; k < j + item.columnSpan && k < columnSizes.len(); ++k)
                    cellWidth += columnSizes[k];
                for (var k = i + 1; k < i + item.rowSpan && k < rowSizes.len(); ++k)
                    cellHeight += rowSizes[k];
                var pad = item.padding;
                item.setGeometry(x + horizontal[0] + pad[0], y + vertical[0] + pad[2], cellWidth - (pad[0] + pad[1]),
                                 cellHeight - (pad[2] + pad[3]));
            }
        }
    }
}
