/*
 * Builds the option mode's texts as strings and writes nothing itself. Wording comes from
 * messageText by language, while option spellings, the synopsis and the table layout are fixed
 * here. formatMessage fills the numbered blanks, for usage errors and for the thread limit in the
 * help. helpText pads its rows through one column helper, and listRow sets a row in fixed widths,
 * with ratioText supplying its ratio.
 */
#include "cli/cli_text.h"

#include <cstdio>

#include "cli/options.h"
#include "text/display.h"

#ifndef DATREPACK_VERSION
#error "DATREPACK_VERSION comes from the CMake project's version (see CMakeLists.txt)"
#endif

namespace datrepack::cli {
namespace {

// The column where the help's descriptions begin: every option's spelling fits before it
// with two blanks to spare, and a description of 55 columns still ends within 79.
constexpr std::size_t kHelpColumn = 24;
// The same for the exit statuses, which are one digit.
constexpr std::size_t kStatusColumn = 5;

// `syntax` must be no longer than `column`: the difference is unsigned, so a longer spelling would
// wrap to a huge count and the append would throw. "  -l, --list" has 12 characters, so 12 blanks
// bring it to column 24. The description is not wrapped.
void appendHelpLine(std::string& help, std::string_view syntax, std::string_view description,
                    std::size_t column = kHelpColumn) {
  help += syntax;
  help.append(column - syntax.size(), ' ');
  help += description;
  help += '\n';
}

}  // namespace

std::string formatMessage(std::string_view text, std::initializer_list<std::string_view> args) {
  std::string result;
  result.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '%' && i + 1 < text.size()) {
      const char next = text[i + 1];
      if (next == '%') {
        result += '%';
        ++i;
        continue;
      }
      if (next >= '1' && next <= '9') {
        const auto index = static_cast<std::size_t>(next - '1');
        // A blank without an argument vanishes: with one argument, "%1-%2" gives that argument and
        // "-".
        if (index < args.size()) result += args.begin()[index];
        ++i;
        continue;
      }
    }
    // Ordinary bytes come here, and so does a '%' that ends the text or stands before anything
    // else, as in "%0": only the '%' is copied, and the next byte gets its own turn.
    result += text[i];
  }
  return result;
}

// Only the two arguments are escaped, before they are put in, so the message's own bytes stay as
// they are. A message without %2 simply leaves the detail out.
std::string usageErrorText(Language language, const UsageError& error) {
  return formatMessage(
             messageText(language, error.message),
             {text::escapeControlBytes(error.text), text::escapeControlBytes(error.detail)}) +
         messageText(language, MessageId::kTryHelp);
}

// Nothing here reads the option parser's table, so a new or renamed option needs its line changed
// here as well.
std::string helpText(Language language) {
  const auto text = [language](MessageId id) { return messageText(language, id); };
  std::string help = text(MessageId::kHelpUsage);
  help +=
      "  datrepack -l|--list    [OPTION]... ARCHIVE...\n"
      "  datrepack -t|--test    [OPTION]... ARCHIVE...\n"
      "  datrepack -x|--extract [OPTION]... ARCHIVE [NAME]...\n"
      "  datrepack -c|--create  [OPTION]... -f ARCHIVE FOLDER...\n"
      "  datrepack -u|--update  [OPTION]... -f ARCHIVE FOLDER\n"
      "  datrepack -h|--help\n"
      "  datrepack -V|--version\n"
      "  datrepack PATH...\n";
  help += text(MessageId::kHelpDragAndDrop);

  help += '\n';
  help += text(MessageId::kHelpCommands);
  appendHelpLine(help, "  -l, --list", text(MessageId::kHelpList));
  appendHelpLine(help, "  -t, --test", text(MessageId::kHelpTest));
  appendHelpLine(help, "  -x, --extract", text(MessageId::kHelpExtract));
  appendHelpLine(help, "  -c, --create", text(MessageId::kHelpCreate));
  appendHelpLine(help, "  -u, --update", text(MessageId::kHelpUpdate));
  appendHelpLine(help, "  -h, --help", text(MessageId::kHelpHelp));
  appendHelpLine(help, "  -V, --version", text(MessageId::kHelpVersion));

  help += '\n';
  help += text(MessageId::kHelpOptions);
  appendHelpLine(help, "  -C, --directory=DIR", text(MessageId::kHelpDirectory));
  appendHelpLine(help, "  -f, --file=ARCHIVE", text(MessageId::kHelpFile));
  appendHelpLine(help, "  -k, --keep-old-files", text(MessageId::kHelpKeep));
  appendHelpLine(help, "  -q, --quiet", text(MessageId::kHelpQuiet));
  appendHelpLine(help, "  -v, --verbose", text(MessageId::kHelpVerbose));
  appendHelpLine(help, "  -j, --threads=N",
                 formatMessage(text(MessageId::kHelpThreads), {std::to_string(kMaxThreads)}));
  appendHelpLine(help, "  -o, --output=OUT", text(MessageId::kHelpOutput));
  appendHelpLine(help, "      --add", text(MessageId::kHelpAdd));
  appendHelpLine(help, "      --flat", text(MessageId::kHelpFlat));
  appendHelpLine(help, "      --level=LEVEL", text(MessageId::kHelpLevel));
  appendHelpLine(help, "      --json", text(MessageId::kHelpJson));
  appendHelpLine(help, "      --null", text(MessageId::kHelpNull));
  appendHelpLine(help, "  -O, --to-stdout", text(MessageId::kHelpToStdout));
  appendHelpLine(help, "      --exclude=PATTERN", text(MessageId::kHelpExclude));
  appendHelpLine(help, "  -T, --files-from=FILE", text(MessageId::kHelpFilesFrom));
  appendHelpLine(help, "      --", text(MessageId::kHelpEndOfOptions));
  appendHelpLine(help, "  -", text(MessageId::kHelpDash));

  help += '\n';
  help += text(MessageId::kHelpExitStatus);
  appendHelpLine(help, "  0", text(MessageId::kHelpStatus0), kStatusColumn);
  appendHelpLine(help, "  1", text(MessageId::kHelpStatus1), kStatusColumn);
  appendHelpLine(help, "  2", text(MessageId::kHelpStatus2), kStatusColumn);
  return help;
}

// Adjacent literals are joined at compile time, so the macro must expand to a quoted string.
std::string versionText() { return "datrepack " DATREPACK_VERSION "\n"; }

std::string listRow(std::uint32_t index, std::uint32_t size, std::optional<std::uint64_t> coded,
                    std::uint32_t offset, std::uint32_t checksum, std::uint32_t reserved1,
                    std::uint32_t reserved2, std::string_view name) {
  const std::string codedText = coded ? std::to_string(*coded) : "-";
  const std::string ratio = coded ? ratioText(*coded, size) : "-";
  // The longest result is 97 characters: the widths add up to 88, and a 20-digit coded size
  // overruns its 11 by 9. The name is added afterwards, so the buffer does not limit its length.
  char numbers[128];
  std::snprintf(numbers, sizeof numbers, "%10lu%11lu%11s%8s%11lu     %08lx%11lu%11lu  ",
                static_cast<unsigned long>(index), static_cast<unsigned long>(size),
                codedText.c_str(), ratio.c_str(), static_cast<unsigned long>(offset),
                static_cast<unsigned long>(checksum), static_cast<unsigned long>(reserved1),
                static_cast<unsigned long>(reserved2));
  std::string row(numbers);
  row += name;
  row += '\n';
  return row;
}

// For 9 of 16 bytes, 9 * 2000 / 16 is 1125 twentieths of a per cent, and (1125 + 1) / 2 gives 563
// tenths, printed as "56.3%". The product fits 64 bits while `coded` stays below about 9.2e15.
std::string ratioText(std::uint64_t coded, std::uint64_t size) {
  if (size == 0) return "-";
  // Tenths of a per cent, rounded half up, in whole numbers: no binary fraction to round.
  const std::uint64_t tenths = (coded * 2000 / size + 1) / 2;
  // 99999 tenths, "9999.9%", is the longest ratio printed: 7 characters, which leaves a blank in
  // the 8 of listRow's column.
  if (tenths > 99999) return ">9999%";
  return std::to_string(tenths / 10) + "." + std::to_string(tenths % 10) + "%";
}

}  // namespace datrepack::cli
