/*
 * Answers questions about one device from a record held behind m_impl, which the constructor
 * creates and GetImpl exposes so that code outside the class can fill it. The getters read that
 * record at the moment of the call and keep no copies, so a later change to the record shows in
 * the next answer. Channel counts, rates and resolutions sit in arrays indexed by subsystem kind;
 * data sizes are not stored but worked out from the resolutions.
 */
#include <oxadaq/OxaDevice.h>

namespace OxaDaq {

// Rounds a resolution in bits up to whole 16-bit words and gives the size in bytes. 12 gives 27 /
// 16 = 1 word, so 2 bytes; 16 also gives 2; 18 gives 33 / 16 = 2 words, so 4 bytes; 0 gives 0.
int32_t OxaDataSizeForResolution(int32_t resolution) {
  // Widened so that a nonsense resolution near the type's limit cannot overflow.
  return static_cast<int32_t>((static_cast<int64_t>(resolution) + 15) / 16 * 2);
}

namespace {

// Takes the array by reference with its exact length, so passing an array of another size does not
// compile. A kind outside 0 to OxaSubsystemKindCount - 1 yields 0 instead of reading past the end.
int32_t PerKind(const int32_t (&values)[OxaSubsystemKindCount], int kind) {
  return kind >= 0 && kind < OxaSubsystemKindCount ? values[kind] : 0;
}

}  // namespace

COxaDevice::COxaDevice() : m_impl(std::make_unique<COxaDeviceImpl>()) {}
COxaDevice::~COxaDevice() = default;

// The device keeps ownership: the pointer must not be deleted, and it is good only while the
// device lives.
COxaDeviceImpl* COxaDevice::GetImpl() { return m_impl.get(); }
const COxaDeviceImpl* COxaDevice::GetImpl() const { return m_impl.get(); }

std::string COxaDevice::GetDeviceName() const { return m_impl->deviceName; }
std::string COxaDevice::GetSerialNumber() const { return m_impl->serialNumber; }
std::string COxaDevice::GetResourceName() const { return m_impl->resourceName; }
int32_t COxaDevice::GetIndex() const { return m_impl->index; }

// The kind comes from the caller and may be any number, hence the detour through PerKind; the
// getters below index with fixed constants and need no check.
int32_t COxaDevice::GetNumberOfChannels(int kind) const { return PerKind(m_impl->numberOfChannels, kind); }
int32_t COxaDevice::GetMaxRate(int kind) const { return PerKind(m_impl->maxRate, kind); }

int32_t COxaDevice::GetNumberOfAIChannels() const { return m_impl->numberOfChannels[OxaSubsystemKindAI]; }
int32_t COxaDevice::GetNumberOfAOChannels() const { return m_impl->numberOfChannels[OxaSubsystemKindAO]; }
int32_t COxaDevice::GetNumberOfDIChannels() const { return m_impl->numberOfChannels[OxaSubsystemKindDI]; }
int32_t COxaDevice::GetNumberOfDOChannels() const { return m_impl->numberOfChannels[OxaSubsystemKindDO]; }
int32_t COxaDevice::GetNumberOfCIChannels() const { return m_impl->numberOfChannels[OxaSubsystemKindCI]; }
int32_t COxaDevice::GetNumberOfCOChannels() const { return m_impl->numberOfChannels[OxaSubsystemKindCO]; }

int32_t COxaDevice::GetMaxAIRate() const { return m_impl->maxRate[OxaSubsystemKindAI]; }
int32_t COxaDevice::GetMaxAORate() const { return m_impl->maxRate[OxaSubsystemKindAO]; }
int32_t COxaDevice::GetMaxDIRate() const { return m_impl->maxRate[OxaSubsystemKindDI]; }
int32_t COxaDevice::GetMaxDORate() const { return m_impl->maxRate[OxaSubsystemKindDO]; }
int32_t COxaDevice::GetMaxCIRate() const { return m_impl->maxRate[OxaSubsystemKindCI]; }
int32_t COxaDevice::GetMaxCORate() const { return m_impl->maxRate[OxaSubsystemKindCO]; }

int32_t COxaDevice::GetAIResolution() const { return m_impl->resolution[OxaSubsystemKindAI]; }
int32_t COxaDevice::GetAOResolution() const { return m_impl->resolution[OxaSubsystemKindAO]; }
int32_t COxaDevice::GetDIResolution() const { return m_impl->resolution[OxaSubsystemKindDI]; }
int32_t COxaDevice::GetDOResolution() const { return m_impl->resolution[OxaSubsystemKindDO]; }
int32_t COxaDevice::GetCIResolution() const { return m_impl->resolution[OxaSubsystemKindCI]; }
int32_t COxaDevice::GetCOResolution() const { return m_impl->resolution[OxaSubsystemKindCO]; }

// Derived on each call, so a data size cannot drift from its resolution.
int32_t COxaDevice::GetAIDataSize() const { return OxaDataSizeForResolution(GetAIResolution()); }
int32_t COxaDevice::GetAODataSize() const { return OxaDataSizeForResolution(GetAOResolution()); }
int32_t COxaDevice::GetDIDataSize() const { return OxaDataSizeForResolution(GetDIResolution()); }
int32_t COxaDevice::GetDODataSize() const { return OxaDataSizeForResolution(GetDOResolution()); }
int32_t COxaDevice::GetCIDataSize() const { return OxaDataSizeForResolution(GetCIResolution()); }
int32_t COxaDevice::GetCODataSize() const { return OxaDataSizeForResolution(GetCOResolution()); }

bool COxaDevice::IsAISimultaneous() const { return m_impl->aiSimultaneous; }
bool COxaDevice::IsAOSimultaneous() const { return m_impl->aoSimultaneous; }
// Gains and ranges are returned as copies, which the caller may keep or change without touching
// the device.
std::vector<double> COxaDevice::GetAIGains() const { return m_impl->aiGains; }
std::vector<std::pair<double, double>> COxaDevice::GetAIRanges() const { return m_impl->aiRanges; }

}  // namespace OxaDaq
