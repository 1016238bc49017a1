// What the web build's C++ library (emscripten's libc++) lacks of C++20, supplied in its terms.
// Included before every file of the web build, and only there.
#ifndef DATREPACK_WEB_COMPAT_H_
#define DATREPACK_WEB_COMPAT_H_

#include <memory>

#if !defined(__cpp_lib_smart_ptr_for_overwrite)
namespace std {
// Default-initialised, as the standard's: the library uses it for buffers it fills itself.
template <typename T>
requires is_unbounded_array_v<T> unique_ptr<T> make_unique_for_overwrite(size_t size) {
  return unique_ptr<T>(new remove_extent_t<T>[size]);
}
template <typename T>
requires(!is_array_v<T>) unique_ptr<T> make_unique_for_overwrite() { return unique_ptr<T>(new T); }
}  // namespace std
#endif

#endif  // DATREPACK_WEB_COMPAT_H_
