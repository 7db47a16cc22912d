// The window-system services a DASYLab extension calls beside the host itself: windows that
// answer sent messages, menus, window classes, message boxes and bitmap handles. One shared
// library (libdlab_desktop.so) serves the host and every extension of a process, so that a menu
// made by an extension can be inserted into the host's, as on the desktop it stands in for.
//
// Handles are addresses of objects of this library. Every call checks its handle against the
// objects that live, so a stale or foreign handle gets the failure answer, never a crash.
#pragma once

#include <cstdint>

#include "win/wintypes.h"

#define DLAB_DESKTOP_API __attribute__((visibility("default")))

struct DlabWindowObject;
struct DlabMenuObject;
struct DlabBitmapObject;
using HWND = DlabWindowObject*;
using HMENU = DlabMenuObject*;
using HBITMAP = DlabBitmapObject*;
using HINSTANCE = void*;
using HCURSOR = std::uintptr_t;
using HBRUSH = std::uintptr_t;

// A window's message procedure; parameters and answers are pointer-sized, as they carry
// addresses on this platform.
using DlabWindowProcedure = std::intptr_t (*)(HWND window, std::uint32_t message, std::uintptr_t wParam,
                                              std::intptr_t lParam);

// ---- windows
// `context` is the creator's; `DlabWindowContext` gives it back.
DLAB_DESKTOP_API HWND DlabCreateWindow(DlabWindowProcedure procedure, void* context);
DLAB_DESKTOP_API BOOL DlabDestroyWindow(HWND window);
DLAB_DESKTOP_API void* DlabWindowContext(HWND window);
// 0 for a window that does not live.
DLAB_DESKTOP_API std::intptr_t DlabSendMessage(HWND window, std::uint32_t message, std::uintptr_t wParam,
                                               std::intptr_t lParam);

// ---- menus. Flags of items:
inline constexpr std::uint32_t DLAB_MF_STRING = 0x0000;
inline constexpr std::uint32_t DLAB_MF_POPUP = 0x0010;
inline constexpr std::uint32_t DLAB_MF_SEPARATOR = 0x0800;
inline constexpr std::uint32_t DLAB_MF_BYPOSITION = 0x0400;
inline constexpr std::uint32_t DLAB_MENU_NO_ID = 0xFFFFFFFFu;  // the id of a popup or separator

DLAB_DESKTOP_API HMENU DlabCreateMenu();
// With DLAB_MF_POPUP, `item` is the popup's HMENU, which then belongs to this menu.
DLAB_DESKTOP_API BOOL DlabAppendMenu(HMENU menu, std::uint32_t flags, std::uintptr_t item, const char* text);
// Only by position (DLAB_MF_BYPOSITION); a position past the end appends.
DLAB_DESKTOP_API BOOL DlabInsertMenu(HMENU menu, std::uint32_t position, std::uint32_t flags, std::uintptr_t item,
                                     const char* text);
// Takes an item out; a popup taken out is not destroyed and belongs to the caller again.
DLAB_DESKTOP_API BOOL DlabRemoveMenu(HMENU menu, std::uint32_t position, std::uint32_t flags);
// Destroys the menu and every popup it holds.
DLAB_DESKTOP_API BOOL DlabDestroyMenu(HMENU menu);
// -1 for a menu that does not live.
DLAB_DESKTOP_API std::int32_t DlabGetMenuItemCount(HMENU menu);
DLAB_DESKTOP_API std::uint32_t DlabGetMenuItemID(HMENU menu, std::int32_t position);
DLAB_DESKTOP_API std::uint32_t DlabGetMenuItemFlags(HMENU menu, std::int32_t position);
DLAB_DESKTOP_API HMENU DlabGetSubMenu(HMENU menu, std::int32_t position);
// The item's text, cut to size - 1 and terminated; answers the length copied (0 for none).
DLAB_DESKTOP_API std::int32_t DlabGetMenuString(HMENU menu, std::int32_t position, char* buffer,
                                                std::int32_t size);

// ---- window classes
inline constexpr std::uint32_t DLAB_CS_DBLCLKS = 0x0008;
inline constexpr HCURSOR DLAB_IDC_ARROW = 32512;
inline constexpr std::int32_t DLAB_DKGRAY_BRUSH = 3;

struct DlabWindowClass {
  std::uint32_t style = 0;
  DlabWindowProcedure procedure = nullptr;
  std::int32_t classExtra = 0;
  std::int32_t windowExtra = 0;
  HINSTANCE instance = nullptr;
  std::uintptr_t icon = 0;
  HCURSOR cursor = 0;
  HBRUSH background = 0;
  const char* menuName = nullptr;
  const char* className = nullptr;
};

// A nonzero atom, or 0 when the class name is empty or already registered for that instance.
DLAB_DESKTOP_API std::uint16_t DlabRegisterClass(const DlabWindowClass* windowClass);
DLAB_DESKTOP_API BOOL DlabUnregisterClass(const char* className, HINSTANCE instance);
// Fills `out` (its className points at the library's copy) when the class is registered.
DLAB_DESKTOP_API BOOL DlabGetClassInfo(HINSTANCE instance, const char* className, DlabWindowClass* out);
DLAB_DESKTOP_API HCURSOR DlabLoadCursor(HINSTANCE instance, HCURSOR cursor);
DLAB_DESKTOP_API HBRUSH DlabGetStockObject(std::int32_t object);

// ---- bitmaps: a handle names a resource id of an instance; the pictures themselves are the
// window layer's.
DLAB_DESKTOP_API HBITMAP DlabLoadBitmap(HINSTANCE instance, std::uint32_t resourceId);
// The resource id, or 0 for a bitmap that does not live.
DLAB_DESKTOP_API std::uint32_t DlabBitmapResource(HBITMAP bitmap);
DLAB_DESKTOP_API BOOL DlabDeleteBitmap(HBITMAP bitmap);

// ---- message boxes
inline constexpr std::uint32_t DLAB_MB_OK = 0x00;
inline constexpr std::uint32_t DLAB_MB_ICONERROR = 0x10;
inline constexpr std::int32_t DLAB_IDOK = 1;

// Whoever shows message boxes: the default one writes "caption: text" to standard error and
// answers DLAB_IDOK; a host or a test installs its own (null restores the default).
using DlabMessageBoxHandler = std::int32_t (*)(void* context, HWND owner, const char* text, const char* caption,
                                               std::uint32_t type);
DLAB_DESKTOP_API void DlabSetMessageBoxHandler(DlabMessageBoxHandler handler, void* context);
DLAB_DESKTOP_API std::int32_t DlabMessageBox(HWND owner, const char* text, const char* caption,
                                             std::uint32_t type);

// ---- lists of dialogs: a host's dialog services fill a list of an extension's dialog by
// sending these to the dialog's window, wParam the list's control id. A dialog without such a
// list answers -1.
inline constexpr std::uint32_t DLAB_LIST_RESET = 0x0500;   // empties the list; answers 0
inline constexpr std::uint32_t DLAB_LIST_ADD = 0x0501;     // lParam: the item's text; answers its index
inline constexpr std::uint32_t DLAB_LIST_SELECT = 0x0502;  // lParam: the index to select, -1 for none

// ---- string tables: texts by id per instance, as a program's resources hold them
// Sets (or, with a null text, removes) the string `id` of `instance`.
DLAB_DESKTOP_API BOOL DlabSetString(HINSTANCE instance, std::uint32_t id, const char* text);
// The string cut to size - 1 and terminated; answers the length copied (0 for none, the buffer
// then holds an empty text when it has room).
DLAB_DESKTOP_API std::int32_t DlabLoadString(HINSTANCE instance, std::uint32_t id, char* buffer, std::int32_t size);

// ---- help: there is no help viewer here; whoever serves help installs a handler (the default
// writes "help: FILE command C data D" to standard error). Answers nonzero when served.
inline constexpr std::uint32_t DLAB_HELP_CONTEXT = 0x0001;  // data: the topic's context id
using DlabHelpHandler = BOOL (*)(void* context, HWND owner, const char* file, std::uint32_t command,
                                 std::uintptr_t data);
DLAB_DESKTOP_API void DlabSetHelpHandler(DlabHelpHandler handler, void* context);
DLAB_DESKTOP_API BOOL DlabWinHelp(HWND owner, const char* file, std::uint32_t command, std::uintptr_t data);
