#include "extract/archive_reader.h"

#include <cstring>
#include <memory>
#include <new>

#include "archive/archive_format.h"
#include "archive/entry_coding.h"
#include "common/console.h"
#include "common/messages.h"
#include "common/path_text.h"

namespace datrepack {

ArchiveReader::ArchiveReader() : bits_(BitStream::Direction::kRead) {}

void ArchiveReader::open(const char* path) {
  if (path == nullptr || *path == '\0') {
    console::print(messages::kFileNameMissing);
    return;
  }
  path_ = path;
  file_ = platform::File(platform::openFile(path_, "rb"));
  if (!file_) {
    console::print(messages::kFileOpenFailed, path_);
    return;
  }
  unsigned char identifier[4];
  if (std::fread(identifier, 1, 4, file_.get()) != 4 ||
      std::memcmp(identifier, format::kIdentifier, 4) != 0) {
    console::print(messages::kIdentifierBad);
    return;
  }
  fileSize_ = platform::sizeOf(file_.get());
  bits_.attach(file_.get());
  if (!loadTable()) {
    entries_.clear();
    entries_.shrink_to_fit();
    count_ = 0;
  }
}

bool ArchiveReader::loadTable() {
  const std::int32_t count = bits_.readVarint();
  tableOffset_ = bits_.readVarint();
  // Every row takes at least 58 bits, so the bytes from tableOffset to the end bound the number
  // of rows before anything is allocated.
  if (bits_.overrun() || count < 0 || tableOffset_ < 0 || tableOffset_ > fileSize_ ||
      count > (fileSize_ - tableOffset_) * 8 / format::kMinRowBits) {
    console::print(messages::kTableBad);
    return false;
  }
  try {
    entries_.reserve(static_cast<std::size_t>(count));
    bits_.seekForRead(tableOffset_, SEEK_SET);
    char name[format::kNameCapacity];
    for (std::int32_t row = 0; row < count; ++row) {
      EntryRecord record;
      record.reserved1 = bits_.readVarint();
      record.reserved2 = bits_.readVarint();
      record.checksum = static_cast<std::uint32_t>(bits_.readVarint());
      record.offset = bits_.readVarint();
      record.size = bits_.readVarint();
      const int length = bits_.readString(name, format::kNameCapacity);
      if (length == format::kNameCapacity || bits_.overrun()) {
        console::print(messages::kTableBad);
        return false;
      }
      record.name.assign(name, static_cast<std::size_t>(length));
      entries_.push_back(std::move(record));
    }
  } catch (const std::bad_alloc&) {
    console::print(messages::kOutOfMemory, path_);
    return false;
  }
  count_ = count;
  return true;
}

void ArchiveReader::extractAll() {
  console::print(messages::kExtractStart);
  for (std::int32_t i = 0; i < count_; ++i) {
    console::progress(i + 1, count_, entries_[static_cast<std::size_t>(i)].name);
    extractEntry(i);
  }
  console::print(messages::kExtractDone);
}

void ArchiveReader::extractEntry(int index) {
  const EntryRecord& entry = entries_[static_cast<std::size_t>(index)];
  if (!isSafeEntryName(entry.name)) {
    console::print(messages::kFileNameBad, entry.name);
    return;
  }
  // No code yields more than one byte per bit (a copy code gives at most 18 bytes for 18
  // bits), so a size beyond eight times the bytes left cannot be genuine; checking it before
  // allocating keeps a tiny hostile archive from claiming gigabytes.
  if (entry.size < 0 || entry.offset < 0 || entry.offset > fileSize_ ||
      entry.size > (fileSize_ - entry.offset) * 8) {
    console::print(messages::kDataDamaged, entry.name);
    return;
  }
  const auto size = static_cast<std::size_t>(entry.size);
  std::unique_ptr<std::uint8_t[]> buffer(new (std::nothrow) std::uint8_t[size > 0 ? size : 1]);
  if (buffer == nullptr) {
    console::print(messages::kOutOfMemory, entry.name);
    return;
  }
  bits_.clearOverrun();
  decodeEntry(bits_, entry.offset, buffer.get(), entry.size);
  if (bits_.overrun()) {
    console::print(messages::kDataDamaged, entry.name);
    return;
  }
  writeWholeFile(entry.name, buffer.get(), size);
}

bool isSafeEntryName(const std::string& name) {
  if (!name.empty() && (name.front() == '/' || name.front() == '\\')) return false;
  // A colon is never the second byte of a two-byte character, so a plain search finds only
  // real colons.
  if (name.find(':') != std::string::npos) return false;
  bool climbs = false;
  text::forEachComponent(name, [&](std::string_view component) {
    if (component == "..") climbs = true;
  });
  return !climbs;
}

bool writeWholeFile(const std::string& name, const std::uint8_t* data, std::size_t size) {
  std::string tempPath;
  platform::File out(platform::createTempFile("", tempPath));
  if (!out) {
    console::print(messages::kFileCreateFailed, name);
    return false;
  }
  const bool written = (size == 0 || std::fwrite(data, 1, size, out.get()) == size);
  if (!out.close() || !written) {
    platform::removeFile(tempPath);
    console::print(messages::kWriteFailed, name);
    return false;
  }
  if (!platform::replaceFile(tempPath, name)) {
    platform::removeFile(tempPath);
    console::print(messages::kFileCreateFailed, name);
    return false;
  }
  return true;
}

}  // namespace datrepack
