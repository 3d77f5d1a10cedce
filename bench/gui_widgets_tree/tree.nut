// A tree of 200 framework widgets in an 800 x 600 window: 20 panels of 9 cells each. Every panel and cell
// draws a rounded, stroked rectangle; cells also draw a short text. A ticking driver marks what the next
// paint has to redraw: mode 0 every widget with its cache made stale, mode 1 every widget from its cache,
// mode 2 one cell per tick.
class BenchBox extends Widget {
    color = 0xFF406080
    label = null

    constructor(parentWidget, x, y, w, h, color, label = null)
    {
        ::Widget["constructor"].call(this, parentWidget);
        this.color = color;
        this.label = label;
        setGeometry(x, y, w, h);
    }

    function paint(p)
    {
        p.setColor(color);
        p.roundRect(0, 0, width, height, 4, 4);
        p.fill();
        p.setStyle(::Painter.STYLE_Stroke);
        p.setColor(0xFF101010);
        p.roundRecti(0, 0, width, height, 4, 4);
        p.stroke();
        p.setStyle(::Painter.STYLE_Fill);
        if (label != null) {
            p.setColor(0xFFFFFFFF);
            p.setTextSize(11);
            p.drawText(label, 4, 14);
        }
    }
}

class BenchDriver {
    mode = 0
    cells = null
    next = 0

    function tick()
    {
        if (mode == 0)
            ::mainWindow.updateRecursive(true);
        else if (mode == 1)
            ::mainWindow.updateRecursive(false);
        else {
            cells[next].update();
            next = (next + 1) % cells.len();
        }
    }
}

::benchDriver := BenchDriver();

function init()
{
    ::mainWindow := BenchBox(null, 0, 0, 800, 600, 0xFF202020);
    benchDriver.cells = [];
    var count = 1;
    for (var i = 0; i < 20; i += 1) {
        var panel = BenchBox(null, 10 + (i % 5) * 158, 10 + (i / 5) * 146, 150, 138, 0xFF304050);
        count += 1;
        for (var j = 0; j < 9; j += 1) {
            if (count >= 200)
                break;
            var cell = BenchBox(panel, 5 + (j % 3) * 48, 5 + (j / 3) * 44, 44, 40, 0xFF4070A0 + j * 0x000810,
                                "c" + j);
            benchDriver.cells.push(cell);
            count += 1;
        }
    }
    ::widgetCount := count;
    ::enableTick(benchDriver);
}
