// A file with a syntax error on line 3.
function broken() {
    return 1 +;
}
