// How an extension finds and calls the DASYLab host: the two look-up messages sent to the host's
// main window, and the signatures of the host functions that extensions call.
#pragma once

#include <cstdint>

#include "dasylab/DlabRecords.h"

// Sent to the main window with wParam 0 and lParam the name (const char*). The answer is the
// variable's value (its address for names beginning "&") or the function's address; 0 means the
// host has no such name.
inline constexpr std::uint32_t WM_DLAB_GETVARIABLE = 30000;
inline constexpr std::uint32_t WM_DLAB_GETFUNCTION = 30001;

// ---- registration
using DlabRegisterModuleClassFn = BOOL (*)(const ModuleClassRecord* record);
using DlabDefineDllModuleFn = BOOL (*)();
// The host writes the variable `name` into [address, address + size).
using DlabDefineDllVariableFn = BOOL (*)(const char* name, void* address, std::uint32_t size);
using DlabRegisterMenuEntryFn = BOOL (*)(std::uint32_t commandId, DlabMenuHandler handler);

// ---- modules
using DlabPerformDefaultActionFn = std::intptr_t (*)(DlabModule* module, std::uint32_t message, std::intptr_t p1,
                                                     std::intptr_t p2);
using DlabCopyChannelNameFn = void (*)(DlabChannel* channel, const char* name);
using DlabChangeModuleNameFn = void (*)(DlabModule* module, const char* name);
using DlabChangeModuleSizeFn = BOOL (*)(DlabModule* module, std::uint32_t inputs, std::uint32_t outputs);
using DlabStopExperimentFn = void (*)();

// ---- blocks: a block taken stays the caller's until it is released; `file` and `line` name the
// caller's source for the host's diagnostics.
using DlabGetCurrentOutputBlockFn = DlabDataBlock* (*)(DlabChannel* channel);
using DlabNewReleaseOutputBlockFn = void (*)(DlabChannel* channel, const char* file, std::int32_t line);
using DlabGetInputBlockFn = DlabDataBlock* (*)(DlabModule* module, std::uint32_t input);
using DlabNewReleaseInputBlockFn = void (*)(DlabModule* module, std::uint32_t input, const char* file,
                                            std::int32_t line);

// ---- time bases
using DlabRegisterTimeBaseFn = BOOL (*)(const char* name, std::uint32_t id, const char* resource,
                                        DlabTimeBaseNotification notification, std::intptr_t reserved);
using DlabSetTimeBaseFn = BOOL (*)(const DlabTimeBaseRecord* record);
using DlabUnregisterTimeBaseFn = BOOL (*)(std::uint32_t id);
using DlabSetTimeBaseTimeFn = void (*)(std::uint32_t id, double seconds);
using DlabGetTimeBaseBlockSizeFn = std::uint32_t (*)(std::uint32_t id);
using DlabGetTimeBaseSampleDistanceFn = double (*)(std::uint32_t id);
using DlabGetTimeBaseTimeFn = double (*)(std::uint32_t id);

// ---- global strings
using DlabGlStrRegisterByTextFn = BOOL (*)(const char* name, DlabModule* module, DlabMessageCallback callback);
using DlabGlStrUnregisterByTextFn = BOOL (*)(const char* name, DlabModule* module, DlabMessageCallback callback);

// ---- memory
using DlabNewMemAllocFn = void* (*)(std::uint32_t size);
using DlabNewDoMemFreeFn = void (*)(void* memory);

// ---- services of the setup dialogs; `control` names a list in a dialog of the window layer.
using DlabFillTimeBaseComboFn = void (*)(HWND dialog, std::int32_t control, std::uint32_t selectedId);
using DlabGetTimeBaseComboIDFn = std::uint32_t (*)(std::int32_t index);
using DlabTimeBaseDialogFn = std::int32_t (*)(HWND owner, std::int32_t mode);
// The host's units, and `unit` among them when it is not, selected.
using DlabFillUnitListFn = void (*)(HWND dialog, std::int32_t control, const char* unit);
using DlabSetMenuForGlobalStringsFn = void (*)(HWND dialog, std::int32_t control);
using DlabCreateStackedFontIndirectFn = std::uintptr_t (*)(const char* face, std::int32_t height, std::int32_t weight);
using DlabDeleteStackedObjectFn = BOOL (*)(std::uintptr_t object);
