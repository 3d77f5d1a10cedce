// Animations.
