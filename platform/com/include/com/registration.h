// Registration of servers in the classes root of platform/registry, written from the
// library's description: classes (with their program identifiers and CurVer), the type
// library, its interfaces and the application identity. Unregistration removes exactly what
// registration wrote and never the `CLSID`, `AppID`, `TypeLib` or `Interface` roots.
#pragma once

#include <string>
#include <string_view>

#include "com/description.h"

namespace com {

// The full path of the shared library (or program) that holds the address.
[[nodiscard]] COM_API std::string ModulePath(const void* addressInModule);

// Everything of the library: the application identity, every class, the type library and
// its interfaces. Returns the first failure, else S_OK.
COM_API HRESULT RegisterServer(const LibraryDesc& library, std::string_view modulePath);
COM_API HRESULT UnregisterServer(const LibraryDesc& library, std::string_view modulePath);

// The single steps, for servers whose registration differs.
// The class key is removed whole before it is written.
COM_API HRESULT RegisterClassKeys(const ClassDesc& cls, const LibraryDesc& library,
                                  std::string_view modulePath);
// The program identifier keys go only while they still name this class.
COM_API HRESULT UnregisterClassKeys(const ClassDesc& cls);
COM_API HRESULT RegisterTypeLibrary(const LibraryDesc& library, std::string_view modulePath);
COM_API HRESULT UnregisterTypeLibrary(const LibraryDesc& library);
COM_API HRESULT RegisterAppId(const LibraryDesc& library, std::string_view modulePath);
COM_API HRESULT UnregisterAppId(const LibraryDesc& library, std::string_view modulePath);

// "1.0", the version key of a type library.
[[nodiscard]] COM_API std::string VersionKey(const LibraryDesc& library);

}  // namespace com
