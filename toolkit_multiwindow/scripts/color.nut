// Colours and value mapping.
