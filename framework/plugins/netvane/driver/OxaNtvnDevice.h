// One layer of a Netvane module as a framework device, described by the layer's capability
// text, with one subsystem object of each kind.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include <oxaplugin/OxaPluginDevice.h>

#include "OxaNtvnSubsystems.h"

class COxaNtvnIOModule;

// Layer models the subsystems act on; the digital subsystems treat any other model as a layer
// of the 40x family.
inline constexpr int kModelAI201 = 0x201;
inline constexpr int kModelAI202 = 0x202;
inline constexpr int kModelAI205 = 0x205;
inline constexpr int kModelAI225 = 0x225;
inline constexpr int kModelAO301 = 0x301;
inline constexpr int kModelAO302 = 0x302;
inline constexpr int kModelDIO403 = 0x403;

class COxaNtvnDevice final : public COxaPluginDevice {
 public:
  explicit COxaNtvnDevice(std::uint32_t address);
  ~COxaNtvnDevice() override;

  // The most characters of a layer's capability text that are read.
  static constexpr std::size_t kTextLimit = 2047;

  // Fills the device record from a layer's key=value text and binds the subsystems to the
  // module that serves them (null: a device that only describes its layer).
  void ParseCapabilities(int model, int slot, const std::string& text, COxaNtvnIOModule* module);

  [[nodiscard]] std::uint32_t Address() const { return address_; }
  [[nodiscard]] int Model() const { return model_; }

 private:
  std::uint32_t address_;
  int model_ = 0;
  // Declared in kind order, so they go in reverse (counter output first, analog input last).
  COxaNtvnAISubsystem ai_;
  COxaNtvnAOSubsystem ao_;
  COxaNtvnDISubsystem di_;
  COxaNtvnDOSubsystem do_;
  COxaNtvnSubsystem ci_;
  COxaNtvnSubsystem co_;
};
