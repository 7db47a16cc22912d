// The toolbox engine's interfaces: the ones an adaptor implements (ImwAdaptor, ImwDevice,
// ImwInput, ImwOutput, ImwDIO) and the ones it calls on the engine (IPropContainer, the property
// objects, IDaqEngine, IChannelList). Methods are in vtable slot order after IUnknown's three.
//
// Slots the engine's contract leaves open are filled with calls of this engine, marked "ours":
// adaptors written against the known slots never call them. IChannelList::GetChannelContainer
// (slot 7) is ours too: it gives the property container of one channel, which a digital-I/O
// adaptor needs when a line is added.
//
// The buffer and channel records keep their fields' order in natural x86-64 layout; both sides
// of every call are built here, so no 32-bit offsets are reproduced.
#pragma once

#include <cstddef>

#include "com/interfaces.h"

// ---- records ----------------------------------------------------------------------------

// One engine buffer. Flags has kBufferLast on the engine's last buffer of an acquisition.
struct BUFFER {
  LONG Size;         // bytes at ptr
  LONG ValidPoints;  // samples (all channels) the adaptor filled
  BYTE* ptr;
  DWORD dwAdaptorData;
  DWORD Flags;
  DWORD Reserved;
  LONGLONG StartPoint;  // sample index of the first point
  double StartTime;
  double EndTime;
};
using tagBUFFER = BUFFER;
inline constexpr DWORD kBufferLast = 8;

static_assert(offsetof(BUFFER, ptr) == 8 && offsetof(BUFFER, StartPoint) == 32 && sizeof(BUFFER) == 56);

enum NESTABLEPROPTYPES : LONG { NPAICHANNEL = 0, NPAOCHANNEL = 1, NPDIGITALLINE = 2 };

// The common head of every channel record; StructSize says which tail follows.
struct NESTABLEPROP {
  LONG StructSize;
  LONG Index;  // from 1
  LONG Type;   // NESTABLEPROPTYPES
  LONG HwChan;
  BSTR Name;
};
using tagNESTABLEPROP = NESTABLEPROP;

struct ANALOGCHANNELPROP {
  NESTABLEPROP head;
  BSTR Units;
  double VoltRange[2];
  // The two (min, max) pairs after VoltRange, which an adaptor may set with it.
  double UnitRange[2];
  double SensorRange[2];
};

struct DIGITALLINEPROP {
  NESTABLEPROP head;
  LONG Direction;
  LONG Port;
};

static_assert(sizeof(NESTABLEPROP) == 24 && sizeof(ANALOGCHANNELPROP) == 80 && sizeof(DIGITALLINEPROP) == 32);

// ---- results and codes ------------------------------------------------------------------

// TakeBuffer when every buffer of the pool is with the adaptor.
inline constexpr HRESULT DE_NOT_ENOUGH_BUFFERS = static_cast<HRESULT>(0x80040403u);

// ReportEvent codes.
enum EngineEvent : LONG {
  EVENT_STOP = 1,
  EVENT_TRIGGER = 2,
  EVENT_ERR = 3,
  EVENT_OVERRUN = 5,
};

// ChildChange: the low two bits of the change word.
inline constexpr ULONG kChildChangeMask = 3;
enum ChildChangeKind : ULONG { ADD_CHILD = 1, REINDEX_CHILD = 2, DELETE_CHILD = 3 };

// ---- called on the engine -----------------------------------------------------------------

struct IPropContainer : IUnknown {
  static constexpr IID iid{0xE79D1B45, 0xDF5F, 0x11D1, {0x90, 0xC1, 0x00, 0x60, 0x08, 0x41, 0xF9, 0xFF}};
  virtual HRESULT get_MemberValue(BSTR name, VARIANT* value) = 0;
  virtual HRESULT put_MemberValue(BSTR name, VARIANT value) = 0;
  virtual HRESULT GetMemberInterface(BSTR name, REFIID iid, void** out) = 0;
  virtual HRESULT CreateProperty(BSTR name, VARIANT* initial, REFIID iid, void** out) = 0;
};

// The attributes every engine property has.
struct IPropRoot : IUnknown {
  static constexpr IID iid{0x8BEEFABE, 0xE54A, 0x11D3, {0xA5, 0x51, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT GetName(BSTR* name) = 0;                          // ours
  virtual HRESULT GetType(VARTYPE* type) = 0;                       // ours
  virtual HRESULT IsEnumerated(VARIANT_BOOL* enumerated) = 0;       // ours
  virtual HRESULT GetUserCode(LONG* code) = 0;                      // ours
  virtual HRESULT SetUserCode(LONG code) = 0;
  virtual HRESULT GetReadOnly(VARIANT_BOOL* value) = 0;             // ours
  virtual HRESULT SetReadOnly(VARIANT_BOOL value) = 0;
  virtual HRESULT GetReadOnlyRunning(VARIANT_BOOL* value) = 0;      // ours
  virtual HRESULT SetReadOnlyRunning(VARIANT_BOOL value) = 0;
  virtual HRESULT GetHidden(VARIANT_BOOL* value) = 0;               // ours
  virtual HRESULT SetHidden(VARIANT_BOOL value) = 0;
  virtual HRESULT GetValueRange(VARIANT* min, VARIANT* max) = 0;    // ours
  virtual HRESULT SetValueRange(VARIANT* min, VARIANT* max) = 0;
};

// The full property object: defaults, enumerations and the value.
struct IEngineProperty : IPropRoot {
  static constexpr IID iid{0x0BFA2913, 0xD48E, 0x11D1, {0x90, 0xBE, 0x00, 0x60, 0x08, 0x41, 0xF9, 0xFF}};
  virtual HRESULT ResetToDefault() = 0;                             // ours
  virtual HRESULT GetDefaultValue(VARIANT* value) = 0;              // ours
  virtual HRESULT SetDefaultValue(VARIANT value) = 0;
  virtual HRESULT GetEnumCount(LONG* count) = 0;                    // ours
  virtual HRESULT GetEnumValue(LONG index, LONG* value, BSTR* name) = 0;  // ours
  virtual HRESULT ClearEnumValues() = 0;
  virtual HRESULT FindEnumName(LONG value, BSTR* name) = 0;         // ours
  virtual HRESULT FindEnumValue(BSTR name, LONG* value) = 0;        // ours
  virtual HRESULT AddEnumValue(LONG value, BSTR name) = 0;
  virtual HRESULT RemoveEnumValue(LONG value) = 0;                  // ours
  virtual HRESULT CheckValue(VARIANT* value) = 0;                   // ours: would SetValue take it?
  virtual HRESULT GetValue(VARIANT* value) = 0;
  virtual HRESULT SetValue(VARIANT value) = 0;
};

// The other identity under which an adaptor may create a property: the same object, the same
// slots.
struct IEnginePropertyAlias : IEngineProperty {
  static constexpr IID iid{0xF3F93B80, 0x93C7, 0x11D3, {0xA5, 0x26, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
};

struct IPropValue : IUnknown {
  static constexpr IID iid{0x2A27FFA5, 0x5CEF, 0x11D4, {0xA5, 0x91, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT GetPropValue(VARIANT* value) = 0;  // ours
  virtual HRESULT PutValue(VARIANT* value) = 0;
};

struct IDaqEngine : IUnknown {
  static constexpr IID iid{0x8BEEFABF, 0xE54A, 0x11D3, {0xA5, 0x51, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT GetEngineTime(double* time) = 0;
  virtual HRESULT ReportWarning(BSTR text) = 0;
  virtual HRESULT ReportEvent(LONG code, double time, LONGLONG sample, BSTR text) = 0;
  virtual HRESULT GetBufferingConfig(LONG* scansPerBuffer, LONG* buffers) = 0;
  virtual HRESULT ReturnBuffer(BUFFER* buffer) = 0;
  virtual HRESULT TakeBuffer(LONG wait, BUFFER** buffer) = 0;
};

// The channels of one device object. Its GetMemberInterface gives channel properties by name,
// and the device's property container for the empty name.
struct IChannelList : IPropContainer {
  static constexpr IID iid{0x8BEEFAC1, 0xE54A, 0x11D3, {0xA5, 0x51, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT GetChannelContainer(LONG index, REFIID iid, void** out) = 0;  // ours, index from 0
  virtual HRESULT FindChannel(LONG hwChan, LONG* index) = 0;                    // ours, -1: none
  virtual HRESULT GetChannelRecord(LONG index, NESTABLEPROP** record) = 0;      // engine-owned
  virtual HRESULT CopyChannelRecord(LONG index, NESTABLEPROP** record) = 0;     // CoTaskMemFree
  virtual HRESULT GetChannelCount(LONG* count) = 0;
};

// ---- implemented by adaptors -------------------------------------------------------------

struct ImwAdaptor : IUnknown {
  static constexpr IID iid{0x69CA3484, 0x95F5, 0x11D3, {0xA5, 0x27, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT AdaptorInfo(IPropContainer* info) = 0;
  virtual HRESULT OpenDevice(REFIID deviceIid, LONG nParams, VARIANT* params, REFIID engineIid,
                             IUnknown* engine, void** device) = 0;
  virtual HRESULT TranslateError(HRESULT code, BSTR* text) = 0;
};

struct ImwDevice : IUnknown {
  static constexpr IID iid{0x42680178, 0x65FA, 0x11D3, {0xA5, 0x1B, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT AllocBufferData(BUFFER* buffer) = 0;
  virtual HRESULT FreeBufferData(BUFFER* buffer) = 0;
  virtual HRESULT SetChannelProperty(LONG user, NESTABLEPROP* channel, VARIANT* value) = 0;
  virtual HRESULT SetProperty(LONG user, VARIANT* value) = 0;
  virtual HRESULT Start() = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT GetStatus(LONGLONG* samples, LONG* running) = 0;
  virtual HRESULT ChildChange(ULONG change, NESTABLEPROP* channel) = 0;
};

struct ImwInput : IUnknown {
  static constexpr IID iid{0x42680175, 0x65FA, 0x11D3, {0xA5, 0x1B, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT GetSingleValues(VARIANT* values) = 0;
  virtual HRESULT PeekData(BUFFER* buffer) = 0;
  virtual HRESULT Trigger() = 0;
};

struct ImwOutput : IUnknown {
  static constexpr IID iid{0x42680176, 0x65FA, 0x11D3, {0xA5, 0x1B, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT PutSingleValues(VARIANT* values) = 0;
  virtual HRESULT Trigger() = 0;
};

struct ImwDIO : IUnknown {
  static constexpr IID iid{0x42680177, 0x65FA, 0x11D3, {0xA5, 0x1B, 0x00, 0x90, 0x27, 0x57, 0xEA, 0x8D}};
  virtual HRESULT ReadValues(LONG count, LONG* ports, ULONG* data) = 0;
  virtual HRESULT WriteValues(LONG count, LONG* ports, ULONG* data, ULONG* mask) = 0;
  virtual HRESULT SetPortDirection(LONG port, ULONG direction) = 0;
};

// ---- ours: what a host of this engine reads back --------------------------------------------

// The members of a container in the order they were first put; answered by every container of
// this engine.
struct IEngineContainer : IUnknown {
  static constexpr IID iid{0x6C1E52A0, 0x3D7B, 0x4F0E, {0x8B, 0x51, 0x2A, 0x94, 0x0C, 0x7D, 0x11, 0x01}};
  virtual HRESULT GetMemberCount(LONG* count) = 0;
  virtual HRESULT GetMemberName(LONG index, BSTR* name) = 0;
};
