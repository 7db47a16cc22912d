// Compiles the test programs' precompiled header (cmake/Suite.cmake); nothing of its own.
