// The option mode's front-end pieces: the command-line parser, the texts of --help and
// --version, the message tables of both languages, the language choice and the progress
// display.
#include <gtest/gtest.h>
#include <iconv.h>

#include <set>
#include <string>
#include <vector>

#include "cli/cli_messages.h"
#include "cli/cli_text.h"
#include "cli/options.h"
#include "cli/patterns.h"
#include "cli/progress.h"
#include "platform/platform.h"

namespace datrepack::cli {
namespace {

using Arguments = std::vector<std::string>;

// Japanese expectations are written in UTF-8 in this source and converted here, because the texts
// under test are code page 932 bytes. A failed conversion is recorded with EXPECT, which does not
// stop the test: the caller goes on with whatever was converted so far, and its own comparison
// fails as well.
std::string toShiftJis(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  // Code page 932 takes at most two bytes a character and UTF-8 at least one, so twice the input
  // length is room enough and iconv cannot stop half way for lack of space. The input is copied
  // because iconv wants pointers to non-const characters.
  std::string in = utf8, out(utf8.size() * 2 + 16, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  // iconv moves both pointers forward and counts both lengths down as it goes. It returns -1 for
  // malformed UTF-8 and for a character that code page 932 lacks, so a mistyped expectation shows
  // up here with its text.
  EXPECT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1))
      << utf8;
  iconv_close(converter);
  // What is left of outLeft was never written. For ソ, three bytes in UTF-8, the buffer has 3 * 2 +
  // 16 = 22 bytes, two are written, outLeft is 20 and the result is cut to 2; without this the
  // trailing NULs would spoil each comparison.
  out.resize(out.size() - outLeft);
  return out;
}

// Puts each argument in brackets for failure messages, so that empty arguments and blanks inside
// them stay visible: {"-cf", "", "dir"} becomes " [-cf] [] [dir]".
std::string joined(const Arguments& arguments) {
  std::string line;
  for (const std::string& argument : arguments) line += " [" + argument + "]";
  return line;
}

// Each row names just the option fields that differ from a default Options, and the whole struct
// is compared, so a field set by mistake fails the row too. The -u row passes --level=fast yet
// expects no level: it holds only while fast is the default. The initializers must follow the
// order in which Options declares its fields.
TEST(CliOptions, AcceptedLines) {
  const struct {
    // The arguments without the program's name: the first element is already an option or operand.
    Arguments arguments;
    Options expected;
  } cases[] = {
      // Several archives for -l and -t; -f's comes first.
      {{"-l", "a.dat"}, {.command = Command::kList, .archives = {"a.dat"}}},
      {{"--list", "a.dat", "b.dat"}, {.command = Command::kList, .archives = {"a.dat", "b.dat"}}},
      {{"-t", "b.dat", "-f", "a.dat"}, {.command = Command::kTest, .archives = {"a.dat", "b.dat"}}},
      // Options and operands in any order mean the same.
      {{"-x", "data.dat", "-C", "out"},
       {.command = Command::kExtract, .archives = {"data.dat"}, .directory = "out"}},
      {{"-C", "out", "-x", "data.dat"},
       {.command = Command::kExtract, .archives = {"data.dat"}, .directory = "out"}},
      {{"--directory=out", "data.dat", "--extract"},
       {.command = Command::kExtract, .archives = {"data.dat"}, .directory = "out"}},
      // -x: the first operand is the archive, the rest are names, options between them.
      {{"-x", "data.dat", "a.txt", "-v", "b.txt"},
       {.command = Command::kExtract,
        .archives = {"data.dat"},
        .names = {"a.txt", "b.txt"},
        .verbose = true}},
      // ...unless -f gives the archive: then every operand is a name.
      {{"-xf", "data.dat", "a.txt"},
       {.command = Command::kExtract, .archives = {"data.dat"}, .names = {"a.txt"}}},
      // Grouped flags; an option's argument is the rest of its group, or the next argument.
      {{"-xfdata.dat"}, {.command = Command::kExtract, .archives = {"data.dat"}}},
      {{"-xvk", "d.dat"},
       {.command = Command::kExtract,
        .archives = {"d.dat"},
        .keepOldFiles = true,
        .verbose = true}},
      {{"-qk", "-x", "d.dat"},
       {.command = Command::kExtract, .archives = {"d.dat"}, .keepOldFiles = true, .quiet = true}},
      {{"-xC", "-out", "d.dat"},
       {.command = Command::kExtract, .archives = {"d.dat"}, .directory = "-out"}},
      {{"-cf", "a.dat", "dir1", "dir2"},
       {.command = Command::kCreate, .archives = {"a.dat"}, .folders = {"dir1", "dir2"}}},
      // Long options take "=VALUE" or the next argument.
      {{"--create", "--file=a.dat", "--level=best", "dir"},
       {.command = Command::kCreate,
        .archives = {"a.dat"},
        .folders = {"dir"},
        .level = Level::kBest}},
      {{"-c", "--level", "store", "--file", "a.dat", "dir"},
       {.command = Command::kCreate,
        .archives = {"a.dat"},
        .folders = {"dir"},
        .level = Level::kStore}},
      {{"-u", "-f", "a.dat", "dir", "-o", "new.dat", "--add", "--level=fast"},
       {.command = Command::kUpdate,
        .archives = {"a.dat"},
        .folders = {"dir"},
        .output = "new.dat",
        .add = true}},
      // `--` ends the options: what follows may begin with '-', even another `--`.
      {{"-x", "--", "-odd.dat", "-v"},
       {.command = Command::kExtract, .archives = {"-odd.dat"}, .names = {"-v"}}},
      {{"-l", "--", "-a.dat", "--"}, {.command = Command::kList, .archives = {"-a.dat", "--"}}},
      // A lone "-" is an operand.
      {{"-x", "d.dat", "-"}, {.command = Command::kExtract, .archives = {"d.dat"}, .names = {"-"}}},
      // Thread counts in every spelling, leading zeros harmless, up to the largest.
      {{"-j4", "-x", "d.dat"}, {.command = Command::kExtract, .archives = {"d.dat"}, .threads = 4}},
      {{"-x", "d.dat", "-j", "1"},
       {.command = Command::kExtract, .archives = {"d.dat"}, .threads = 1}},
      {{"-t", "d.dat", "--threads=1024"},
       {.command = Command::kTest, .archives = {"d.dat"}, .threads = 1024}},
      {{"-t", "d.dat", "--threads", "007"},
       {.command = Command::kTest, .archives = {"d.dat"}, .threads = 7}},
      // A value given twice: the later counts. A command given twice is one command.
      {{"-x", "d.dat", "-C", "a", "--directory=b"},
       {.command = Command::kExtract, .archives = {"d.dat"}, .directory = "b"}},
      {{"-x", "--extract", "d.dat"}, {.command = Command::kExtract, .archives = {"d.dat"}}},
      {{"-h"}, {.command = Command::kHelp}},
      {{"--help"}, {.command = Command::kHelp}},
      {{"-V"}, {.command = Command::kVersion}},
      {{"--version"}, {.command = Command::kVersion}},
  };
  for (const auto& c : cases) {
    const ParseResult result = parseOptions(c.arguments);
    // ASSERT rather than EXPECT, since the options of a refused line are not worth comparing. The
    // streamed parts are evaluated only when the assertion fails, which is when there is an error
    // to dereference.
    ASSERT_TRUE(result.ok()) << joined(c.arguments) << ": message "
                             << static_cast<int>(result.error->message) << " '"
                             << result.error->text << "'";
    // A failure prints the argument line, not the field that differs; compare the row with the
    // parser's result to find it.
    EXPECT_TRUE(result.options == c.expected) << joined(c.arguments);
  }
}

// Each row expects one error, even where the line has more than one mistake, so the table also
// fixes which is reported first. {"-x", "-c", "a.dat"} has two commands and also a -c without -f:
// the clash of commands is what the user hears about. Likewise {"-cf"} reports the missing
// argument of -f, not the missing folder.
TEST(CliOptions, UsageErrors) {
  const struct {
    Arguments arguments;
    MessageId message;
    // The option or value as the user typed it: --list stays "--list" and is not turned into "-l",
    // while a letter out of a group gets its own dash, so -xz gives "-z". An empty text means
    // either that the message has no blank to fill, as with kNoCommand, or that the offending
    // value was itself empty, as with --threads=.
    std::string text;
    // The second value of messages that need two. For kCannotCombine it is the one given later.
    // For kNotForCommand it is the command, although the command often comes first on the line.
    // For kBadThreads it is the largest count allowed.
    std::string detail;
  } cases[] = {
      // Unknown options, short, grouped and long; long names are never abbreviated.
      {{"-z"}, MessageId::kUnknownOption, "-z", ""},
      {{"-xz", "a.dat"}, MessageId::kUnknownOption, "-z", ""},
      {{"-x", "a.dat", "--bogus=1"}, MessageId::kUnknownOption, "--bogus", ""},
      {{"--lis", "a.dat"}, MessageId::kUnknownOption, "--lis", ""},
      // Arguments missing, empty, or given to an option that takes none.
      {{"-x", "a.dat", "-C"}, MessageId::kMissingArgument, "-C", ""},
      {{"-x", "a.dat", "--directory"}, MessageId::kMissingArgument, "--directory", ""},
      {{"-cf"}, MessageId::kMissingArgument, "-f", ""},
      {{"-x", "a.dat", "--directory="}, MessageId::kEmptyArgument, "--directory", ""},
      {{"-cf", "", "dir"}, MessageId::kEmptyArgument, "-f", ""},
      {{"-x", "a.dat", "--quiet=yes"}, MessageId::kUnexpectedArgument, "--quiet", ""},
      // No command: after `--` even "-x" is an operand.
      {{"-v", "a.dat"}, MessageId::kNoCommand, "", ""},
      {{"--", "-x", "a.dat"}, MessageId::kNoCommand, "", ""},
      {{"-"}, MessageId::kNoCommand, "", ""},
      // Two commands.
      {{"-x", "-c", "a.dat"}, MessageId::kCannotCombine, "-x", "-c"},
      {{"--list", "a.dat", "-t"}, MessageId::kCannotCombine, "--list", "-t"},
      {{"-h", "-V"}, MessageId::kCannotCombine, "-h", "-V"},
      {{"-x", "a.dat", "-q", "--verbose"}, MessageId::kCannotCombine, "-q", "--verbose"},
      // Options of another command.
      {{"-l", "a.dat", "-C", "out"}, MessageId::kNotForCommand, "-C", "-l"},
      {{"-x", "a.dat", "--add"}, MessageId::kNotForCommand, "--add", "-x"},
      {{"-x", "a.dat", "-o", "b.dat"}, MessageId::kNotForCommand, "-o", "-x"},
      {{"--create", "-f", "a.dat", "dir", "-k"}, MessageId::kNotForCommand, "-k", "--create"},
      {{"-x", "a.dat", "--level=best"}, MessageId::kNotForCommand, "--level", "-x"},
      {{"--help", "-v"}, MessageId::kNotForCommand, "-v", "--help"},
      // Thread counts: zero, negative, too many, not a number, empty.
      {{"-j0", "-x", "a.dat"}, MessageId::kBadThreads, "0", "1024"},
      {{"-x", "a.dat", "-j", "-1"}, MessageId::kBadThreads, "-1", "1024"},
      {{"-x", "a.dat", "-j1025"}, MessageId::kBadThreads, "1025", "1024"},
      {{"-x", "a.dat", "-j", "99999999999999999999"},
       MessageId::kBadThreads,
       "99999999999999999999",
       "1024"},
      {{"-x", "a.dat", "-j", "4x"}, MessageId::kBadThreads, "4x", "1024"},
      {{"-x", "a.dat", "--threads= 4"}, MessageId::kBadThreads, " 4", "1024"},
      {{"-x", "a.dat", "--threads="}, MessageId::kBadThreads, "", "1024"},
      // Levels are exactly store, fast and best.
      {{"-cf", "a.dat", "dir", "--level=max"}, MessageId::kBadLevel, "max", ""},
      {{"-cf", "a.dat", "dir", "--level=Best"}, MessageId::kBadLevel, "Best", ""},
      {{"-cf", "a.dat", "dir", "--level="}, MessageId::kBadLevel, "", ""},
      // Operands missing or left over.
      {{"-l"}, MessageId::kMissingArchive, "", ""},
      {{"-t", "-q"}, MessageId::kMissingArchive, "", ""},
      {{"-x", "-C", "out"}, MessageId::kMissingArchive, "", ""},
      {{"-c", "a.dat", "dir"}, MessageId::kNeedsFile, "-c", ""},
      {{"--update", "dir"}, MessageId::kNeedsFile, "--update", ""},
      {{"-cf", "a.dat"}, MessageId::kMissingFolder, "", ""},
      {{"-u", "-f", "a.dat"}, MessageId::kMissingFolder, "", ""},
      {{"-u", "-f", "a.dat", "d1", "d2"}, MessageId::kExtraOperand, "d2", ""},
      {{"-h", "x"}, MessageId::kExtraOperand, "x", ""},
      {{"--version", "--", "-x"}, MessageId::kExtraOperand, "-x", ""},
  };
  for (const auto& c : cases) {
    const ParseResult result = parseOptions(c.arguments);
    // The next three checks dereference the error, which an accepted line does not have, so the
    // test must stop here if the line was accepted.
    ASSERT_FALSE(result.ok()) << joined(c.arguments);
    EXPECT_EQ(result.error->message, c.message) << joined(c.arguments);
    EXPECT_EQ(result.error->text, c.text) << joined(c.arguments);
    EXPECT_EQ(result.error->detail, c.detail) << joined(c.arguments);
  }
}

// The error is built by hand, without the parser, so this test depends on the wording and the
// filling of blanks alone.
TEST(CliText, UsageErrorLinesInBothLanguages) {
  // The text fills %1 and the detail fills %2: '--add' is the option that is refused and '-x' the
  // command it was given with.
  const UsageError error{MessageId::kNotForCommand, "--add", "-x"};
  EXPECT_EQ(usageErrorText(Language::kEnglish, error),
            "datrepack: option '--add' cannot be used with '-x'\n"
            "Try 'datrepack --help'.\n");
  // The option names are plain ASCII and come out unchanged by the conversion; both lines, the
  // error and the pointer to --help, are in the chosen language.
  EXPECT_EQ(usageErrorText(Language::kJapanese, error),
            toShiftJis("datrepack: オプション '--add' は '-x' では使えません\n"
                       "使い方は 'datrepack --help' で確認できます。\n"));
}

// Runs the parser and the message text together, from the raw argument to the line printed. ESC
// (1B) and the line break (0A) become the four visible characters \x1B and \x0A, while the
// harmless "[2J" and "ok" between and after them stay as they are.
TEST(CliText, UsageErrorShowsControlBytesEscaped) {
  // An argument that would clear the terminal or forge a line is shown inert.
  const ParseResult result = parseOptions({"-x", "a.dat", "--\x1B[2J\nok"});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(usageErrorText(Language::kEnglish, *result.error),
            "datrepack: unknown option '--\\x1B[2J\\x0Aok'\n"
            "Try 'datrepack --help'.\n");
}

// The rule behind the rows: '%' and a digit is replaced by that argument, "%%" gives one '%', and
// any other '%' is copied. The text is read once and what an argument brings in is not read again,
// which is why "%2%%" comes through whole.
TEST(CliText, FormatMessageFillsPlaceholdersInAnyOrder) {
  const struct {
    const char* text;
    // The views point at string literals, which live as long as the program, so they stay valid
    // while the rows are used.
    std::vector<std::string_view> args;
    std::string expected;
  } cases[] = {
      {"%1 and %2", {"a", "b"}, "a and b"},
      {"%2 before %1", {"a", "b"}, "b before a"},
      {"%1%1", {"x"}, "xx"},
      {"100%% of %1", {"x"}, "100% of x"},
      // An argument is never read as a format.
      {"<%1>", {"%2%%"}, "<%2%%>"},
      // A missing argument leaves nothing; a '%' without a digit stays.
      {"[%3]", {"a"}, "[]"},
      {"50% %", {}, "50% %"},
      {"end %", {}, "end %"},
  };
  for (const auto& c : cases) {
    std::string result;
    // The arguments go to formatMessage as a braced list, whose length is fixed when compiling, so
    // each number of arguments needs its own call. The last branch passes exactly two: a row with
    // three arguments needs a branch of its own.
    switch (c.args.size()) {
      case 0:
        result = formatMessage(c.text, {});
        break;
      case 1:
        result = formatMessage(c.text, {c.args[0]});
        break;
      default:
        result = formatMessage(c.text, {c.args[0], c.args[1]});
        break;
    }
    EXPECT_EQ(result, c.expected) << c.text;
  }
}

// The help is compared whole, so a change to one kHelp message, to an option's column or to the
// order of the options must be made here too. The raw string ends only after the last line's
// break, which makes that break part of the expectation. The 1024 in the line of --threads is a
// value filled into the message, not part of its wording.
TEST(CliText, HelpInEnglish) {
  EXPECT_EQ(helpText(Language::kEnglish), R"(Usage:
  datrepack -l|--list    [OPTION]... ARCHIVE...
  datrepack -t|--test    [OPTION]... ARCHIVE...
  datrepack -x|--extract [OPTION]... ARCHIVE [NAME]...
  datrepack -c|--create  [OPTION]... -f ARCHIVE FOLDER...
  datrepack -u|--update  [OPTION]... -f ARCHIVE FOLDER
  datrepack -h|--help
  datrepack -V|--version
  datrepack PATH...
Drag-and-drop mode, when the first argument does not begin with '-': each PATH
is extracted into a folder beside it, which is packed again into the tool's
own folder; then the tool waits for Enter.

Commands:
  -l, --list            list the entries of each ARCHIVE
  -t, --test            decode and check every entry; write nothing
  -x, --extract         extract every entry, or only the NAMEs
  -c, --create          pack the files under each FOLDER into ARCHIVE
  -u, --update          rewrite ARCHIVE from FOLDER, keeping what is unchanged
  -h, --help            show this help
  -V, --version         show the version

Options:
  -C, --directory=DIR   -x: extract into DIR (default: ARCHIVE less extension)
  -f, --file=ARCHIVE    the archive to create or update (or to read)
  -k, --keep-old-files  -x: keep existing files, and report them
  -q, --quiet           show no progress
  -v, --verbose         name each file as it is done; -l: a table of rows
  -j, --threads=N       use N threads, 1 to 1024 (default: usable processors)
  -o, --output=OUT      -u: write to OUT instead of replacing ARCHIVE
      --add             -u: also add the files that ARCHIVE lacks
      --flat            -c, -u --add: store bare names, no folder parts
      --level=LEVEL     -c, -u: store, fast (default) or best
      --json            -l: one JSON object a line per entry
      --null            -l: names unescaped, each ended by a NUL
  -O, --to-stdout       -x: the entries' bytes to standard output
      --exclude=PATTERN leave out what PATTERN matches (-u: kept as it was)
  -T, --files-from=FILE -x, -c: the NAMEs or FOLDERs from FILE, one a line
      --                end of options; later arguments may begin with '-'
  -                     as ARCHIVE: standard input (-l -t -x); -f, -o: output

Exit status:
  0  everything done
  1  done, with warnings or with entries that failed
  2  a fatal error or a usage error
)");
}

// The usage lines and the column of option names are the same as in English; only headings and
// descriptions are translated. The whole text is converted in one go, so the ASCII parts are
// checked along with the Japanese. The wording repeats that of the kHelp rows in the Japanese
// message table below, and both places must change together.
TEST(CliText, HelpInJapanese) {
  EXPECT_EQ(helpText(Language::kJapanese), toShiftJis(R"(使い方:
  datrepack -l|--list    [OPTION]... ARCHIVE...
  datrepack -t|--test    [OPTION]... ARCHIVE...
  datrepack -x|--extract [OPTION]... ARCHIVE [NAME]...
  datrepack -c|--create  [OPTION]... -f ARCHIVE FOLDER...
  datrepack -u|--update  [OPTION]... -f ARCHIVE FOLDER
  datrepack -h|--help
  datrepack -V|--version
  datrepack PATH...
ドラッグ&ドロップモード (最初の引数が '-' で始まらないとき): 各 PATH を隣の
フォルダに展開し、そのフォルダをツールのフォルダに格納し直してから、
Enter を待ちます。

コマンド:
  -l, --list            各 ARCHIVE の格納ファイルを一覧表示する
  -t, --test            すべての格納ファイルを検査する (何も書き込まない)
  -x, --extract         すべての格納ファイル、または NAME だけを展開する
  -c, --create          各 FOLDER 以下のファイルを ARCHIVE に格納する
  -u, --update          FOLDER で ARCHIVE を更新する (変更のないものはそのまま)
  -h, --help            このヘルプを表示する
  -V, --version         バージョンを表示する

オプション:
  -C, --directory=DIR   -x: DIR に展開する (既定: 拡張子を除いた ARCHIVE)
  -f, --file=ARCHIVE    作成・更新する (または読み込む) アーカイブ
  -k, --keep-old-files  -x: 既存のファイルを上書きせず、報告する
  -q, --quiet           進行状況を表示しない
  -v, --verbose         処理したファイル名を表示する (-l: 全項目の表)
  -j, --threads=N       N 個のスレッドを使う (1024 まで。既定: プロセッサ数)
  -o, --output=OUT      -u: ARCHIVE を置き換えず OUT に書き出す
      --add             -u: ARCHIVE にないファイルも追加する
      --flat            -c, -u --add: フォルダを除いた名前で格納する
      --level=LEVEL     -c, -u: 圧縮レベル store、fast (既定)、best
      --json            -l: 格納ファイルごとに JSON を 1 行ずつ出力する
      --null            -l: 名前をエスケープせず NUL 区切りで出力する
  -O, --to-stdout       -x: 格納ファイルの中身を標準出力に書き出す
      --exclude=PATTERN PATTERN に合うものを除く (-u では元のまま残す)
  -T, --files-from=FILE -x, -c: NAME または FOLDER を FILE から 1 行ずつ読む
      --                オプションの終わり (以降は '-' で始まる引数も使える)
  -                     ARCHIVE として: 標準入力 (-l -t -x)、-f -o で標準出力

終了ステータス:
  0  すべて完了
  1  完了 (警告、または失敗したファイルあり)
  2  致命的なエラー、または使い方の誤り
)"));
}

TEST(CliText, HelpFitsEightyColumns) {
  // Code page 932 characters take as many columns as bytes, so bytes are columns here.
  for (const Language language : {Language::kEnglish, Language::kJapanese}) {
    const std::string help = helpText(language);
    std::size_t begin = 0;
    // Each step measures one line, from begin up to but not including its line break, then moves
    // just past the break. The condition finds the break and ends the loop when there is none
    // left.
    for (std::size_t end; (end = help.find('\n', begin)) != std::string::npos; begin = end + 1) {
      // One column less than eighty: a line that fills the last column makes some terminals wrap
      // and show an empty line after it.
      EXPECT_LE(end - begin, 79u) << help.substr(begin, end - begin);
    }
    // After the loop begin stands behind the last line break. If it is not the end of the text, a
    // last line without a break was left and its width was not measured.
    EXPECT_EQ(begin, help.size()) << "the help ends with a line break";
  }
}

TEST(CliText, VersionIsTheProjectsVersion) {
  // The literals are joined when compiling, so DATREPACK_VERSION has to be defined as a quoted
  // string, not as a bare number.
  EXPECT_EQ(versionText(), "datrepack " DATREPACK_VERSION "\n");
}

// Where each column of `line` ends, and where its last one (the name) begins.
std::vector<std::size_t> columnBounds(const std::string& line) {
  // The numbers are aligned to the right and the name to the left, so ends are compared for all
  // columns but the last, and the start for that one. "  12  ab\n" first gives the ends 4 and 8,
  // then the 8 is replaced by the start of "ab": {4, 6}. Bytes serve as columns in Japanese too,
  // and no second byte of a code page 932 character is a blank or a line break, since those bytes
  // begin at 0x40.
  std::vector<std::size_t> bounds;
  std::size_t lastStart = 0;
  for (std::size_t i = 0; i < line.size(); ++i) {
    // The end of the line counts as blank, so the last column is closed even when the text has no
    // line break.
    const auto blank = [&line](std::size_t at) {
      return at >= line.size() || line[at] == ' ' || line[at] == '\n';
    };
    if (!blank(i) && (i == 0 || blank(i - 1))) lastStart = i;
    if (!blank(i) && blank(i + 1)) bounds.push_back(i + 1);
  }
  // The end of the name depends on its length and says nothing of the alignment. An empty or blank
  // line has no columns and returns an empty list.
  if (!bounds.empty()) bounds.back() = lastStart;
  return bounds;
}

// The ratio is not passed in but worked out from the sizes: 695 of 1234 is 0.5632, shown as 56.3%.
// The checksum is always eight hexadecimal digits in lower case, so 0 is 00000000. Without a coded
// size, both the size and the ratio show a dash, and the columns after them keep their places.
TEST(CliText, ListRowUnderItsHeading) {
  EXPECT_EQ(listRow(0, 1234, 695, 4, 0xDEADBEEF, 0, 4294967295u, "a.txt"),
            "         0       1234        695   56.3%          4     deadbeef          0 4294967295"
            "  a.txt\n");
  // An entry that does not decode has no coded size.
  EXPECT_EQ(listRow(1, 9, std::nullopt, 13, 0, 0, 0, "b"),
            "         1          9          -       -         13     00000000          0          0"
            "  b\n");
  // The widest numbers still end where each heading's column ends, in both languages.
  const std::string row = listRow(4294967295u, 4294967295u, 4294967295u, 4294967295u, 0xFFFFFFFF,
                                  4294967295u, 4294967295u, "n");
  // 4294967295 has ten digits, the most a 32-bit value can have. A number that outgrew its column
  // would push all that follows to the right and show up as a different bound.
  for (const Language language : {Language::kEnglish, Language::kJapanese}) {
    const std::string heading = messageText(language, MessageId::kListHeading);
    // Comparing the lists also compares the number of columns, so no heading may contain a blank:
    // a heading of two words would count as two columns and fail, however well it lined up.
    EXPECT_EQ(columnBounds(heading), columnBounds(row)) << heading;
  }
}

// A pattern is matched against the whole subject, and the form tells where characters begin. In
// the bytes 83 5C 5C 61 of code page 932 the first 5C belongs to ソ and only the second is a
// separator; read byte by byte, the first would match a '/' by mistake. For "a*b*c" against
// "aXbYbZc" the second '*' must grow over the later 'b' to reach the 'c'.
TEST(CliPatterns, MatchWholeCharactersAndEitherSeparator) {
  using text::TextForm;
  const struct {
    const char* pattern;
    const char* subject;
    // The encoding of both pattern and subject. The same bytes can match in one form and not in
    // the other, because '?' and the sets take a whole character.
    TextForm form;
    bool matches;
  } cases[] = {
      {"script/*", "script/sub/a.txt", TextForm::kUtf8, true},  // '*' crosses separators
      {"script/*", "script\\a.txt", TextForm::kUtf8, true},     // either separator
      {"*\\a.txt", "x/y/a.txt", TextForm::kUtf8, true},
      {"*.txt", "a.txt.bak", TextForm::kUtf8, false},      // the whole name
      {"a*b*c", "aXbYbZc", TextForm::kUtf8, true},         // '*' gives back
      {"?フト.txt", "ソフト.txt", TextForm::kUtf8, true},  // '?' is one UTF-8 character
      {"??フト.txt", "ソフト.txt", TextForm::kUtf8, false},
      {"[a-c]x", "bx", TextForm::kUtf8, true},
      {"[!a-c]x", "bx", TextForm::kUtf8, false},
      {"[^a-c]x", "dx", TextForm::kUtf8, true},
      {"[]]", "]", TextForm::kUtf8, true},     // ']' first is a member
      {"[ab", "[ab", TextForm::kUtf8, true},   // no set without its ']'
      {"[/]x", "\\x", TextForm::kUtf8, true},  // a separator in a set too
      // Code page 932: ソ is 83 5C, whose 5C is no separator, and '?' takes both bytes.
      {"?.txt", "\x83\x5C.txt", TextForm::kCp932, true},
      {"*/*", "\x83\x5C.txt", TextForm::kCp932, false},
      {"*\\*", "\x83\x5C\\a", TextForm::kCp932, true},
      {"\x83?", "\x83\x5C", TextForm::kCp932, false},  // a lead byte alone is no character
      {"*", "", TextForm::kUtf8, true},
      {"?", "", TextForm::kUtf8, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(matchesPattern(c.pattern, c.subject, c.form), c.matches)
        << c.pattern << " against " << c.subject;
  }
  EXPECT_TRUE(isPattern("a*"));
  EXPECT_TRUE(isPattern("[x]"));
  EXPECT_FALSE(isPattern("plain.txt"));
}

// The figure is coded * 1000 / size in tenths of a per cent, halves rounded up. 2 of 3 is 666.67,
// so 667 tenths or 66.7%; 1 of 2000 is exactly 0.5 and becomes 0.1%; 1 of 2001 is 0.4998 and
// becomes 0.0%.
TEST(CliText, RatioInTenthsOfAPerCent) {
  const struct {
    // Coded size first, then the original size. The last row's 4294967295 times 1000 does not fit
    // in 32 bits, so the arithmetic has to be done in a wider type.
    std::uint64_t coded, size;
    const char* text;
  } cases[] = {
      {9, 8, "112.5%"},          // literal codes alone
      {1, 3, "33.3%"},           // rounded down
      {2, 3, "66.7%"},           // rounded up
      {1, 2000, "0.1%"},         // half a tenth rounds up
      {1, 2001, "0.0%"},         // less than half does not
      {2, 0, "-"},               // an empty entry has no ratio
      {99999, 1000, "9999.9%"},  // the widest that the column holds
      {100000, 1000, ">9999%"},  // past it
      {4294967295u, 1, ">9999%"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ratioText(c.coded, c.size), c.text) << c.coded << "/" << c.size;
}

TEST(CliMessages, EveryMessageHasATextInBothTables) {
  // Walks the ids as numbers from 0 up to kMessageCount, so the values of MessageId must follow
  // one another without gaps or the loop would ask for ids that do not exist.
  for (std::size_t i = 0; i < kMessageCount; ++i) {
    const auto id = static_cast<MessageId>(i);
    const std::string english = messageText(Language::kEnglish, id);
    const std::string japanese = messageText(Language::kJapanese, id);
    EXPECT_FALSE(english.empty()) << "message " << i;
    EXPECT_FALSE(japanese.empty()) << "message " << i;
    // English has to be printable ASCII so that it reads the same in any terminal encoding. A byte
    // from 0x80 up fails whether char is signed, when it is negative, or unsigned, when it is
    // above 0x7F.
    for (const char c : english) {
      EXPECT_TRUE(c == '\n' || (c >= 0x20 && c < 0x7F)) << "message " << i << ": " << english;
    }
    // The same blanks to fill, and a whole line in both or in neither.
    const auto placeholders = [](const std::string& text) {
      // A multiset, because the order of the blanks may differ between the languages but their
      // number may not. kIsFolder uses %1 twice and %2 once, {'1', '1', '2'}; a plain set would
      // not notice if one language dropped the second %1.
      std::multiset<char> found;
      // The step of two passes over the character after the '%', so "%%" is counted once, as '%',
      // and not again from its second half. Searching bytes is sound in Japanese as well: 0x25
      // cannot be the second byte of a two-byte character.
      for (std::size_t at = 0; (at = text.find('%', at)) != std::string::npos; at += 2) {
        if (at + 1 < text.size()) found.insert(text[at + 1]);
      }
      return found;
    };
    EXPECT_EQ(placeholders(english), placeholders(japanese)) << "message " << i;
    // Texts without a break of their own are pieces that others put into a line: kHelpList, for
    // one, is a description that the help sets beside its option and ends itself. A break in just
    // one language would split or join lines there.
    EXPECT_EQ(english.back() == '\n', japanese.back() == '\n') << "message " << i;
  }
}

// Holds the Japanese wording a second time, readable, and compares its conversion with the bytes
// that messageText returns. To change a Japanese message, change the table and the row here
// together. Rows are found by id, so their order is free.
TEST(CliMessages, JapaneseTextsAreShiftJisOfTheirJapanese) {
  const struct {
    MessageId id;
    // Written with the blanks still in it: messageText returns the text before formatMessage fills
    // %1 and the rest.
    const char* utf8;
  } cases[] = {
      {MessageId::kUnknownOption, "datrepack: '%1' は不明なオプションです\n"},
      {MessageId::kMissingArgument, "datrepack: オプション '%1' には引数が必要です\n"},
      {MessageId::kEmptyArgument, "datrepack: オプション '%1' の引数が空です\n"},
      {MessageId::kUnexpectedArgument, "datrepack: オプション '%1' は引数を取りません\n"},
      {MessageId::kNoCommand,
       "datrepack: コマンドを指定してください (-l -t -x -c -u -h -V のいずれか)\n"},
      {MessageId::kCannotCombine, "datrepack: '%1' と '%2' は同時に指定できません\n"},
      {MessageId::kNotForCommand, "datrepack: オプション '%1' は '%2' では使えません\n"},
      {MessageId::kBadThreads, "datrepack: スレッド数 '%1' は無効です (1 から %2 まで)\n"},
      {MessageId::kBadLevel,
       "datrepack: 圧縮レベル '%1' は無効です (store、fast、best のいずれか)\n"},
      {MessageId::kMissingArchive, "datrepack: アーカイブが指定されていません\n"},
      {MessageId::kNeedsFile, "datrepack: '%1' ではアーカイブを -f ARCHIVE で指定してください\n"},
      {MessageId::kMissingFolder, "datrepack: フォルダが指定されていません\n"},
      {MessageId::kExtraOperand, "datrepack: 余分な引数 '%1' があります\n"},
      {MessageId::kNeedsDirectory,
       "datrepack: '%1' には拡張子がありません。展開先を -C DIR で指定してください\n"},
      {MessageId::kTryHelp, "使い方は 'datrepack --help' で確認できます。\n"},
      {MessageId::kCannotOpen, "datrepack: '%1' を開けません: %2\n"},
      {MessageId::kNotAnArchive,
       "datrepack: '%1' はアーカイブではありません (先頭が ZVK3 ではありません)\n"},
      {MessageId::kIsFolder,
       "datrepack: '%1' はフォルダで、アーカイブではありません (格納するには: datrepack -c -f %2 "
       "%1)\n"},
      {MessageId::kTableDamaged, "datrepack: '%1': 格納ファイル情報が壊れています\n"},
      {MessageId::kCannotCreateFolder, "datrepack: フォルダ '%1' を作成できません: %2\n"},
      {MessageId::kCannotReadFolder, "datrepack: フォルダ '%1' を読み込めません: %2\n"},
      {MessageId::kOutOfMemory, "datrepack: メモリが足りません (%1)\n"},
      {MessageId::kTooLarge, "datrepack: '%1' は上限の 2 GiB を超えています\n"},
      {MessageId::kInterrupted, "datrepack: 中断しました。何も書き込んでいません\n"},
      {MessageId::kInterruptedExtract,
       "datrepack: 中断しました。展開済みのファイルは残り、書き込み中のファイルは削除しました "
       "(置き換える予定だったファイルは元のままです)\n"},
      {MessageId::kInterruptedArchive, "datrepack: 中断しました。'%1' は元のままです\n"},
      {MessageId::kNotAvailable, "datrepack: '%1' はまだ使えません\n"},
      {MessageId::kTerminalOutput,
       "datrepack: アーカイブは端末には出力しません。標準出力をリダイレクトするか (> FILE)、'-' "
       "の代わりにファイル名を指定してください\n"},
      {MessageId::kTerminalInput,
       "datrepack: アーカイブは端末からは読み込みません。パイプで渡すか (< FILE)、'-' "
       "の代わりにファイル名を指定してください\n"},
      {MessageId::kNoReason, "理由は不明です"},
      {MessageId::kHintNoSpace,
       "datrepack: 空き容量を増やしてから、もう一度実行してください "
       "(既存のファイルは置き換えていません)\n"},
      {MessageId::kHintParentMissing,
       "datrepack: その上のフォルダが存在しません。先に作成してください\n"},
      {MessageId::kHintDenied,
       "datrepack: "
       "そこでは権限がありません。アクセス許可を確認するか、別の場所を指定してください\n"},
      {MessageId::kCannotRead, "datrepack: '%1' を読み込めません: %2\n"},
      {MessageId::kNotPlainFile,
       "datrepack: '%1' を読み込めません: 通常のファイルではありません "
       "(パイプ、デバイス、ソケットなど)\n"},
      {MessageId::kCannotWrite, "datrepack: '%1' に書き込めません: %2\n"},
      {MessageId::kPartIsFile,
       "datrepack: '%1' に書き込めません: '%2' はフォルダではなくファイルです\n"},
      {MessageId::kPartIsLink,
       "datrepack: '%1' に書き込めません: '%2' はリンクです (たどりません)\n"},
      {MessageId::kEntryDamaged, "datrepack: %1: データが破損しています\n"},
      {MessageId::kChecksumDiffers, "datrepack: %1: チェックサムが異なります\n"},
      {MessageId::kNameRefused, "datrepack: %1: 使用できない名前です\n"},
      {MessageId::kNameUnconvertible,
       "datrepack: %1: この名前は正しい Shift-JIS "
       "ではないか制御文字を含むため、ファイルにできません\n"},
      {MessageId::kNameNotShiftJis,
       "datrepack: %1: 名前に Shift-JIS で表せない文字が含まれるため、格納しませんでした\n"},
      {MessageId::kDuplicateName,
       "datrepack: %1: 格納名 '%2' が重複しています (展開では後のものが残ります)\n"},
      {MessageId::kNotInArchive, "datrepack: %1: アーカイブにありません\n"},
      {MessageId::kKept, "datrepack: %1: 既に存在するため上書きしませんでした\n"},
      {MessageId::kSamePlace,
       "datrepack: %1: 同じファイルに書き出される後の格納ファイル '%2' で置き換えられました\n"},
      {MessageId::kArchiveLeftOut, "datrepack: %1: 書き込み中のアーカイブのため除外しました\n"},
      {MessageId::kArchiveBeingRead, "datrepack: %1: 読み込み中のアーカイブのため置き換えません\n"},
      {MessageId::kChangedWhileRead, "datrepack: %1: 読み込み中にファイルが変更されました\n"},
      {MessageId::kSharedFileReplaced,
       "datrepack: %1: 前の格納ファイルと同じファイルのため、これだけを置き換えました\n"},
      {MessageId::kTestDamaged, "%1: %2: 破損しています\n"},
      {MessageId::kTestDiffers, "%1: %2: チェックサムが異なります\n"},
      {MessageId::kTestSummary, "%1: 検査 %2 件、破損 %3 件、チェックサム相違 %4 件\n"},
      {MessageId::kListHeading,
       "      番号     サイズ     圧縮後  圧縮率       位置 チェックサム      予約1      予約2  "
       "名前\n"},
      {MessageId::kListTotal, "格納数: %1、合計: %2 バイト、圧縮後: %3 バイト (%4)\n"},
      {MessageId::kUpdateKept, "%1: 変更なし\n"},
      {MessageId::kUpdateReplaced, "%1: 置き換えました\n"},
      {MessageId::kUpdateAdded, "%1: 追加しました\n"},
      {MessageId::kUpdateDamagedKept,
       "datrepack: %1: 破損していますが、フォルダにないため元のまま残しました\n"},
      {MessageId::kUpdateNotAdded,
       "datrepack: %1: アーカイブにないため追加しません (--add で追加できます)\n"},
      {MessageId::kUpdateSummary, "変更なし %1 件、置換 %2 件、追加 %3 件、破損 %4 件\n"},
      {MessageId::kLevelStore, "無圧縮"},
      {MessageId::kLevelFast, "高速"},
      {MessageId::kLevelBest, "最大圧縮"},
      {MessageId::kHelpUsage, "使い方:\n"},
      {MessageId::kHelpDragAndDrop,
       "ドラッグ&ドロップモード (最初の引数が '-' で始まらないとき): 各 PATH "
       "を隣の\nフォルダに展開し、そのフォルダをツールのフォルダに格納し直してから、\nEnter "
       "を待ちます。\n"},
      {MessageId::kHelpCommands, "コマンド:\n"},
      {MessageId::kHelpList, "各 ARCHIVE の格納ファイルを一覧表示する"},
      {MessageId::kHelpTest, "すべての格納ファイルを検査する (何も書き込まない)"},
      {MessageId::kHelpExtract, "すべての格納ファイル、または NAME だけを展開する"},
      {MessageId::kHelpCreate, "各 FOLDER 以下のファイルを ARCHIVE に格納する"},
      {MessageId::kHelpUpdate, "FOLDER で ARCHIVE を更新する (変更のないものはそのまま)"},
      {MessageId::kHelpHelp, "このヘルプを表示する"},
      {MessageId::kHelpVersion, "バージョンを表示する"},
      {MessageId::kHelpOptions, "オプション:\n"},
      {MessageId::kHelpDirectory, "-x: DIR に展開する (既定: 拡張子を除いた ARCHIVE)"},
      {MessageId::kHelpFile, "作成・更新する (または読み込む) アーカイブ"},
      {MessageId::kHelpKeep, "-x: 既存のファイルを上書きせず、報告する"},
      {MessageId::kHelpQuiet, "進行状況を表示しない"},
      {MessageId::kHelpVerbose, "処理したファイル名を表示する (-l: 全項目の表)"},
      {MessageId::kHelpThreads, "N 個のスレッドを使う (%1 まで。既定: プロセッサ数)"},
      {MessageId::kHelpOutput, "-u: ARCHIVE を置き換えず OUT に書き出す"},
      {MessageId::kHelpAdd, "-u: ARCHIVE にないファイルも追加する"},
      {MessageId::kHelpFlat, "-c, -u --add: フォルダを除いた名前で格納する"},
      {MessageId::kHelpLevel, "-c, -u: 圧縮レベル store、fast (既定)、best"},
      {MessageId::kHelpJson, "-l: 格納ファイルごとに JSON を 1 行ずつ出力する"},
      {MessageId::kHelpNull, "-l: 名前をエスケープせず NUL 区切りで出力する"},
      {MessageId::kHelpToStdout, "-x: 格納ファイルの中身を標準出力に書き出す"},
      {MessageId::kHelpExclude, "PATTERN に合うものを除く (-u では元のまま残す)"},
      {MessageId::kHelpFilesFrom, "-x, -c: NAME または FOLDER を FILE から 1 行ずつ読む"},
      {MessageId::kHelpDash, "ARCHIVE として: 標準入力 (-l -t -x)、-f -o で標準出力"},
      {MessageId::kHelpEndOfOptions, "オプションの終わり (以降は '-' で始まる引数も使える)"},
      {MessageId::kHelpExitStatus, "終了ステータス:\n"},
      {MessageId::kHelpStatus0, "すべて完了"},
      {MessageId::kHelpStatus1, "完了 (警告、または失敗したファイルあり)"},
      {MessageId::kHelpStatus2, "致命的なエラー、または使い方の誤り"},
  };
  // A new MessageId without a row here fails at once. Only the counts are compared, so give each
  // id one row and no more.
  ASSERT_EQ(std::size(cases), kMessageCount) << "every Japanese text is checked";
  for (const auto& c : cases) {
    EXPECT_EQ(messageText(Language::kJapanese, c.id), toShiftJis(c.utf8)) << c.utf8;
  }
}

// The function is given the three values instead of reading the environment, so the rows need not
// change the variables of the test process. The first value that is neither null nor empty decides
// alone. In {"", "POSIX", "ja_JP"} the empty LC_ALL is passed over, POSIX decides for English, and
// LANG is not looked at. The encoding after the dot does not matter.
TEST(CliLanguage, FirstSetLocaleVariableBeginningWithJaMeansJapanese) {
  const struct {
    // In all three fields nullptr stands for a variable that is not set, as getenv returns it, and
    // "" for one set to nothing.
    const char* lcAll;
    const char* lcMessages;
    const char* lang;
    bool japanese;
  } cases[] = {
      {nullptr, nullptr, nullptr, false},
      {nullptr, nullptr, "ja_JP.UTF-8", true},
      {nullptr, nullptr, "en_US.UTF-8", false},
      // LC_ALL wins over the others, LC_MESSAGES over LANG.
      {"C", nullptr, "ja_JP.UTF-8", false},
      {"ja_JP.SJIS", "en_US", "en_US", true},
      {nullptr, "en_US.UTF-8", "ja_JP.UTF-8", false},
      {nullptr, "ja_JP.eucJP", "C", true},
      // An empty variable counts as unset.
      {"", "", "ja", true},
      {"", "POSIX", "ja_JP", false},
      // Exactly "ja" at the start: no other case, no shorter text.
      {nullptr, nullptr, "JA_JP", false},
      {nullptr, nullptr, "j", false},
      {nullptr, nullptr, "en_JA", false},
  };
  for (const auto& c : cases) {
    // A null pointer is shown as (unset), which keeps it apart from an empty value in the failure
    // message.
    EXPECT_EQ(platform::localeIsJapanese(c.lcAll, c.lcMessages, c.lang), c.japanese)
        << (c.lcAll ? c.lcAll : "(unset)") << " " << (c.lcMessages ? c.lcMessages : "(unset)")
        << " " << (c.lang ? c.lang : "(unset)");
  }
}

// Each line begins with a carriage return and ends with ESC [ K, which clears the rest of the row,
// so it is drawn over the one before and a shorter name leaves nothing of a longer one behind. In
// the row of width 17, 16 columns less 6 for the count and 3 for the dots leave 7. The last 7
// bytes of the name begin with the second byte of フ, so that byte is dropped and 6 are shown.
TEST(CliProgress, Lines) {
  const struct {
    int number, total;
    std::string name;
    // The terminal's columns, of which one is kept free. At width 8 there are 7: 6 for "(1/1) "
    // and one for a single dot. At width 4 the count itself is cut to "(1/", and at 0 only the two
    // control sequences remain.
    int width;
    // The escaped form counts towards the width: ESC takes four columns. In the row of width 15
    // five columns are left for the name; five from the end would start at "1B", inside the
    // escape, so just "xyz" is kept.
    std::string expected;
  } cases[] = {
      // The count is as wide as the total, so the name never moves.
      {3, 120, "a.txt", 80, "\r(  3/120) a.txt\x1B[K"},
      {120, 120, "a.txt", 80, "\r(120/120) a.txt\x1B[K"},
      {1, 1, "", 80, "\r(1/1) \x1B[K"},
      // A long name keeps its end, within width - 1 columns: 6 + 3 + 10 = 19.
      {1, 1, "abcdefghijklmnopqrstuvwxyz", 20, "\r(1/1) ...qrstuvwxyz\x1B[K"},
      {1, 1, "abcdefghijklm", 20, "\r(1/1) abcdefghijklm\x1B[K"},
      // aソフト.txt: the cut falls after the lead byte of フ, so フ goes whole.
      {1, 1, "a\x83\x5C\x83t\x83g.txt", 17, "\r(1/1) ...\x83g.txt\x1B[K"},
      // Control bytes are shown escaped, and an escape is never cut.
      {1, 1, "a\nb", 80, "\r(1/1) a\\x0Ab\x1B[K"},
      // A lead byte before a control byte is escaped too: a console would take the escape's
      // backslash for its second byte (83 5C is ソ).
      {1, 1, "\x83\n", 80, "\r(1/1) \\x83\\x0A\x1B[K"},
      {1, 1,
       "ab\x1B"
       "xyz",
       15, "\r(1/1) ...xyz\x1B[K"},
      // Too narrow for the name, or even for the count.
      {1, 1, "name", 8, "\r(1/1) .\x1B[K"},
      {1, 1, "name", 4, "\r(1/\x1B[K"},
      {1, 1, "name", 0, "\r\x1B[K"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(progressText(c.number, c.total, c.name, c.width), c.expected)
        << c.name << " in " << c.width;
  }
}

TEST(CliProgress, NeverWiderThanTheTerminalNorCutInsideACharacter) {
  // 日本語のファイル名.txt, ten two-byte characters and an ASCII end.
  const std::string name = toShiftJis("データ/日本語のファイル名.txt");
  for (int width = 0; width <= 60; ++width) {
    const std::string line = progressText(7, 99, name, width);
    ASSERT_EQ(line.substr(0, 1), "\r");
    ASSERT_EQ(line.substr(line.size() - 3), "\x1B[K");
    // Takes off the carriage return in front and the three bytes of ESC [ K behind, which use no
    // columns. At width 0 nothing is left between them and this is empty.
    const std::string shown = line.substr(1, line.size() - 4);
    // Bytes are columns in this encoding, so the size is the width shown. The lower bound of 0
    // keeps width 0 from asking for a negative size.
    EXPECT_LE(static_cast<int>(shown.size()), std::max(width - 1, 0)) << width;
    // What is shown of the name is a whole-character tail of it (after "..." when cut).
    const std::size_t nameAt = shown.find(") ");
    // Below width 9 the count is itself cut and no part of the name can follow, so there is
    // nothing more to check.
    if (nameAt == std::string::npos) continue;
    std::string tail = shown.substr(nameAt + 2);
    // Also passes over an empty tail, which width 9 gives: 8 columns hold exactly the count and
    // its blank. Without this, a lone "." or ".." would be looked for at the end of the name and
    // not be found.
    if (tail.size() <= 3 && tail == std::string(tail.size(), '.')) continue;  // the mark alone
    if (tail.rfind("...", 0) == 0) tail = tail.substr(3);
    // The subtraction below is unsigned and would wrap round to a huge start if the tail were
    // longer than the name.
    ASSERT_LE(tail.size(), name.size());
    const std::size_t start = name.size() - tail.size();
    EXPECT_EQ(name.substr(start), tail) << width;
    // Whether a byte begins a character cannot be told from that byte alone, since second bytes
    // may look like lead bytes or like ASCII. So the name is walked from its front, two bytes for
    // each lead byte and one for ASCII. This suits the name used here, which has no single-byte
    // katakana; those are above 0x80 too but take one byte.
    std::size_t boundary = 0;
    while (boundary < start) boundary += static_cast<unsigned char>(name[boundary]) >= 0x80 ? 2 : 1;
    // The walk stops exactly on start if a character begins there and one byte past it if not: a
    // cut after the first byte of デ has start 1, but the walk goes from 0 to 2.
    EXPECT_EQ(boundary, start) << "cut inside a character at width " << width;
  }
}

}  // namespace
}  // namespace datrepack::cli
