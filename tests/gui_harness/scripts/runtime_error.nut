// A function that fails at run time on a known line.
function failsHere()
{
    var table = {};
    return table.missing;
}
