// Compiles a precompiled header of the build (cmake/Suite.cmake); nothing of its own.
