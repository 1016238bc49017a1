/*
 * Turns the argument list into Options, or into the first usage error found. scan() goes through
 * the arguments once, setting option values, remembering which options were given and collecting
 * operands. run() then checks that the options suit the command and each other, and
 * placeOperands() hands out the operands. These checks wait for the end of the scan because the
 * command may stand after its options. A fault is stored in error_ and passed up as false until
 * run() turns it into the result.
 */
#include "cli/options.h"

#include <string_view>
#include <utility>

namespace datrepack::cli {
namespace {

enum class Option {
  kList,
  kTest,
  kExtract,
  kCreate,
  kUpdate,
  kHelp,
  kVersion,
  kDirectory,
  kFile,
  kKeepOldFiles,
  kQuiet,
  kVerbose,
  kThreads,
  kOutput,
  kAdd,
  kFlat,
  kLevel,
  kJson,
  kNull,
  kToStdout,
  kExclude,
  kFilesFrom,
};

// One bit for each command, so that a set of commands is an OR of bits and membership a single
// AND.
constexpr unsigned bit(Command command) { return 1u << static_cast<unsigned>(command); }
// Help and version are left out, so an option such as -v beside -h is refused as not for that
// command.
constexpr unsigned kWorkCommands = bit(Command::kList) | bit(Command::kTest) |
                                   bit(Command::kExtract) | bit(Command::kCreate) |
                                   bit(Command::kUpdate);

struct OptionInfo {
  Option option;
  char shortName;  // '\0': long form only
  std::string_view longName;
  bool takesArgument;
  Command command;     // the command it selects; kNone for the other options
  unsigned appliesTo;  // the commands it may be given with (bits of Command); 0 for commands
};

// A new option needs an enumerator, a row here and a case in setValue(), whose default would
// accept it and store nothing. In each row either `command` is set or `appliesTo` is non-zero; a
// command never enters given_, so its 0 is not tested.
constexpr OptionInfo kOptions[] = {
    {Option::kList, 'l', "list", false, Command::kList, 0},
    {Option::kTest, 't', "test", false, Command::kTest, 0},
    {Option::kExtract, 'x', "extract", false, Command::kExtract, 0},
    {Option::kCreate, 'c', "create", false, Command::kCreate, 0},
    {Option::kUpdate, 'u', "update", false, Command::kUpdate, 0},
    {Option::kHelp, 'h', "help", false, Command::kHelp, 0},
    {Option::kVersion, 'V', "version", false, Command::kVersion, 0},
    {Option::kDirectory, 'C', "directory", true, Command::kNone, bit(Command::kExtract)},
    {Option::kFile, 'f', "file", true, Command::kNone, kWorkCommands},
    {Option::kKeepOldFiles, 'k', "keep-old-files", false, Command::kNone, bit(Command::kExtract)},
    {Option::kQuiet, 'q', "quiet", false, Command::kNone, kWorkCommands},
    {Option::kVerbose, 'v', "verbose", false, Command::kNone, kWorkCommands},
    {Option::kThreads, 'j', "threads", true, Command::kNone, kWorkCommands},
    {Option::kOutput, 'o', "output", true, Command::kNone, bit(Command::kUpdate)},
    {Option::kAdd, '\0', "add", false, Command::kNone, bit(Command::kUpdate)},
    {Option::kFlat, '\0', "flat", false, Command::kNone,
     bit(Command::kCreate) | bit(Command::kUpdate)},
    {Option::kLevel, '\0', "level", true, Command::kNone,
     bit(Command::kCreate) | bit(Command::kUpdate)},
    {Option::kJson, '\0', "json", false, Command::kNone, bit(Command::kList)},
    {Option::kToStdout, 'O', "to-stdout", false, Command::kNone, bit(Command::kExtract)},
    {Option::kNull, '\0', "null", false, Command::kNone,
     bit(Command::kList) | bit(Command::kExtract) | bit(Command::kCreate)},
    {Option::kExclude, '\0', "exclude", true, Command::kNone, kWorkCommands},
    {Option::kFilesFrom, 'T', "files-from", true, Command::kNone,
     bit(Command::kExtract) | bit(Command::kCreate)},
};

// Case counts: 'c' and 'C', like 't' and 'T', are different options.
const OptionInfo* findShort(char name) {
  for (const OptionInfo& known : kOptions) {
    if (known.shortName == name) return &known;
  }
  return nullptr;
}

// Only the whole name matches: "verb" does not find "verbose".
const OptionInfo* findLong(std::string_view name) {
  for (const OptionInfo& known : kOptions) {
    if (known.longName == name) return &known;
  }
  return nullptr;
}

// Digits only, 1 to kMaxThreads; leading zeros are harmless. Returns 0 for anything else.
int parseThreads(std::string_view value) {
  if (value.empty()) return 0;
  int count = 0;
  for (const char c : value) {
    if (c < '0' || c > '9') return 0;
    count = count * 10 + (c - '0');
    // Tested at each digit, so `count` is at most ten times the limit plus 9, however long the
    // text is, and cannot run on into overflow.
    if (count > kMaxThreads) return 0;
  }
  // "0" and "000" also end here with 0, which setValue() takes as a bad value.
  return count;
}

// One option as the user wrote it ("-v" even inside "-xv", "--file" for "--file=a.dat").
struct Given {
  const OptionInfo* known;
  std::string spelling;
};

// Good for one run(), since the options, operands and error are moved out of it. It refers to the
// caller's arguments, which must outlive it.
class Parser {
 public:
  explicit Parser(const std::vector<std::string>& arguments) : arguments_(arguments) {}

  ParseResult run() {
    if (!scan()) return fail();
    if (options_.command == Command::kNone) return fail(MessageId::kNoCommand);
    const unsigned commandBit = bit(options_.command);
    for (const Given& given : given_) {
      // The first misplaced option in the order written is the one reported: "-l -k -C d" names
      // -k.
      if ((given.known->appliesTo & commandBit) == 0) {
        return fail(MessageId::kNotForCommand, given.spelling, commandSpelling_);
      }
    }
    // Options that exclude each other, the first of each as written.
    constexpr std::pair<Option, Option> kExclusive[] = {
        {Option::kQuiet, Option::kVerbose},
        {Option::kJson, Option::kVerbose},
        {Option::kJson, Option::kNull},
        // Standard output holds the entries' bytes: nothing else may go there, and nothing is
        // written to a folder.
        {Option::kToStdout, Option::kVerbose},
        {Option::kToStdout, Option::kDirectory},
        {Option::kToStdout, Option::kKeepOldFiles},
    };
    for (const auto& [one, other] : kExclusive) {
      const Given* first = firstGiven(one);
      const Given* second = firstGiven(other);
      if (first != nullptr && second != nullptr) {
        // The message follows the pair's order, not the command line's: "-v -q" reports -q and
        // then -v.
        return fail(MessageId::kCannotCombine, first->spelling, second->spelling);
      }
    }
    // Must come before the checks below: it guarantees an archive for -c and -x, so their
    // archives.front() is valid.
    if (!placeOperands()) return fail();
    // An archive written to standard output leaves no room there for -v's lines.
    const bool archiveOut =
        (options_.command == Command::kCreate && options_.archives.front() == "-") ||
        (options_.command == Command::kUpdate && options_.output == "-");
    if (archiveOut && options_.verbose) {
      // firstGiven() cannot return null here, since `verbose` is set only after the option has
      // entered given_.
      return fail(MessageId::kCannotCombine, firstGiven(Option::kVerbose)->spelling,
                  options_.command == Command::kCreate ? "-f -" : "-o -");
    }
    // Standard input holds the archive or the list of NAMEs, never both.
    if (options_.command == Command::kExtract && options_.archives.front() == "-" &&
        options_.filesFrom == "-") {
      return fail(MessageId::kCannotCombine, firstGiven(Option::kFilesFrom)->spelling + " -", "-");
    }
    ParseResult result;
    result.options = std::move(options_);
    return result;
  }

 private:
  // The pointer leads into given_, so it holds only while nothing is added; run() calls this after
  // the scan.
  const Given* firstGiven(Option option) const {
    for (const Given& given : given_) {
      if (given.known->option == option) return &given;
    }
    return nullptr;
  }

  // Reads every argument; false at the first fault, which error_ then holds.
  bool scan() {
    bool optionsEnded = false;
    // next_ is a member, not a loop counter, because an option may take the following argument as
    // its value and move the position on.
    for (next_ = 0; next_ < arguments_.size();) {
      const std::string& argument = arguments_[next_++];
      // An empty argument and a lone "-" are operands too; "-" stands for a standard stream. After
      // "--" even "-x" is an operand.
      if (optionsEnded || argument.size() < 2 || argument[0] != '-') {
        operands_.push_back(argument);
      } else if (argument == "--") {
        optionsEnded = true;
      } else if (argument[1] == '-') {
        if (!scanLong(argument)) return false;
      } else if (!scanShortGroup(argument)) {
        return false;
      }
    }
    return true;
  }

  bool scanLong(const std::string& argument) {
    const std::size_t equals = argument.find('=');
    // For "--file=a.dat" `equals` is 6, so 4 characters from position 2 give "file". Without '=',
    // npos - 2 is still a huge count, which substr() cuts to the rest of the argument.
    const std::string_view name = std::string_view(argument).substr(2, equals - 2);
    const std::string spelling = "--" + std::string(name);
    const OptionInfo* known = findLong(name);
    if (known == nullptr) {
      return setError(MessageId::kUnknownOption, name.empty() ? argument : spelling);
    }
    if (!known->takesArgument) {
      if (equals != std::string::npos) {
        return setError(MessageId::kUnexpectedArgument, spelling);
      }
      return apply(*known, spelling, {});
    }
    // Cut at the first '=', so the value may hold more of them: "--exclude=a=b" gives "a=b".
    // "--file=" gives an empty value, which setText() refuses.
    if (equals != std::string::npos) return apply(*known, spelling, argument.substr(equals + 1));
    if (next_ == arguments_.size()) {
      return setError(MessageId::kMissingArgument, spelling);
    }
    // The next argument is taken whatever it looks like, so in "--file -x" the file is "-x".
    return apply(*known, spelling, arguments_[next_++]);
  }

  // "-xvfa.dat" applies -x and -v, then -f with "a.dat". An '=' means nothing special here: "-f=a"
  // gives the value "=a".
  bool scanShortGroup(const std::string& argument) {
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const std::string spelling = {'-', argument[at]};
      const OptionInfo* known = findShort(argument[at]);
      if (known == nullptr) {
        return setError(MessageId::kUnknownOption, spelling);
      }
      if (!known->takesArgument) {
        if (!apply(*known, spelling, {})) return false;
        continue;
      }
      // The rest of the group is the argument, as in "-fa.dat"; else the next argument.
      if (at + 1 < argument.size()) return apply(*known, spelling, argument.substr(at + 1));
      if (next_ == arguments_.size()) {
        return setError(MessageId::kMissingArgument, spelling);
      }
      return apply(*known, spelling, arguments_[next_++]);
    }
    return true;
  }

  // The option is in given_ before its value is stored, which the lookups in run() rely on; a
  // fault in noteGiven() skips setValue().
  bool apply(const OptionInfo& known, const std::string& spelling, const std::string& value) {
    return noteGiven(known, spelling) && setValue(known, spelling, value);
  }

  // A command becomes the command line's one command; any other option is remembered as given.
  bool noteGiven(const OptionInfo& known, const std::string& spelling) {
    if (known.command == Command::kNone) {
      given_.push_back({&known, spelling});
      return true;
    }
    // The same command twice is accepted; "-x -t" is not.
    if (options_.command != Command::kNone && options_.command != known.command) {
      return setError(MessageId::kCannotCombine, commandSpelling_, spelling);
    }
    // The first spelling is kept: after "-x --extract" the messages say "-x".
    if (options_.command == Command::kNone) commandSpelling_ = spelling;
    options_.command = known.command;
    return true;
  }

  // A repeated option with a value replaces the earlier value, except --exclude, which adds to the
  // list.
  bool setValue(const OptionInfo& known, const std::string& spelling, const std::string& value) {
    switch (known.option) {
      case Option::kDirectory:
        return setText(options_.directory, spelling, value);
      case Option::kFile:
        return setText(file_, spelling, value);
      case Option::kOutput:
        return setText(options_.output, spelling, value);
      case Option::kThreads:
        options_.threads = parseThreads(value);
        if (options_.threads == 0) {
          return setError(MessageId::kBadThreads, value, std::to_string(kMaxThreads));
        }
        break;
      case Option::kLevel:
        return setLevel(value);
      case Option::kKeepOldFiles:
        options_.keepOldFiles = true;
        break;
      case Option::kQuiet:
        options_.quiet = true;
        break;
      case Option::kVerbose:
        options_.verbose = true;
        break;
      case Option::kAdd:
        options_.add = true;
        break;
      case Option::kFlat:
        options_.flat = true;
        break;
      case Option::kJson:
        options_.json = true;
        break;
      case Option::kToStdout:
        options_.toStdout = true;
        break;
      case Option::kExclude:
        if (value.empty()) return setError(MessageId::kEmptyArgument, spelling);
        options_.excludes.push_back(value);
        break;
      case Option::kFilesFrom:
        return setText(options_.filesFrom, spelling, value);
      case Option::kNull:
        options_.nullSeparated = true;
        break;
      default:  // the commands, handled above
        break;
    }
    return true;
  }

  // The words must match exactly. An empty value is reported as a bad level, not as an empty
  // argument.
  bool setLevel(const std::string& value) {
    if (value == "store") {
      options_.level = Level::kStore;
    } else if (value == "fast") {
      options_.level = Level::kFast;
    } else if (value == "best") {
      options_.level = Level::kBest;
    } else {
      return setError(MessageId::kBadLevel, value);
    }
    return true;
  }

  // The value of -C, -f or -o: a path, which cannot be empty.
  bool setText(std::string& field, const std::string& spelling, const std::string& value) {
    // Empty has to be refused: placeOperands() reads an empty file_ or filesFrom as an option not
    // given.
    if (value.empty()) return setError(MessageId::kEmptyArgument, spelling);
    field = value;
    return true;
  }

  // Hands the operands and -f's archive to the command's fields, by its operand rules.
  bool placeOperands() {
    switch (options_.command) {
      case Command::kList:
      case Command::kTest:
        // -f's archive goes first, wherever it was written: "-l b.dat -f a.dat" gives a.dat, then
        // b.dat.
        if (!file_.empty()) options_.archives.push_back(file_);
        options_.archives.insert(options_.archives.end(), operands_.begin(), operands_.end());
        if (options_.archives.empty()) return setError(MessageId::kMissingArchive);
        return true;
      case Command::kExtract:
        // Without -f the first operand is the archive: "-x a.dat b.txt" leaves b.txt as the one
        // name. With -f all operands are names.
        if (file_.empty()) {
          if (operands_.empty()) return setError(MessageId::kMissingArchive);
          file_ = operands_.front();
          operands_.erase(operands_.begin());
        }
        options_.archives.push_back(file_);
        options_.names = std::move(operands_);
        return true;
      case Command::kCreate:
      case Command::kUpdate:
        // The archive must come from -f, since every operand here counts as a folder.
        if (file_.empty()) return setError(MessageId::kNeedsFile, commandSpelling_);
        // -T can stand in for the folders, so `folders` may be empty after -c. For -u run() has
        // already refused -T, which leaves a folder required.
        if (operands_.empty() && options_.filesFrom.empty()) {
          return setError(MessageId::kMissingFolder);
        }
        if (options_.command == Command::kUpdate && operands_.size() > 1) {
          return setError(MessageId::kExtraOperand, operands_[1]);
        }
        options_.archives.push_back(file_);
        options_.folders = std::move(operands_);
        return true;
      default:  // help and version take no operand
        if (!operands_.empty()) return setError(MessageId::kExtraOperand, operands_.front());
        return true;
    }
  }

  // Always false, so that a check can end with `return setError(...)`.
  bool setError(MessageId message, std::string text = {}, std::string detail = {}) {
    error_ = UsageError{message, std::move(text), std::move(detail)};
    return false;
  }

  // error_ must be set already; the result's options keep their defaults.
  ParseResult fail() {
    ParseResult result;
    result.error = std::move(error_);
    return result;
  }

  ParseResult fail(MessageId message, std::string text = {}, std::string detail = {}) {
    setError(message, std::move(text), std::move(detail));
    return fail();
  }

  const std::vector<std::string>& arguments_;
  std::size_t next_ = 0;
  Options options_;
  std::string file_;             // -f's value, placed by the operand rules
  std::string commandSpelling_;  // the command as first written, for the messages
  std::vector<std::string> operands_;
  std::vector<Given> given_;  // the options other than commands, in their order
  UsageError error_;
};

}  // namespace

ParseResult parseOptions(const std::vector<std::string>& arguments) {
  return Parser(arguments).run();
}

}  // namespace datrepack::cli
