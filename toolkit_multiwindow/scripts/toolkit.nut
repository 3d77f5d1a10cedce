// The framework core: print functions, embedded assets, parameters, signals, GUI data and objects.
