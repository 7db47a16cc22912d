/*
 * Gathers the folders from the registry and the environment anew on each start and hands them to
 * the shell as one Java command; nothing is cached between calls.
 */
#include "ExampleBrowser.h"

#include <cstdlib>

#include "registry/registry.h"
#include "vcl/Shell.h"

namespace exbrowse {

namespace reg = corvane::registry;

VeeFolders ReadVeeFolders() {
  reg::Store store;
  reg::Key key;
  // The 5.0 key is tried only after 6.0 fails, so both values come from one installation.
  if (store.OpenKey(reg::Root::LocalMachine, kVee6Key, key) != reg::Status::Ok &&
      store.OpenKey(reg::Root::LocalMachine, kVee5Key, key) != reg::Status::Ok)
    return {kNoVeeFolder, kNoVeeFolder};
  VeeFolders folders;
  if (key.GetString("UserDir", folders.userDir) != reg::Status::Ok) folders.userDir.clear();
  if (key.GetString("BaseDir", folders.baseDir) != reg::Status::Ok) folders.baseDir.clear();
  return folders;
}

std::string RootFolder() {
  const char* root = std::getenv("CVROOT");
  // Building a std::string from getenv's null would be undefined behaviour.
  return root != nullptr ? root : "";
}

std::vector<std::string> BrowserArguments(const std::string& root, const VeeFolders& folders) {
  // java takes options only before the class name, so -D must precede cveb.
  return {"-DCVROOT=" + root, "cveb", folders.userDir, "delaminator", folders.baseDir};
}

bool StartBrowser() {
  return vcl::CurrentShell().Start(kJavaLauncher, BrowserArguments(RootFolder(), ReadVeeFolders()), "").ok;
}

void OpenDownloadPage() { (void)vcl::CurrentShell().Open(kDownloadPage); }

}  // namespace exbrowse
