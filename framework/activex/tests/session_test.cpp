// The session object: every method through its virtual function and by name through IDispatch,
// on the simulated device, with the same HRESULT, error text and result both ways; its
// children's lifetime against the session's.
#include <set>

#include "ax_fixture.h"

namespace oxadaqax_test {
namespace {

using OxaDaq::_oxaError;
using com::Variant;

// How far a session is taken before the method under test is called. Each state includes the steps
// of those before it, and its number appears in the failure trace.
enum class State { Fresh, Bound, Configured, Running };

// Climbs the states in order and returns at the one asked for, so Running passes through channel
// creation, timing and Start. It returns void because the ASSERT macros need that; a failure
// leaves only this function, so callers must check for it.
void Prepare(IOxaSession* s, State state) {
  if (state == State::Fresh) return;
  ASSERT_EQ(s->CreateAIChannel(com::Bstr(kAi).Get(), -10.0, 10.0, OxaAIChannelInputModeSingleEnded), S_OK);
  if (state == State::Bound) return;
  ASSERT_EQ(s->ConfigureTimingForSimpleIO(), S_OK);
  if (state == State::Configured) return;
  ASSERT_EQ(s->Start(), S_OK);
}

// Short forms for the argument lists of the calls by name. Enumerators are given there as 4-byte
// integers, while the virtual calls use the named constants.
Variant S(const char* text) { return Variant::Str(text); }
Variant I(LONG v) { return Variant::I4(v); }
Variant D(double v) { return Variant::R8(v); }

// Passes a BSTR made from text to the virtual call, and frees it after.
template <class Call>
Outcome WithText(const char* text, Call call) {
  com::Bstr b(text);
  return Finish(call(b.Get()));
}

// One method call written twice: args for the call by name, and call for the virtual function.
// Nothing ties the two together except the test's comparison, so an edit to one must be made in
// the other.
struct SessionCase {
  const char* method;
  State state;
  std::vector<Variant> args;
  // Receives a session already brought to the row's state and only borrows it; the test loop holds
  // the reference.
  std::function<Outcome(IOxaSession*)> call;
  Outcome expected;
};

// A method may have several rows, one for each state or refusal, but needs at least one for the
// coverage count at the end of the test.
std::vector<SessionCase> SessionCases() {
  using P = IOxaSession*;
  // The returned callable keeps the pointer, not a copy of the text, so the resource must outlive
  // the table, as string literals do.
  const auto ai = [](const char* resource) {
    return [resource](P s) {
      return WithText(resource, [&](BSTR r) { return s->CreateAIChannel(r, -10.0, 10.0, OxaAIChannelInputModeSingleEnded); });
    };
  };
  // Must mirror the arguments in ai above: the same range, then the number passed in the input
  // mode's place.
  const auto aiArgs = [](const char* resource) { return std::vector<Variant>{S(resource), D(-10.0), D(10.0), I(1)}; };
  return {
      {"CreateAIChannel", State::Fresh, aiArgs(kAi), ai(kAi), Ok()},
      {"CreateAIChannel", State::Fresh, aiArgs("nodriver://Dev0/ai0"), ai("nodriver://Dev0/ai0"),
       CoreFailure(OxaDaq::OXADAQ_ERR_DRIVER_NOT_FOUND)},
      {"CreateAIChannel", State::Fresh, aiArgs("simu://Dev0/ai99"), ai("simu://Dev0/ai99"),
       CoreFailure(OxaDaq::OXADAQ_ERR_CHANNEL_NOT_FOUND)},
      // Texts reach the core whole, in UTF-8: neither cut at a character the locale lacks nor
      // read past their length.
      {"CreateAIChannel", State::Fresh, aiArgs("simu://D\xC3\xA9v0/ai0"), ai("simu://D\xC3\xA9v0/ai0"),
       CoreFailure(OxaDaq::OXADAQ_ERR_BAD_RESOURCE)},
      {"CreateAIChannel", State::Fresh, {Variant::Str(""), D(-10.0), D(10.0), I(1)},
       [](P s) { return Finish(s->CreateAIChannel(nullptr, -10.0, 10.0, OxaAIChannelInputModeSingleEnded)); },
       CoreFailure(OxaDaq::OXADAQ_ERR_BAD_RESOURCE)},
      {"CreateAOChannel", State::Fresh, {S("simu://Dev0/ao0")},
       [](P s) { return WithText("simu://Dev0/ao0", [&](BSTR r) { return s->CreateAOChannel(r); }); }, Ok()},
      {"CreateAOChannel", State::Bound, {S("simu://Dev0/ao0")},
       [](P s) { return WithText("simu://Dev0/ao0", [&](BSTR r) { return s->CreateAOChannel(r); }); },
       CoreFailure(OxaDaq::OXADAQ_ERR_BAD_RESOURCE)},
      {"CreateDIChannel", State::Fresh, {S("simu://Dev0/di0")},
       [](P s) { return WithText("simu://Dev0/di0", [&](BSTR r) { return s->CreateDIChannel(r); }); }, Ok()},
      {"CreateDOChannel", State::Fresh, {S("simu://Dev0/do0")},
       [](P s) { return WithText("simu://Dev0/do0", [&](BSTR r) { return s->CreateDOChannel(r); }); }, Ok()},
      {"CreateCIChannel", State::Fresh, {S("simu://Dev0/ci0"), I(0), I(0), I(0), I(0)},
       [](P s) {
         // The four zeros in the row's argument list take the places of the source, mode, gate and
         // last argument here, in this order.
         return WithText("simu://Dev0/ci0", [&](BSTR r) {
           return s->CreateCIChannel(r, OxaCounterSourceClock, OxaCounterModeCountEvents, OxaCounterGateInternal, 0);
         });
       },
       Ok()},
      {"CreateCOChannel", State::Fresh, {S("simu://Dev0/co2"), I(0), I(3), I(0), I(10), I(10), I(0)},
       [](P s) {
         return WithText("simu://Dev0/co2", [&](BSTR r) {
           return s->CreateCOChannel(r, OxaCounterSourceClock, OxaCounterModeGeneratePulse, OxaCounterGateInternal, 10, 10, 0);
         });
       },
       Ok()},
      {"CreateTCChannel", State::Fresh,
       {S("simu://Dev1/ai2"), D(0.0), D(100.0), I(1), I(0), I(0), D(25.0), S(""), I(1)},
       [](P s) {
         // The text argument is a null BSTR here and an empty text in the argument list. COM
         // treats a null BSTR as a string of length zero, so both forms must give the same
         // outcome.
         return WithText("simu://Dev1/ai2", [&](BSTR r) {
           return s->CreateTCChannel(r, 0.0, 100.0, OxaThermocoupleTypeJ, OxaTemperatureScaleCelsius, OxaCJCTypeBuiltIn,
                                     25.0, nullptr, OxaAIChannelInputModeSingleEnded);
         });
       },
       Ok()},
      {"ConfigureTimingForSimpleIO", State::Bound, {}, [](P s) { return Finish(s->ConfigureTimingForSimpleIO()); }, Ok()},
      {"ConfigureTimingForSimpleIO", State::Fresh, {}, [](P s) { return Finish(s->ConfigureTimingForSimpleIO()); },
       CoreFailure(OxaDaq::OXADAQ_ERR_DRIVER_NOT_FOUND)},
      {"ConfigureTimingForBufferedIO", State::Bound, {I(100), I(0), D(1000.0), I(0), I(0)},
       [](P s) {
         return Finish(s->ConfigureTimingForBufferedIO(100, OxaTimingClockSourceInternal, 1000.0, OxaDigitalEdgeRising,
                                                       OxaTimingDurationContinuous));
       },
       Ok()},
      {"ConfigureTimingForEdgeDetection", State::Bound, {I(0)},
       [](P s) { return Finish(s->ConfigureTimingForEdgeDetection(OxaDigitalEdgeRising)); }, Ok()},
      {"ConfigureTimingForTimeSequencing", State::Bound, {I(10), I(1)},
       [](P s) { return Finish(s->ConfigureTimingForTimeSequencing(10, OxaTimingDurationSingleShot)); }, Ok()},
      {"ConfigureTimingForTimeSequencing", State::Fresh, {I(10), I(1)},
       [](P s) { return Finish(s->ConfigureTimingForTimeSequencing(10, OxaTimingDurationSingleShot)); },
       CoreFailure(OxaDaq::OXADAQ_ERR_DRIVER_NOT_FOUND)},
      {"ConfigureStartDigitalTrigger", State::Bound, {I(1), I(1)},
       [](P s) { return Finish(s->ConfigureStartDigitalTrigger(OxaTriggerSourceSoftware, OxaDigitalEdgeFalling)); }, Ok()},
      {"ConfigureStopDigitalTrigger", State::Bound, {I(1), I(1)},
       [](P s) { return Finish(s->ConfigureStopDigitalTrigger(OxaTriggerSourceSoftware, OxaDigitalEdgeFalling)); }, Ok()},
      {"Start", State::Configured, {}, [](P s) { return Finish(s->Start()); }, Ok()},
      {"Start", State::Bound, {}, [](P s) { return Finish(s->Start()); }, CoreFailure(OxaDaq::OXADAQ_ERR_INVALID_STATE)},
      {"Start", State::Fresh, {}, [](P s) { return Finish(s->Start()); }, CoreFailure(OxaDaq::OXADAQ_ERR_DRIVER_NOT_FOUND)},
      {"IsRunning", State::Bound, {}, Getter(&IOxaSession::IsRunning), Ok("0")},
      {"IsRunning", State::Running, {}, Getter(&IOxaSession::IsRunning), Ok("1")},
      {"WaitUntilDone", State::Running, {I(0)},
       [](P s) {
         // Starts at -1, which is neither of the expected answers, so a call that never writes its
         // result shows up as "-1".
         int done = -1;
         // The call is a statement of its own because the order in which function arguments are
         // evaluated is unspecified: inside the Finish call, done could be read before it was
         // written.
         const HRESULT hr = s->WaitUntilDone(0, &done);
         return Finish(hr, Variant::I4(done));
       },
       Ok("0")},
      {"WaitUntilDone", State::Bound, {I(0)},
       [](P s) {
         // A session that was never started has nothing to wait for and answers 1, where the
         // running one above answers 0. Both succeed, so a wait that ends too early is told by the
         // result and not by an error.
         int done = -1;
         const HRESULT hr = s->WaitUntilDone(0, &done);
         return Finish(hr, Variant::I4(done));
       },
       Ok("1")},
      {"Stop", State::Running, {}, [](P s) { return Finish(s->Stop()); }, Ok()},
      // Bound, never configured: the plug-in refuses the clean-up, which still releases.
      {"CleanUp", State::Bound, {}, [](P s) { return Finish(s->CleanUp()); }, CoreFailure(OxaDaq::OXADAQ_ERR_INVALID_STATE)},
      {"GetDevice", State::Bound, {}, Getter(&IOxaSession::GetDevice), Ok("object")},
      {"GetTiming", State::Fresh, {}, Getter(&IOxaSession::GetTiming), Ok("object")},
      {"GetDataStream", State::Bound, {}, Getter(&IOxaSession::GetDataStream), Ok("object")},
      {"GetStartTrigger", State::Bound, {}, Getter(&IOxaSession::GetStartTrigger), Ok("object")},
      {"GetStopTrigger", State::Bound, {}, Getter(&IOxaSession::GetStopTrigger), Ok("object")},
      {"GetNumberOfChannels", State::Bound, {}, Getter(&IOxaSession::GetNumberOfChannels), Ok("4")},
      {"GetNumberOfChannels", State::Fresh, {}, Getter(&IOxaSession::GetNumberOfChannels), Ok("0")},
  };
}

using SessionTest = AxTest;

// Runs each row twice, on separate sessions brought to the same state, since a call such as Start
// or CleanUp changes the session and a second call on it would meet a different state.
TEST_F(SessionTest, EachMethodGivesTheSameByVirtualCallAndByName) {
  std::set<std::string> covered;
  for (const SessionCase& c : SessionCases()) {
    // Names the row in failure messages, for example "Start in state 1" for a session that has
    // channels but no timing.
    SCOPED_TRACE(std::string(c.method) + " in state " + std::to_string(static_cast<int>(c.state)));
    covered.insert(c.method);
    Outcome virtualCall;
    {
      // The inner scope releases this session before the second one is created, so the two runs do
      // not overlap on the simulated device.
      com::ComPtr<IOxaSession> s = NewSession();
      // A fatal failure inside Prepare ends only Prepare; this wrapper stops the test too, instead
      // of calling the method in the wrong state.
      ASSERT_NO_FATAL_FAILURE(Prepare(s.Get(), c.state));
      virtualCall = c.call(s.Get());
    }
    Outcome byName;
    {
      com::ComPtr<IOxaSession> s = NewSession();
      ASSERT_NO_FATAL_FAILURE(Prepare(s.Get(), c.state));
      byName = ByName(s.Get(), com::Utf8ToUtf16(c.method), c.args);
    }
    // The virtual call is held to the table and the call by name to the virtual call, so a failure
    // in just the second comparison points at the IDispatch side.
    EXPECT_EQ(virtualCall, c.expected);
    EXPECT_EQ(byName, virtualCall);
  }
  // The set counts a method once however many rows it has: the three Start rows add one. A method
  // added to the interface needs a row in the table and a higher number here.
  EXPECT_EQ(covered.size(), 24u) << "every method of IOxaSession";
}

}  // namespace
}  // namespace oxadaqax_test
