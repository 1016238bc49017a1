// Win32 implementation of the platform layer, over the system's 8-bit ("A") calls.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include <atomic>
#include <bit>
#include <cstdio>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace datrepack::platform {

bool executablePath(std::string& path) {
  path.clear();
  std::vector<char> buffer(256);
  for (;;) {
    const DWORD length =
        GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return false;
    if (length < buffer.size()) {
      path.assign(buffer.data(), length);
      return true;
    }
    buffer.resize(buffer.size() * 2);  // the path was cut to the buffer's size
  }
}

bool setCurrentFolder(const std::string& folder) {
  return SetCurrentDirectoryA(folder.c_str()) != 0;
}

bool createFolder(const std::string& folder) {
  return CreateDirectoryA(folder.c_str(), nullptr) != 0;
}

bool isLeadByte(unsigned char byte) { return IsDBCSLeadByte(byte) != 0; }

bool isReservedName(std::string_view component) {
  if (component.empty()) return false;
  if (component.back() == '.' || component.back() == ' ') return true;
  // Device names, with or without an extension, whatever their case.
  const std::string_view stem = component.substr(0, component.find('.'));
  auto sameLetters = [](std::string_view text, std::string_view device) {
    if (text.size() != device.size()) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
      const char c = text[i] >= 'a' && text[i] <= 'z' ? static_cast<char>(text[i] - 32) : text[i];
      if (c != device[i]) return false;
    }
    return true;
  };
  for (const char* device : {"CON", "PRN", "AUX", "NUL"}) {
    if (sameLetters(stem, device)) return true;
  }
  if (stem.size() == 4 && stem[3] >= '1' && stem[3] <= '9') {
    for (const char* device : {"COM", "LPT"}) {
      if (sameLetters(stem.substr(0, 3), device)) return true;
    }
  }
  return false;
}

// The listing's first entry comes with its start; next() hands it out first.
struct FolderListing::State {
  HANDLE handle = INVALID_HANDLE_VALUE;
  WIN32_FIND_DATAA data{};
  bool pending = true;
};

FolderListing::FolderListing(const std::string& folder) {
  auto state = std::make_unique<State>();
  state->handle = FindFirstFileA((folder + "/*").c_str(), &state->data);
  if (state->handle != INVALID_HANDLE_VALUE) state_ = std::move(state);
}

FolderListing::~FolderListing() {
  if (state_ != nullptr) FindClose(state_->handle);
}

FolderListing::Step FolderListing::next(std::string& name, bool& plainFile) {
  if (state_ == nullptr) return Step::kError;
  if (!state_->pending) {
    if (FindNextFileA(state_->handle, &state_->data) == 0) {
      return GetLastError() == ERROR_NO_MORE_FILES ? Step::kEnd : Step::kError;
    }
  }
  state_->pending = false;
  name = state_->data.cFileName;
  // Folders, and links or junctions that may lead to one, are left to the listing to tell.
  plainFile = (state_->data.dwFileAttributes &
               (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0;
  return Step::kEntry;
}

namespace {

FileIdentity identifyHandle(HANDLE handle) {
  BY_HANDLE_FILE_INFORMATION info;
  if (handle == INVALID_HANDLE_VALUE || GetFileInformationByHandle(handle, &info) == 0) return {};
  return {true, info.dwVolumeSerialNumber,
          (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow};
}

}  // namespace

FileIdentity identify(const std::string& path) {
  HANDLE handle = CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  const FileIdentity identity = identifyHandle(handle);
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  return identity;
}

FileIdentity identify(std::FILE* stream) {
  return identifyHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream))));
}

std::FILE* openFile(const std::string& path, const char* mode, FileInfo* info) {
  std::FILE* stream = std::fopen(path.c_str(), mode);
  if (stream == nullptr) return nullptr;
  struct _stat64 status;
  const bool known = _fstat64(_fileno(stream), &status) == 0;
  if (known && (status.st_mode & _S_IFDIR) != 0) {
    std::fclose(stream);
    return nullptr;
  }
  if (info != nullptr) {
    *info = {};
    if (known) {
      info->plain = (status.st_mode & _S_IFREG) != 0;
      info->size = info->plain ? status.st_size : -1;
      info->identity = identify(stream);
    }
  }
  return stream;
}

bool seekFile(std::FILE* stream, std::int64_t offset, int origin) {
  return _fseeki64(stream, offset, origin) == 0;
}

std::int64_t tellFile(std::FILE* stream) { return _ftelli64(stream); }

bool isFolder(const std::string& path) {
  const DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::FILE* createTempFile(const std::string& folder, std::string& path) {
  static std::atomic<unsigned> counter{0};
  for (int attempt = 0; attempt < 100; ++attempt) {
    char name[64];
    std::snprintf(name, sizeof name, ".datrepack-%lu-%u-%llx.tmp", GetCurrentProcessId(),
                  counter.fetch_add(1), static_cast<unsigned long long>(GetTickCount64()));
    path = folder.empty() ? std::string(name) : folder + "/" + name;
    // _O_EXCL: never open a file that someone else put there.
    const int fd =
        _open(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd >= 0) {
      std::FILE* stream = _fdopen(fd, "w+b");
      if (stream != nullptr) return stream;
      _close(fd);
      DeleteFileA(path.c_str());
      break;
    }
    if (errno != EEXIST) break;
  }
  path.clear();
  return nullptr;
}

bool replaceFile(const std::string& from, const std::string& to) {
  return MoveFileExA(from.c_str(), to.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

bool removeFile(const std::string& path) { return DeleteFileA(path.c_str()) != 0; }

bool syncFile(std::FILE* stream) {
  return std::fflush(stream) == 0 && _commit(_fileno(stream)) == 0;
}

void prepareProcess() { _setmode(_fileno(stdout), _O_TEXT); }

bool isTerminal(std::FILE* stream) { return _isatty(_fileno(stream)) != 0; }

int usableProcessors() {
  DWORD_PTR process = 0, system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) == 0 || process == 0) return 1;
  return std::popcount(static_cast<std::uint64_t>(process));
}

std::string absolutePath(const std::string& path) {
  std::vector<char> buffer(MAX_PATH);
  for (;;) {
    const DWORD length =
        GetFullPathNameA(path.c_str(), static_cast<DWORD>(buffer.size()), buffer.data(), nullptr);
    if (length == 0) return {};
    if (length < buffer.size()) return std::string(buffer.data(), length);
    buffer.resize(length + 1);
  }
}

bool userLanguageIsJapanese() { return PRIMARYLANGID(GetUserDefaultUILanguage()) == LANG_JAPANESE; }

}  // namespace datrepack::platform
