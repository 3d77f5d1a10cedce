// Logging, the default data model and its preset, preferences and clipboard files.
#include "PluginFixture.h"

#include <gtest/gtest.h>
