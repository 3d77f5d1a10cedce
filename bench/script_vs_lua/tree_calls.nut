// recursion with two calls per level: the nodes of a full binary tree
function nodes(depth) {
    if (depth == 0) return 1
    return nodes(depth - 1) + nodes(depth - 1) + 1
}
print(nodes(23))
