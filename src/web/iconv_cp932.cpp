// The web build's iconv: code page 932 to and from UTF-8 through the browser's own decoder
// (cp932.js), the one conversion the platform layer asks iconv for. Emscripten's C library has
// no code page 932 table; the browser's "shift_jis" decoder is the table Windows uses (0x5C a
// backslash, the NEC and IBM rows).
#include <emscripten.h>
#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <new>

namespace {

struct Direction {
  bool decode;  // code page 932 to UTF-8; otherwise the other way
};

}  // namespace

// The bytes written to `output` (at most `capacity`), -1 for input that does not convert, -2 for
// too little room.
EM_JS(int, datrepackConvertCp932,
      (int decode, const char* input, int size, char* output, int capacity), {
        const result = Module.convertCp932(decode, HEAPU8.subarray(input, input + size));
        if (!result) return -1;
        if (result.length > capacity) return -2;
        HEAPU8.set(result, output);
        return result.length;
      });

extern "C" {

iconv_t iconv_open(const char* to, const char* from) {
  const bool decode = std::strcmp(to, "UTF-8") == 0 && std::strcmp(from, "CP932") == 0;
  const bool encode = std::strcmp(to, "CP932") == 0 && std::strcmp(from, "UTF-8") == 0;
  if (!decode && !encode) {
    errno = EINVAL;
    return reinterpret_cast<iconv_t>(-1);
  }
  Direction* direction = new (std::nothrow) Direction{decode};
  if (direction == nullptr) {
    errno = ENOMEM;
    return reinterpret_cast<iconv_t>(-1);
  }
  return reinterpret_cast<iconv_t>(direction);
}

int iconv_close(iconv_t descriptor) {
  delete reinterpret_cast<Direction*>(descriptor);
  return 0;
}

// Converts all of the input at once: neither direction keeps state between calls.
size_t iconv(iconv_t descriptor, char** __restrict in, size_t* __restrict inLeft,
             char** __restrict out, size_t* __restrict outLeft) {
  if (in == nullptr || *in == nullptr) return 0;
  const Direction* direction = reinterpret_cast<const Direction*>(descriptor);
  const int written = datrepackConvertCp932(
      direction->decode ? 1 : 0, *in, static_cast<int>(*inLeft), *out, static_cast<int>(*outLeft));
  if (written < 0) {
    errno = written == -2 ? E2BIG : EILSEQ;
    return static_cast<size_t>(-1);
  }
  *in += *inLeft;
  *inLeft = 0;
  *out += written;
  *outLeft -= static_cast<size_t>(written);
  return 0;
}

}  // extern "C"
