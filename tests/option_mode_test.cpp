// The option mode: the real executable, run from a current folder that is not its own, with
// its exit status, standard output and standard error compared byte for byte; and the pure
// pieces its commands share.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <random>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "archive/entry_coding.h"
#include "cli/cli_messages.h"
#include "cli/cli_text.h"
#include "cli/commands.h"
#include "extract/archive_reader.h"
#include "frontend/default_folder.h"
#include "naming/name_policy.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

using testing::Bytes;
using testing::fromHex;
using Arguments = std::vector<std::string>;
using Environment = std::vector<std::pair<std::string, std::string>>;

// The worked archives: a.txt holding 41, and a holding 41 42 then b empty.
const Bytes kOneFile = fromHex(
    "5A 56 4B 33 00 40 F0 00 00 00 00 00 00 A0 80 00 00 04 04 80 0D 00 58 4B 9D 1E 1D 00 00");
const Bytes kTwoFiles = fromHex(
    "5A 56 4B 33 00 81 00 00 00 00 00 00 00 A0 D0 80 00 00 04 07 C0 0D 00 98 40 00 00 00 00 04 00 "
    "06 20 00");

// The second byte is 0x5C, a backslash to code that reads one byte at a time, so this name also
// shows whether a name is wrongly parted inside a character.
const std::string kSoftware = "\x83\x5C\x83t\x83g.txt";  // ソフト.txt in code page 932
const std::string kBroken = "\x89\xF3\x82\xEA.txt";      // 壊れ.txt in code page 932

// Codes each character as one literal of nine bits, a 1 and then the byte: "z" (7A) becomes BD 00,
// and the 36 bits of "fine" fill five bytes. The cast keeps bytes from 0x80 up from turning
// negative where char is signed.
Bytes literals(const std::string& text) {
  testing::BitWriter bits;
  for (const char c : text) bits.literal(static_cast<std::uint8_t>(c));
  return bits.bytes();
}

// An archive of entries one after another, each row's checksum the sum of its coded bytes plus
// `checksumOff`, with the reserved values given.
struct Entry {
  std::string name;
  Bytes coded;
  // The size that the row claims, which archiveOf does not compare with `coded`. A claim of 100000
  // over a single literal is how the cases here make an entry that does not decode.
  std::uint32_t size;
  // Anything but 0 gives a row whose data decodes but whose checksum differs, which the tool
  // reports apart from damage.
  std::uint32_t checksumOff = 0;
  std::uint32_t reserved1 = 0, reserved2 = 0;
};
Bytes archiveOf(const std::vector<Entry>& entries) {
  Bytes data;
  std::vector<testing::Row> rows;
  for (const Entry& entry : entries) {
    testing::Row row;
    row.reserved1 = entry.reserved1;
    row.reserved2 = entry.reserved2;
    // Taken before this entry's bytes are appended, so it is where they will begin, after the 13
    // bytes that precede the first entry. In damaged.dat the coded sizes 5, 2 and 2 give the
    // offsets 13, 18 and 20.
    row.offset = static_cast<std::uint32_t>(13 + data.size());
    row.size = entry.size;
    row.name = entry.name;
    // Adds up the coded bytes, not the decoded ones. "s" codes to B9 80, so its checksum is 185 +
    // 128 = 313, the number that the JSON listing of names.dat expects.
    for (const std::uint8_t b : entry.coded) row.checksum += b;
    row.checksum += entry.checksumOff;
    data.insert(data.end(), entry.coded.begin(), entry.coded.end());
    rows.push_back(row);
  }
  // The second value is the offset just past the last coded byte, where the table begins; with no
  // data it would be 13.
  return testing::buildArchive(static_cast<std::uint32_t>(rows.size()),
                               static_cast<std::uint32_t>(13 + data.size()), data, rows);
}

// "alpha" takes 45 bits, so six bytes at offset 13, and "beta" 36 bits, so five bytes at 19; the
// table starts at 24. The cases rely on these names, contents and order.
const Bytes kData = archiveOf({{"a.txt", literals("alpha"), 5}, {"b.txt", literals("beta"), 4}});

// Every file and folder under `root`, as paths relative to it; folders end in '/'.
std::set<std::string> treeOf(const std::string& root) {
  std::set<std::string> tree;
  std::error_code error;
  // The overloads with an error code do not throw. A root that cannot be read gives an end
  // iterator and so an empty set, and a failing step ends the walk with what was found up to then.
  for (auto it = std::filesystem::recursive_directory_iterator(root, error);
       it != std::filesystem::recursive_directory_iterator(); it.increment(error)) {
    std::string path = std::filesystem::relative(it->path(), root).string();
    // The slash keeps a folder apart from a file of the same name, so an expected "out/" is not
    // met by a file called out.
    if (it->is_directory()) path += '/';
    tree.insert(path);
  }
  return tree;
}

// LC_ALL decides the language and the character set. The other two are emptied, so that settings
// of whoever runs the tests do not reach the tool.
const Environment kEnglish = {{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", ""}, {"LANG", ""}};
// Changes the language of the messages only: names and paths still go in and out as UTF-8.
const Environment kJapanese = {{"LC_ALL", "ja_JP.UTF-8"}, {"LC_MESSAGES", ""}, {"LANG", ""}};

// The name that the entry `name` takes as a file.
std::string systemName(const std::string& name) {
  // The conversion runs in the test process, not in the tool, and gives the file name that a case
  // then expects to find in the output folder.
  std::string file;
  EXPECT_TRUE(naming::systemNameFor(name, file));
  return file;
}

// Usage errors end with this hint. `line` has to bring its own newline, as the hint is appended
// directly after it.
std::string help(const char* line) { return std::string(line) + "Try 'datrepack --help'.\n"; }

// The tool in a program folder of its own, run in a work folder beside it.
class OptionMode : public ::testing::Test {
 protected:
  // The program folder has to exist before the executable is installed in it. The work folder lies
  // beside it, so a file that the tool wrongly writes next to itself shows up in
  // expectProgramFolderUntouched.
  void SetUp() override {
    testing::makeFolders(dir_ / "program");
    testing::makeFolders(work_);
    tool_ = testing::installTool(dir_ / "program");
  }
  testing::RunResult run(const Arguments& arguments, const Environment& environment = kEnglish,
                         testing::RunOptions options = {}) {
    // These two settings replace whatever the caller put in `options`. A test that needs another
    // environment therefore passes it as the second argument; only the remaining options, such as
    // wrapper or fileSizeLimit, come through from the third.
    options.captureError = true;
    options.environment = environment;
    return testing::runProgram(tool_, arguments, work_, options);
  }
  std::string work(const std::string& path) const { return work_ + "/" + path; }
  // The executable is still alone in its folder.
  void expectProgramFolderUntouched() {
    EXPECT_EQ(testing::listFolder(dir_ / "program"), std::vector<std::string>{"datrepack"});
  }

  // Has to stay above work_: members are initialised in the order of their declaration, and work_
  // is built from dir_.
  testing::TempDir dir_;
  const std::string work_ = dir_ / "work";
  std::string tool_;
};

// An archive of names in folders, one parted by a backslash, and a Shift-JIS name.
void prepareTree(const std::string& work) {
  // Each entry holds one letter of its own, so the output of -O tells which rows were chosen and
  // in what order: "AB" means the first two, "BS" the last two.
  testing::writeFile(work + "/tree.dat", archiveOf({{"script\\a.txt", literals("A"), 1},
                                                    {"script/sub/b.txt", literals("B"), 1},
                                                    {kSoftware, literals("S"), 1}}));
}

// The files every row of the table starts with, in the work folder.
void prepareWorkFolder(const std::string& work) {
  testing::writeFile(work + "/data.dat", kData);
  testing::writeFile(work + "/two.dat", kTwoFiles);
  // The leading '-' makes this name look like a group of options, which is what the cases with and
  // without "--" need.
  testing::writeFile(work + "/-odd.dat", kOneFile);
  // A sound archive whose name has no extension, so -x cannot derive a folder from it and asks for
  // -C.
  testing::writeFile(work + "/noext", kOneFile);
  testing::writeFile(work + "/notes.txt", std::string("hello"));
  // The table cut inside its last row.
  testing::writeFile(work + "/truncated.dat", Bytes(kData.begin(), kData.end() - 3));
  // One entry of each kind: "ok" decodes, "cut" claims 100000 bytes but codes one, and "sum"
  // decodes while its checksum is one too high, 314 where the bytes add up to 313. Testing it
  // gives damaged 1 and checksum differs 1.
  testing::writeFile(work + "/damaged.dat", archiveOf({{"ok", literals("fine"), 4},
                                                       {"cut", literals("c"), 100000},
                                                       {"sum", literals("s"), 1, 1}}));
  // 0xFFFFFFFF has to be listed as 4294967295; read as a signed number it would be shown as -1.
  testing::writeFile(work + "/reserved.dat",
                     archiveOf({{"r", literals("z"), 1, 0, 7, 0xFFFFFFFF}}));
  // A two-byte name, a name with a control byte, and a damaged entry with a Japanese name, so that
  // both listings and damage reports have to convert or escape what they print.
  testing::writeFile(work + "/names.dat", archiveOf({{kSoftware, literals("s"), 1},
                                                     {"bell\a", literals("b"), 1},
                                                     {kBroken, literals("x"), 100000}}));
  testing::makeFolders(work + "/src/sub");
  testing::writeFile(work + "/src/a.txt", std::string("alpha"));
  testing::writeFile(work + "/src/sub/c.txt", std::string("gamma"));
  testing::makeFolders(work + "/src2");
  // Has the entry name of src/a.txt but other contents, so packing src and src2 together stores
  // a.txt twice.
  testing::writeFile(work + "/src2/a.txt", std::string("second alpha"));
  // data.dat's files as extracting gives them.
  testing::makeFolders(work + "/files");
  // The same bytes as in kData, so -u on this folder finds nothing to replace until a case changes
  // or adds a file.
  testing::writeFile(work + "/files/a.txt", std::string("alpha"));
  testing::writeFile(work + "/files/b.txt", std::string("beta"));
}

// Every row is one run of the tool in a freshly built work folder. The status, both outputs and
// the set of new paths are compared for each row, so a row that names no new paths also asserts
// that nothing was created.
TEST_F(OptionMode, ArgumentLines) {
  const struct Case {
    const char* what;
    Arguments arguments;
    int status;
    std::string out;
    std::string err;
    std::set<std::string> made = {};  // what appears in the work folder
    // The fields are filled by position. A row that needs `prepare` or `check` must therefore
    // spell out `made` and the environment before it, and gives nullptr for a `prepare` that it
    // leaves out.
    Environment environment = kEnglish;
    // Runs after the common files are written and before the folder is recorded, so it may replace
    // those files, and what it creates is not counted as made by the tool.
    std::function<void(const std::string& work)> prepare = nullptr;
    // Runs last, for what the set of new paths cannot show: the contents of files, and whether an
    // existing file was changed.
    std::function<void(const std::string& work)> check = nullptr;
  } cases[] = {
      // Usage errors: one line and the hint, nothing done.
      {"unknown option",
       {"--bogus", "data.dat"},
       2,
       "",
       help("datrepack: unknown option '--bogus'\n")},
      {"missing operand", {"-x"}, 2, "", help("datrepack: no archive given\n")},
      {"missing argument",
       {"-x", "data.dat", "-C"},
       2,
       "",
       help("datrepack: option '-C' requires an argument\n")},
      {"-c without -f",
       {"-c", "src"},
       2,
       "",
       help("datrepack: '-c' needs the archive given as -f ARCHIVE\n")},
      {"a path beginning with '-' is read as options",
       {"-l", "-odd.dat"},
       2,
       "",
       help("datrepack: option '-o' cannot be used with '-l'\n")},
      {"-- before a path beginning with '-'", {"-l", "--", "-odd.dat"}, 0, "a.txt\n", ""},
      {"-x of an archive without extension needs -C",
       {"-x", "noext"},
       2,
       "",
       help("datrepack: 'noext' has no extension: choose the folder with -C DIR\n")},
      {"--help", {"--help"}, 0, cli::helpText(cli::Language::kEnglish), ""},
      {"--version", {"-V"}, 0, "datrepack " DATREPACK_VERSION "\n", ""},

      // -l
      {"-l: one name a line", {"-l", "data.dat"}, 0, "a.txt\nb.txt\n", ""},
      {"-l -v: the worked archive",
       {"-lv", "two.dat"},
       0,
       "     index       size      coded   ratio     offset     checksum  reserved1  reserved2  "
       "name\n"
       "         0          2          3  150.0%         13     000001f0          0          0  a\n"
       "         1          0          0       -         16     00000000          0          0  b\n"
       "entries: 2, bytes: 2, coded: 3 (150.0%)\n",
       ""},
      {"-l -v: reserved values as unsigned numbers",
       {"-l", "-v", "reserved.dat"},
       0,
       "     index       size      coded   ratio     offset     checksum  reserved1  reserved2  "
       "name\n"
       "         0          1          2  200.0%         13     000000bd          7 4294967295  r\n"
       "entries: 1, bytes: 1, coded: 2 (200.0%)\n",
       ""},
      {"-l: names readable on a UTF-8 console, control bytes escaped",
       {"-l", "names.dat"},
       0,
       "ソフト.txt\nbell\\x07\n壊れ.txt\n",
       ""},
      {"-l --json: one object a line, no coded size for an entry that does not decode",
       {"-l", "--json", "damaged.dat"},
       0,
       "{\"index\":0,\"name\":\"ok\",\"name_hex\":\"6f6b\",\"size\":4,\"coded_size\":5,"
       "\"offset\":13,\"checksum\":672,\"reserved1\":0,\"reserved2\":0}\n"
       "{\"index\":1,\"name\":\"cut\",\"name_hex\":\"637574\",\"size\":100000,"
       "\"coded_size\":null,\"offset\":18,\"checksum\":305,\"reserved1\":0,\"reserved2\":0}\n"
       "{\"index\":2,\"name\":\"sum\",\"name_hex\":\"73756d\",\"size\":1,\"coded_size\":2,"
       "\"offset\":20,\"checksum\":314,\"reserved1\":0,\"reserved2\":0}\n",
       ""},
      {"-l --json: names as UTF-8 and escaped by JSON's rules",
       {"-l", "--json", "names.dat"},
       0,
       "{\"index\":0,\"name\":\"ソフト.txt\",\"name_hex\":\"835c837483672e747874\",\"size\":1,"
       "\"coded_size\":2,\"offset\":13,\"checksum\":313,\"reserved1\":0,\"reserved2\":0}\n"
       "{\"index\":1,\"name\":\"bell\\u0007\",\"name_hex\":\"62656c6c07\",\"size\":1,"
       "\"coded_size\":2,\"offset\":15,\"checksum\":177,\"reserved1\":0,\"reserved2\":0}\n"
       "{\"index\":2,\"name\":\"壊れ.txt\",\"name_hex\":\"89f382ea2e747874\",\"size\":100000,"
       "\"coded_size\":null,\"offset\":17,\"checksum\":188,\"reserved1\":0,\"reserved2\":0}\n",
       ""},
      {"-l --json: no text for a name that is not code page 932, its bytes in hex",
       {"-l", "--json", "odd.dat"},
       0,
       "{\"index\":0,\"name\":null,\"name_hex\":\"80fd0a\",\"size\":1,\"coded_size\":2,"
       "\"offset\":13,\"checksum\":177,\"reserved1\":0,\"reserved2\":0}\n",
       "",
       {},
       kEnglish,
       [](const std::string& work) {
         // These three bytes are not code page 932 text, so the listing has null for the name and
         // gives it only as 80fd0a. The single literal "b" codes to B1 00, hence the checksum 177.
         testing::writeFile(work + "/odd.dat", archiveOf({{"\x80\xFD\n", literals("b"), 1}}));
       }},
      {"-l --null: names unescaped, each ended by a NUL",
       {"-l", "--null", "names.dat", "two.dat"},
       0,
       std::string("ソフト.txt\0bell\a\0", 20) + "壊れ.txt" + std::string("\0a\0b\0", 5),
       ""},
      {"--json with -v",
       {"-l", "--json", "-v", "a.dat"},
       2,
       "",
       help("datrepack: '--json' and '-v' cannot be used together\n")},
      {"--null with --json",
       {"-l", "--null", "--json", "a.dat"},
       2,
       "",
       help("datrepack: '--json' and '--null' cannot be used together\n")},
      {"--json with -x",
       {"-x", "a.dat", "--json"},
       2,
       "",
       help("datrepack: option '--json' cannot be used with '-x'\n")},
      {"-l: several archives, one of them none",
       {"-l", "two.dat", "notes.txt", "--", "-odd.dat"},
       2,
       "two.dat:\na\nb\n\n-odd.dat:\na.txt\n",
       "datrepack: 'notes.txt' is not an archive: it does not begin with ZVK3\n"},

      // -t
      {"-t: a sound archive",
       {"-t", "data.dat"},
       0,
       "data.dat: tested 2, damaged 0, checksum differs 0\n",
       ""},
      {"-t: damaged and differing entries, all on standard output",
       {"-t", "damaged.dat", "data.dat"},
       1,
       "damaged.dat: cut: damaged\n"
       "damaged.dat: sum: checksum differs\n"
       "damaged.dat: tested 3, damaged 1, checksum differs 1\n"
       "data.dat: tested 2, damaged 0, checksum differs 0\n",
       ""},
      {"-t -v names every entry tested",
       {"-tv", "damaged.dat"},
       1,
       "ok\ndamaged.dat: cut: damaged\ndamaged.dat: sum: checksum differs\n"
       "damaged.dat: tested 3, damaged 1, checksum differs 1\n",
       ""},
      {"-t: a truncated archive",
       {"-t", "truncated.dat"},
       2,
       "",
       "datrepack: 'truncated.dat': the entry table is damaged\n"},
      {"-t: a path that is not an archive",
       {"-t", "notes.txt"},
       2,
       "",
       "datrepack: 'notes.txt' is not an archive: it does not begin with ZVK3\n"},
      {"-t: a path that does not exist",
       {"-t", "missing.dat"},
       2,
       "",
       "datrepack: cannot open 'missing.dat': No such file or directory\n"},

      // -x
      {"-x into the folder named after the archive",
       {"-x", "data.dat"},
       0,
       "",
       "",
       {"data/", "data/a.txt", "data/b.txt"}},
      {"-x -v names each file done",
       {"-x", "data.dat", "-C", "out", "-v"},
       0,
       "a.txt\nb.txt\n",
       "",
       {"out/", "out/a.txt", "out/b.txt"}},
      {"-x with a name absent from the archive",
       {"-x", "data.dat", "-C", "out", "zz.txt", "a.txt"},
       1,
       "",
       "datrepack: zz.txt: not in the archive\n",
       {"out/", "out/a.txt"}},
      {"-x with no name in the archive makes no folder",
       {"-x", "data.dat", "-C", "out", "zz"},
       1,
       "",
       "datrepack: zz: not in the archive\n"},
      {"-x -k keeps and reports an existing file",
       {"-xk", "data.dat", "-C", "out"},
       1,
       "",
       "datrepack: a.txt: already exists, kept\n",
       {"out/b.txt"},
       kEnglish,
       [](const std::string& work) {
         // The folder exists before the run, so neither it nor a.txt counts as made; only
         // out/b.txt does.
         testing::makeFolders(work + "/out");
         testing::writeFile(work + "/out/a.txt", std::string("mine"));
       },
       [](const std::string& work) {
         // -k must leave the earlier contents alone and still go on to the entries after it.
         EXPECT_EQ(testing::asString(testing::readFile(work + "/out/a.txt")), "mine");
         EXPECT_EQ(testing::asString(testing::readFile(work + "/out/b.txt")), "beta");
       }},
      {"-x of a damaged archive extracts the sound entries",
       {"-x", "damaged.dat", "-C", "out"},
       1,
       "",
       "datrepack: cut: data damaged\n",
       {"out/", "out/ok", "out/sum"}},
      {"-x into a folder whose parent is missing",
       {"-x", "data.dat", "-C", "no/out"},
       2,
       "",
       "datrepack: cannot create the folder 'no/out': No such file or directory\n"
       "datrepack: the folders above it must exist: make them first\n"},
      {"-x of a path that is not an archive makes no folder",
       {"-x", "notes.txt"},
       2,
       "",
       "datrepack: 'notes.txt' is not an archive: it does not begin with ZVK3\n"},

      // -c
      {"-c of several folders, -v naming each file stored",
       {"-c", "-v", "-f", "new.dat", "src", "src2"},
       1,
       "src/a.txt\nsrc/sub/c.txt\nsrc2/a.txt\n",
       "datrepack: src2/a.txt: entry name 'a.txt' stored twice; extracting keeps the later\n",
       {"new.dat"},
       kEnglish,
       nullptr,
       [](const std::string& work) {
         // The lambda captures nothing, so the fixture's run is out of reach and the tool is
         // started through toolPath().
         testing::RunOptions options;
         const testing::RunResult listed =
             testing::runProgram(testing::toolPath(), {"-l", "new.dat"}, work, options);
         // Entry names are relative to the folder given, unlike the paths that -v prints. Both
         // a.txt rows are in the archive: the duplicate is warned of, which makes the status 1,
         // but it is not dropped.
         EXPECT_EQ(listed.out, "a.txt\nsub/c.txt\na.txt\n");
       }},
      {"-c into a folder that does not exist",
       {"-cf", "no/new.dat", "src"},
       2,
       "",
       "datrepack: cannot write 'no/new.dat': No such file or directory\n"},
      {"-c onto a folder",
       {"-c", "--file=src2", "src"},
       2,
       "",
       "datrepack: cannot write 'src2': Is a directory\n"},
      {"-c with a folder that cannot be read writes nothing",
       {"-c", "-f", "new.dat", "src", "nosuch"},
       2,
       "",
       "datrepack: cannot read the folder 'nosuch': No such file or directory\n"},

      // -u
      {"-u with nothing changed leaves the archive as it was",
       {"-u", "-f", "data.dat", "files"},
       0,
       "kept: 2, replaced: 0, added: 0, damaged: 0\n",
       "",
       {},
       kEnglish,
       nullptr,
       [](const std::string& work) { EXPECT_EQ(testing::readFile(work + "/data.dat"), kData); }},
      {"-u -v -o: the changed file replaced in a new archive, the archive kept",
       {"-uv", "-f", "data.dat", "-o", "new.dat", "files"},
       0,
       "a.txt: replaced\nb.txt: kept\nkept: 1, replaced: 1, added: 0, damaged: 0\n",
       "",
       {"new.dat"},
       kEnglish,
       [](const std::string& work) { testing::writeFile(work + "/files/a.txt", "ALPHA!"); },
       [](const std::string& work) {
         // With -o the update goes to the new file, and the archive named by -f keeps its bytes.
         EXPECT_EQ(testing::readFile(work + "/data.dat"), kData);
         // The byte comparison works because so short a text without repeats comes out as literal
         // codes, which is all that archiveOf is given. A text with repeats could be coded with
         // copies and would not match.
         EXPECT_EQ(testing::readFile(work + "/new.dat"),
                   archiveOf({{"a.txt", literals("ALPHA!"), 6}, {"b.txt", literals("beta"), 4}}));
       }},
      {"-u: a file that no row names is reported and left out",
       {"-u", "-f", "data.dat", "files"},
       1,
       "kept: 2, replaced: 0, added: 0, damaged: 0\n",
       "datrepack: files/sub/c.txt: not in the archive, left out (--add adds it)\n",
       {},
       kEnglish,
       [](const std::string& work) {
         // No row is called sub\c.txt, so without --add the file is reported and left out. That
         // alone makes the status 1, although both existing rows are kept.
         testing::makeFolders(work + "/files/sub");
         testing::writeFile(work + "/files/sub/c.txt", "gamma");
       }},
      {"-u --add appends files under their paths below the folder",
       {"-u", "--add", "-f", "data.dat", "files"},
       0,
       "kept: 2, replaced: 0, added: 2, damaged: 0\n",
       "",
       {},
       kEnglish,
       [](const std::string& work) {
         testing::makeFolders(work + "/files/sub");
         testing::writeFile(work + "/files/sub/a.txt", "second alpha");
         testing::writeFile(work + "/files/sub/c.txt", "gamma");
       },
       [](const std::string& work) {
         // Old rows stay first and in their order, and the added ones follow. Their names are
         // stored with a backslash, whatever separator the system uses for the path.
         EXPECT_EQ(testing::readFile(work + "/data.dat"),
                   archiveOf({{"a.txt", literals("alpha"), 5},
                              {"b.txt", literals("beta"), 4},
                              {"sub\\a.txt", literals("second alpha"), 12},
                              {"sub\\c.txt", literals("gamma"), 5}}));
       }},
      {"-u --add --flat appends bare names, warning of a second row of a name",
       {"-u", "--add", "--flat", "-f", "data.dat", "files"},
       1,
       "kept: 2, replaced: 0, added: 2, damaged: 0\n",
       "datrepack: files/sub/a.txt: entry name 'a.txt' stored twice; extracting keeps the later\n",
       {},
       kEnglish,
       [](const std::string& work) {
         // With --flat the file sub/a.txt takes the bare name a.txt. It does not replace the row
         // of that name, which belongs to files/a.txt, but becomes a second one, hence the warning
         // and status 1.
         testing::makeFolders(work + "/files/sub");
         testing::writeFile(work + "/files/sub/a.txt", "second alpha");
         testing::writeFile(work + "/files/sub/c.txt", "gamma");
       },
       [](const std::string& work) {
         EXPECT_EQ(testing::readFile(work + "/data.dat"),
                   archiveOf({{"a.txt", literals("alpha"), 5},
                              {"b.txt", literals("beta"), 4},
                              {"a.txt", literals("second alpha"), 12},
                              {"c.txt", literals("gamma"), 5}}));
       }},
      {"-u: a damaged entry without its file is kept and reported",
       {"-u", "-f", "damaged.dat", "files"},
       1,
       "kept: 2, replaced: 0, added: 0, damaged: 1\n",
       "datrepack: cut: damaged, and not in the folder: kept as it was\n",
       {},
       kEnglish,
       [](const std::string& work) {
         // The folder is emptied first so that it holds only "ok", unchanged. "ok" and "sum" are
         // the two kept, "sum" despite its differing checksum; "cut" can be neither decoded nor
         // taken from a file, so it is counted as damaged.
         testing::removeTree(work + "/files");
         testing::makeFolders(work + "/files");
         testing::writeFile(work + "/files/ok", "fine");
       }},
      {"-u without -f",
       {"-u", "files"},
       2,
       "",
       help("datrepack: '-u' needs the archive given as -f ARCHIVE\n")},
      {"-u with a folder that cannot be read",
       {"-u", "-f", "data.dat", "nosuch"},
       2,
       "",
       "datrepack: cannot read the folder 'nosuch': No such file or directory\n"},
      {"-u -o into a folder that does not exist",
       {"-u", "-f", "data.dat", "-o", "no/new.dat", "files"},
       2,
       "",
       "datrepack: cannot write 'no/new.dat': No such file or directory\n"},
      {"-u of a path that is not an archive",
       {"-u", "-f", "notes.txt", "files"},
       2,
       "",
       "datrepack: 'notes.txt' is not an archive: it does not begin with ZVK3\n"},

      // Failures with the system's reason, and the next step where there is one.
      {"ENOTDIR: a path through a file",
       {"-l", "notes.txt/x.dat"},
       2,
       "",
       "datrepack: cannot open 'notes.txt/x.dat': Not a directory\n"},
      {"a folder given as the archive: how to pack it",
       {"-t", "src/"},
       2,
       "",
       "datrepack: 'src' is a folder, not an archive (to pack it: datrepack -c -f src.dat src)\n"},
      {"EISDIR: an entry whose place a folder holds",
       {"-x", "data.dat", "-C", "out"},
       1,
       "",
       "datrepack: cannot write 'a.txt': Is a directory\n",
       {"out/b.txt"},
       kEnglish,
       [](const std::string& work) { testing::makeFolders(work + "/out/a.txt"); }},
      {"a FIFO given as the archive is not waited on",
       {"-l", "fifo.dat"},
       2,
       "",
       "datrepack: cannot read 'fifo.dat': not a plain file (a pipe, a device or a socket)\n",
       {},
       kEnglish,
       [](const std::string& work) { ASSERT_EQ(mkfifo((work + "/fifo.dat").c_str(), 0644), 0); }},
      {"Japanese: a name with no Shift-JIS form says why it is not stored",
       {"-c", "-f", "new.dat", "ko"},
       1,
       "",
       "datrepack: ko/한국어.txt: 名前に Shift-JIS "
       "で表せない文字が含まれるため、格納しませんでした\n",
       {"new.dat"},
       kJapanese,
       [](const std::string& work) {
         // Hangul has no Shift-JIS form, so the only file is left out. The archive is still
         // written, and the status is 1, not 2.
         testing::makeFolders(work + "/ko");
         testing::writeFile(work + "/ko/한국어.txt", std::string("k"));
       }},

      {"-x: a row whose file a later row replaces is reported, whatever spells the place",
       {"-x", "dup.dat", "-C", "out"},
       1,
       "",
       "datrepack: a.txt: replaced by the later entry 'a.txt', which reaches the same file\n"
       "datrepack: sub/b.txt: replaced by the later entry 'sub/./b.txt', which reaches the same "
       "file\n",
       {"out/", "out/a.txt", "out/A.txt", "out/sub/", "out/sub/b.txt"},
       kEnglish,
       [](const std::string& work) {
         // Five rows for three files: the third replaces the first, and sub/./b.txt reaches the
         // same place as sub\b.txt though it is spelled otherwise. A.txt differs in case and is a
         // file of its own, which needs a file system that tells the two apart.
         testing::writeFile(work + "/dup.dat", archiveOf({{"a.txt", literals("1"), 1},
                                                          {"sub\\b.txt", literals("2"), 1},
                                                          {"a.txt", literals("3"), 1},
                                                          {"sub/./b.txt", literals("4"), 1},
                                                          {"A.txt", literals("5"), 1}}));
       },
       [](const std::string& work) {
         // The later row wins in both pairs, so the contents are "3" and "4", not "1" and "2".
         EXPECT_EQ(testing::asString(testing::readFile(work + "/out/a.txt")), "3");
         EXPECT_EQ(testing::asString(testing::readFile(work + "/out/sub/b.txt")), "4");
       }},

      // Patterns, --exclude and -T, on names with both separators and Shift-JIS bytes.
      {"-x: '*' crosses separators, and either separator matches either",
       {"-x", "tree.dat", "-O", "script/*"},
       0,
       "AB",
       "",
       {},
       kEnglish,
       prepareTree},
      {"-x: a backslash in the pattern matches a slash in the name",
       {"-x", "tree.dat", "-O", "*\\b.txt"},
       0,
       "B",
       "",
       {},
       kEnglish,
       prepareTree},
      {"-x: '?' is one character of a Shift-JIS name, '[...]' a set",
       {"-x", "tree.dat", "-O", "?フト.txt", "script[/\\]su[a-c]/*"},
       0,
       "BS",
       "",
       {},
       kEnglish,
       prepareTree},
      {"-x: a pattern that matches nothing is reported",
       {"-x", "tree.dat", "-O", "zz*", "script/a.txt"},
       1,
       "A",
       "datrepack: zz*: not in the archive\n",
       {},
       kEnglish,
       prepareTree},
      {"-l --exclude, repeated, against the name as shown and as stored",
       {"-l", "--exclude=script\\sub*", "--exclude", "ソ*", "tree.dat"},
       0,
       "script/a.txt\n",
       "",
       {},
       kEnglish,
       prepareTree},
      {"-x --exclude leaves out what it matches",
       {"-x", "tree.dat", "-C", "out", "--exclude=*/a.txt", "--exclude=script/sub/*"},
       0,
       "",
       "",
       {"out/", "out/ソフト.txt"},
       kEnglish,
       prepareTree},
      {"-c --exclude: by the file's path or its entry name",
       {"-c", "-f", "new.dat", "src", "--exclude=*/sub/*"},
       0,
       "",
       "",
       {"new.dat"},
       kEnglish,
       nullptr,
       [](const std::string& work) {
         testing::RunOptions options;
         EXPECT_EQ(testing::runProgram(testing::toolPath(), {"-l", "new.dat"}, work, options).out,
                   "a.txt\n");
       }},
      {"-u --exclude: an excluded row stays as it was, an excluded file is not added",
       {"-u", "-v", "--add", "-f", "data.dat", "-o", "new.dat", "files", "--exclude=*a.txt",
        "--exclude=files/extra*"},
       0,
       "a.txt: kept\nb.txt: replaced\nkept: 1, replaced: 1, added: 0, damaged: 0\n",
       "",
       {"new.dat"},
       kEnglish,
       [](const std::string& work) {
         // All three files differ from what the archive holds. Excluded, a.txt leaves its row as
         // it was, and extra.txt is neither added nor reported; b.txt is the only one replaced.
         testing::writeFile(work + "/files/a.txt", std::string("changed"));
         testing::writeFile(work + "/files/b.txt", std::string("changed too"));
         testing::writeFile(work + "/files/extra.txt", std::string("new"));
       },
       [](const std::string& work) {
         testing::RunOptions options;
         // Writes both entries one after the other: the old "alpha" from the untouched row, then
         // the new contents of b.txt.
         EXPECT_EQ(
             testing::runProgram(testing::toolPath(), {"-x", "new.dat", "-O"}, work, options).out,
             "alphachanged too");
       }},
      {"-x -T: the NAMEs from a file, one a line, patterns too",
       {"-x", "tree.dat", "-O", "-T", "names.txt"},
       0,
       "AS",  // in table order
       "",
       {},
       kEnglish,
       [](const std::string& work) {
         prepareTree(work);
         // The list mixes CRLF and LF line ends, has an empty line at its end that must not count
         // as a NAME, and uses '?' for the separator. It names ソフト.txt first, yet the output is
         // "AS", since the table's order decides.
         testing::writeFile(work + "/names.txt", std::string("ソフト.txt\r\nscript?a.txt\n\n"));
       }},
      {"-c -T --null: the FOLDERs from a file, parted by NUL",
       {"-c", "-f", "new.dat", "--null", "-T", "folders"},
       0,
       "",
       "",
       {"new.dat"},
       kEnglish,
       [](const std::string& work) {
         // The length 13 is given because the text holds NULs: 4 + 1 for src2 and 7 + 1 for
         // src/sub. Without it the string would end at the first NUL, after "src2".
         testing::writeFile(work + "/folders", std::string("src2\0src/sub\0", 13));
       },
       [](const std::string& work) {
         testing::RunOptions options;
         // src/sub is itself a FOLDER here, so its file is stored as c.txt and not as sub/c.txt.
         EXPECT_EQ(testing::runProgram(testing::toolPath(), {"-l", "new.dat"}, work, options).out,
                   "a.txt\nc.txt\n");
       }},
      {"-T of a file that is missing",
       {"-x", "tree.dat", "-T", "nowhere"},
       2,
       "",
       "datrepack: cannot read 'nowhere': No such file or directory\n"},

      // Japanese: the template converted for the console, then the names and paths filled in.
      {"Japanese: a path in UTF-8",
       {"-t", "ファイル.dat"},
       2,
       "",
       "datrepack: 'ファイル.dat' はアーカイブではありません (先頭が ZVK3 ではありません)\n",
       {},
       kJapanese,
       [](const std::string& work) {
         testing::writeFile(work + "/ファイル.dat", std::string("hello"));
       }},
      {"Japanese: a NAME as the console shows it selects its entry",
       {"-x", "names.dat", "-C", "out", "zz", "ソフト.txt"},
       1,
       "",
       "datrepack: zz: アーカイブにありません\n",
       {"out/", "out/" + systemName(kSoftware)},
       kJapanese},
      {"Japanese: an entry name in code page 932",
       {"-t", "names.dat"},
       1,
       "names.dat: 壊れ.txt: 破損しています\n"
       "names.dat: 検査 3 件、破損 1 件、チェックサム相違 0 件\n",
       "",
       {},
       kJapanese},
      {"Japanese: the test report",
       {"-t", "damaged.dat"},
       1,
       "damaged.dat: cut: 破損しています\ndamaged.dat: sum: チェックサムが異なります\n"
       "damaged.dat: 検査 3 件、破損 1 件、チェックサム相違 1 件\n",
       "",
       {},
       kJapanese},
      {"Japanese: the update's summary and a file left out",
       {"-u", "-f", "data.dat", "-o", "new.dat", "files"},
       1,
       "変更なし 1 件、置換 1 件、追加 0 件、破損 0 件\n",
       "datrepack: files/z.txt: アーカイブにないため追加しません (--add で追加できます)\n",
       {"new.dat"},
       kJapanese,
       [](const std::string& work) {
         // b.txt now differs from its row and is replaced, a.txt is unchanged, and z.txt has no
         // row and is left out without --add, which makes the status 1.
         testing::writeFile(work + "/files/b.txt", "BETA");
         testing::writeFile(work + "/files/z.txt", "zed");
       }},
      {"Japanese: a usage error",
       {"-x", "a.dat", "-q", "-v"},
       2,
       "",
       "datrepack: '-q' と '-v' は同時に指定できません\n"
       "使い方は 'datrepack --help' で確認できます。\n",
       {},
       kJapanese},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The whole work folder is removed and built again for every case, so no case depends on the
    // ones before it or on its place in the table.
    testing::removeTree(work_);
    testing::makeFolders(work_);
    prepareWorkFolder(work_);
    if (c.prepare) c.prepare(work_);
    // Recorded after `prepare` and before the run: taken earlier, the case's own files would count
    // as made by the tool.
    const std::set<std::string> before = treeOf(work_);
    const testing::RunResult result = run(c.arguments, c.environment);
    EXPECT_EQ(result.status, c.status);
    EXPECT_EQ(result.out, c.out);
    EXPECT_EQ(result.err, c.err);
    std::set<std::string> made;
    for (const std::string& path : treeOf(work_)) {
      // Only paths that are new are collected. A file changed or deleted by the tool does not show
      // here, so a case that cares about one looks at it in `check`.
      if (before.count(path) == 0) made.insert(path);
    }
    EXPECT_EQ(made, c.made);
    // Comes after the new paths were collected, so nothing that a check does can alter that
    // comparison.
    if (c.check) c.check(work_);
    expectProgramFolderUntouched();
  }
}

TEST_F(OptionMode, FilesLandWhereAskedAndNothingBesideTheExecutable) {
  testing::makeFolders(work("in"));
  testing::writeFile(work("in/data.dat"), kData);
  testing::makeFolders(work("src/sub"));
  testing::writeFile(work("src/d.txt"), std::string("delta"));
  testing::writeFile(work("src/sub/c.txt"), std::string("gamma"));

  // Beside the archive, named after it.
  EXPECT_EQ(run({"-x", "in/data.dat"}).status, 0);
  EXPECT_EQ(testing::listFolder(work("in/data")), (std::vector<std::string>{"a.txt", "b.txt"}));

  // Several folders into one archive, where -f says, on one thread and on many alike.
  testing::makeFolders(work("out"));
  EXPECT_EQ(run({"-c", "-j", "1", "-f", "out/one.dat", "in/data", "src"}).status, 0);
  EXPECT_EQ(run({"-c", "-j", "8", "-f", "out/many.dat", "in/data", "src"}).status, 0);
  // The number of threads must not show in the archive: neither the order of the rows nor a single
  // coded byte may depend on -j.
  EXPECT_EQ(testing::readFile(work("out/one.dat")), testing::readFile(work("out/many.dat")));

  // Into an absolute folder, created since it is missing.
  const std::string elsewhere = dir_ / "elsewhere";
  EXPECT_EQ(run({"--extract", "--directory=" + elsewhere, "out/one.dat"}).status, 0);
  // The listing is of one level only, so "sub" stands for the folder and its file is read
  // separately below.
  EXPECT_EQ(testing::listFolder(elsewhere),
            (std::vector<std::string>{"a.txt", "b.txt", "d.txt", "sub"}));
  EXPECT_EQ(testing::asString(testing::readFile(elsewhere + "/b.txt")), "beta");
  EXPECT_EQ(testing::asString(testing::readFile(elsewhere + "/sub/c.txt")), "gamma");

  // An archive written inside the folder packed is never packed into itself.
  EXPECT_EQ(run({"-c", "-f", "src/self.dat", "src"}).status, 0);
  // The second run matters, because src/self.dat now exists from the first and lies in the folder
  // being packed. It has to be left out, as the listing of only d.txt and sub/c.txt shows.
  EXPECT_EQ(run({"-c", "-f", "src/self.dat", "src"}).status, 0);
  EXPECT_EQ(run({"-l", "src/self.dat"}).out, "d.txt\nsub/c.txt\n");

  expectProgramFolderUntouched();
  // Looks under the whole temporary tree, so it covers the folders extracted to and the places
  // where archives were written.
  EXPECT_TRUE(testing::temporaryFilesUnder(dir_.path()).empty());
}

TEST_F(OptionMode, NothingWaitsForInput) {
  testing::writeFile(work("data.dat"), kData);
  testing::RunOptions options;
  // Standard input stays open and gives nothing, so a tool that waited for a key or a line would
  // hang. The limit of 30 seconds turns such a hang into a failure.
  options.holdInput = true;
  options.timeoutSeconds = 30;
  const testing::RunResult result = run({"-x", "data.dat"}, kEnglish, options);
  EXPECT_FALSE(result.timedOut);
  EXPECT_EQ(result.status, 0);
}

// "-" reads the archive from standard input and writes it to standard output: every command
// gives through a pipe the bytes that it gives with files, and nothing stays behind in the
// temporary folder.
TEST_F(OptionMode, PipesGiveWhatFilesGive) {
  prepareWorkFolder(work_);
  testing::makeFolders(work("tmp"));
  // TMPDIR points into the work folder, so files that the tool spools there can be seen. The check
  // at the end of the test expects that folder to be empty.
  const Environment environment = {
      {"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", ""}, {"LANG", ""}, {"TMPDIR", work("tmp")}};
  const auto piped = [&](const std::string& input, const Arguments& arguments) {
    testing::RunOptions options;
    // The tool's path and arguments follow the script, so the shell sees them as $0 and $@, and
    // exec puts the tool in the shell's place, which keeps its exit status. `input` is pasted in
    // unquoted, so it has to be a plain name; it is relative to the work folder.
    options.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <" + input};
    return run(arguments, environment, options);
  };
  // -c -f - and -u -o -, against the same commands with files.
  ASSERT_EQ(run({"-c", "-f", "file.dat", "src", "src2"}).status, 1);  // a.txt twice
  // The duplicate a.txt gives status 1 here too: a warning does not keep the archive from being
  // written whole to standard output.
  testing::RunResult result = run({"-c", "-f", "-", "src", "src2"}, environment);
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(testing::asString(testing::readFile(work("file.dat"))), result.out);
  // One changed file makes the update do real work, so the two ways of writing are compared on an
  // archive that differs from data.dat.
  testing::writeFile(work("files/a.txt"), std::string("changed"));
  ASSERT_EQ(run({"-u", "-f", "data.dat", "-o", "updated.dat", "files"}).status, 0);
  result = run({"-u", "-f", "data.dat", "-o", "-", "files"}, environment);
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing::asString(testing::readFile(work("updated.dat"))), result.out);
  // The summary normally goes to standard output. With the archive there it moves to standard
  // error, as one extra line would spoil the archive.
  EXPECT_EQ(result.err, "kept: 1, replaced: 1, added: 0, damaged: 0\n");  // off the archive's way
  // -l -, -t - and -x - read what the files give.
  for (const Arguments& arguments :
       {Arguments{"-l", "-v"}, Arguments{"-l", "--json"}, Arguments{"-t"}, Arguments{"-x", "-O"}}) {
    // Both runs get the same options and differ only in the last operand, a file name or "-".
    Arguments fromFile = arguments, fromPipe = arguments;
    fromFile.push_back("updated.dat");
    fromPipe.push_back("-");
    const testing::RunResult file = run(fromFile, environment);
    const testing::RunResult pipe = piped("updated.dat", fromPipe);
    EXPECT_EQ(pipe.status, file.status) << arguments[0];
    if (arguments[0] == "-t") {
      // The summary names the archive as given.
      EXPECT_EQ(pipe.out, "-: tested 2, damaged 0, checksum differs 0\n");
      EXPECT_EQ(file.out, "updated.dat: tested 2, damaged 0, checksum differs 0\n");
    } else {
      EXPECT_EQ(pipe.out, file.out) << arguments[0];
    }
  }
  // -x -O: the entries named, in table order, one after the other; nothing written to disk.
  result = piped("data.dat", {"-x", "-", "-O", "b.txt", "zz", "a.txt"});
  EXPECT_EQ(result.status, 1);
  // b.txt is named first but comes second, as the table's order decides. data.dat still holds
  // "alpha", because both updates above wrote elsewhere.
  EXPECT_EQ(result.out, "alphabeta");
  // The missing name is reported and gives status 1, but the entries that were found are still
  // written.
  EXPECT_EQ(result.err, "datrepack: zz: not in the archive\n");
  result = piped("data.dat", {"-x", "-", "-C", "out"});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(testing::asString(testing::readFile(work("out/b.txt"))), "beta");
  // What is not an archive says so; output that would mix with the archive is refused.
  EXPECT_EQ(piped("notes.txt", {"-l", "-"}).err,
            "datrepack: '-' is not an archive: it does not begin with ZVK3\n");
  EXPECT_EQ(run({"-c", "-v", "-f", "-", "src"}).err,
            help("datrepack: '-v' and '-f -' cannot be used together\n"));
  EXPECT_EQ(run({"-x", "data.dat", "-O", "-C", "out"}).err,
            help("datrepack: '-O' and '-C' cannot be used together\n"));
  // Standard input cannot hold both the archive and the NAMEs.
  EXPECT_EQ(piped("data.dat", {"-x", "-", "-O", "-T", "-"}).err,
            help("datrepack: '-T -' and '-' cannot be used together\n"));
  // Every spooled archive of this test, read or written, has to be gone by now, including those of
  // the runs that ended in an error.
  EXPECT_TRUE(testing::listFolder(work("tmp")).empty());
}

// SIGINT while files are written: one line says what was left as it was, and the status is
// 128 + the signal's.
TEST_F(OptionMode, AnInterruptionSaysWhatItLeftAsItWas) {
  // Entries large enough to be under way when the signal comes: zeros copied from the window,
  // 18 bytes a code, four codes to every nine bytes.
  constexpr std::uint32_t kBig = 64u << 20;
  testing::BitWriter four;
  // One copy code is 18 bits and would end inside a byte. Four make 72 bits, exactly nine bytes,
  // so the unit can be repeated end to end without padding between its copies.
  for (int i = 0; i < 4; ++i) four.copy(1, 15);
  const Bytes unit = four.bytes();
  Bytes coded;
  // Each unit decodes to 4 * 18 = 72 bytes. It takes 932068 of them to reach 64 MiB, about 8 MB of
  // coded bytes; they yield 32 bytes more than kBig, so the entry never runs short of its claimed
  // size.
  for (std::uint64_t made = 0; made < kBig; made += 72)
    coded.insert(coded.end(), unit.begin(), unit.end());
  std::vector<testing::CodedEntry> entries;
  // All four entries share the same coded bytes, and together they decode to 256 MiB, which gives
  // the signal time to arrive.
  for (const char* name : {"big0", "big1", "big2", "big3"}) entries.push_back({name, coded, kBig});
  testing::writeFile(work("big.dat"), testing::buildArchive(entries));
  testing::RunOptions options;
  options.captureError = true;
  options.environment = kEnglish;
  // One processor, and one thread by -j 1, so that the extraction takes long enough to be
  // interrupted.
  options.processors = 1;
  {
    testing::RunningProgram tool(tool_, {"-x", "big.dat", "-C", "out", "-j", "1"}, work_, options);
    // The folder is made once the line is set; its files have no names until complete.
    ASSERT_TRUE(tool.waitUntil([&] { return testing::fileExists(work("out")); }, 20));
    tool.signal(SIGINT);
    const testing::RunResult result = tool.finish();
    // The tool may have finished before the signal reached it and then ends with its normal
    // status. The message is compared only when the status, 130 for SIGINT, says that it was
    // interrupted.
    if (result.status == 128 + SIGINT) {
      EXPECT_EQ(result.err,
                "datrepack: interrupted: the files extracted so far stay; the one being written "
                "is removed, and the file it was to replace stays as it was\n");
    }
  }
  // An existing file under the archive's name, so that the second half can tell whether an
  // interrupted -c touched it.
  testing::writeFile(work("new.dat"), std::string("earlier"));
  testing::RunningProgram tool(tool_, {"-c", "--level=store", "-f", "new.dat", "out"}, work_,
                               options);
  // The condition is never true, so this is a plain wait of 0.05 seconds that lets the tool get
  // started.
  tool.waitUntil([] { return false; }, 0.05);
  tool.signal(SIGINT);
  const testing::RunResult result = tool.finish();
  // A signal that came before the files were collected finds no line set yet.
  if (result.status == 128 + SIGINT && !result.err.empty()) {
    EXPECT_EQ(result.err, "datrepack: interrupted: 'new.dat' was left as it was\n");
    // The new archive must not replace the old one before it is complete, so an interrupted run
    // leaves these bytes in place.
    EXPECT_EQ(testing::asString(testing::readFile(work("new.dat"))), "earlier");
  }
}

// The file that an archive passes through on its way to or from a pipe has no name left once
// the bytes flow, so that a run ended meanwhile (a signal, a kill) leaves nothing in the
// temporary folder. The reader looks at that folder after the first byte, while the tool is
// still held up by the full pipe.
TEST_F(OptionMode, APipedArchiveLeavesNoFileBehindWhileItFlows) {
  testing::makeFolders(work("tmp"));
  testing::makeFolders(work("src"));
  // Far more than a pipe holds, so the tool is stopped in the middle of writing until the reader
  // goes on. Stored as literals the run of equal bytes does not shrink: nine bits for each byte
  // make about 4.5 MB.
  testing::writeFile(work("src/big"), Bytes(4 << 20, 0x41));
  const Environment environment = {{"LC_ALL", "C.UTF-8"}, {"TMPDIR", work("tmp")}};
  ASSERT_EQ(run({"-c", "--level=store", "-f", "big.dat", "src"}).status, 0);
  // The pipeline's output is the temporary folder's listing, taken mid-flow.
  const std::string lookMidFlow = " | { head -c 1 >/dev/null; ls -A \"$TMPDIR\"; cat >/dev/null; }";
  // The first script packs into the pipe; the second reads big.dat from standard input and sends
  // the entry's bytes into the pipe. The closing cat drains the rest, so the tool can finish and
  // is not cut off by a closed pipe.
  for (const std::string& script :
       {"\"$0\" \"$@\"" + lookMidFlow, "\"$0\" \"$@\" <big.dat" + lookMidFlow}) {
    // Only the second script has a '<', so it tells which command belongs to the script.
    const bool reads = script.find('<') != std::string::npos;
    testing::RunOptions options;
    options.wrapper = {"/bin/sh", "-c", script};
    const testing::RunResult result =
        run(reads ? Arguments{"-x", "-O", "-"} : Arguments{"-c", "--level=store", "-f", "-", "src"},
            environment, options);
    EXPECT_EQ(result.status, 0) << script;
    // The output is the listing made by ls -A, which includes names that begin with a dot. Empty
    // means that no file had a name in TMPDIR while the bytes were flowing.
    EXPECT_EQ(result.out, "") << script;
  }
  EXPECT_TRUE(testing::listFolder(work("tmp")).empty());
}

// The system's own reason for a refused open (EACCES, made by strace, since the tests may run
// as root) and for a disk that fills (ENOSPC, on a file system of a few pages), with the next
// step where there is one.
TEST_F(OptionMode, DeniedAndFullDisksSayWhy) {
  testing::writeFile(work("data.dat"), kData);
  if (access("/usr/bin/strace", X_OK) == 0) {
    const std::string archive = work("data.dat");
    testing::RunOptions options;
    options.captureError = true;
    options.environment = kEnglish;
    // LeakSanitizer cannot work under ptrace, so a sanitizer build runs without it here.
    options.environment.emplace_back("ASAN_OPTIONS", "detect_leaks=0");
    // strace takes the tool's place as the program started. -P limits the injected error to calls
    // on the archive's path, so the tool itself still loads, and -o keeps the trace out of the
    // standard error that is compared.
    const testing::RunResult result =
        testing::runProgram("/usr/bin/strace",
                            {"-f", "-qq", "-o", "/dev/null", "-P", archive, "-e",
                             "inject=openat:error=EACCES", tool_, "-t", archive},
                            work_, options);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.err, "datrepack: cannot open '" + archive + "': Permission denied\n");
  }
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small file system needs root";
  const std::string small = work("small");
  testing::makeFolders(small);
  // 16 KiB, four pages of 4 KiB, is less than any archive made below needs.
  if (mount("tmpfs", small.c_str(), "tmpfs", 0, "size=16k") != 0) {
    GTEST_SKIP() << "cannot mount a tmpfs here";
  }
  testing::makeFolders(work("src"));
  Bytes big(200000);
  // The fixed seed gives the same bytes on every run. Random bytes leave next to nothing to copy,
  // so the 200000 bytes need about 225000 when coded.
  std::mt19937 random(9);
  for (auto& b : big) b = static_cast<std::uint8_t>(random());
  testing::writeFile(work("src/big"), big);
  testing::RunResult result = run({"-c", "-f", "small/new.dat", "src"});
  // An archive that cannot be written ends the command with status 2, while an entry that cannot
  // be extracted, further down, gives 1.
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err,
            "datrepack: cannot write 'small/new.dat': No space left on device\n"
            "datrepack: free some space there and run the command again; no earlier file was "
            "replaced\n");
  // Packed on the ordinary disk, since the runs that follow need a sound archive that is too large
  // for the small one.
  ASSERT_EQ(run({"-c", "-f", "big.dat", "src"}).status, 0);
  result = run({"-x", "big.dat", "-C", "small"}, kJapanese);
  EXPECT_EQ(result.status, 1);
  // The search starts at 11 to pass over the ": " after "datrepack", and finds the one before the
  // system's reason. That reason is cut off because its language depends on the locales installed.
  EXPECT_EQ(result.err.substr(0, result.err.find(": ", 11)), "datrepack: 'big' に書き込めません");
  EXPECT_NE(result.err.find("空き容量を増やしてから"), std::string::npos) << result.err;
  // An archive from a pipe, spooled into a temporary folder that fills.
  testing::RunOptions piped;
  piped.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" <big.dat"};
  result =
      run({"-l", "-"},
          {{"LC_ALL", "C.UTF-8"}, {"LC_MESSAGES", ""}, {"LANG", ""}, {"TMPDIR", small}}, piped);
  EXPECT_EQ(result.status, 2);
  // The path named is the temporary folder, not the archive: "-" has no file of its own, and the
  // folder is where the user can free some space.
  EXPECT_EQ(result.err, "datrepack: cannot write '" + small +
                            "': No space left on device\n"
                            "datrepack: free some space there and run the command again; no "
                            "earlier file was replaced\n");
  // Unmounted before the temporary tree is removed, as a folder that is still a mount point cannot
  // be deleted. MNT_DETACH lets this succeed even if something there is still open.
  umount2(small.c_str(), MNT_DETACH);
}

TEST_F(OptionMode, AFullDiskIsFatalForTheArchiveAndKeepsWhatStood) {
  testing::makeFolders(work("src"));
  // Bytes that no level codes into fewer than the limit.
  Bytes big(200000);
  std::mt19937 random(5);
  for (auto& b : big) b = static_cast<std::uint8_t>(random());
  testing::writeFile(work("src/big"), big);
  testing::writeFile(work("new.dat"), std::string("earlier"));
  testing::RunOptions options;
  // A limit on the size of a file stands in for a full disk and needs no root. The random bytes
  // take about 225000 when coded, well over it, so the write fails with the system's "File too
  // large".
  options.fileSizeLimit = 100000;
  testing::RunResult result = run({"-c", "-f", "new.dat", "src"}, kEnglish, options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "datrepack: cannot write 'new.dat': File too large\n");
  // The failed archive must not have replaced the file that stood under its name.
  EXPECT_EQ(testing::asString(testing::readFile(work("new.dat"))), "earlier");

  // Extracting: each file that cannot be written is reported, the earlier one kept.
  ASSERT_EQ(run({"-c", "-f", "big.dat", "src"}).status, 0);
  testing::makeFolders(work("out"));
  testing::writeFile(work("out/big"), std::string("earlier"));
  result = run({"-x", "big.dat", "-C", "out"}, kEnglish, options);
  // Status 1, not 2: when extracting, a file that cannot be written concerns only its own entry.
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.err, "datrepack: cannot write 'big': File too large\n");
  EXPECT_EQ(testing::asString(testing::readFile(work("out/big"))), "earlier");

  // Updating: the archive stays as it was.
  const Bytes archive = testing::readFile(work("big.dat"));
  // Every byte changes, so the update must replace the entry. The change maps each value to one
  // other value, so the bytes have no more repeats than before and their coded form still exceeds
  // the limit.
  for (auto& b : big) b ^= 0x5A;  // changed, and still small at no level
  testing::writeFile(work("out/big"), big);
  result = run({"-u", "-f", "big.dat", "out"}, kEnglish, options);
  EXPECT_EQ(result.status, 2);
  EXPECT_EQ(result.err, "datrepack: cannot write 'big.dat': File too large\n");
  // An update in place must build the new archive apart from the old one; had it written over it,
  // the failure would have left it cut short.
  EXPECT_TRUE(testing::readFile(work("big.dat")) == archive);
  EXPECT_TRUE(testing::temporaryFilesUnder(dir_.path()).empty());
}

// A translator's round trip: extract the sample (copy codes and all), change one file, update
// in place. Only that entry changes: every other row keeps its fields and its coded bytes,
// which move only by the change in length of the one before them.
TEST_F(OptionMode, AnUpdateAfterEditingOneFileChangesOnlyItsEntry) {
  testing::writeFile(work("data.dat"), testing::readFile(DATREPACK_EXAMPLES "/sample.dat"));
  // Kept in memory before the update, since data.dat is then replaced and its old coded bytes are
  // needed for the comparison.
  const Bytes before = testing::readFile(work("data.dat"));
  ASSERT_EQ(run({"-x", "data.dat", "-C", "work"}).status, 0);
  testing::writeFile(work("work/readme.txt"), std::string("Translated readme"));
  const testing::RunResult updated = run({"-u", "-f", "data.dat", "work"});
  EXPECT_EQ(updated.status, 0);
  // The sample has four rows, and only readme.txt was edited.
  EXPECT_EQ(updated.out, "kept: 3, replaced: 1, added: 0, damaged: 0\n");

  const platform::Folder here = platform::Folder::current();
  ArchiveReader original, changed;
  // The earlier bytes are written out again because ArchiveReader opens a file; this lets both
  // states be read side by side.
  testing::writeFile(work("before.dat"), before);
  ASSERT_EQ(original.open(here, work("before.dat")).kind, Outcome::Kind::kDone);
  ASSERT_EQ(changed.open(here, work("data.dat")).kind, Outcome::Kind::kDone);
  const Bytes after = testing::readFile(work("data.dat"));
  // An ASSERT, because the loop uses one row number to index both archives.
  ASSERT_EQ(changed.count(), original.count());
  for (std::int32_t row = 0; row < original.count(); ++row) {
    const EntryRecord& was = original.entries()[static_cast<std::size_t>(row)];
    const EntryRecord& is = changed.entries()[static_cast<std::size_t>(row)];
    const std::string_view name = original.name(row);
    SCOPED_TRACE(std::string(name));
    EXPECT_EQ(changed.name(row), name);
    // Checked before the branch for readme.txt, so the reserved values have to survive in the
    // replaced row as well.
    EXPECT_EQ(std::tie(is.reserved1, is.reserved2), std::tie(was.reserved1, was.reserved2));
    if (name == "readme.txt") {
      // "Translated readme" has 17 characters; the other fields of this row follow from its new
      // contents and are not compared.
      EXPECT_EQ(is.size, 17);
      continue;
    }
    // The offset is left out on purpose of the comparison: rows after the replaced one move when
    // its coded length changes.
    EXPECT_EQ(std::tie(is.size, is.checksum), std::tie(was.size, was.checksum));
    // The entries are stored one after another: the next row's offset, or the table, ends one.
    const auto end = [](const ArchiveReader& reader, std::int32_t k) -> std::int64_t {
      return k + 1 < reader.count() ? reader.entries()[static_cast<std::size_t>(k) + 1].offset
                                    : reader.tableOffset();
    };
    // Each side is cut out with its own offsets, so the same coded bytes compare equal even where
    // they have moved.
    EXPECT_EQ(Bytes(after.begin() + is.offset, after.begin() + end(changed, row)),
              Bytes(before.begin() + was.offset, before.begin() + end(original, row)));
  }
  testing::removeTree(work("check"));
  ASSERT_EQ(run({"-x", "data.dat", "-C", "check"}).status, 0);
  // Compares with the edited folder, so it covers the new readme.txt as well as the files that
  // were only carried over.
  for (const std::string& name : testing::listFolder(work("work"))) {
    EXPECT_EQ(testing::readFile(work("check/" + name)), testing::readFile(work("work/" + name)))
        << name;
  }
  // Updated again with nothing changed, the archive stays byte for byte.
  EXPECT_EQ(run({"-u", "-f", "data.dat", "work"}).status, 0);
  // The replaced row now matches its file too, so the second update finds nothing to change and
  // must not code anything anew.
  EXPECT_TRUE(testing::readFile(work("data.dat")) == after);
  expectProgramFolderUntouched();
  EXPECT_TRUE(testing::temporaryFilesUnder(dir_.path()).empty());
}

// Every level makes an archive that -t finds sound and -x gives back byte for byte, the same
// archive on one thread as on many; store is literal codes only, fast and best take less room
// on text, best never more than fast.
TEST_F(OptionMode, EveryLevelGivesTheFilesBack) {
  testing::makeFolders(work("src/sub"));
  std::string text;
  // The lines repeat after 613, and neighbouring lines share most of their text, which gives fast
  // and best plenty to copy.
  for (int i = 0; text.size() < 300000; ++i)
    text += "line " + std::to_string(i % 613) + " of a text\n";
  testing::writeFile(work("src/text.txt"), text);
  Bytes noise(70000);
  std::mt19937 random(8);
  // Noise is the opposite case, where copies hardly help, and the empty file below adds an entry
  // with no coded bytes at all.
  for (auto& b : noise) b = static_cast<std::uint8_t>(random());
  testing::writeFile(work("src/sub/noise.bin"), noise);
  testing::writeFile(work("src/sub/empty"), std::string());
  std::int64_t sizes[3] = {};
  const char* const levels[] = {"store", "fast", "best"};
  for (int level = 0; level < 3; ++level) {
    const std::string name = std::string(levels[level]);
    Bytes archives[2];
    for (int pass = 0; pass < 2; ++pass) {
      const std::string archive = name + std::to_string(pass) + ".dat";
      // Pass 0 packs on one thread and pass 1 on eight, into files of their own, such as fast0.dat
      // and fast1.dat.
      ASSERT_EQ(
          run({"-c", "-f", archive, "--level=" + name, "-j", pass == 0 ? "1" : "8", "src"}).status,
          0)
          << name;
      archives[pass] = testing::readFile(work(archive));
    }
    EXPECT_TRUE(archives[0] == archives[1]) << name;
    // Either pass would do, as the two archives were just found equal.
    sizes[level] = static_cast<std::int64_t>(archives[0].size());
    EXPECT_EQ(run({"-t", "-q", name + "0.dat"}).status, 0) << name;
    ASSERT_EQ(run({"-x", name + "0.dat", "-C", "out-" + name}).status, 0) << name;
    EXPECT_EQ(testing::asString(testing::readFile(work("out-" + name + "/text.txt"))), text);
    EXPECT_TRUE(testing::readFile(work("out-" + name + "/sub/noise.bin")) == noise) << name;
    EXPECT_TRUE(testing::readFile(work("out-" + name + "/sub/empty")).empty()) << name;
  }
  // Literal codes take nine bits a byte, so the 70000 bytes of noise become 78750. The empty file
  // adds nothing.
  const std::int64_t literalData = literalCodedBytes(static_cast<std::int64_t>(text.size())) +
                                   literalCodedBytes(static_cast<std::int64_t>(noise.size()));
  EXPECT_GT(sizes[0], 13 + literalData);
  // Together with the check above, this pins the stored archive to 13 bytes, the literal codes and
  // a small table, so a copy code used at this level would make it too small.
  EXPECT_LT(sizes[0], 13 + literalData + 100);  // and the table's three rows
  EXPECT_LT(sizes[1], sizes[0] / 2);
  EXPECT_LE(sizes[2], sizes[1]);
}

// Standard output that cannot be written is said once, with its reason, whichever command
// writes there (a listing, the entries' bytes, an archive), and nothing follows it.
TEST_F(OptionMode, OutputThatCannotBeWrittenIsFatal) {
  if (access("/dev/full", W_OK) != 0) GTEST_SKIP() << "no /dev/full";
  testing::writeFile(work("data.dat"), kData);
  testing::makeFolders(work("files"));
  testing::writeFile(work("files/a.txt"), std::string("changed"));
  testing::RunOptions options;
  // Writes to /dev/full fail with "No space left on device". The redirection is made by the shell,
  // and exec then leaves the tool's own status as the result.
  options.wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" >/dev/full"};
  for (const Arguments& arguments : {Arguments{"-l", "data.dat"}, Arguments{"-x", "-O", "data.dat"},
                                     Arguments{"-c", "-f", "-", "files"},
                                     Arguments{"-u", "-f", "data.dat", "-o", "-", "files"}}) {
    const testing::RunResult result = run(arguments, kEnglish, options);
    EXPECT_EQ(result.status, 2) << arguments[0];
    // The message says 'stdout' for all four commands, also for those that were given "-" as the
    // archive to write.
    EXPECT_EQ(result.err,
              "datrepack: cannot write 'stdout': No space left on device\n"
              "datrepack: free some space there and run the command again; no earlier file was "
              "replaced\n")
        << arguments[0];
  }
}

// The one case run on a terminal: `script` gives the tool a pseudo-terminal for its streams.
TEST_F(OptionMode, ProgressOnlyOnATerminal) {
  if (access("/usr/bin/script", X_OK) != 0) GTEST_SKIP() << "script (util-linux) not found";
  testing::writeFile(work("data.dat"), kData);
  const auto onTerminal = [&](const std::string& options) {
    testing::RunOptions run;
    run.environment = kEnglish;
    run.wrapper = {"/usr/bin/env"};  // no checking wrapper around script itself
    // script runs this line through a shell. Its -e hands on the tool's status, -q leaves out its
    // own messages, and the recording goes to /dev/null. Both of the tool's streams are the
    // terminal, so they arrive together in `out`.
    const std::string line = tool_ + " -x data.dat -C out " + options;
    return testing::runProgram("/usr/bin/script", {"-qec", line, "/dev/null"}, work_, run);
  };
  testing::RunResult result = onTerminal("");
  EXPECT_EQ(result.status, 0);
  // Each name redrawn in place, and the line cleared at the end.
  EXPECT_NE(result.out.find("\r(1/2) a.txt\x1B[K"), std::string::npos) << result.out;
  EXPECT_NE(result.out.find("\r(2/2) b.txt\x1B[K"), std::string::npos) << result.out;
  // The last four characters are a carriage return, ESC, '[' and 'K': back to the start of the
  // line, then clear it.
  EXPECT_EQ(result.out.substr(result.out.size() - 4), "\r\x1B[K") << result.out;
  // The console of the other mode redraws its line with forty backspaces; none of them may appear
  // here.
  EXPECT_EQ(result.out.find('\b'), std::string::npos);

  result = onTerminal("-q");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.out, "");
  // -v's names on standard output never run into the progress line.
  result = onTerminal("-v");
  // The terminal turns the newline into "\r\n". Before it the progress line is cleared, so the
  // name starts on an empty line.
  EXPECT_NE(result.out.find("\r\x1B[Ka.txt\r\n"), std::string::npos) << result.out;
}

// Only a dot inside the last component counts, and only the last such dot. A dot at the very end
// still counts, so "data." gives "data". An empty result is the case where -x asks for -C.
TEST(OptionModePieces, DefaultExtractFolderIsTheArchiveLessItsExtension) {
  const struct {
    const char* archive;
    const char* folder;  // empty: the archive has no extension
  } cases[] = {
      {"data.dat", "data"},
      {"in/data.dat", "in/data"},
      {"/play/data.old.dat", "/play/data.old"},
      {"data.", "data"},
      {"in\\data.dat", "in\\data"},
      {"noext", ""},
      {"my.files/data", ""},  // the dot of a parent folder is no extension
      {".hidden", ""},        // nor is a dot that begins the name
      {"in/.hidden", ""},
      {"in/", ""},
      // ソフト.dat: the second byte of ソ is 0x5C, which is not a separator there.
      {"\x83\x5C\x83t\x83g.dat", "\x83\x5C\x83t\x83g"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frontend::defaultExtractFolder(c.archive), c.folder) << c.archive;
}

TEST(OptionModePieces, NamesSelectEveryRowOfTheirNameInTableOrder) {
  testing::TempDir dir;
  // The entries have neither coded bytes nor size, since only the names and the order of the rows
  // matter here.
  testing::writeFile(dir / "names.dat",
                     archiveOf({{"a", {}, 0}, {"b", {}, 0}, {"a", {}, 0}, {kSoftware, {}, 0}}));
  ArchiveReader reader;
  ASSERT_EQ(reader.open(platform::Folder::current(), dir / "names.dat").kind, Outcome::Kind::kDone);
  std::vector<bool> found;
  // A NAME given twice selects its rows once; ソフト.txt as a UTF-8 console shows it.
  EXPECT_EQ(cli::selectRows(reader, {"zz", "ソフト.txt", "a", "a"}, found),
            (std::vector<std::int32_t>{0, 2, 3}));
  // There is one flag for each NAME, in the order given, so both "a" are marked as found though
  // their rows 0 and 2 are listed once. The false one is "zz".
  EXPECT_EQ(found, (std::vector<bool>{false, true, true, true}));
  // Its code page 932 bytes select it too.
  EXPECT_EQ(cli::selectRows(reader, {kSoftware}, found), (std::vector<std::int32_t>{3}));
}

}  // namespace
}  // namespace datrepack
