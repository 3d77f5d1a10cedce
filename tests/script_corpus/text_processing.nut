// text processing: splitting lines, counting words with a table, regular expressions and formatting
var text = "the quick brown fox\njumps over the lazy dog\nthe end"
var lines = split(text, "\n")
print("lines ", lines.len())
var counts = {}
foreach (line in lines)
    foreach (w in split(line, " "))
        if (w in counts) counts[w]++
        else counts[w] := 1
var words = []
foreach (w, n in counts) words.append(w)
words.sort(function(a, b) { return a > b ? 1 : (a < b ? -1 : 0) })
var report = ""
foreach (w in words) report += format("%s=%d ", w, counts[w])
print(report)
var email = regexp(@"^[\w.]+@(\w+)\.(\w+)$")
foreach (s in ["me@example.org", "bad@", "first.last@host.net"]) {
    var caps = email.capture(s)
    print(s, " -> ", caps == null ? "no" : s.slice(caps[1].begin, caps[1].end) + "/" + s.slice(caps[2].begin, caps[2].end))
}
var ws = regexp(@"\s+")
print(ws.search("a \t b").begin, " ", ws.search("ab") == null)
print(format("[%8.3f][%-8d][%+d][%o][%X]", 3.14159, 42, 5, 8, 48879))
print(format("%s and %s", "one", (2.5).tostring()))
foreach (args in [["%s", 2.5], ["%d", "x"], ["%q", 1]]) {
    try { format(args[0], args[1]) } catch (e) { print(args[0], ": ", e) }
}
