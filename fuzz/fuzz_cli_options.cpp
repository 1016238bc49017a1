// The option-mode parser over arbitrary argument lines (the input split at NUL bytes): it
// never crashes, every Options it accepts obeys the operand rules, and the same options
// written out in their plainest long form parse back to the same Options.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "cli/cli_text.h"
#include "cli/options.h"

namespace {

using datrepack::cli::Command;
using datrepack::cli::Level;
using datrepack::cli::Options;

// States the rules for an accepted command line separately from the parser, so that the two can be
// held against each other. The first checks tie options to their commands, such as a directory to
// extract; the switch then checks the operands.
bool obeysOperandRules(const Options& o) {
  const bool extract = o.command == Command::kExtract;
  const bool update = o.command == Command::kUpdate;
  const bool codes = o.command == Command::kCreate || update;
  if (!o.directory.empty() && !extract) return false;
  if (o.keepOldFiles && !extract) return false;
  if ((!o.output.empty() || o.add) && !update) return false;
  if (o.level != Level::kFast && !codes) return false;
  if (o.quiet && o.verbose) return false;
  if (o.threads < 0 || o.threads > datrepack::cli::kMaxThreads) return false;
  switch (o.command) {
    case Command::kList:
    case Command::kTest:
      return !o.archives.empty() && o.names.empty() && o.folders.empty();
    case Command::kExtract:
      // Names may be given here, in any number; they choose no folder.
      return o.archives.size() == 1 && o.folders.empty();
    case Command::kCreate:
      // With -T the folders may all come from its file.
      return o.archives.size() == 1 && !o.archives[0].empty() &&
             (!o.folders.empty() || !o.filesFrom.empty()) && o.names.empty();
    case Command::kUpdate:
      // Unlike create, update needs its one folder as an operand; a list file does not replace it.
      return o.archives.size() == 1 && !o.archives[0].empty() && o.folders.size() == 1 &&
             o.names.empty();
    case Command::kHelp:
    case Command::kVersion:
      return o.archives.empty() && o.names.empty() && o.folders.empty() && !o.quiet && !o.verbose &&
             o.threads == 0;
    // An accepted line must have a command, so this ends in false.
    case Command::kNone:
      break;
  }
  return false;
}

// The options as a command line of long options, every operand after `--`.
std::vector<std::string> plainForm(const Options& o) {
  // Indexed by the numeric value of Command, so the entries have to follow the order of that enum.
  static const char* const kCommands[] = {"",         "--list",   "--test", "--extract",
                                          "--create", "--update", "--help", "--version"};
  std::vector<std::string> line = {kCommands[static_cast<int>(o.command)]};
  // The value is joined with = so that one beginning with '-' stays with its option.
  if (!o.directory.empty()) line.push_back("--directory=" + o.directory);
  if (!o.output.empty()) line.push_back("--output=" + o.output);
  if (o.keepOldFiles) line.push_back("--keep-old-files");
  if (o.quiet) line.push_back("--quiet");
  if (o.verbose) line.push_back("--verbose");
  if (o.add) line.push_back("--add");
  if (o.flat) line.push_back("--flat");
  if (o.json) line.push_back("--json");
  if (o.toStdout) line.push_back("--to-stdout");
  if (o.nullSeparated) line.push_back("--null");
  for (const std::string& pattern : o.excludes) line.push_back("--exclude=" + pattern);
  if (!o.filesFrom.empty()) line.push_back("--files-from=" + o.filesFrom);
  // Zero threads and the fast level are left out here; the round trip relies on the parser filling
  // in the same defaults.
  if (o.threads != 0) line.push_back("--threads=" + std::to_string(o.threads));
  if (o.level != Level::kFast)
    line.push_back(o.level == Level::kStore ? "--level=store" : "--level=best");
  const bool archiveByFile = o.command == Command::kCreate || o.command == Command::kUpdate;
  // archives[0] exists because obeysOperandRules, called first, demands exactly one archive for
  // these commands.
  if (archiveByFile) line.push_back("--file=" + o.archives[0]);
  // Keeps operands that begin with '-' from being read as options: a folder "-d" gives --create
  // --file=a.dat -- -d.
  line.push_back("--");
  if (!archiveByFile) line.insert(line.end(), o.archives.begin(), o.archives.end());
  line.insert(line.end(), o.names.begin(), o.names.end());
  line.insert(line.end(), o.folders.begin(), o.folders.end());
  return line;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // Starting with one empty argument, n NUL bytes give n + 1 arguments. Empty input therefore
  // still parses one empty argument, and a trailing NUL adds another.
  std::vector<std::string> arguments(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0) {
      arguments.emplace_back();
    } else {
      arguments.back() += static_cast<char>(data[i]);
    }
  }
  const datrepack::cli::ParseResult result = datrepack::cli::parseOptions(arguments);
  if (!result.ok()) {
    // Every fault has its lines, in both languages.
    for (const auto language :
         {datrepack::cli::Language::kEnglish, datrepack::cli::Language::kJapanese}) {
      if (datrepack::cli::usageErrorText(language, *result.error).empty()) std::abort();
    }
    return 0;
  }
  // Has to come before plainForm, which reads archives[0] unchecked.
  if (!obeysOperandRules(result.options)) std::abort();
  const datrepack::cli::ParseResult again = datrepack::cli::parseOptions(plainForm(result.options));
  // A field added to Options and its comparison must also be written by plainForm, or inputs that
  // set it abort here.
  if (!again.ok() || !(again.options == result.options)) std::abort();
  return 0;
}
