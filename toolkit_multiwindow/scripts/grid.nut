// Grid layout.
