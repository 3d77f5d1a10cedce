// Collection functions.
