// The desktop services behind DlabDesktop.h. Every object lives in one of the tables below, and
// a handle is honoured only while its object is in its table.
#include "dasylab/DlabDesktop.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

// The object an HWND points to. A window here is no more than the procedure that answers its
// messages and the pointer its creator handed over.
struct DlabWindowObject {
  DlabWindowProcedure procedure;
  void* context;
};

// One menu entry. `id` is DLAB_MENU_NO_ID for separators and popups, and `popup` is null for
// everything but a popup. The popup pointer does not keep its menu alive: that menu has its own
// entry in the menu table.
struct DlabMenuItem {
  std::uint32_t flags;
  std::uint32_t id;
  std::string text;
  DlabMenuObject* popup;
};

struct DlabMenuObject {
  std::vector<DlabMenuItem> items;
};

struct DlabBitmapObject {
  HINSTANCE instance;
  std::uint32_t resource;
};

namespace {

// `fields` holds raw pointers for the class and menu names; once the entry is in the table they
// point at `name` and `menuName` beside them, so the class does not depend on the caller's
// strings.
struct RegisteredClass {
  DlabWindowClass fields;
  std::string name;
  std::string menuName;
  std::uint16_t atom;
};

// All state of the desktop, guarded by one lock. The three object tables are keyed by the raw
// pointer that serves as the handle and own the object behind it, so erasing an entry frees the
// object and ends the handle in one step. Classes and strings are keyed by instance as well, so
// two libraries can use the same class name or string id without clashing.
struct Desktop {
  std::recursive_mutex lock;  // a message procedure may call back in
  std::map<DlabWindowObject*, std::unique_ptr<DlabWindowObject>> windows;
  std::map<DlabMenuObject*, std::unique_ptr<DlabMenuObject>> menus;
  std::map<DlabBitmapObject*, std::unique_ptr<DlabBitmapObject>> bitmaps;
  std::map<std::pair<HINSTANCE, std::string>, RegisteredClass> classes;
  std::uint16_t nextAtom = 0xC000;
  DlabMessageBoxHandler messageBoxHandler = nullptr;
  void* messageBoxContext = nullptr;
  std::map<std::pair<HINSTANCE, std::uint32_t>, std::string> strings;
  DlabHelpHandler helpHandler = nullptr;
  void* helpContext = nullptr;
};

Desktop& TheDesktop() {
  static Desktop* desktop = new Desktop;  // never destroyed: libraries may call it while the process ends
  return *desktop;
}

// Whether a handle may be dereferenced. Only the pointer value is compared, so a stale handle can
// be asked about without touching freed memory. The caller must hold the lock, and keep it for as
// long as it uses the object.
template <typename Map, typename Key>
bool Lives(const Map& map, Key key) {
  return key != nullptr && map.count(key) != 0;
}

// Destroys a menu and every popup below it. The menu leaves the table before its popups are
// visited, so a popup that leads back to a menu already being destroyed is no longer found there
// and the recursion ends. `owned` keeps the items alive for the loop after the erase.
void DestroyMenuLocked(Desktop& d, DlabMenuObject* menu) {
  auto found = d.menus.find(menu);
  if (found == d.menus.end()) return;
  std::unique_ptr<DlabMenuObject> owned = std::move(found->second);
  d.menus.erase(found);
  for (const DlabMenuItem& item : owned->items)
    if (item.popup != nullptr) DestroyMenuLocked(d, item.popup);
}

// The item for an insert or append, refusing a popup that does not live or is `menu` itself.
bool MakeItem(Desktop& d, HMENU menu, std::uint32_t flags, std::uintptr_t item, const char* text, DlabMenuItem& out) {
  // Only the two kind bits are stored; other flags, such as DLAB_MF_BYPOSITION, are dropped. When
  // both kinds are given the separator wins, since it is tested first, and `item` is then ignored.
  out.flags = flags & (DLAB_MF_POPUP | DLAB_MF_SEPARATOR);
  out.text = (text != nullptr && (flags & DLAB_MF_SEPARATOR) == 0) ? text : "";
  out.popup = nullptr;
  out.id = DLAB_MENU_NO_ID;
  if ((flags & DLAB_MF_SEPARATOR) != 0) return true;
  if ((flags & DLAB_MF_POPUP) != 0) {
    auto* popup = reinterpret_cast<DlabMenuObject*>(item);
    if (!Lives(d.menus, popup) || popup == menu) return false;
    out.popup = popup;
    return true;
  }
  out.id = static_cast<std::uint32_t>(item);
  return true;
}

// The item at a zero-based position, or null for a dead menu or a position outside it. The pointer
// goes into the menu's vector, so it holds only under the lock and until the menu next changes.
const DlabMenuItem* ItemAt(Desktop& d, HMENU menu, std::int32_t position) {
  if (!Lives(d.menus, menu) || position < 0 || static_cast<std::size_t>(position) >= menu->items.size())
    return nullptr;
  return &menu->items[static_cast<std::size_t>(position)];
}

std::int32_t DefaultMessageBox(void*, HWND, const char* text, const char* caption, std::uint32_t) {
  std::fprintf(stderr, "%s: %s\n", caption != nullptr ? caption : "", text != nullptr ? text : "");
  return DLAB_IDOK;
}

}  // namespace

HWND DlabCreateWindow(DlabWindowProcedure procedure, void* context) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  auto window = std::make_unique<DlabWindowObject>(DlabWindowObject{procedure, context});
  // The handle is read before the move, because `window` is null afterwards.
  HWND handle = window.get();
  d.windows.emplace(handle, std::move(window));
  return handle;
}

BOOL DlabDestroyWindow(HWND window) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  return d.windows.erase(window) != 0 ? TRUE : FALSE;
}

void* DlabWindowContext(HWND window) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  return Lives(d.windows, window) ? window->context : nullptr;
}

// The procedure is copied out under the lock and called after it is released, so a slow or nested
// handler does not keep other threads out of the desktop. A dead window and one without a
// procedure both answer 0, which the caller cannot tell from a procedure's own 0.
std::intptr_t DlabSendMessage(HWND window, std::uint32_t message, std::uintptr_t wParam, std::intptr_t lParam) {
  Desktop& d = TheDesktop();
  DlabWindowProcedure procedure = nullptr;
  {
    std::lock_guard guard(d.lock);
    if (!Lives(d.windows, window)) return 0;
    procedure = window->procedure;
  }
  return procedure != nullptr ? procedure(window, message, wParam, lParam) : 0;
}

HMENU DlabCreateMenu() {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  auto menu = std::make_unique<DlabMenuObject>();
  HMENU handle = menu.get();
  d.menus.emplace(handle, std::move(menu));
  return handle;
}

// Appends an item; FALSE when the menu does not live or MakeItem refuses the popup, and the menu
// is then unchanged.
BOOL DlabAppendMenu(HMENU menu, std::uint32_t flags, std::uintptr_t item, const char* text) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  DlabMenuItem made;
  if (!Lives(d.menus, menu) || !MakeItem(d, menu, flags, item, text, made)) return FALSE;
  menu->items.push_back(std::move(made));
  return TRUE;
}

// Inserts before the item at `position`. Only positions are supported, so a call without
// DLAB_MF_BYPOSITION is refused rather than taken as a command id.
BOOL DlabInsertMenu(HMENU menu, std::uint32_t position, std::uint32_t flags, std::uintptr_t item, const char* text) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  DlabMenuItem made;
  if ((flags & DLAB_MF_BYPOSITION) == 0) return FALSE;
  if (!Lives(d.menus, menu) || !MakeItem(d, menu, flags, item, text, made)) return FALSE;
  // A position past the end appends: 10 in a menu of three items becomes 3, and so does
  // 0xFFFFFFFF.
  const std::size_t at = std::min<std::size_t>(position, menu->items.size());
  menu->items.insert(menu->items.begin() + static_cast<std::ptrdiff_t>(at), std::move(made));
  return TRUE;
}

// Takes an item out of the menu without destroying its popup. The popup stays in the table with
// its handle valid, so whoever removes it must destroy it or attach it again.
BOOL DlabRemoveMenu(HMENU menu, std::uint32_t position, std::uint32_t flags) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  if ((flags & DLAB_MF_BYPOSITION) == 0 || !Lives(d.menus, menu) || position >= menu->items.size()) return FALSE;
  menu->items.erase(menu->items.begin() + static_cast<std::ptrdiff_t>(position));
  return TRUE;
}

// Frees the menu together with its popups, so their handles end here too. An item of another menu
// that names this one as its popup is not removed.
BOOL DlabDestroyMenu(HMENU menu) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  if (!Lives(d.menus, menu)) return FALSE;
  DestroyMenuLocked(d, menu);
  return TRUE;
}

// Answers -1 for a dead menu, which keeps it apart from an empty one that answers 0.
std::int32_t DlabGetMenuItemCount(HMENU menu) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  return Lives(d.menus, menu) ? static_cast<std::int32_t>(menu->items.size()) : -1;
}

// DLAB_MENU_NO_ID stands for a separator, a popup, and a position or menu that does not exist.
std::uint32_t DlabGetMenuItemID(HMENU menu, std::int32_t position) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  const DlabMenuItem* item = ItemAt(d, menu, position);
  return item != nullptr ? item->id : DLAB_MENU_NO_ID;
}

std::uint32_t DlabGetMenuItemFlags(HMENU menu, std::int32_t position) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  const DlabMenuItem* item = ItemAt(d, menu, position);
  return item != nullptr ? item->flags : 0;
}

HMENU DlabGetSubMenu(HMENU menu, std::int32_t position) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  const DlabMenuItem* item = ItemAt(d, menu, position);
  return item != nullptr ? item->popup : nullptr;
}

// Copies as much text as fits, always ends it with a zero byte, and answers the length copied
// without that byte: "Delete" into a buffer of 5 gives "Dele" and 4. A missing item leaves an
// empty string.
std::int32_t DlabGetMenuString(HMENU menu, std::int32_t position, char* buffer, std::int32_t size) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  if (buffer == nullptr || size < 1) return 0;
  buffer[0] = '\0';
  const DlabMenuItem* item = ItemAt(d, menu, position);
  if (item == nullptr) return 0;
  const std::size_t n = std::min(item->text.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, item->text.data(), n);
  buffer[n] = '\0';
  return static_cast<std::int32_t>(n);
}

// Registers a class under its instance and name. Answers its atom, or 0 for a missing or empty
// name and for a pair already registered; the earlier class is then left as it was.
std::uint16_t DlabRegisterClass(const DlabWindowClass* windowClass) {
  if (windowClass == nullptr || windowClass->className == nullptr || windowClass->className[0] == '\0') return 0;
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  auto key = std::make_pair(windowClass->instance, std::string(windowClass->className));
  if (d.classes.count(key) != 0) return 0;
  RegisteredClass entry{*windowClass, key.second,
                        windowClass->menuName != nullptr ? windowClass->menuName : "", d.nextAtom++};
  // The counter is 16 bits wide, so after 0xFFFF it becomes 0. It goes back to 0xC000 because 0 is
  // the answer for failure.
  if (d.nextAtom == 0) d.nextAtom = 0xC000;
  auto placed = d.classes.emplace(key, std::move(entry)).first;
  // The pointers are set only now that the strings are in their final place: moving a short
  // std::string can change where its characters are. Map nodes do not move, so they stay good
  // until the class is unregistered.
  placed->second.fields.className = placed->second.name.c_str();
  placed->second.fields.menuName = windowClass->menuName != nullptr ? placed->second.menuName.c_str() : nullptr;
  return placed->second.atom;
}

BOOL DlabUnregisterClass(const char* className, HINSTANCE instance) {
  if (className == nullptr) return FALSE;
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  return d.classes.erase(std::make_pair(instance, std::string(className))) != 0 ? TRUE : FALSE;
}

// The copy's className and menuName still point into the table, so they must not be used after the
// class is unregistered.
BOOL DlabGetClassInfo(HINSTANCE instance, const char* className, DlabWindowClass* out) {
  if (className == nullptr || out == nullptr) return FALSE;
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  auto found = d.classes.find(std::make_pair(instance, std::string(className)));
  if (found == d.classes.end()) return FALSE;
  *out = found->second.fields;
  return TRUE;
}

HCURSOR DlabLoadCursor(HINSTANCE, HCURSOR cursor) { return cursor; }

// Stock objects are their own numbers, offset so that none is 0.
HBRUSH DlabGetStockObject(std::int32_t object) { return object >= 0 ? 0x10000u + static_cast<HBRUSH>(object) : 0; }

// Each call makes a new object, even for a resource already loaded, so each handle needs its own
// DlabDeleteBitmap. Resource 0 is refused, which leaves 0 free as DlabBitmapResource's answer for
// a dead handle.
HBITMAP DlabLoadBitmap(HINSTANCE instance, std::uint32_t resourceId) {
  if (resourceId == 0) return nullptr;
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  auto bitmap = std::make_unique<DlabBitmapObject>(DlabBitmapObject{instance, resourceId});
  HBITMAP handle = bitmap.get();
  d.bitmaps.emplace(handle, std::move(bitmap));
  return handle;
}

std::uint32_t DlabBitmapResource(HBITMAP bitmap) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  return Lives(d.bitmaps, bitmap) ? bitmap->resource : 0;
}

BOOL DlabDeleteBitmap(HBITMAP bitmap) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  return d.bitmaps.erase(bitmap) != 0 ? TRUE : FALSE;
}

// Handler and context are replaced together under the lock, so a message box never pairs one with
// the other's predecessor. A null handler brings back the default, which prints to stderr and
// answers DLAB_IDOK.
void DlabSetMessageBoxHandler(DlabMessageBoxHandler handler, void* context) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  d.messageBoxHandler = handler;
  d.messageBoxContext = context;
}

// The handler runs with the lock released, as in DlabSendMessage, so a box that waits for its user
// does not block the desktop for other threads.
std::int32_t DlabMessageBox(HWND owner, const char* text, const char* caption, std::uint32_t type) {
  Desktop& d = TheDesktop();
  DlabMessageBoxHandler handler;
  void* context;
  {
    std::lock_guard guard(d.lock);
    handler = d.messageBoxHandler != nullptr ? d.messageBoxHandler : DefaultMessageBox;
    context = d.messageBoxContext;
  }
  return handler(context, owner, text, caption, type);
}

// Stores or replaces a string; a null text removes it, and the answer is then FALSE if there was
// none.
BOOL DlabSetString(HINSTANCE instance, std::uint32_t id, const char* text) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  if (text == nullptr) return d.strings.erase({instance, id}) != 0 ? TRUE : FALSE;
  d.strings[{instance, id}] = text;
  return TRUE;
}

// Cuts and ends the text as DlabGetMenuString does. The answer 0 means either a missing string or
// an empty one.
std::int32_t DlabLoadString(HINSTANCE instance, std::uint32_t id, char* buffer, std::int32_t size) {
  if (buffer == nullptr || size <= 0) return 0;
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  buffer[0] = '\0';
  const auto found = d.strings.find({instance, id});
  if (found == d.strings.end()) return 0;
  const std::size_t length = std::min(found->second.size(), static_cast<std::size_t>(size) - 1);
  std::memcpy(buffer, found->second.data(), length);
  buffer[length] = '\0';
  return static_cast<std::int32_t>(length);
}

void DlabSetHelpHandler(DlabHelpHandler handler, void* context) {
  Desktop& d = TheDesktop();
  std::lock_guard guard(d.lock);
  d.helpHandler = handler;
  d.helpContext = context;
}

// Without a handler the request is printed to stderr and counts as done, so the caller gets TRUE.
// A handler's own answer is passed on unchanged.
BOOL DlabWinHelp(HWND owner, const char* file, std::uint32_t command, std::uintptr_t data) {
  Desktop& d = TheDesktop();
  DlabHelpHandler handler;
  void* context;
  {
    std::lock_guard guard(d.lock);
    handler = d.helpHandler;
    context = d.helpContext;
  }
  if (handler != nullptr) return handler(context, owner, file, command, data);
  std::fprintf(stderr, "help: %s command %u data %ju\n", file != nullptr ? file : "(none)", command,
               static_cast<std::uintmax_t>(data));
  return TRUE;
}
