// Windows only: system paths between the program's WTF-8 and the UTF-16 of the wide ("W")
// calls. Defined in platform_win32.cpp.
#ifndef DATREPACK_PLATFORM_WIDE_PATH_H_
#define DATREPACK_PLATFORM_WIDE_PATH_H_

#include <string>
#include <string_view>

namespace datrepack::platform {

// The UTF-16 form of a WTF-8 system path; empty when `path` is not WTF-8.
std::wstring widen(std::string_view path);

// The WTF-8 form of a UTF-16 path that the system gave; an unpaired surrogate survives.
std::string narrow(std::wstring_view path);

// widen(path), in the \\?\ form when the path is too long for the calls' usual limit
// (MAX_PATH, less 12 for a folder): that form is absolute with backslashes only, as the system
// then resolves nothing, and reaches up to 32,767 characters (\\server\share becomes
// \\?\UNC\server\share). Shorter paths, relative ones included, and paths already in a \\?\ or
// \\.\ form stay as they are.
std::wstring widePath(std::string_view path);

}  // namespace datrepack::platform

#endif  // DATREPACK_PLATFORM_WIDE_PATH_H_
