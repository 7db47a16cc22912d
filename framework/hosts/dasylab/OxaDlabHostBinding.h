// The extension's binding to the DASYLab host: every host variable and function it looks up, in
// the order it asks for them, what the host answered, and the variables the host links to the
// extension's own storage. Everything here is process-wide, as the host calls one call at a time.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <type_traits>

#include "dasylab/DlabFunctions.h"

namespace oxadl {

inline constexpr std::array<const char*, 60> kHostVariableNames = {
    "hInstDlab", "MainMenu", "GlobalModuleClass", "&hwndDesk", "&Module", "&ViewModule", "&wNumberOfModules",
    "&uiHighModuleNumber", "&CurrentModule", "&CurrentModulePtr", "uiVersionsTyp", "uiDistributorTyp",
    "bDateDayLeadingZero", "bDateMonthLeadingZero", "bDateYearLong", "wDateFormat", "bTime24h", "bTimeLeadingZero",
    "TimeTrenn", "DezTrenn", "bDecLeadingZero", "DateTrenn", "&bDisplayWithoutWnd", "&bPauseIsDisabled",
    "&LAYER_OutputParam", "&StreamOptionen", "&TempStreamOptionen", "&CJ_Refs", "&CJ_Temp", "hBitChannel",
    "hBitLessMore", "hDkGrayPen", "hPipePenRed", "hPipePenGreen", "hLightRedBrush", "hGreenBrush",
    "InitialStartupDir", "ExeFileDir", "NameOfFlowChart", "FullNameOfFlowChart", "ProgFileNameIni",
    "DefStreamingDir", "DefFlowchartDir", "DefDataDir", "DefDeviceDir", "DefUtilityDir",
    "GlobalFlowChartInfo.Author", "GlobalFlowChartInfo.Company", "GlobalFlowChartInfo.Department",
    "GlobalFlowChartInfo.Title", "GlobalFlowChartInfo.Info", "DapSetup", "&ExperimentStartTime",
    "&StartingTimeTicks", "&SysInfo", "&SysOpt", "&SerialOpt", "&DdeInstance", "&ToolTip", "&nWindowOrder"};

// Date, time and number formats: values that may be 0, so a 0 answer does not mean "missing".
inline constexpr std::array<const char*, 7> kHostFormatValues = {
    "bDateDayLeadingZero", "bDateMonthLeadingZero", "bDateYearLong", "wDateFormat",
    "bTime24h",            "bTimeLeadingZero",      "bDecLeadingZero"};

inline constexpr std::array<const char*, 102> kHostFunctionNames = {
    "NewMemAlloc", "NewMemReAlloc", "NewDoMemFree", "DefineDllModule", "DefineDllVariable", "RegisterModuleClass",
    "PerformDefaultAction", "NewReleaseOutputBlock", "GetCurrentOutputBlock", "GetInputFifo", "GetInputBlock",
    "NewReleaseInputBlock", "ChangeModuleSize", "ChangeModuleName", "ChangeNameInString", "SendModuleMessage",
    "SendModChanMessage", "CopyChannelName", "FillUnitList", "MODUL_InitAll", "MODUL_DestroyAll", "InitMatrixNew",
    "ShowWarning", "EnableAllWindows", "ShowInternalError", "StopExperiment", "PauseExperiment",
    "CurrentExperimentTime", "DispatchQueuedMessages", "BBox_FullEnter", "BBox_FullLeave", "BBox_LightEnter",
    "BBox_LightLeave", "CreateSatellite", "UpdateSatellite", "RemoveUselessSatellites", "CreateStackedPen",
    "CreateStackedPenIndirect", "CreateStackedFontIndirect", "CreateStackedSolidBrush",
    "CreateStackedBrushIndirect", "DeleteStackedObject", "do_fft", "EditText", "LoadInterpolationTable",
    "LoadTableFromFile", "SearchForFileToLoad", "DoesFileExistAndMsg", "AskForFilenameChange", "CheckCreateDir",
    "InitPrinter", "PrintHeader", "ExitPrinter", "PrintFooter", "NextPage", "CheckedCreateFile", "CheckedOpenFile",
    "CreateAndShowToolTipWindow", "SendPanelMessage", "GlStr_RegisterByText", "GlStr_UnregisterByText",
    "ExpandString", "ExpandStringNumber", "ExpandVarNumber", "ExpandUnitString", "ExpandUnit",
    "GlStr_RegisterByNumber", "GlStr_UnregisterByNumber", "GlStr_Set", "GlStr_Get", "GlStr_PrefixGet",
    "GlVar_RegisterByNumber", "GlVar_UnregisterByNumber", "GlVar_Set", "GlVar_Get", "GlVar_PrefixGet",
    "GlVar_VarStringGet", "GlVar_SetSyntax", "GlStr_SetSyntax", "SetMenuForGlobalStrings", "SetMenuForGlobalVars",
    "DeleteMenuForGlobalStrings", "DeleteMenuForGlobalVars", "ShowVarsAndSelect", "DsbHasChanged",
    "RegisterMenuEntry", "RegisterExtraMemory", "FindModuleByName", "AddExtMemInstance", "RemoveExtMemInstance",
    "RegisterNewWorksheetNotification", "RegisterTimeBase", "UnregisterTimeBase", "SetTimeBase", "SetTimeBaseTime",
    "IncTimeBaseTime", "GetTimeBaseBlockSize", "GetTimeBaseSampleDistance", "GetTimeBaseTime", "FillTimeBaseCombo",
    "GetTimeBaseComboID", "TimeBaseDialog"};

template <std::size_t N>
consteval std::size_t IndexOf(const std::array<const char*, N>& names, std::string_view name) {
  for (std::size_t i = 0; i < N; ++i)
    if (std::string_view(names[i]) == name) return i;
  throw "not a name the extension looks up";  // a compile-time error where it is used
}

// What the binding keeps: the host's main window, the library's instance and every answer.
struct HostBindings {
  HWND mainWindow = nullptr;
  std::array<std::intptr_t, kHostVariableNames.size()> variables{};
  std::array<void*, kHostFunctionNames.size()> functions{};
};

HostBindings& Bindings();
// The library's own instance handle, kept when the library was loaded.
HINSTANCE LibraryInstance();

template <typename T = std::intptr_t>
T HostVariable(std::size_t index) {
  return reinterpret_cast<T>(Bindings().variables[index]);
}

// Calls a host function by its look-up index; a function the host did not give answers the
// result type's zero (only possible after a refused binding).
template <typename Fn, typename... Args>
auto CallHost(std::size_t index, Args... args) {
  auto function = reinterpret_cast<Fn>(Bindings().functions[index]);
  using Result = decltype(function(args...));
  if (function == nullptr) {
    if constexpr (std::is_void_v<Result>)
      return;
    else
      return Result{};
  }
  return function(args...);
}

// The host variables and functions the extension uses.
inline constexpr std::size_t kMainMenu = IndexOf(kHostVariableNames, "MainMenu");
inline constexpr std::size_t kHInstDlab = IndexOf(kHostVariableNames, "hInstDlab");
inline constexpr std::size_t kDefineDllModule = IndexOf(kHostFunctionNames, "DefineDllModule");
inline constexpr std::size_t kDefineDllVariable = IndexOf(kHostFunctionNames, "DefineDllVariable");
inline constexpr std::size_t kRegisterModuleClass = IndexOf(kHostFunctionNames, "RegisterModuleClass");
inline constexpr std::size_t kRegisterMenuEntry = IndexOf(kHostFunctionNames, "RegisterMenuEntry");
inline constexpr std::size_t kPerformDefaultAction = IndexOf(kHostFunctionNames, "PerformDefaultAction");
inline constexpr std::size_t kTimeBaseDialog = IndexOf(kHostFunctionNames, "TimeBaseDialog");
inline constexpr std::size_t kFillTimeBaseCombo = IndexOf(kHostFunctionNames, "FillTimeBaseCombo");
inline constexpr std::size_t kGetTimeBaseComboID = IndexOf(kHostFunctionNames, "GetTimeBaseComboID");
inline constexpr std::size_t kDeleteStackedObject = IndexOf(kHostFunctionNames, "DeleteStackedObject");
inline constexpr std::size_t kStopExperiment = IndexOf(kHostFunctionNames, "StopExperiment");
inline constexpr std::size_t kChangeModuleName = IndexOf(kHostFunctionNames, "ChangeModuleName");
inline constexpr std::size_t kChangeModuleSize = IndexOf(kHostFunctionNames, "ChangeModuleSize");
inline constexpr std::size_t kGetCurrentOutputBlock = IndexOf(kHostFunctionNames, "GetCurrentOutputBlock");
inline constexpr std::size_t kNewReleaseOutputBlock = IndexOf(kHostFunctionNames, "NewReleaseOutputBlock");
inline constexpr std::size_t kGetInputBlock = IndexOf(kHostFunctionNames, "GetInputBlock");
inline constexpr std::size_t kNewReleaseInputBlock = IndexOf(kHostFunctionNames, "NewReleaseInputBlock");
inline constexpr std::size_t kRegisterTimeBase = IndexOf(kHostFunctionNames, "RegisterTimeBase");
inline constexpr std::size_t kSetTimeBase = IndexOf(kHostFunctionNames, "SetTimeBase");
inline constexpr std::size_t kUnregisterTimeBase = IndexOf(kHostFunctionNames, "UnregisterTimeBase");
inline constexpr std::size_t kSetTimeBaseTime = IndexOf(kHostFunctionNames, "SetTimeBaseTime");
inline constexpr std::size_t kGetTimeBaseBlockSize = IndexOf(kHostFunctionNames, "GetTimeBaseBlockSize");
inline constexpr std::size_t kGetTimeBaseSampleDistance = IndexOf(kHostFunctionNames, "GetTimeBaseSampleDistance");
inline constexpr std::size_t kGetTimeBaseTime = IndexOf(kHostFunctionNames, "GetTimeBaseTime");
inline constexpr std::size_t kGlStrRegisterByText = IndexOf(kHostFunctionNames, "GlStr_RegisterByText");
inline constexpr std::size_t kGlStrUnregisterByText = IndexOf(kHostFunctionNames, "GlStr_UnregisterByText");
inline constexpr std::size_t kCopyChannelName = IndexOf(kHostFunctionNames, "CopyChannelName");

// The host's variables linked to the extension's storage (the host writes them).
struct LinkedVariables {
  double fGlobalMilliSecondsPerSample = 0.0;
  std::uint32_t uiGlobalBlockSize = 0;
  BOOL bAnimation = 0;
  BOOL bExperimentIsRunning = 0;
  BOOL bExperimentIsPaused = 0;
  std::uint32_t dwExperimentStartTimeTicks = 0;
  BOOL BBoxModul = 0;
};
LinkedVariables& Linked();

// Steps of the binding, each false at the first name the host does not give: the variables and
// functions are looked up in order (what was found stays kept), then the seven variables linked.
[[nodiscard]] bool LookUpHostNames(HWND mainWindow);
[[nodiscard]] bool LinkVariables();

}  // namespace oxadl
