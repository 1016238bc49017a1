// The page's worker talks to the library through these calls. The archive and the files to
// put into it are files of the worker's file system (the archive is read from the person's own
// file at offsets, never held whole); the listing comes back as numbers and names in the
// module's memory, an entry's bytes piece by piece through Module.onPiece, and the commands
// that the option mode has (-t, -u) run as the option mode itself, with its own texts.
#include <emscripten.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/cli_text.h"
#include "cli/runner.h"
#include "extract/archive_reader.h"
#include "naming/name_policy.h"
#include "platform/platform.h"

namespace datrepack::web {
namespace {

using Kind = Outcome::Kind;

// Hands `size` decoded bytes at `data` to the page's worker.
EM_JS(void, sendPiece, (const std::uint8_t* data, std::size_t size),
      { Module.onPiece(HEAPU8.subarray(data, data + size)); });

// Entries are counted out in runs of this many, each run reported to the page.
constexpr std::int32_t kProgressRows = 256;
EM_JS(void, sendProgress, (int done, int total), { Module.onProgress(done, total); });

// The CRC-32 of zip files (reflected, polynomial 0xEDB88320), eight bytes a step: the zip
// library would compute it in JavaScript, at a third of the speed. Emscripten's zlib would
// come from the network, which the build does not reach.
class Crc32 {
 public:
  Crc32() {
    for (std::uint32_t i = 0; i < 256; ++i) {
      std::uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
      table_[0][i] = c;
    }
    for (int t = 1; t < 8; ++t) {
      for (int i = 0; i < 256; ++i) {
        table_[t][i] = (table_[t - 1][i] >> 8) ^ table_[0][table_[t - 1][i] & 0xFF];
      }
    }
  }
  void reset() { crc_ = 0xFFFFFFFFu; }
  void add(const std::uint8_t* data, std::size_t size) {
    std::uint32_t c = crc_;
    for (; size >= 8; data += 8, size -= 8) {
      const std::uint32_t low =
          c ^ (data[0] | data[1] << 8 | data[2] << 16 | static_cast<std::uint32_t>(data[3]) << 24);
      c = table_[7][low & 0xFF] ^ table_[6][(low >> 8) & 0xFF] ^ table_[5][(low >> 16) & 0xFF] ^
          table_[4][low >> 24] ^ table_[3][data[4]] ^ table_[2][data[5]] ^ table_[1][data[6]] ^
          table_[0][data[7]];
    }
    for (; size > 0; ++data, --size) c = (c >> 8) ^ table_[0][(c ^ *data) & 0xFF];
    crc_ = c;
  }
  std::uint32_t value() const { return ~crc_; }

 private:
  std::uint32_t table_[8][256];
  std::uint32_t crc_ = 0xFFFFFFFFu;
};

Crc32& entryCrc() {
  static Crc32 instance;
  return instance;
}

// The open archive and what the page last asked for.
struct Session {
  std::unique_ptr<ArchiveReader> reader;
  std::unique_ptr<BitReader> bits;
  std::string shownPath;           // the archive as the person named it
  std::vector<std::int32_t> rows;  // size, offset, checksum, reserved1, reserved2 per row
  std::vector<std::int32_t> codedSizes;
  std::string text;     // names, a file name: what text() hands out
  std::string message;  // what the last failure was, as the option mode says it
};

Session& session() {
  static Session instance;
  return instance;
}

cli::Language language() {
  return platform::userLanguageIsJapanese() ? cli::Language::kJapanese : cli::Language::kEnglish;
}

// Message `id` as the option mode writes it on a UTF-8 console, `name` filled in as an entry
// name or, with `isPath`, as a path.
std::string message(cli::MessageId id, std::string_view name, bool isPath) {
  std::string shown = isPath ? naming::showSystemPath(name, text::TextForm::kUtf8)
                             : naming::showEntryName(name, text::TextForm::kUtf8);
  std::string form;
  const std::string_view table = cli::messageText(language(), id);
  if (!naming::decodeCp932(table, form)) form.assign(table);
  return cli::formatMessage(form, {shown});
}

}  // namespace
}  // namespace datrepack::web

using namespace datrepack;
using namespace datrepack::web;

extern "C" {

// The last text a call made: the names after openArchive(), a file name. Valid until the next
// call.
EMSCRIPTEN_KEEPALIVE const char* text() { return session().text.c_str(); }

// The option mode's message for the last failure. Valid until the next call that fails.
EMSCRIPTEN_KEEPALIVE const char* failure() { return session().message.c_str(); }

// Opens the archive at `path`, shown in messages as `shownPath`. Returns the outcome's kind:
// 0 (kDone), and then the names, one a line as the listing shows them, in text(); otherwise
// the option mode's message in failure().
EMSCRIPTEN_KEEPALIVE int openArchive(const char* path, const char* shownPath) {
  Session& s = session();
  s = Session{};
  s.reader = std::make_unique<ArchiveReader>();
  s.reader->setThreads(1);
  s.shownPath = shownPath;
  const Outcome opened = s.reader->open(platform::Folder::current(), path);
  if (opened.kind != Kind::kDone) {
    cli::MessageId id = cli::MessageId::kCannotOpen;
    if (opened.kind == Kind::kNotAnArchive) id = cli::MessageId::kNotAnArchive;
    if (opened.kind == Kind::kTableDamaged) id = cli::MessageId::kTableDamaged;
    if (opened.kind == Kind::kOutOfMemory) id = cli::MessageId::kOutOfMemory;
    s.message = message(id, s.shownPath, true);
    s.reader.reset();
    return static_cast<int>(opened.kind);
  }
  s.bits = s.reader->makeBits();
  const std::vector<EntryRecord>& entries = s.reader->entries();
  s.rows.reserve(entries.size() * 5);
  for (std::size_t row = 0; row < entries.size(); ++row) {
    const EntryRecord& entry = entries[row];
    s.rows.insert(s.rows.end(),
                  {entry.size, entry.offset, static_cast<std::int32_t>(entry.checksum),
                   entry.reserved1, entry.reserved2});
    s.text += naming::showEntryName(s.reader->name(static_cast<std::int64_t>(row)),
                                    text::TextForm::kUtf8);
    s.text += '\n';
  }
  return 0;
}

EMSCRIPTEN_KEEPALIVE int rowCount() { return session().reader ? session().reader->count() : 0; }

// Five numbers per row: size, offset, checksum, reserved1, reserved2.
EMSCRIPTEN_KEEPALIVE const std::int32_t* rowFields() { return session().rows.data(); }

// The stored name of row `index`, its bytes in hex, in text().
EMSCRIPTEN_KEEPALIVE const char* storedName(int index) {
  Session& s = session();
  static constexpr char kDigits[] = "0123456789abcdef";
  s.text.clear();
  for (const char c : s.reader->name(index)) {
    const auto byte = static_cast<unsigned char>(c);
    s.text += kDigits[byte >> 4];
    s.text += kDigits[byte & 15];
  }
  return s.text.c_str();
}

// The coded bytes that rows `from` to `to` (not included) span, as -t decodes them, -1 for a
// damaged one; progress is reported to the page after each run of rows. Returns them.
EMSCRIPTEN_KEEPALIVE const std::int32_t* codedSizes(int from, int to) {
  Session& s = session();
  s.codedSizes.clear();
  const EntrySink discard = [](const std::uint8_t*, std::size_t) {};
  for (int row = from; row < to; ++row) {
    const Outcome decoded = s.reader->decodeTo(*s.bits, row, discard);
    s.codedSizes.push_back(decoded.kind == Kind::kDone ? static_cast<std::int32_t>(decoded.count)
                                                       : -1);
    if ((row + 1 - from) % kProgressRows == 0) sendProgress(row + 1, s.reader->count());
  }
  return s.codedSizes.data();
}

// Decodes row `index`, handing its bytes to Module.onPiece in order, and takes their CRC-32
// (entryCrc()). Returns 0, or the kind of what went wrong (kDamaged, kOutOfMemory) with the
// option mode's message in failure().
EMSCRIPTEN_KEEPALIVE int decodeEntry(int index) {
  Session& s = session();
  const std::string_view name = s.reader->name(index);
  Crc32& crc = entryCrc();
  crc.reset();
  const Outcome decoded =
      s.reader->decodeTo(*s.bits, index, [&crc](const std::uint8_t* data, std::size_t size) {
        crc.add(data, size);
        sendPiece(data, size);
      });
  if (decoded.kind == Kind::kDone) return 0;
  s.message = message(decoded.kind == Kind::kOutOfMemory ? cli::MessageId::kOutOfMemory
                                                         : cli::MessageId::kEntryDamaged,
                      name, false);
  return static_cast<int>(decoded.kind);
}

// The CRC-32 of the bytes that the last decodeEntry() handed over.
EMSCRIPTEN_KEEPALIVE std::uint32_t entryCrc() { return ::datrepack::web::entryCrc().value(); }

// The name that row `index`'s file takes, as -x names it, in text(); empty, with -x's message
// in failure(), for a name that -x refuses (one that would leave its folder) or cannot convert.
EMSCRIPTEN_KEEPALIVE const char* fileName(int index) {
  Session& s = session();
  const std::string_view name = s.reader->name(index);
  s.text.clear();
  if (!isSafeEntryName(name)) {
    s.message = message(cli::MessageId::kNameRefused, name, false);
  } else if (!naming::systemNameFor(name, s.text)) {
    s.text.clear();
    s.message = message(cli::MessageId::kNameUnconvertible, name, false);
  }
  return s.text.c_str();
}

EMSCRIPTEN_KEEPALIVE void closeArchive() { session() = Session{}; }

// Runs the option mode on `arguments` (one a line), its output reaching Module.print and
// Module.printErr; returns its exit status.
EMSCRIPTEN_KEEPALIVE int runOptionMode(const char* arguments) {
  std::vector<std::string> list;
  std::string_view rest = arguments;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    list.emplace_back(rest.substr(0, end));
    if (end == std::string_view::npos) break;
    rest.remove_prefix(end + 1);
  }
  const int status = cli::runOptionMode(list);
  std::fflush(stdout);
  std::fflush(stderr);
  return status;
}

}  // extern "C"
