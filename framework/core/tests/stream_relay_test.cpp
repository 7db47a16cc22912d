// The temporary raw block of an asynchronous scaled transfer when a plug-in completes the request
// inside its own call: whatever the plug-in answers afterwards, the client gets one event and the
// block and the relay are released once (AddressSanitizer reports a second release).
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

#include <oxadaq/OxaDataStream.h>
#include <oxadaq/OxaException.h>

using namespace OxaDaq;

namespace {

// Completes every multi-scan request at once with `event` (none when negative), then answers
// `result`.
class CompletingSession final : public IOxaDaqDriverSession {
 public:
  CompletingSession(int event, int result) : m_event(event), m_result(result) {}
  int Configure(COxaSessionImpl*) override { return 0; }
  int GetCustomProperty(std::string, int, void*) override { return 0; }
  int SetCustomProperty(std::string, int, void*) override { return 0; }
  int Start() override { return 0; }
  int Stop() override { return 0; }
  int ReadSingleScan(uint32_t*) override { return 0; }
  int ReadSingleScan(uint16_t*) override { return 0; }
  int WriteSingleScan(uint32_t*) override { return 0; }
  int WriteSingleScan(uint16_t*) override { return 0; }
  int ReadMultipleScans(int32_t, uint32_t* buffer, IOxaEventListener* listener) override { return Complete(buffer, listener); }
  int ReadMultipleScans(int32_t, uint16_t* buffer, IOxaEventListener* listener) override { return Complete(buffer, listener); }
  int WriteMultipleScans(int32_t, uint32_t* buffer, IOxaEventListener* listener) override { return Complete(buffer, listener); }
  int WriteMultipleScans(int32_t, uint16_t* buffer, IOxaEventListener* listener) override { return Complete(buffer, listener); }
  int ConvertRawToScaled(const uint32_t*, double*, int32_t, int32_t) override { return 0; }
  int ConvertRawToScaled(const uint16_t*, double*, int32_t, int32_t) override { return 0; }
  int ConvertScaledToRaw(const double*, uint32_t*, int32_t, int32_t) override { return 0; }
  int ConvertScaledToRaw(const double*, uint16_t*, int32_t, int32_t) override { return 0; }
  int GetAvailableScans() override { return 0; }
  int GetTotalScans() override { return 0; }
  int GetState() override { return OxaDriverSessionStateRunning; }
  int CleanUp() override { return 0; }

 private:
  int Complete(void* buffer, IOxaEventListener* listener) {
    if (listener != nullptr && m_event >= 0) listener->OnEvent(m_event, m_event == OxaEventTransferDone ? buffer : OxaEventData(OXADAQ_ERR_PLUGIN));
    return m_result;
  }
  int m_event;
  int m_result;
};

// Frees the raw block it is handed, as the owner of a completed scaled transfer must.
class Client final : public IOxaEventListener {
 public:
  void OnEvent(int event, void* data) override {
    events.push_back(event);
    if (event == OxaEventTransferDone) std::free(data);
  }
  std::vector<int> events;
};

TEST(StreamRelay, ARequestCompletedInsideThePluginsCallIsReleasedOnceWhateverItAnswers) {
  struct Case {
    int event;
    int result;
  };
  for (const Case c : {Case{OxaEventTransferDone, OXADAQ_ERR_PLUGIN}, Case{OxaEventWorkerFailed, OXADAQ_ERR_PLUGIN},
                       Case{OxaEventTransferDone, OXADAQ_SUCCESS}}) {
    for (const bool write : {false, true}) {
      SCOPED_TRACE(testing::Message() << "event " << c.event << " result " << c.result << (write ? " write" : " read"));
      CompletingSession plugin(c.event, c.result);
      COxaDataStream stream;
      stream.GetImpl()->driverSession = &plugin;
      stream.GetImpl()->scanSize = 2;
      std::vector<double> volts(8);
      Client client;
      // The client has had its event: nothing is thrown on top of it.
      EXPECT_NO_THROW(write ? stream.WriteScaledData(4, volts.data(), &client) : stream.ReadScaledData(4, volts.data(), &client));
      EXPECT_EQ(client.events, std::vector<int>{c.event});
    }
  }
}

TEST(StreamRelay, ARefusedAsyncRequestIsThrownAndReachesNoListener) {
  CompletingSession plugin(-1, OXADAQ_ERR_INVALID_STATE);
  COxaDataStream stream;
  stream.GetImpl()->driverSession = &plugin;
  std::vector<double> volts(4);
  Client client;
  try {
    stream.ReadScaledData(4, volts.data(), &client);
    ADD_FAILURE() << "no failure thrown";
  } catch (const COxaException& error) {
    EXPECT_EQ(error.GetError(), OXADAQ_ERR_INVALID_STATE);
  }
  EXPECT_TRUE(client.events.empty());
}

}  // namespace
