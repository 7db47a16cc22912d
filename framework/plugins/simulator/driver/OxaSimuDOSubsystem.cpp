/*
 * Digital output adds only its name and its worker's halt to the shared output base.
 */
#include "OxaSimuSubsystems.h"

COxaSimuDOSubsystem::COxaSimuDOSubsystem() : COxaSimuOutputSubsystem("DO") {}
COxaSimuDOSubsystem::~COxaSimuDOSubsystem() { HaltWorker(); }
