-- recursion with two calls per level: the nodes of a full binary tree
local function nodes(depth)
    if depth == 0 then return 1 end
    return nodes(depth - 1) + nodes(depth - 1) + 1
end
print(nodes(23))
