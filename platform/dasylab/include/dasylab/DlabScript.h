// Worksheets described in a small text file, for dlab-host and for tests. One statement a line;
// "#" starts a comment:
//   module LABEL CLASS [inputs N] [outputs N]   a new module (create)
//   connect FROM OUTPUT TO INPUT                a wire
//   feed LABEL INPUT V1,V2,...                  a block put on an input when the next run starts
//                                               (sample distance 0.001 s)
//   timebase ID BLOCKSIZE SAMPLEDISTANCE        changes a time base as the host's dialog would
//   pause 0|1                                   the experiment's pause flag
//   run CYCLES                                  start, that many cycles, stop
//   menu COMMAND                                runs a menu command of the extension
//   remove LABEL                                removes a module
//   measure ai CH,CH... [rate HZ] [block N] [blocks N] [ao CH,CH... codes C1,C2,... [aoblock N]]
//                                               a measurement through the host's board driver
//                                               (dlab-host --driver): the blocks taken from its
//                                               input ring are recorded per channel in volts as
//                                               blocks of the module "driver"
//   dialog KIND [COUNTER]                       the board driver's dialog (DRV_ShowDialog: 1 its
//                                               hardware setup, 4 a counter's setup)
#pragma once

#include <iosfwd>
#include <string>

namespace dlab {

class Host;

// Runs the statements against the host's worksheet. False at the first statement that cannot be
// run, with `error` naming its line; a run that a module failed is reported in `out` and goes on.
bool RunScript(Host& host, std::istream& in, std::ostream& out, std::string& error);

// What the host holds: classes, menu commands, time bases, global strings, released blocks
// (at most `samplesShown` samples each), message boxes, stop requests and faults.
void PrintReport(const Host& host, std::ostream& out, std::size_t samplesShown = 8);

}  // namespace dlab
