/*
 * Holds the table of simulated devices and the driver that creates one device per row, in table
 * order, when it is constructed.
 */
#include "OxaSimuDriver.h"

#include <iterator>
#include <memory>

using namespace OxaDaq;

namespace {

// Rows are passed to the devices by reference, and a row's position becomes the device's index, so
// reordering rows renumbers the devices.
constexpr COxaSimuDeviceRow kDevices[] = {
    {"Simu-Multi16-12", "simu://Dev0", "10290",
     {16, 2, 1, 1, 3, 3}, {500000, 500000, 0, 0, 0, 0}, {12, 12, 16, 16, 16, 16},
     2, false, {{0, 0}, {-1, -1}}, {{1, 1}}},
    {"Simu-MultiSim64-18", "simu://Dev1", "10291",
     {64, 2, 1, 1, 3, 3}, {500000, 500000, 0, 0, 0, 0}, {18, 16, 16, 16, 16, 16},
     10, true, {{0, 0}, {-1, -1}}, {{1, 1}}},
    {"Simu-Digital64", "simu://Dev2", "2222211",
     {0, 0, 8, 8, 3, 3}, {0, 0, 500000, 500000, 0, 0}, {0, 0, 16, 16, 24, 24},
     0, false, {{0, 0}, {1, 1}}, {{-1, -1}}},
};
constexpr int kDeviceCount = static_cast<int>(std::size(kDevices));

}  // namespace

COxaSimuDriver::COxaSimuDriver() : COxaPluginDeviceListDriver("simu", kBoardDevices) {
  // Held by pointer because the subsystems store their device's address, which must not change as
  // the vector grows.
  for (int i = 0; i < kDeviceCount; ++i) devices_.push_back(std::make_unique<COxaSimuDevice>(kDevices[i], i));
}

COxaSimuDriver::~COxaSimuDriver() = default;

const char* COxaSimuDriver::GetName() { return "Simu"; }
