/*
 * Turns failures into one exception type, VeeError, which carries only a number, and looks up
 * texts separately by table index. Throwing and lookup share no state, so a text can be fetched at
 * any time after the throw.
 */
#include "VeeErrors.h"

#include <array>

namespace hpcorvane {
namespace {

// The host's texts, misspellings included: programs compare them.
constexpr std::array<std::string_view, kOwnErrors> kTexts = {
    "Error opening Corvane driver. Driver not installed or hardware not found",
    "Error closing Corvane driver",
    "Error parsing driver version",
    "Error opening adapter.",
    "Invalid adapter handle selected",
    "Error closing adapter",
    "Error queryng adapter information",
    "Error reading adapter EEPROM",
    "Error start measurement",
    "Error stop measurement",
    "Incorrect sampling rate (too low or too high)",
    "Error in channel list. Channels and gains array size mismatch",
    "Error creating thread",
    "Measurement was stopped. The input function was not called within timeout time",
    "Buffer error. Measurement stopped",
    "Driver time out error. Measurement stopped",
    "Time out error. Measurement stopped",
    "Buffer overflow. Application can't receive data at required acquisition rate",
    "Output buffer overflow. Analog output can't receive data with current rate",
    "Error during acquisition detected. Measurement stopped",
    "Invalid data type",
    "Error allocating memory",
    "Error reading digital port",
    "Error writing value to digital port",
    "Errir reading counter value",
    "Error setting counter",
    "Error setting counter timer gate",
    "Invalid counter number",
    "Invalid analog output channel number. Must be 0 or 1",
    "Invalid analog output data. Value must be between -10V and +10V",
    "Output array size too big. Maximal possible size is 32767",
    "Invalid output data type. Data must be 1D-array of real values or waveform",
    "A stop condition was reached.  The input function was not called within timeout time",
    "Error output data in block mode",
    "Error reading user event",
    "Input value must be a string",
    "Invalid buffer parameters",
    "Invalid adapter number",
    "Error creating file",
    "Error writing stream data",
    "Error opening stream file",
    "Invalid stream file",
    "Invalid stream information",
    "Error seeking stream file",
};

}  // namespace

// Does not return, so a caller first releases what its destructor would not: ThreadWorker's
// constructor closes its events before raising. Replace lets a VeeError through with its number
// unchanged and turns other exceptions into CreateThread.
void Raise(Err e) { throw VeeError{HostNumber(e)}; }

// Throws the same type with a plain 0 that does not go through HostNumber, so handlers for
// VeeError catch it too.
void RaiseBoardFailure() { throw VeeError{0}; }

// Takes the zero-based position in the table: 12 gives "Error creating thread", while a negative
// number or one from kOwnErrors up gives an empty text. The order of the entries is therefore part
// of the contract. The views point to string literals and stay valid for the whole run.
std::string_view ErrorText(int n) { return n >= 0 && n < kOwnErrors ? kTexts[static_cast<std::size_t>(n)] : ""; }

}  // namespace hpcorvane
