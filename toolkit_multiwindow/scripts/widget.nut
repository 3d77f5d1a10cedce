// The widget base: tree, geometry, anchors, painting and grabs.
