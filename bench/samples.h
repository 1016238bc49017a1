// Benchmark samples made at run time from files the system already holds: real text, code and
// an executable rather than random bytes, so that the encoders meet the matches they will meet
// in a game's files. Nothing is stored in the repository.
#ifndef DATREPACK_BENCH_SAMPLES_H_
#define DATREPACK_BENCH_SAMPLES_H_

#include <cstdint>
#include <string>
#include <vector>

namespace datrepack::bench {

struct Sample {
  std::string name;    // "text", "sjis", "code", "binary", "media" or "random"
  std::string origin;  // where its bytes came from
  std::vector<std::uint8_t> bytes;
};

// The samples this system can make, each at most 4 MiB; one whose sources are missing is left
// out.
//   text    the license texts in /usr/share/common-licenses (English)
//   sjis    Japanese text in code page 932: the Japanese Vim tutor and the Japanese message
//           translations under /usr/share/locale, converted from UTF-8 with iconv
//   code    the C++ library's headers (/usr/include/c++/*/bits)
//   binary  an ELF executable (cmake, git or bash)
//   media   data compressed already: PNG and JPEG files under /usr/share for half of it, then
//           gzip files under /usr/share/doc
//   random  fixed-seed pseudo-random bytes, which nothing compresses
const std::vector<Sample>& samples();

}  // namespace datrepack::bench

#endif  // DATREPACK_BENCH_SAMPLES_H_
