// The type description of the server: one source for dispatch, registration and the class
// table. Each object family defines its own interfaces' descriptions next to its code.
#pragma once

#include "com/com.h"
#include "oxadaqax/oxadaqax.h"

namespace oxadaqax {

extern const com::InterfaceDesc kOxaSessionDesc;
extern const com::InterfaceDesc kOxaDeviceDesc;
extern const com::InterfaceDesc kOxaTimingDesc;
extern const com::InterfaceDesc kOxaTriggerDesc;
extern const com::InterfaceDesc kOxaDataStreamDesc;
extern const com::InterfaceDesc kOxaAnalogRawReaderDesc;
extern const com::InterfaceDesc kOxaAnalogScaledReaderDesc;
extern const com::InterfaceDesc kOxaDigitalReaderDesc;
extern const com::InterfaceDesc kOxaCounterReaderDesc;
extern const com::InterfaceDesc kOxaAnalogRawWriterDesc;
extern const com::InterfaceDesc kOxaAnalogScaledWriterDesc;
extern const com::InterfaceDesc kOxaDigitalWriterDesc;
extern const com::InterfaceDesc kOxaCounterWriterDesc;

// The type library oxadaqaxLib 1.0: 13 dual and 8 event interfaces, 12 enumerations, 13 classes,
// the application identity.
extern const com::LibraryDesc kOxadaqaxLibrary;

}  // namespace oxadaqax
