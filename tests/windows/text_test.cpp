// The Windows side of the name conversion, run under Wine in more than one locale: the table
// of names both ways, the command line in UTF-16, long paths, and the console's form when
// redirected. None of it may depend on the ANSI code page. Also the standard handles that a
// parent did not give.
//
// Arguments: the ANSI code page the locale must give, then the words the command line must
// arrive as. Prints "N passed, N failed"; exits non-zero on any failure.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "naming/name_policy.h"
#include "platform/platform.h"
#include "platform/wide_path.h"
#include "support/name_cases.h"

namespace datrepack {
namespace {

using naming::NameForm;

int passed = 0, failed = 0;

std::string hex(const std::string& bytes) {
  std::string out;
  char digits[4];
  for (const char c : bytes) {
    std::snprintf(digits, sizeof digits, "%02X ", static_cast<unsigned char>(c));
    out += digits;
  }
  return out;
}

void check(bool condition, const std::string& what) {
  if (condition) {
    ++passed;
  } else {
    ++failed;
    std::printf("FAILED: %s\n", what.c_str());
  }
}

void checkOutcome(NameForm form, const std::string& bytes, const testing::Outcome& expected,
                  const std::string& what) {
  check(form == expected.form, what + ": form " + std::to_string(static_cast<int>(form)));
  check(bytes == expected.bytes,
        what + ": bytes " + hex(bytes) + "expected " + hex(expected.bytes));
}

void nameTable() {
  for (const auto& c : testing::archiveNameCases()) {
    std::string system;
    checkOutcome(naming::toSystemName(c.archive, system), system, c.windows,
                 std::string("to system: ") + c.what);
    if (c.windows.form != NameForm::kConverted) continue;
    // Back again. The duplicate-mapped codes, kept as stored on POSIX, come back as the
    // codes that Windows prefers for their characters.
    std::string back;
    check(naming::toArchiveName(system, back) == NameForm::kConverted,
          std::string("back: ") + c.what);
    if (c.posix.form != NameForm::kAsStored) {
      check(back == c.archive, std::string("back: ") + c.what + ": " + hex(back));
    }
  }
  for (const auto& c : testing::systemNameCases()) {
    std::string archive = "left over";
    checkOutcome(naming::toArchiveName(c.system, archive), archive, c.windows,
                 std::string("to archive: ") + c.what);
    std::string entry = "left over";
    check(naming::entryNameFor(c.system, entry) == (c.windows.form != NameForm::kRefused) &&
              entry == c.windows.bytes,
          std::string("packing seam: ") + c.what + ": " + hex(entry));
  }
  for (const auto& c : testing::entryNameCases()) {
    std::string system = "left over";
    check(naming::systemNameFor(c.entry, system) == c.windowsTaken && system == c.windows,
          std::string("extraction seam: ") + c.what + ": " + hex(system));
  }
}

void commandLine(const std::vector<std::string>& expected) {
  const std::vector<std::string> arguments = platform::commandLineArguments(0, nullptr);
  check(arguments == expected, "command line: " + std::to_string(arguments.size()) +
                                   " arguments, the last " +
                                   (arguments.empty() ? "" : hex(arguments.back())));
}

void wideText() {
  // An unpaired surrogate, which a file name may hold, survives both ways.
  const std::wstring lone =
      L"a\xD83D"
      L"b";
  check(platform::narrow(lone) ==
            "a\xED\xA0\xBD"
            "b",
        "narrow a lone surrogate");
  check(platform::widen(platform::narrow(lone)) == lone, "widen a lone surrogate");
  check(platform::widen("\xC0\xAF").empty(), "widen refuses an overlong form");
}

void longPaths() {
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  check(length > 0, "temporary folder");
  std::string folder = platform::narrow(std::wstring(temp, length)) + "datrepack-long-" +
                       std::to_string(GetCurrentProcessId());
  check(platform::widePath(folder) == platform::widen(folder), "a short path stays as it is");
  const std::string top = folder;
  std::vector<std::string> made;
  bool created = CreateDirectoryW(platform::widePath(folder).c_str(), nullptr) != 0;
  made.push_back(folder);
  // Folders of 50 characters, each with a name in Japanese, to well beyond MAX_PATH.
  const std::string component =
      "\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80" + std::string(46, 'x');  // フォルダ…
  while (created && folder.size() < 600) {
    folder += "\\" + component;
    created = CreateDirectoryW(platform::widePath(folder).c_str(), nullptr) != 0;
    if (created) made.push_back(folder);
  }
  check(created, "folders beyond MAX_PATH");
  const std::wstring wide = platform::widePath(folder);
  check(wide.rfind(L"\\\\?\\", 0) == 0, "a long path takes the \\\\?\\ form");
  const std::string file = folder + "\\\xED\x95\x9C.txt";  // 한.txt
  HANDLE handle = CreateFileW(platform::widePath(file).c_str(), GENERIC_WRITE, 0, nullptr,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  check(handle != INVALID_HANDLE_VALUE, "a file beyond MAX_PATH");
  if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
  WIN32_FIND_DATAW found;
  HANDLE listing = FindFirstFileW(platform::widePath(folder + "\\*.txt").c_str(), &found);
  check(listing != INVALID_HANDLE_VALUE && platform::narrow(found.cFileName) == "\xED\x95\x9C.txt",
        "the file is listed under its name");
  if (listing != INVALID_HANDLE_VALUE) FindClose(listing);
  DeleteFileW(platform::widePath(file).c_str());
  for (auto it = made.rbegin(); it != made.rend(); ++it) {
    RemoveDirectoryW(platform::widePath(*it).c_str());
  }
  check(GetFileAttributesW(platform::widePath(top).c_str()) == INVALID_FILE_ATTRIBUTES,
        "everything removed");
}

void redirectedConsole() {
  // ctest reads the output through a pipe: the message table's bytes as they are.
  check(platform::consoleTextOf(stdout) == text::TextForm::kCp932,
        "a redirected output takes code page 932");
  std::FILE* file = std::tmpfile();
  check(file != nullptr, "a temporary file");
  if (file == nullptr) return;
  check(platform::consoleTextOf(file) == text::TextForm::kCp932, "a file is no console");
  // UTF-8 text for a stream that is not a console is written as bytes.
  check(platform::writeConsole(file, "\xE8\xA1\xA8\n", text::TextForm::kUtf8), "write");
  std::rewind(file);
  char buffer[16] = {};
  const std::size_t n = std::fread(buffer, 1, sizeof buffer, file);
  check(std::string(buffer, n) == "\xE8\xA1\xA8\n" || std::string(buffer, n) == "\xE8\xA1\xA8\r\n",
        "bytes as given: " + hex(std::string(buffer, n)));
  std::fclose(file);
}

// The child of standardHandles(), started with no standard handles at all: after
// prepareProcess() each is there, console text goes to none of the files opened after it, and
// the child ends normally.
int bareChild() {
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle != nullptr && handle != INVALID_HANDLE_VALUE) return 3;  // not the case to test
  }
  platform::prepareProcess();
  for (const DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) return 4;
  }
  const wchar_t* path = L"bare-child.tmp";
  std::FILE* file = _wfopen(path, L"w+b");
  if (file == nullptr) return 5;
  for (int i = 0; i < 2000; ++i) std::printf("console text %d\n", i);
  std::fprintf(stderr, "error text\n");
  std::fflush(stdout);
  std::fflush(stderr);
  const bool empty = std::ftell(file) == 0 && std::fgetc(file) == EOF;
  std::fclose(file);
  _wremove(path);
  return empty ? 0 : 6;
}

void standardHandles() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring command = L"\"" + std::wstring(self) + L"\" --bare-child";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;  // and every handle null
  PROCESS_INFORMATION process{};
  const bool started = CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS, nullptr, nullptr, &startup, &process) != 0;
  check(started, "start a child without standard handles");
  if (!started) return;
  WaitForSingleObject(process.hProcess, 60000);
  DWORD code = 1;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  check(code == 0, "no standard handles: child status " + std::to_string(code));
}

}  // namespace
}  // namespace datrepack

int main(int argc, char** argv) {
  using namespace datrepack;
  if (argc == 2 && std::string(argv[1]) == "--bare-child") return bareChild();
  if (argc < 2) {
    std::printf("usage: text_test ANSI-CODE-PAGE [WORD...]\n");
    return 2;
  }
  const unsigned expectedCodePage = static_cast<unsigned>(std::strtoul(argv[1], nullptr, 10));
  std::printf("ANSI code page %u\n", GetACP());
  check(GetACP() == expectedCodePage, "the locale's ANSI code page");
  // The words that ctest puts on the command line after the code page.
  const std::vector<std::string> expected = {argv[1], "ソフト 表.txt", "한국어", "-x"};
  nameTable();
  commandLine(expected);
  wideText();
  longPaths();
  redirectedConsole();
  standardHandles();
  std::printf("%d passed, %d failed\n", passed, failed);
  return failed == 0 ? 0 : 1;
}
