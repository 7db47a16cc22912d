// Marks what libOxaDaq.so exports. Everything else is built with hidden visibility, so a class or
// function that clients, plug-ins or host adaptors use must carry this macro.
#pragma once

#define OXADAQ_API __attribute__((visibility("default")))
