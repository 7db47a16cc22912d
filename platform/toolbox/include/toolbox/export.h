// The export mark of the engine library's functions and classes.
#pragma once

#define TOOLBOX_API __attribute__((visibility("default")))
