// line markers give later functions their own source names and lines in the error report
function first() { return getstackinfos(1).src + ":" + getstackinfos(1).line }
print(first())
#line 100 "widgets/button.nut"
function second() {
    return getstackinfos(1).src + ":" + getstackinfos(1).line
}
print(second())
# 7 "main.nut"
function fails(depth) {
    var mark = "m" + depth
    if (depth == 0) return [] + 1
    return fails(depth - 1)
}
fails(1)
