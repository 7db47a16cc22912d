/*
 * Checks the desktop functions on their own, without a host: menus, window classes, windows,
 * bitmaps, message boxes and string tables. The tests follow each handle through its life, from
 * creation through use to destruction, and then use it again to show that a stale handle yields a
 * failure value and not a crash. Where the caller supplies a buffer, they check the cut text, its
 * terminator and the bytes past the given room. Window procedures and the message box handler are
 * plain function pointers, so their lambdas capture nothing and keep results in statics or in the
 * window's context.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "dasylab/DlabDesktop.h"

namespace {

// The buffer starts uninitialised, so this relies on DlabGetMenuString ending the text even when
// it fails; the stale popup at the end of the next test depends on that.
std::string ItemText(HMENU menu, int position) {
  char text[64];
  DlabGetMenuString(menu, position, text, sizeof text);
  return text;
}

TEST(DlabDesktop, PopupInsertedByPositionKeepsItsItems) {
  HMENU bar = DlabCreateMenu();
  for (const char* item : {"File", "Edit", "View", "Help"}) DlabAppendMenu(bar, DLAB_MF_STRING, 1, item);
  HMENU popup = DlabCreateMenu();
  ASSERT_TRUE(DlabAppendMenu(popup, DLAB_MF_STRING, 4991, "Measurement Setup"));
  ASSERT_TRUE(DlabAppendMenu(popup, DLAB_MF_SEPARATOR, 0, nullptr));
  // With DLAB_MF_POPUP the id argument carries the popup's handle as an integer. Position 3 was
  // Help's, which moves to 4.
  ASSERT_TRUE(DlabInsertMenu(bar, 3, DLAB_MF_BYPOSITION | DLAB_MF_POPUP, reinterpret_cast<std::uintptr_t>(popup),
                             "Pop&up"));
  EXPECT_EQ(DlabGetMenuItemCount(bar), 5);
  EXPECT_EQ(ItemText(bar, 3), "Pop&up");
  EXPECT_EQ(DlabGetSubMenu(bar, 3), popup);
  // An item that opens a popup has no command id and answers this marker instead.
  EXPECT_EQ(DlabGetMenuItemID(bar, 3), DLAB_MENU_NO_ID);
  EXPECT_EQ(ItemText(bar, 4), "Help");
  EXPECT_EQ(DlabGetMenuItemID(popup, 0), 4991u);
  EXPECT_EQ(DlabGetMenuItemFlags(popup, 1), DLAB_MF_SEPARATOR);
  // Only by position; a menu may not hold itself.
  EXPECT_FALSE(DlabInsertMenu(bar, 0, DLAB_MF_STRING, 7, "x"));
  EXPECT_FALSE(DlabAppendMenu(bar, DLAB_MF_POPUP, reinterpret_cast<std::uintptr_t>(bar), "self"));
  ASSERT_TRUE(DlabDestroyMenu(bar));
  // The popup went with the bar: its handle is stale now and answers failures.
  EXPECT_EQ(DlabGetMenuItemCount(popup), -1);
  EXPECT_FALSE(DlabAppendMenu(popup, DLAB_MF_STRING, 1, "late"));
  EXPECT_EQ(ItemText(popup, 0), "");
}

TEST(DlabDesktop, MenuTextIsCutToTheCallersRoom) {
  HMENU menu = DlabCreateMenu();
  DlabAppendMenu(menu, DLAB_MF_STRING, 1, "Hardware Setup");
  char room[5] = {'x', 'x', 'x', 'x', 'x'};
  // Room for 4 gives three characters and the terminator. The answer leaves the terminator out,
  // and the fifth byte must stay as it was.
  EXPECT_EQ(DlabGetMenuString(menu, 0, room, 4), 3);
  EXPECT_STREQ(room, "Har");
  EXPECT_EQ(room[4], 'x');
  DlabDestroyMenu(menu);
}

TEST(DlabDesktop, WindowClassesAreKeptPerInstanceUntilUnregistered) {
  int instance = 0;
  DlabWindowClass cls;
  cls.style = DLAB_CS_DBLCLKS;
  cls.instance = &instance;
  cls.cursor = DlabLoadCursor(nullptr, DLAB_IDC_ARROW);
  cls.background = DlabGetStockObject(DLAB_DKGRAY_BRUSH);
  cls.windowExtra = 2;
  std::string name = "TEST:CLASS";
  cls.className = name.c_str();
  EXPECT_NE(DlabRegisterClass(&cls), 0);
  EXPECT_EQ(DlabRegisterClass(&cls), 0);  // registered already
  name = "changed";                       // the desktop keeps its own copy of the name
  DlabWindowClass out;
  ASSERT_TRUE(DlabGetClassInfo(&instance, "TEST:CLASS", &out));
  EXPECT_STREQ(out.className, "TEST:CLASS");
  EXPECT_EQ(out.style, DLAB_CS_DBLCLKS);
  EXPECT_EQ(out.windowExtra, 2);
  EXPECT_EQ(out.background, DlabGetStockObject(DLAB_DKGRAY_BRUSH));
  // The name is still registered, but under another instance, so name and instance together
  // identify a class.
  EXPECT_FALSE(DlabGetClassInfo(nullptr, "TEST:CLASS", &out));
  EXPECT_TRUE(DlabUnregisterClass("TEST:CLASS", &instance));
  EXPECT_FALSE(DlabUnregisterClass("TEST:CLASS", &instance));
  EXPECT_FALSE(DlabUnregisterClass(nullptr, &instance));
}

TEST(DlabDesktop, WindowsAnswerMessagesWhileTheyLive) {
  static int calls = 0;
  HWND window = DlabCreateWindow(
      [](HWND w, std::uint32_t message, std::uintptr_t, std::intptr_t l) -> std::intptr_t {
        ++calls;
        return message == 30000 ? l + *static_cast<int*>(DlabWindowContext(w)) : 0;
      },
      new int(5));
  // The procedure adds the context's 5 to the 10 sent.
  EXPECT_EQ(DlabSendMessage(window, 30000, 0, 10), 15);
  delete static_cast<int*>(DlabWindowContext(window));
  ASSERT_TRUE(DlabDestroyWindow(window));
  EXPECT_EQ(DlabSendMessage(window, 30000, 0, 10), 0);
  // Still 1: neither the destruction nor the message sent after it reached the procedure.
  EXPECT_EQ(calls, 1);
}

TEST(DlabDesktop, BitmapsNameTheirResourceAndMessageBoxesReachTheHandler) {
  HBITMAP bitmap = DlabLoadBitmap(nullptr, 105);
  EXPECT_EQ(DlabBitmapResource(bitmap), 105u);
  EXPECT_TRUE(DlabDeleteBitmap(bitmap));
  EXPECT_EQ(DlabBitmapResource(bitmap), 0u);

  static std::string seen;
  DlabSetMessageBoxHandler(
      [](void*, HWND, const char* text, const char* caption, std::uint32_t type) {
        seen = std::string(caption) + "|" + text + "|" + std::to_string(type);
        return 7;
      },
      nullptr);
  // The 7 comes from the handler and shows that its answer is passed back unchanged. The type
  // arrives as 16, the error icon's flag, to which DLAB_MB_OK adds nothing.
  EXPECT_EQ(DlabMessageBox(nullptr, "text", "caption", DLAB_MB_OK | DLAB_MB_ICONERROR), 7);
  EXPECT_EQ(seen, "caption|text|16");
  // With the handler taken away, a box answers DLAB_IDOK by itself and does not wait.
  DlabSetMessageBoxHandler(nullptr, nullptr);
  EXPECT_EQ(DlabMessageBox(nullptr, "to standard error", "test", DLAB_MB_OK), DLAB_IDOK);
}

TEST(DlabDesktop, StringsAreCutToTheCallersRoomPerInstance) {
  int instance = 0;
  ASSERT_TRUE(DlabSetString(&instance, 23003, "a-long-help-file-name.hlp"));
  // The text has 25 characters; 19 bytes hold the first 18 and the terminator. Filling with 'x'
  // first makes a missing terminator show.
  char buffer[19];
  std::memset(buffer, 'x', sizeof buffer);
  EXPECT_EQ(DlabLoadString(&instance, 23003, buffer, sizeof buffer), 18);
  EXPECT_STREQ(buffer, "a-long-help-file-n");
  EXPECT_EQ(DlabLoadString(nullptr, 23003, buffer, sizeof buffer), 0);  // another instance's table
  EXPECT_STREQ(buffer, "");
  EXPECT_EQ(DlabLoadString(&instance, 23003, buffer, 0), 0);
  // A null text removes the entry, so the load after it finds nothing.
  EXPECT_TRUE(DlabSetString(&instance, 23003, nullptr));
  EXPECT_EQ(DlabLoadString(&instance, 23003, buffer, sizeof buffer), 0);
}

}  // namespace
