/*
 * Builds the named benchmark samples from files on the machine, once, on the first call to
 * samples(). For each sample make() lists candidate files in sorted order, loads them with readAll
 * and joins them with append, which stops at kLimit; Japanese text also passes through
 * translations and toShiftJis. A source that is missing or cannot be read yields an empty buffer
 * instead of an error, and keep drops empty samples. What the samples hold thus depends on the
 * system, apart from the pseudo-random one.
 */
#include "samples.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

namespace datrepack::bench {
namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<std::uint8_t>;

constexpr std::size_t kLimit = 4u << 20;

// A file that cannot be opened reads as empty.
Bytes readAll(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The regular files in `folder` whose names pass `keep`, sorted by name; none if it is missing.
std::vector<fs::path> filesIn(const fs::path& folder, bool (*keep)(const fs::path&)) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
    // is_regular_file follows links, so a link to a file counts here, unlike in filesUnder. The
    // sort below is needed because directory order is unspecified.
    if (it->is_regular_file(error) && keep(it->path())) files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

bool anyFile(const fs::path&) { return true; }
bool header(const fs::path& path) { return path.extension() == ".h" || path.extension() == ".tcc"; }
bool catalogue(const fs::path& path) { return path.extension() == ".mo"; }
// Extensions are compared with their case, so a name ending in .PNG does not pass.
bool picture(const fs::path& path) {
  return path.extension() == ".png" || path.extension() == ".jpg" || path.extension() == ".jpeg";
}
bool gzipped(const fs::path& path) { return path.extension() == ".gz"; }

// The files under `root` whose names pass `keep`, sorted by path; links and unreadable folders
// are passed over.
std::vector<fs::path> filesUnder(const fs::path& root, bool (*keep)(const fs::path&)) {
  std::vector<fs::path> files;
  std::error_code error;
  for (fs::recursive_directory_iterator
           it(root, fs::directory_options::skip_permission_denied, error),
       end;
       !error && it != end; it.increment(error)) {
    if (!it->is_symlink(error) && it->is_regular_file(error) && keep(it->path()))
      files.push_back(it->path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Needs to.size() <= kLimit, or the unsigned subtraction wraps round. With 4194000 bytes held, 304
// more fit, and the rest of from is cut off.
void append(Bytes& to, const Bytes& from) {
  to.insert(to.end(), from.begin(), from.begin() + std::min(from.size(), kLimit - to.size()));
}

// The translated strings of a GNU message catalogue, one per line.
Bytes translations(const Bytes& mo) {
  Bytes text;
  auto word = [&mo](std::size_t at) -> std::uint32_t {
    if (at + 4 > mo.size()) return 0;
    // The top byte is widened first so that its shift cannot reach the sign bit of an int. The
    // bytes DE 12 04 95 give 0x950412DE.
    return mo[at] | mo[at + 1] << 8 | mo[at + 2] << 16 | std::uint32_t{mo[at + 3]} << 24;
  };
  if (word(0) != 0x950412DE) return text;  // little-endian catalogues only
  // Byte 16 of the header locates the table of translations; each of its rows is a length and an
  // offset, eight bytes together.
  const std::uint32_t count = word(8), table = word(16);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t length = word(table + 8 * i), offset = word(table + 8 * i + 4);
    // Widened to size_t so that, where that is 64 bits, a large offset plus length cannot wrap
    // past the check. A string outside the file ends the walk and keeps the text so far.
    if (std::size_t{offset} + length > mo.size()) break;
    text.insert(text.end(), mo.begin() + offset, mo.begin() + offset + length);
    text.push_back('\n');
  }
  return text;
}

// UTF-8 to code page 932; characters it cannot hold are left out. Empty if iconv cannot.
Bytes toShiftJis(const Bytes& utf8) {
  iconv_t convert = iconv_open("CP932", "UTF-8");
  if (convert == reinterpret_cast<iconv_t>(-1)) return {};
  // Code page 932 needs no more bytes than UTF-8 for a character, for example two instead of three
  // for a kanji, so the output fits.
  Bytes out(utf8.size() + 16);
  char* in = const_cast<char*>(reinterpret_cast<const char*>(utf8.data()));
  std::size_t inLeft = utf8.size();
  char* to = reinterpret_cast<char*>(out.data());
  std::size_t outLeft = out.size();
  while (inLeft > 0) {
    // iconv advances the pointers and counts as it converts, so the next call resumes where this
    // one stopped. A three-byte character that does not convert takes three rounds to skip.
    if (iconv(convert, &in, &inLeft, &to, &outLeft) != static_cast<std::size_t>(-1)) break;
    if (errno != EILSEQ) break;  // an incomplete character at the end, or no room
    ++in;                        // skip the byte and resynchronise on the next character
    --inLeft;
  }
  iconv_close(convert);
  out.resize(out.size() - outLeft);
  return out;
}

std::vector<Sample> make() {
  std::vector<Sample> made;
  auto keep = [&made](const char* name, const std::string& origin, Bytes bytes) {
    if (!bytes.empty()) made.push_back({name, origin, std::move(bytes)});
  };

  Bytes text;
  for (const fs::path& file : filesIn("/usr/share/common-licenses", anyFile)) {
    if (text.size() < kLimit) append(text, readAll(file));
  }
  keep("text", "/usr/share/common-licenses", std::move(text));

  Bytes japanese;
  std::error_code error;
  for (fs::directory_iterator it("/usr/share/vim", error), end; !error && it != end;
       it.increment(error)) {
    const fs::path tutor = it->path() / "tutor" / "tutor.ja.utf-8";
    if (fs::is_regular_file(tutor, error)) {
      append(japanese, readAll(tutor));
      break;
    }
  }
  for (const fs::path& mo : filesIn("/usr/share/locale/ja/LC_MESSAGES", catalogue)) {
    if (japanese.size() < kLimit) append(japanese, translations(readAll(mo)));
  }
  keep("sjis", "Vim's Japanese tutor and /usr/share/locale/ja, through iconv to CP932",
       toShiftJis(japanese));

  Bytes code;
  for (fs::directory_iterator it("/usr/include/c++", error), end; !error && it != end;
       it.increment(error)) {
    // The first version folder that yields headers is used alone.
    for (const fs::path& file : filesIn(it->path() / "bits", header)) {
      if (code.size() < kLimit) append(code, readAll(file));
    }
    if (!code.empty()) {
      keep("code", (it->path() / "bits").string(), std::move(code));
      break;
    }
  }

  for (const char* candidate : {"/usr/bin/cmake", "/usr/bin/git", "/bin/bash"}) {
    Bytes binary = readAll(candidate);
    // The literal is split because E would otherwise be read as a further hex digit of \x7F.
    if (binary.size() < 4 || std::memcmp(binary.data(),
                                         "\x7F"
                                         "ELF",
                                         4) != 0)
      continue;
    binary.resize(std::min(binary.size(), kLimit));
    keep("binary", candidate, std::move(binary));
    break;
  }

  // Data compressed already, as most of a game's images, sound and movies are: pictures for
  // half of it, then gzip files.
  Bytes media;
  for (const fs::path& file : filesUnder("/usr/share", picture)) {
    // The half is tested before each file, so the last picture may run past it; gzip files then
    // fill what remains.
    if (media.size() < kLimit / 2) append(media, readAll(file));
  }
  for (const fs::path& file : filesUnder("/usr/share/doc", gzipped)) {
    if (media.size() < kLimit) append(media, readAll(file));
  }
  keep("media", "PNG and JPEG files under /usr/share (2 MiB), then .gz files under /usr/share/doc",
       std::move(media));

  Bytes noise(kLimit);
  std::mt19937 random(3);
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  keep("random", "a fixed-seed Mersenne Twister", std::move(noise));
  return made;
}

}  // namespace

// The vector is never changed after it is made, so pointers to its samples stay valid.
const std::vector<Sample>& samples() {
  static const std::vector<Sample> made = make();
  return made;
}

}  // namespace datrepack::bench
