// Every text of the option mode, one table per language: English in ASCII, Japanese as the
// code page 932 bytes that the console layer receives, each with its Japanese text and an
// English gloss above it. `%1` to `%9` take the texts given to formatMessage() (cli_text.h),
// in any order, so that each language puts them where its grammar wants; `%%` is one '%'.
// Whole lines end in '\n'; the help descriptions and the level names are pieces of a line.
// The table of outcomes at the end says which message each outcome of the work gets.
// Column widths in these texts count bytes: a code page 932 character takes as many columns
// on a console as it has bytes.
#ifndef DATREPACK_CLI_CLI_MESSAGES_H_
#define DATREPACK_CLI_CLI_MESSAGES_H_

#include <cstddef>
#include <iterator>

#include "common/outcome.h"
#include "frontend/outcome_table.h"

namespace datrepack::cli {

enum class Language { kEnglish, kJapanese };

enum class MessageId {
  // Usage errors: a line for standard error, followed by kTryHelp; status 2.
  kUnknownOption,       // %1 the option as written
  kMissingArgument,     // %1 the option
  kEmptyArgument,       // %1 the option
  kUnexpectedArgument,  // %1 the option
  kNoCommand,
  kCannotCombine,  // %1 and %2 the two commands or options
  kNotForCommand,  // %1 the option, %2 the command
  kBadThreads,     // %1 the value, %2 the largest count
  kBadLevel,       // %1 the value
  kMissingArchive,
  kNeedsFile,  // %1 the command
  kMissingFolder,
  kExtraOperand,    // %1 the operand
  kNeedsDirectory,  // %1 the archive
  kTryHelp,

  // Fatal errors, for standard error; status 2. %1 is a path or archive as the user gave it.
  kCannotOpen,
  kNotAnArchive,
  kIsFolder,  // %1 the folder, %2 an archive to pack it into
  kTableDamaged,
  kCannotCreateFolder,
  kCannotReadFolder,
  kOutOfMemory,  // %1 what the memory was for
  kTooLarge,
  kInterrupted,
  kInterruptedExtract,
  kInterruptedArchive,  // %1 the archive being written
  kNotAvailable,        // %1 the command
  kTerminalOutput,
  kTerminalInput,
  kNoReason,  // a piece of a line: the reason of a failure the system did not explain
  kHintNoSpace,
  kHintParentMissing,
  kHintDenied,

  // Per entry or file, for standard error; status 1 (cannot read or write: 2 when it is the
  // archive being written). %1 is the entry name or the file's path.
  kCannotRead,
  kNotPlainFile,  // %1 the path
  kCannotWrite,
  kPartIsFile,  // %1 the entry name, %2 the path of the folder part that stands as a file
  kPartIsLink,  // %1 the entry name, %2 the path of the folder part that stands as a link
  kEntryDamaged,
  kChecksumDiffers,
  kNameRefused,
  kNameUnconvertible,
  kNameNotShiftJis,  // %1 the file
  kDuplicateName,    // %1 the second file's path, %2 the entry name
  kNotInArchive,
  kKept,
  kSamePlace,  // %1 the earlier entry, %2 the later one
  kArchiveLeftOut,
  kArchiveBeingRead,
  kChangedWhileRead,
  kSharedFileReplaced,

  // -t's report, for standard output. %1 the archive, %2 the entry name.
  kTestDamaged,
  kTestDiffers,
  kTestSummary,  // %2 entries tested, %3 of them damaged, %4 with a differing checksum

  // -l -v's table, for standard output: the heading's columns end where listRow()'s do.
  kListHeading,
  kListTotal,  // %1 the entries, %2 their bytes, %3 their coded bytes, %4 the ratio

  // -u's report: per row on standard output with -v, damaged and left out on standard error, the
  // summary on standard output. %1 the entry name.
  kUpdateKept,
  kUpdateReplaced,
  kUpdateAdded,
  kUpdateDamagedKept,
  kUpdateNotAdded,
  kUpdateSummary,  // %1 kept, %2 replaced, %3 added, %4 damaged

  // The names of the levels, for display.
  kLevelStore,
  kLevelFast,
  kLevelBest,

  // --help: headings are whole lines; the descriptions follow an option's column.
  kHelpUsage,
  kHelpDragAndDrop,
  kHelpCommands,
  kHelpList,
  kHelpTest,
  kHelpExtract,
  kHelpCreate,
  kHelpUpdate,
  kHelpHelp,
  kHelpVersion,
  kHelpOptions,
  kHelpDirectory,
  kHelpFile,
  kHelpKeep,
  kHelpQuiet,
  kHelpVerbose,
  kHelpThreads,  // %1 the largest count
  kHelpOutput,
  kHelpAdd,
  kHelpFlat,
  kHelpLevel,
  kHelpJson,
  kHelpNull,
  kHelpToStdout,
  kHelpExclude,
  kHelpFilesFrom,
  kHelpDash,
  kHelpEndOfOptions,
  kHelpExitStatus,
  kHelpStatus0,
  kHelpStatus1,
  kHelpStatus2,

  kCount,  // not a message: the number of them
};

inline constexpr std::size_t kMessageCount = static_cast<std::size_t>(MessageId::kCount);

struct MessageText {
  MessageId id;
  const char* text;
};

namespace tables {

inline constexpr MessageText kEnglish[] = {
    // Usage errors
    {MessageId::kUnknownOption, "datrepack: unknown option '%1'\n"},
    {MessageId::kMissingArgument, "datrepack: option '%1' requires an argument\n"},
    {MessageId::kEmptyArgument, "datrepack: the argument of option '%1' is empty\n"},
    {MessageId::kUnexpectedArgument, "datrepack: option '%1' takes no argument\n"},
    {MessageId::kNoCommand, "datrepack: no command given: one of -l -t -x -c -u -h -V\n"},
    {MessageId::kCannotCombine, "datrepack: '%1' and '%2' cannot be used together\n"},
    {MessageId::kNotForCommand, "datrepack: option '%1' cannot be used with '%2'\n"},
    {MessageId::kBadThreads, "datrepack: invalid thread count '%1': give 1 to %2\n"},
    {MessageId::kBadLevel, "datrepack: invalid level '%1': give store, fast or best\n"},
    {MessageId::kMissingArchive, "datrepack: no archive given\n"},
    {MessageId::kNeedsFile, "datrepack: '%1' needs the archive given as -f ARCHIVE\n"},
    {MessageId::kMissingFolder, "datrepack: no folder given\n"},
    {MessageId::kExtraOperand, "datrepack: unexpected operand '%1'\n"},
    {MessageId::kNeedsDirectory,
     "datrepack: '%1' has no extension: choose the folder with -C DIR\n"},
    {MessageId::kTryHelp, "Try 'datrepack --help'.\n"},

    // Fatal errors
    {MessageId::kCannotOpen, "datrepack: cannot open '%1': %2\n"},
    {MessageId::kNotAnArchive, "datrepack: '%1' is not an archive: it does not begin with ZVK3\n"},
    {MessageId::kIsFolder,
     "datrepack: '%1' is a folder, not an archive (to pack it: datrepack -c -f %2 %1)\n"},
    {MessageId::kTableDamaged, "datrepack: '%1': the entry table is damaged\n"},
    {MessageId::kCannotCreateFolder, "datrepack: cannot create the folder '%1': %2\n"},
    {MessageId::kCannotReadFolder, "datrepack: cannot read the folder '%1': %2\n"},
    {MessageId::kOutOfMemory, "datrepack: out of memory (%1)\n"},
    {MessageId::kTooLarge, "datrepack: '%1' exceeds the 2 GiB limit\n"},
    {MessageId::kInterrupted, "datrepack: interrupted: nothing was written\n"},
    {MessageId::kInterruptedExtract,
     "datrepack: interrupted: the files extracted so far stay; the one being written is removed, "
     "and the file it was to replace stays as it was\n"},
    {MessageId::kInterruptedArchive, "datrepack: interrupted: '%1' was left as it was\n"},
    {MessageId::kNotAvailable, "datrepack: '%1' is not available yet\n"},
    {MessageId::kTerminalOutput,
     "datrepack: an archive is not written to a terminal: redirect standard output (> FILE), or "
     "give a file instead of '-'\n"},
    {MessageId::kTerminalInput,
     "datrepack: an archive is not read from a terminal: pipe one in (< FILE), or give its name "
     "instead of '-'\n"},
    {MessageId::kNoReason, "the system gave no reason"},
    {MessageId::kHintNoSpace,
     "datrepack: free some space there and run the command again; no earlier file was replaced\n"},
    {MessageId::kHintParentMissing,
     "datrepack: the folders above it must exist: make them first\n"},
    {MessageId::kHintDenied,
     "datrepack: you may not do that there: check its permissions, or choose another place\n"},

    // Per entry or file
    {MessageId::kCannotRead, "datrepack: cannot read '%1': %2\n"},
    {MessageId::kNotPlainFile,
     "datrepack: cannot read '%1': not a plain file (a pipe, a device or a socket)\n"},
    {MessageId::kCannotWrite, "datrepack: cannot write '%1': %2\n"},
    {MessageId::kPartIsFile, "datrepack: cannot write '%1': '%2' is a file, not a folder\n"},
    {MessageId::kPartIsLink, "datrepack: cannot write '%1': '%2' is a link, not followed\n"},
    {MessageId::kEntryDamaged, "datrepack: %1: data damaged\n"},
    {MessageId::kChecksumDiffers, "datrepack: %1: checksum differs\n"},
    {MessageId::kNameRefused, "datrepack: %1: name refused\n"},
    {MessageId::kNameUnconvertible,
     "datrepack: %1: no file can have this name here: it is not valid Shift-JIS, or holds a "
     "control character\n"},
    {MessageId::kNameNotShiftJis,
     "datrepack: %1: not stored: its name has characters that Shift-JIS cannot hold\n"},
    {MessageId::kDuplicateName,
     "datrepack: %1: entry name '%2' stored twice; extracting keeps the later\n"},
    {MessageId::kNotInArchive, "datrepack: %1: not in the archive\n"},
    {MessageId::kKept, "datrepack: %1: already exists, kept\n"},
    {MessageId::kSamePlace,
     "datrepack: %1: replaced by the later entry '%2', which reaches the same file\n"},
    {MessageId::kArchiveLeftOut, "datrepack: %1: the archive being written, left out\n"},
    {MessageId::kArchiveBeingRead, "datrepack: %1: the archive being read, not replaced\n"},
    {MessageId::kChangedWhileRead, "datrepack: %1: file changed as it was read\n"},
    {MessageId::kSharedFileReplaced,
     "datrepack: %1: its file is also an earlier entry's: only this one is replaced\n"},

    // -t's report
    {MessageId::kTestDamaged, "%1: %2: damaged\n"},
    {MessageId::kTestDiffers, "%1: %2: checksum differs\n"},
    {MessageId::kTestSummary, "%1: tested %2, damaged %3, checksum differs %4\n"},

    // -l -v's table
    {MessageId::kListHeading,
     "     index       size      coded   ratio     offset     checksum  reserved1  reserved2  "
     "name\n"},
    {MessageId::kListTotal, "entries: %1, bytes: %2, coded: %3 (%4)\n"},

    // -u's report
    {MessageId::kUpdateKept, "%1: kept\n"},
    {MessageId::kUpdateReplaced, "%1: replaced\n"},
    {MessageId::kUpdateAdded, "%1: added\n"},
    {MessageId::kUpdateDamagedKept,
     "datrepack: %1: damaged, and not in the folder: kept as it was\n"},
    {MessageId::kUpdateNotAdded, "datrepack: %1: not in the archive, left out (--add adds it)\n"},
    {MessageId::kUpdateSummary, "kept: %1, replaced: %2, added: %3, damaged: %4\n"},

    // The names of the levels
    {MessageId::kLevelStore, "store"},
    {MessageId::kLevelFast, "fast"},
    {MessageId::kLevelBest, "best"},

    // --help
    {MessageId::kHelpUsage, "Usage:\n"},
    {MessageId::kHelpDragAndDrop,
     "Drag-and-drop mode, when the first argument does not begin with '-': each PATH\n"
     "is extracted into a folder beside it, which is packed again into the tool's\n"
     "own folder; then the tool waits for Enter.\n"},
    {MessageId::kHelpCommands, "Commands:\n"},
    {MessageId::kHelpList, "list the entries of each ARCHIVE"},
    {MessageId::kHelpTest, "decode and check every entry; write nothing"},
    {MessageId::kHelpExtract, "extract every entry, or only the NAMEs"},
    {MessageId::kHelpCreate, "pack the files under each FOLDER into ARCHIVE"},
    {MessageId::kHelpUpdate, "rewrite ARCHIVE from FOLDER, keeping what is unchanged"},
    {MessageId::kHelpHelp, "show this help"},
    {MessageId::kHelpVersion, "show the version"},
    {MessageId::kHelpOptions, "Options:\n"},
    {MessageId::kHelpDirectory, "-x: extract into DIR (default: ARCHIVE less extension)"},
    {MessageId::kHelpFile, "the archive to create or update (or to read)"},
    {MessageId::kHelpKeep, "-x: keep existing files, and report them"},
    {MessageId::kHelpQuiet, "show no progress"},
    {MessageId::kHelpVerbose, "name each file as it is done; -l: a table of rows"},
    {MessageId::kHelpThreads, "use N threads, 1 to %1 (default: usable processors)"},
    {MessageId::kHelpOutput, "-u: write to OUT instead of replacing ARCHIVE"},
    {MessageId::kHelpAdd, "-u: also add the files that ARCHIVE lacks"},
    {MessageId::kHelpFlat, "-c, -u --add: store bare names, no folder parts"},
    {MessageId::kHelpLevel, "-c, -u: store, fast (default) or best"},
    {MessageId::kHelpJson, "-l: one JSON object a line per entry"},
    {MessageId::kHelpNull, "-l: names unescaped, each ended by a NUL"},
    {MessageId::kHelpToStdout, "-x: the entries' bytes to standard output"},
    {MessageId::kHelpExclude, "leave out what PATTERN matches (-u: kept as it was)"},
    {MessageId::kHelpFilesFrom, "-x, -c: the NAMEs or FOLDERs from FILE, one a line"},
    {MessageId::kHelpDash, "as ARCHIVE: standard input (-l -t -x); -f, -o: output"},
    {MessageId::kHelpEndOfOptions, "end of options; later arguments may begin with '-'"},
    {MessageId::kHelpExitStatus, "Exit status:\n"},
    {MessageId::kHelpStatus0, "everything done"},
    {MessageId::kHelpStatus1, "done, with warnings or with entries that failed"},
    {MessageId::kHelpStatus2, "a fatal error or a usage error"},
};

inline constexpr MessageText kJapanese[] = {
    // Usage errors
    // "datrepack: '%1' は不明なオプションです\n"
    // '%1' is an unknown option.
    {MessageId::kUnknownOption,
     "datrepack: '%1' "
     "\x82\xCD\x95s\x96\xBE\x82\xC8\x83I\x83v\x83V\x83\x87\x83\x93\x82\xC5\x82\xB7\n"},
    // "datrepack: オプション '%1' には引数が必要です\n"
    // Option '%1' needs an argument.
    {MessageId::kMissingArgument,
     "datrepack: \x83I\x83v\x83V\x83\x87\x83\x93 '%1' "
     "\x82\xC9\x82\xCD\x88\xF8\x90\x94\x82\xAA\x95K\x97v\x82\xC5\x82\xB7\n"},
    // "datrepack: オプション '%1' の引数が空です\n"
    // The argument of option '%1' is empty.
    {MessageId::kEmptyArgument,
     "datrepack: \x83I\x83v\x83V\x83\x87\x83\x93 '%1' "
     "\x82\xCC\x88\xF8\x90\x94\x82\xAA\x8B\xF3\x82\xC5\x82\xB7\n"},
    // "datrepack: オプション '%1' は引数を取りません\n"
    // Option '%1' takes no argument.
    {MessageId::kUnexpectedArgument,
     "datrepack: \x83I\x83v\x83V\x83\x87\x83\x93 '%1' "
     "\x82\xCD\x88\xF8\x90\x94\x82\xF0\x8E\xE6\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: コマンドを指定してください (-l -t -x -c -u -h -V のいずれか)\n"
    // Give a command (one of -l -t -x -c -u -h -V).
    {MessageId::kNoCommand,
     "datrepack: "
     "\x83R\x83}\x83\x93\x83h\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 "
     "(-l -t -x -c -u -h -V \x82\xCC\x82\xA2\x82\xB8\x82\xEA\x82\xA9)\n"},
    // "datrepack: '%1' と '%2' は同時に指定できません\n"
    // '%1' and '%2' cannot be given at the same time.
    {MessageId::kCannotCombine,
     "datrepack: '%1' \x82\xC6 '%2' "
     "\x82\xCD\x93\xAF\x8E\x9E\x82\xC9\x8Ew\x92\xE8\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: オプション '%1' は '%2' では使えません\n"
    // Option '%1' cannot be used with '%2'.
    {MessageId::kNotForCommand,
     "datrepack: \x83I\x83v\x83V\x83\x87\x83\x93 '%1' \x82\xCD '%2' "
     "\x82\xC5\x82\xCD\x8Eg\x82\xA6\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: スレッド数 '%1' は無効です (1 から %2 まで)\n"
    // Thread count '%1' is not valid (from 1 to %2).
    {MessageId::kBadThreads,
     "datrepack: \x83X\x83\x8C\x83"
     "b\x83h\x90\x94 '%1' \x82\xCD\x96\xB3\x8C\xF8\x82\xC5\x82\xB7 (1 \x82\xA9\x82\xE7 %2 "
     "\x82\xDC\x82\xC5)\n"},
    // "datrepack: 圧縮レベル '%1' は無効です (store、fast、best のいずれか)\n"
    // Compression level '%1' is not valid (one of store, fast, best).
    {MessageId::kBadLevel,
     "datrepack: \x88\xB3\x8Fk\x83\x8C\x83x\x83\x8B '%1' \x82\xCD\x96\xB3\x8C\xF8\x82\xC5\x82\xB7 "
     "(store\x81"
     "Afast\x81"
     "Abest \x82\xCC\x82\xA2\x82\xB8\x82\xEA\x82\xA9)\n"},
    // "datrepack: アーカイブが指定されていません\n"
    // No archive has been given.
    {MessageId::kMissingArchive,
     "datrepack: \x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xAA\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: '%1' ではアーカイブを -f ARCHIVE で指定してください\n"
    // With '%1', give the archive with -f ARCHIVE.
    {MessageId::kNeedsFile,
     "datrepack: '%1' \x82\xC5\x82\xCD\x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xF0 -f ARCHIVE "
     "\x82\xC5\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n"},
    // "datrepack: フォルダが指定されていません\n"
    // No folder has been given.
    {MessageId::kMissingFolder,
     "datrepack: "
     "\x83t\x83H\x83\x8B\x83_"
     "\x82\xAA\x8Ew\x92\xE8\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: 余分な引数 '%1' があります\n"
    // There is a superfluous argument '%1'.
    {MessageId::kExtraOperand,
     "datrepack: \x97]\x95\xAA\x82\xC8\x88\xF8\x90\x94 '%1' "
     "\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB7\n"},
    // "datrepack: '%1' には拡張子がありません。展開先を -C DIR で指定してください\n"
    // '%1' has no extension. Give the destination with -C DIR.
    {MessageId::kNeedsDirectory,
     "datrepack: '%1' "
     "\x82\xC9\x82\xCD\x8Ag\x92\xA3\x8Eq\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\x81"
     "B\x93W\x8AJ\x90\xE6\x82\xF0 -C DIR "
     "\x82\xC5\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n"},
    // "使い方は 'datrepack --help' で確認できます。\n"
    // The usage can be seen with 'datrepack --help'.
    {MessageId::kTryHelp,
     "\x8Eg\x82\xA2\x95\xFB\x82\xCD 'datrepack --help' \x82\xC5\x8Am\x94"
     "F\x82\xC5\x82\xAB\x82\xDC\x82\xB7\x81"
     "B\n"},

    // Fatal errors
    // "datrepack: '%1' を開けません: %2\n"
    // Cannot open '%1': %2.
    {MessageId::kCannotOpen, "datrepack: '%1' \x82\xF0\x8AJ\x82\xAF\x82\xDC\x82\xB9\x82\xF1: %2\n"},
    // "datrepack: '%1' はアーカイブではありません (先頭が ZVK3 ではありません)\n"
    // '%1' is not an archive (it does not begin with ZVK3).
    {MessageId::kNotAnArchive,
     "datrepack: '%1' \x82\xCD\x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1 (\x90\xE6\x93\xAA\x82\xAA "
     "ZVK3 \x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1)\n"},
    // "datrepack: '%1' はフォルダで、アーカイブではありません (格納するには: datrepack -c -f %2
    // %1)\n"
    // '%1' is a folder, not an archive (to store it: datrepack -c -f %2 %1).
    {MessageId::kIsFolder,
     "datrepack: '%1' \x82\xCD\x83t\x83H\x83\x8B\x83_\x82\xC5\x81"
     "A\x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1 "
     "(\x8Ai\x94[\x82\xB7\x82\xE9\x82\xC9\x82\xCD: datrepack -c -f %2 %1)\n"},
    // "datrepack: '%1': 格納ファイル情報が壊れています\n"
    // '%1': the stored-file information is broken.
    {MessageId::kTableDamaged,
     "datrepack: '%1': \x8Ai\x94[\x83t\x83@\x83"
     "C\x83\x8B\x8F\xEE\x95\xF1\x82\xAA\x89\xF3\x82\xEA\x82\xC4\x82\xA2\x82\xDC\x82\xB7\n"},
    // "datrepack: フォルダ '%1' を作成できません: %2\n"
    // Cannot create the folder '%1': %2.
    {MessageId::kCannotCreateFolder,
     "datrepack: \x83t\x83H\x83\x8B\x83_ '%1' "
     "\x82\xF0\x8D\xEC\x90\xAC\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1: %2\n"},
    // "datrepack: フォルダ '%1' を読み込めません: %2\n"
    // Cannot read the folder '%1': %2.
    {MessageId::kCannotReadFolder,
     "datrepack: \x83t\x83H\x83\x8B\x83_ '%1' "
     "\x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: %2\n"},
    // "datrepack: メモリが足りません (%1)\n"
    // Not enough memory (%1).
    {MessageId::kOutOfMemory,
     "datrepack: \x83\x81\x83\x82\x83\x8A\x82\xAA\x91\xAB\x82\xE8\x82\xDC\x82\xB9\x82\xF1 (%1)\n"},
    // "datrepack: '%1' は上限の 2 GiB を超えています\n"
    // '%1' exceeds the limit of 2 GiB.
    {MessageId::kTooLarge,
     "datrepack: '%1' \x82\xCD\x8F\xE3\x8C\xC0\x82\xCC 2 GiB "
     "\x82\xF0\x92\xB4\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB7\n"},
    // "datrepack: 中断しました。何も書き込んでいません\n"
    // Interrupted; nothing was written.
    {MessageId::kInterrupted,
     "datrepack: \x92\x86\x92"
     "f\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
     "B\x89\xBD\x82\xE0\x8F\x91\x82\xAB\x8D\x9E\x82\xF1\x82\xC5\x82\xA2\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: 中断しました。展開済みのファイルは残り、書き込み中のファイルは削除しました
    // (置き換える予定だったファイルは元のままです)\n"
    // Interrupted; the files already extracted remain, the file being written was removed (the file
    // it was to replace is as it was).
    {MessageId::kInterruptedExtract,
     "datrepack: \x92\x86\x92"
     "f\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
     "B\x93W\x8AJ\x8D\xCF\x82\xDD\x82\xCC\x83t\x83@\x83"
     "C\x83\x8B\x82\xCD\x8E"
     "c\x82\xE8\x81"
     "A\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x92\x86\x82\xCC\x83t\x83@\x83"
     "C\x83\x8B\x82\xCD\x8D\xED\x8F\x9C\x82\xB5\x82\xDC\x82\xB5\x82\xBD "
     "(\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xE9\x97\\\x92\xE8\x82\xBE\x82\xC1\x82\xBD\x83t\x83@\x83"
     "C\x83\x8B\x82\xCD\x8C\xB3\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7)\n"},
    // "datrepack: 中断しました。'%1' は元のままです\n"
    // Interrupted; '%1' is as it was.
    {MessageId::kInterruptedArchive,
     "datrepack: \x92\x86\x92"
     "f\x82\xB5\x82\xDC\x82\xB5\x82\xBD\x81"
     "B'%1' \x82\xCD\x8C\xB3\x82\xCC\x82\xDC\x82\xDC\x82\xC5\x82\xB7\n"},
    // "datrepack: '%1' はまだ使えません\n"
    // '%1' cannot be used yet.
    {MessageId::kNotAvailable,
     "datrepack: '%1' \x82\xCD\x82\xDC\x82\xBE\x8Eg\x82\xA6\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: アーカイブは端末には出力しません。標準出力をリダイレクトするか (> FILE)、'-'
    // の代わりにファイル名を指定してください\n"
    // An archive is not output to a terminal; redirect standard output (> FILE) or give a file name
    // instead of '-'.
    {MessageId::kTerminalOutput,
     "datrepack: \x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xCD\x92[\x96\x96\x82\xC9\x82\xCD\x8Fo\x97\xCD\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81"
     "B\x95W\x8F\x80\x8Fo\x97\xCD\x82\xF0\x83\x8A\x83_\x83"
     "C\x83\x8C\x83N\x83g\x82\xB7\x82\xE9\x82\xA9 (> FILE)\x81"
     "A'-' \x82\xCC\x91\xE3\x82\xED\x82\xE8\x82\xC9\x83t\x83@\x83"
     "C\x83\x8B\x96\xBC\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n"},
    // "datrepack: アーカイブは端末からは読み込みません。パイプで渡すか (< FILE)、'-'
    // の代わりにファイル名を指定してください\n"
    // An archive is not read from a terminal; pass it through a pipe (< FILE) or give its name
    // instead of '-'.
    {MessageId::kTerminalInput,
     "datrepack: \x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xCD\x92["
     "\x96\x96\x82\xA9\x82\xE7\x82\xCD\x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x82\xDC\x82\xB9\x82\xF1\x81"
     "B\x83p\x83"
     "C\x83v\x82\xC5\x93n\x82\xB7\x82\xA9 (< FILE)\x81"
     "A'-' \x82\xCC\x91\xE3\x82\xED\x82\xE8\x82\xC9\x83t\x83@\x83"
     "C\x83\x8B\x96\xBC\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n"},
    // "理由は不明です"
    // The reason is unknown.
    {MessageId::kNoReason, "\x97\x9D\x97R\x82\xCD\x95s\x96\xBE\x82\xC5\x82\xB7"},
    // "datrepack: 空き容量を増やしてから、もう一度実行してください
    // (既存のファイルは置き換えていません)\n"
    // Free some space, then run it again (no existing file was replaced).
    {MessageId::kHintNoSpace,
     "datrepack: \x8B\xF3\x82\xAB\x97"
     "e\x97\xCA\x82\xF0\x91\x9D\x82\xE2\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x81"
     "A\x82\xE0\x82\xA4\x88\xEA\x93x\x8E\xC0\x8Ds\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2 "
     "(\x8A\xF9\x91\xB6\x82\xCC\x83t\x83@\x83"
     "C\x83\x8B\x82\xCD\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1)\n"},
    // "datrepack: その上のフォルダが存在しません。先に作成してください\n"
    // The folder above it does not exist; create it first.
    {MessageId::kHintParentMissing,
     "datrepack: "
     "\x82\xBB\x82\xCC\x8F\xE3\x82\xCC\x83t\x83H\x83\x8B\x83_"
     "\x82\xAA\x91\xB6\x8D\xDD\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x81"
     "B\x90\xE6\x82\xC9\x8D\xEC\x90\xAC\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\n"},
    // "datrepack: そこでは権限がありません。アクセス許可を確認するか、別の場所を指定してください\n"
    // You have no permission there; check the access permissions or choose another place.
    {MessageId::kHintDenied,
     "datrepack: "
     "\x82\xBB\x82\xB1\x82\xC5\x82\xCD\x8C\xA0\x8C\xC0\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82"
     "\xF1\x81"
     "B\x83"
     "A\x83N\x83Z\x83X\x8B\x96\x89\xC2\x82\xF0\x8Am\x94"
     "F\x82\xB7\x82\xE9\x82\xA9\x81"
     "A\x95\xCA\x82\xCC\x8F\xEA\x8F\x8A\x82\xF0\x8Ew\x92\xE8\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82"
     "\xB3\x82\xA2\n"},

    // Per entry or file
    // "datrepack: '%1' を読み込めません: %2\n"
    // Cannot read '%1': %2.
    {MessageId::kCannotRead,
     "datrepack: '%1' \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: %2\n"},
    // "datrepack: '%1' を読み込めません: 通常のファイルではありません
    // (パイプ、デバイス、ソケットなど)\n"
    // Cannot read '%1': it is not an ordinary file (a pipe, a device, a socket).
    {MessageId::kNotPlainFile,
     "datrepack: '%1' \x82\xF0\x93\xC7\x82\xDD\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: "
     "\x92\xCA\x8F\xED\x82\xCC\x83t\x83@\x83"
     "C\x83\x8B\x82\xC5\x82\xCD\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1 (\x83p\x83"
     "C\x83v\x81"
     "A\x83"
     "f\x83o\x83"
     "C\x83X\x81"
     "A\x83\\\x83P\x83"
     "b\x83g\x82\xC8\x82\xC7)\n"},
    // "datrepack: '%1' に書き込めません: %2\n"
    // Cannot write to '%1': %2.
    {MessageId::kCannotWrite,
     "datrepack: '%1' \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: %2\n"},
    // "datrepack: '%1' に書き込めません: '%2' はフォルダではなくファイルです\n"
    // Cannot write to '%1': '%2' is a file, not a folder.
    {MessageId::kPartIsFile,
     "datrepack: '%1' \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: '%2' "
     "\x82\xCD\x83t\x83H\x83\x8B\x83_\x82\xC5\x82\xCD\x82\xC8\x82\xAD\x83t\x83@\x83"
     "C\x83\x8B\x82\xC5\x82\xB7\n"},
    // "datrepack: '%1' に書き込めません: '%2' はリンクです (たどりません)\n"
    // Cannot write to '%1': '%2' is a link (not followed).
    {MessageId::kPartIsLink,
     "datrepack: '%1' \x82\xC9\x8F\x91\x82\xAB\x8D\x9E\x82\xDF\x82\xDC\x82\xB9\x82\xF1: '%2' "
     "\x82\xCD\x83\x8A\x83\x93\x83N\x82\xC5\x82\xB7 "
     "(\x82\xBD\x82\xC7\x82\xE8\x82\xDC\x82\xB9\x82\xF1)\n"},
    // "datrepack: %1: データが破損しています\n"
    // %1: the data is damaged.
    {MessageId::kEntryDamaged,
     "datrepack: %1: \x83"
     "f\x81[\x83^\x82\xAA\x94j\x91\xB9\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\n"},
    // "datrepack: %1: チェックサムが異なります\n"
    // %1: the checksum is different.
    {MessageId::kChecksumDiffers,
     "datrepack: %1: \x83`\x83"
     "F\x83"
     "b\x83N\x83T\x83\x80\x82\xAA\x88\xD9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\n"},
    // "datrepack: %1: 使用できない名前です\n"
    // %1: a name that cannot be used.
    {MessageId::kNameRefused,
     "datrepack: %1: \x8Eg\x97p\x82\xC5\x82\xAB\x82\xC8\x82\xA2\x96\xBC\x91O\x82\xC5\x82\xB7\n"},
    // "datrepack: %1: この名前は正しい Shift-JIS
    // ではないか制御文字を含むため、ファイルにできません\n"
    // %1: this name is not valid Shift-JIS or holds a control character, so it cannot become a
    // file.
    {MessageId::kNameUnconvertible,
     "datrepack: %1: \x82\xB1\x82\xCC\x96\xBC\x91O\x82\xCD\x90\xB3\x82\xB5\x82\xA2 Shift-JIS "
     "\x82\xC5\x82\xCD\x82\xC8\x82\xA2\x82\xA9\x90\xA7\x8C\xE4\x95\xB6\x8E\x9A\x82\xF0\x8A\xDC\x82"
     "\xDE\x82\xBD\x82\xDF\x81"
     "A\x83t\x83@\x83"
     "C\x83\x8B\x82\xC9\x82\xC5\x82\xAB\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: %1: 名前に Shift-JIS で表せない文字が含まれるため、格納しませんでした\n"
    // %1: its name holds characters that Shift-JIS cannot express, so it was not stored.
    {MessageId::kNameNotShiftJis,
     "datrepack: %1: \x96\xBC\x91O\x82\xC9 Shift-JIS "
     "\x82\xC5\x95\\\x82\xB9\x82\xC8\x82\xA2\x95\xB6\x8E\x9A\x82\xAA\x8A\xDC\x82\xDC\x82\xEA\x82"
     "\xE9\x82\xBD\x82\xDF\x81"
     "A\x8Ai\x94[\x82\xB5\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n"},
    // "datrepack: %1: 格納名 '%2' が重複しています (展開では後のものが残ります)\n"
    // %1: the stored name '%2' is duplicated (on extraction the later remains).
    {MessageId::kDuplicateName,
     "datrepack: %1: \x8Ai\x94[\x96\xBC '%2' \x82\xAA\x8F"
     "d\x95\xA1\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7 "
     "(\x93W\x8AJ\x82\xC5\x82\xCD\x8C\xE3\x82\xCC\x82\xE0\x82\xCC\x82\xAA\x8E"
     "c\x82\xE8\x82\xDC\x82\xB7)\n"},
    // "datrepack: %1: アーカイブにありません\n"
    // %1: not in the archive.
    {MessageId::kNotInArchive,
     "datrepack: %1: \x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xC9\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: %1: 既に存在するため上書きしませんでした\n"
    // %1: it already exists, so it was not overwritten.
    {MessageId::kKept,
     "datrepack: %1: "
     "\x8A\xF9\x82\xC9\x91\xB6\x8D\xDD\x82\xB7\x82\xE9\x82\xBD\x82\xDF\x8F\xE3\x8F\x91\x82\xAB\x82"
     "\xB5\x82\xDC\x82\xB9\x82\xF1\x82\xC5\x82\xB5\x82\xBD\n"},
    // "datrepack: %1: 同じファイルに書き出される後の格納ファイル '%2' で置き換えられました\n"
    // %1: replaced by the later stored file '%2', which is written to the same file.
    {MessageId::kSamePlace,
     "datrepack: %1: \x93\xAF\x82\xB6\x83t\x83@\x83"
     "C\x83\x8B\x82\xC9\x8F\x91\x82\xAB\x8Fo\x82\xB3\x82\xEA\x82\xE9\x8C\xE3\x82\xCC\x8Ai\x94["
     "\x83t\x83@\x83"
     "C\x83\x8B '%2' "
     "\x82\xC5\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xE7\x82\xEA\x82\xDC\x82\xB5\x82\xBD\n"},
    // "datrepack: %1: 書き込み中のアーカイブのため除外しました\n"
    // %1: left out, as it is the archive being written.
    {MessageId::kArchiveLeftOut,
     "datrepack: %1: \x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x92\x86\x82\xCC\x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xCC\x82\xBD\x82\xDF\x8F\x9C\x8AO\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n"},
    // "datrepack: %1: 読み込み中のアーカイブのため置き換えません\n"
    // %1: not replaced, as it is the archive being read.
    {MessageId::kArchiveBeingRead,
     "datrepack: %1: \x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x92\x86\x82\xCC\x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xCC\x82\xBD\x82\xDF\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB9\x82\xF1\n"},
    // "datrepack: %1: 読み込み中にファイルが変更されました\n"
    // %1: the file was changed while it was being read.
    {MessageId::kChangedWhileRead,
     "datrepack: %1: \x93\xC7\x82\xDD\x8D\x9E\x82\xDD\x92\x86\x82\xC9\x83t\x83"
     "@\x83"
     "C\x83\x8B\x82\xAA\x95\xCF\x8D"
     "X\x82\xB3\x82\xEA\x82\xDC\x82\xB5\x82\xBD\n"},
    // "datrepack: %1: 前の格納ファイルと同じファイルのため、これだけを置き換えました\n"
    // %1: its file is an earlier entry's too, so only this one was replaced.
    {MessageId::kSharedFileReplaced,
     "datrepack: %1: \x91O\x82\xCC\x8Ai\x94[\x83t\x83@\x83"
     "C\x83\x8B\x82\xC6\x93\xAF\x82\xB6\x83t\x83@\x83"
     "C\x83\x8B\x82\xCC\x82\xBD\x82\xDF\x81"
     "A\x82\xB1\x82\xEA\x82\xBE\x82\xAF\x82\xF0\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82"
     "\xBD\n"},

    // -t's report
    // "%1: %2: 破損しています\n"
    // %1: %2: damaged.
    {MessageId::kTestDamaged, "%1: %2: \x94j\x91\xB9\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\n"},
    // "%1: %2: チェックサムが異なります\n"
    // %1: %2: the checksum is different.
    {MessageId::kTestDiffers,
     "%1: %2: \x83`\x83"
     "F\x83"
     "b\x83N\x83T\x83\x80\x82\xAA\x88\xD9\x82\xC8\x82\xE8\x82\xDC\x82\xB7\n"},
    // "%1: 検査 %2 件、破損 %3 件、チェックサム相違 %4 件\n"
    // %1: tested %2, damaged %3, checksum different %4.
    {MessageId::kTestSummary,
     "%1: \x8C\x9F\x8D\xB8 %2 \x8C\x8F\x81"
     "A\x94j\x91\xB9 %3 \x8C\x8F\x81"
     "A\x83`\x83"
     "F\x83"
     "b\x83N\x83T\x83\x80\x91\x8A\x88\xE1 %4 \x8C\x8F\n"},

    // -l -v's table
    // "      番号     サイズ     圧縮後  圧縮率       位置 チェックサム      予約1      予約2
    // 名前\n"
    // number, size, after compression, compression ratio, position, checksum, reserved 1,
    // reserved 2, name.
    {MessageId::kListHeading,
     "      \x94\xD4\x8D\x86     \x83T\x83"
     "C\x83Y     \x88\xB3\x8Fk\x8C\xE3  \x88\xB3\x8Fk\x97\xA6       \x88\xCA\x92u \x83`\x83"
     "F\x83"
     "b\x83N\x83T\x83\x80      \x97\\\x96\xF1"
     "1      \x97\\\x96\xF1"
     "2  \x96\xBC\x91O\n"},
    // "格納数: %1、合計: %2 バイト、圧縮後: %3 バイト (%4)\n"
    // Stored: %1, total: %2 bytes, after compression: %3 bytes (%4).
    {MessageId::kListTotal,
     "\x8Ai\x94[\x90\x94: %1\x81"
     "A\x8D\x87\x8Cv: %2 \x83o\x83"
     "C\x83g\x81"
     "A\x88\xB3\x8Fk\x8C\xE3: %3 \x83o\x83"
     "C\x83g (%4)\n"},

    // -u's report
    // "%1: 変更なし\n"
    // %1: no change.
    {MessageId::kUpdateKept, "%1: \x95\xCF\x8DX\x82\xC8\x82\xB5\n"},
    // "%1: 置き換えました\n"
    // %1: replaced.
    {MessageId::kUpdateReplaced, "%1: \x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xDC\x82\xB5\x82\xBD\n"},
    // "%1: 追加しました\n"
    // %1: added.
    {MessageId::kUpdateAdded, "%1: \x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n"},
    // "datrepack: %1: 破損していますが、フォルダにないため元のまま残しました\n"
    // %1: damaged, but as it is not in the folder it was left as it was.
    {MessageId::kUpdateDamagedKept,
     "datrepack: %1: \x94j\x91\xB9\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB7\x82\xAA\x81"
     "A\x83t\x83H\x83\x8B\x83_"
     "\x82\xC9\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x8C\xB3\x82\xCC\x82\xDC\x82\xDC\x8E"
     "c\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n"},
    // "datrepack: %1: アーカイブにないため追加しません (--add で追加できます)\n"
    // %1: not in the archive, so not added (--add can add it).
    {MessageId::kUpdateNotAdded,
     "datrepack: %1: \x83"
     "A\x81[\x83J\x83"
     "C\x83u\x82\xC9\x82\xC8\x82\xA2\x82\xBD\x82\xDF\x92\xC7\x89\xC1\x82\xB5\x82\xDC\x82\xB9\x82"
     "\xF1 (--add \x82\xC5\x92\xC7\x89\xC1\x82\xC5\x82\xAB\x82\xDC\x82\xB7)\n"},
    // "変更なし %1 件、置換 %2 件、追加 %3 件、破損 %4 件\n"
    // No change %1, replaced %2, added %3, damaged %4.
    {MessageId::kUpdateSummary,
     "\x95\xCF\x8DX\x82\xC8\x82\xB5 %1 \x8C\x8F\x81"
     "A\x92u\x8A\xB7 %2 \x8C\x8F\x81"
     "A\x92\xC7\x89\xC1 %3 \x8C\x8F\x81"
     "A\x94j\x91\xB9 %4 \x8C\x8F\n"},

    // The names of the levels
    // "無圧縮"
    // No compression.
    {MessageId::kLevelStore, "\x96\xB3\x88\xB3\x8Fk"},
    // "高速"
    // Fast.
    {MessageId::kLevelFast, "\x8D\x82\x91\xAC"},
    // "最大圧縮"
    // Maximum compression.
    {MessageId::kLevelBest, "\x8D\xC5\x91\xE5\x88\xB3\x8Fk"},

    // --help
    // "使い方:\n"
    // Usage:
    {MessageId::kHelpUsage, "\x8Eg\x82\xA2\x95\xFB:\n"},
    // "ドラッグ&ドロップモード (最初の引数が '-' で始まらないとき): 各 PATH を隣の\n
    // フォルダに展開し、そのフォルダをツールのフォルダに格納し直してから、\nEnter を待ちます。\n"
    // Drag-and-drop mode (when the first argument does not begin with '-'): each PATH is
    // extracted into the folder beside it, that folder is stored again into the tool's folder,
    // then Enter is awaited.
    {MessageId::kHelpDragAndDrop,
     "\x83h\x83\x89\x83"
     "b\x83O&\x83h\x83\x8D\x83"
     "b\x83v\x83\x82\x81[\x83h (\x8D\xC5\x8F\x89\x82\xCC\x88\xF8\x90\x94\x82\xAA '-' "
     "\x82\xC5\x8En\x82\xDC\x82\xE7\x82\xC8\x82\xA2\x82\xC6\x82\xAB): \x8A"
     "e PATH \x82\xF0\x97\xD7\x82\xCC\n"
     "\x83t\x83H\x83\x8B\x83_\x82\xC9\x93W\x8AJ\x82\xB5\x81"
     "A\x82\xBB\x82\xCC\x83t\x83H\x83\x8B\x83_\x82\xF0\x83"
     "c\x81[\x83\x8B\x82\xCC\x83t\x83H\x83\x8B\x83_\x82\xC9\x8Ai\x94["
     "\x82\xB5\x92\xBC\x82\xB5\x82\xC4\x82\xA9\x82\xE7\x81"
     "A\n"
     "Enter \x82\xF0\x91\xD2\x82\xBF\x82\xDC\x82\xB7\x81"
     "B\n"},
    // "コマンド:\n"
    // Commands:
    {MessageId::kHelpCommands, "\x83R\x83}\x83\x93\x83h:\n"},
    // "各 ARCHIVE の格納ファイルを一覧表示する"
    // List the stored files of each ARCHIVE.
    {MessageId::kHelpList,
     "\x8A"
     "e ARCHIVE \x82\xCC\x8Ai\x94[\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\x88\xEA\x97\x97\x95\\\x8E\xA6\x82\xB7\x82\xE9"},
    // "すべての格納ファイルを検査する (何も書き込まない)"
    // Check every stored file (write nothing).
    {MessageId::kHelpTest,
     "\x82\xB7\x82\xD7\x82\xC4\x82\xCC\x8Ai\x94[\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\x8C\x9F\x8D\xB8\x82\xB7\x82\xE9 "
     "(\x89\xBD\x82\xE0\x8F\x91\x82\xAB\x8D\x9E\x82\xDC\x82\xC8\x82\xA2)"},
    // "すべての格納ファイル、または NAME だけを展開する"
    // Extract every stored file, or only the NAMEs.
    {MessageId::kHelpExtract,
     "\x82\xB7\x82\xD7\x82\xC4\x82\xCC\x8Ai\x94[\x83t\x83@\x83"
     "C\x83\x8B\x81"
     "A\x82\xDC\x82\xBD\x82\xCD NAME \x82\xBE\x82\xAF\x82\xF0\x93W\x8AJ\x82\xB7\x82\xE9"},
    // "各 FOLDER 以下のファイルを ARCHIVE に格納する"
    // Store the files under each FOLDER into ARCHIVE.
    {MessageId::kHelpCreate,
     "\x8A"
     "e FOLDER \x88\xC8\x89\xBA\x82\xCC\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0 ARCHIVE \x82\xC9\x8Ai\x94[\x82\xB7\x82\xE9"},
    // "FOLDER で ARCHIVE を更新する (変更のないものはそのまま)"
    // Update ARCHIVE with FOLDER (what did not change stays as it is).
    {MessageId::kHelpUpdate,
     "FOLDER \x82\xC5 ARCHIVE \x82\xF0\x8DX\x90V\x82\xB7\x82\xE9 "
     "(\x95\xCF\x8DX\x82\xCC\x82\xC8\x82\xA2\x82\xE0\x82\xCC\x82\xCD\x82\xBB\x82\xCC\x82\xDC\x82"
     "\xDC)"},
    // "このヘルプを表示する"
    // Show this help.
    {MessageId::kHelpHelp,
     "\x82\xB1\x82\xCC\x83w\x83\x8B\x83v\x82\xF0\x95\\\x8E\xA6\x82\xB7\x82\xE9"},
    // "バージョンを表示する"
    // Show the version.
    {MessageId::kHelpVersion,
     "\x83o\x81[\x83W\x83\x87\x83\x93\x82\xF0\x95\\\x8E\xA6\x82\xB7\x82\xE9"},
    // "オプション:\n"
    // Options:
    {MessageId::kHelpOptions, "\x83I\x83v\x83V\x83\x87\x83\x93:\n"},
    // "-x: DIR に展開する (既定: 拡張子を除いた ARCHIVE)"
    // -x: extract into DIR (default: ARCHIVE without its extension).
    {MessageId::kHelpDirectory,
     "-x: DIR \x82\xC9\x93W\x8AJ\x82\xB7\x82\xE9 (\x8A\xF9\x92\xE8: "
     "\x8Ag\x92\xA3\x8Eq\x82\xF0\x8F\x9C\x82\xA2\x82\xBD ARCHIVE)"},
    // "作成・更新する (または読み込む) アーカイブ"
    // The archive to create or update (or to read).
    {MessageId::kHelpFile,
     "\x8D\xEC\x90\xAC\x81"
     "E\x8DX\x90V\x82\xB7\x82\xE9 (\x82\xDC\x82\xBD\x82\xCD\x93\xC7\x82\xDD\x8D\x9E\x82\xDE) \x83"
     "A\x81[\x83J\x83"
     "C\x83u"},
    // "-x: 既存のファイルを上書きせず、報告する"
    // -x: do not overwrite existing files, and report them.
    {MessageId::kHelpKeep,
     "-x: \x8A\xF9\x91\xB6\x82\xCC\x83t\x83@\x83"
     "C\x83\x8B\x82\xF0\x8F\xE3\x8F\x91\x82\xAB\x82\xB9\x82\xB8\x81"
     "A\x95\xF1\x8D\x90\x82\xB7\x82\xE9"},
    // "進行状況を表示しない"
    // Do not show the progress.
    {MessageId::kHelpQuiet,
     "\x90i\x8Ds\x8F\xF3\x8B\xB5\x82\xF0\x95\\\x8E\xA6\x82\xB5\x82\xC8\x82\xA2"},
    // "処理したファイル名を表示する (-l: 全項目の表)"
    // Show the names of the files done (-l: a table of every field).
    {MessageId::kHelpVerbose,
     "\x8F\x88\x97\x9D\x82\xB5\x82\xBD\x83t\x83@\x83"
     "C\x83\x8B\x96\xBC\x82\xF0\x95\\\x8E\xA6\x82\xB7\x82\xE9 (-l: "
     "\x91S\x8D\x80\x96\xDA\x82\xCC\x95\\)"},
    // "N 個のスレッドを使う (%1 まで。既定: プロセッサ数)"
    // Use N threads (up to %1; default: the number of processors).
    {MessageId::kHelpThreads,
     "N \x8C\xC2\x82\xCC\x83X\x83\x8C\x83"
     "b\x83h\x82\xF0\x8Eg\x82\xA4 (%1 \x82\xDC\x82\xC5\x81"
     "B\x8A\xF9\x92\xE8: \x83v\x83\x8D\x83Z\x83"
     "b\x83T\x90\x94)"},
    // "-u: ARCHIVE を置き換えず OUT に書き出す"
    // -u: write to OUT without replacing ARCHIVE.
    {MessageId::kHelpOutput,
     "-u: ARCHIVE \x82\xF0\x92u\x82\xAB\x8A\xB7\x82\xA6\x82\xB8 OUT "
     "\x82\xC9\x8F\x91\x82\xAB\x8Fo\x82\xB7"},
    // "-u: ARCHIVE にないファイルも追加する"
    // -u: also add the files not in ARCHIVE.
    {MessageId::kHelpAdd,
     "-u: ARCHIVE \x82\xC9\x82\xC8\x82\xA2\x83t\x83@\x83"
     "C\x83\x8B\x82\xE0\x92\xC7\x89\xC1\x82\xB7\x82\xE9"},
    // "-c, -u --add: フォルダを除いた名前で格納する"
    // -c, -u --add: store names without their folders.
    {MessageId::kHelpFlat,
     "-c, -u --add: \x83t\x83H\x83\x8B\x83_\x82\xF0\x8F\x9C\x82\xA2\x82\xBD\x96\xBC\x91O\x82\xC5"
     "\x8Ai\x94[\x82\xB7\x82\xE9"},
    // "-c, -u: 圧縮レベル store、fast (既定)、best"
    // -c, -u: compression level store, fast (default), best.
    {MessageId::kHelpLevel,
     "-c, -u: \x88\xB3\x8Fk\x83\x8C\x83x\x83\x8B store\x81"
     "Afast (\x8A\xF9\x92\xE8)\x81"
     "Abest"},
    // "-l: 格納ファイルごとに JSON を 1 行ずつ出力する"
    // -l: one JSON line per stored file.
    {MessageId::kHelpJson,
     "-l: \x8Ai\x94[\x83t\x83@\x83"
     "C\x83\x8B\x82\xB2\x82\xC6\x82\xC9 JSON \x82\xF0 1 "
     "\x8Ds\x82\xB8\x82\xC2\x8Fo\x97\xCD\x82\xB7\x82\xE9"},
    // "-l: 名前をエスケープせず NUL 区切りで出力する"
    // -l: write the names unescaped, separated by NUL.
    {MessageId::kHelpNull,
     "-l: \x96\xBC\x91O\x82\xF0\x83G\x83X\x83P\x81[\x83v\x82\xB9\x82\xB8 NUL "
     "\x8B\xE6\x90\xD8\x82\xE8\x82\xC5\x8Fo\x97\xCD\x82\xB7\x82\xE9"},
    // "-x: 格納ファイルの中身を標準出力に書き出す"
    // -x: write the stored files' contents to standard output.
    {MessageId::kHelpToStdout,
     "-x: \x8Ai\x94[\x83t\x83@\x83"
     "C\x83\x8B\x82\xCC\x92\x86\x90g\x82\xF0\x95W\x8F\x80\x8Fo\x97\xCD\x82\xC9\x8F\x91\x82\xAB\x8Fo"
     "\x82\xB7"},
    // "PATTERN に合うものを除く (-u では元のまま残す)"
    // Leave out what matches PATTERN (with -u, keep it as it was).
    {MessageId::kHelpExclude,
     "PATTERN \x82\xC9\x8D\x87\x82\xA4\x82\xE0\x82\xCC\x82\xF0\x8F\x9C\x82\xAD (-u "
     "\x82\xC5\x82\xCD\x8C\xB3\x82\xCC\x82\xDC\x82\xDC\x8E"
     "c\x82\xB7)"},
    // "-x, -c: NAME または FOLDER を FILE から 1 行ずつ読む"
    // -x, -c: read NAMEs or FOLDERs from FILE, one per line.
    {MessageId::kHelpFilesFrom,
     "-x, -c: NAME \x82\xDC\x82\xBD\x82\xCD FOLDER \x82\xF0 FILE \x82\xA9\x82\xE7 1 "
     "\x8Ds\x82\xB8\x82\xC2\x93\xC7\x82\xDE"},
    // "ARCHIVE として: 標準入力 (-l -t -x)、-f -o で標準出力"
    // As ARCHIVE: standard input (-l -t -x); with -f, -o: standard output.
    {MessageId::kHelpDash,
     "ARCHIVE \x82\xC6\x82\xB5\x82\xC4: \x95W\x8F\x80\x93\xFC\x97\xCD (-l -t -x)\x81"
     "A-f -o \x82\xC5\x95W\x8F\x80\x8Fo\x97\xCD"},
    // "オプションの終わり (以降は '-' で始まる引数も使える)"
    // End of the options (after it, arguments beginning with '-' can be used).
    {MessageId::kHelpEndOfOptions,
     "\x83I\x83v\x83V\x83\x87\x83\x93\x82\xCC\x8FI\x82\xED\x82\xE8 (\x88\xC8\x8D~\x82\xCD '-' "
     "\x82\xC5\x8En\x82\xDC\x82\xE9\x88\xF8\x90\x94\x82\xE0\x8Eg\x82\xA6\x82\xE9)"},
    // "終了ステータス:\n"
    // Exit status:
    {MessageId::kHelpExitStatus,
     "\x8FI\x97\xB9\x83X\x83"
     "e\x81[\x83^\x83X:\n"},
    // "すべて完了"
    // All done.
    {MessageId::kHelpStatus0, "\x82\xB7\x82\xD7\x82\xC4\x8A\xAE\x97\xB9"},
    // "完了 (警告、または失敗したファイルあり)"
    // Done (with warnings or failed files).
    {MessageId::kHelpStatus1,
     "\x8A\xAE\x97\xB9 (\x8Cx\x8D\x90\x81"
     "A\x82\xDC\x82\xBD\x82\xCD\x8E\xB8\x94s\x82\xB5\x82\xBD\x83t\x83@\x83"
     "C\x83\x8B\x82\xA0\x82\xE8)"},
    // "致命的なエラー、または使い方の誤り"
    // A fatal error, or a mistake in the usage.
    {MessageId::kHelpStatus2,
     "\x92v\x96\xBD\x93I\x82\xC8\x83G\x83\x89\x81[\x81"
     "A\x82\xDC\x82\xBD\x82\xCD\x8Eg\x82\xA2\x95\xFB\x82\xCC\x8C\xEB\x82\xE8"},
};

// True iff `table` has one row per message, in the order of MessageId, none without a text.
template <std::size_t n>
constexpr bool isComplete(const MessageText (&table)[n]) {
  if (n != kMessageCount) return false;
  for (std::size_t i = 0; i < n; ++i) {
    if (table[i].id != static_cast<MessageId>(i) || table[i].text == nullptr) return false;
  }
  return true;
}
static_assert(isComplete(kEnglish), "the English table lacks a message or is out of order");
static_assert(isComplete(kJapanese), "the Japanese table lacks a message or is out of order");

}  // namespace tables

// The text of `id` in `language`; never null.
constexpr const char* messageText(Language language, MessageId id) {
  const MessageText* table = language == Language::kJapanese ? tables::kJapanese : tables::kEnglish;
  return table[static_cast<std::size_t>(id)].text;
}

// The steps of the commands whose outcomes the option mode tells.
enum class Step {
  kOpen,       // opening the archive
  kExtract,    // -x, per entry
  kVerify,     // -t, per entry
  kCollect,    // -c, per path found in a FOLDER
  kCollected,  // -c, per FOLDER
  kStore,      // -c, per file stored
  kCreated,    // -c, the archive written
  kUpdateRow,  // -u, per row of the archive or file of the folder
  kUpdated,    // -u, the archive written
  kEvery,      // rows for every step, after the step's own (none so far)
};

// Where an outcome's message goes, and how it counts toward the exit status.
enum class Weight {
  kNone,         // nothing is said
  kResult,       // standard output
  kVerbose,      // standard output, with -v
  kVerboseName,  // with -v, the entry's name alone on a line of standard output
  kWarning,      // standard error; status 1
  kFatal,        // standard error; status 2
};

// What fills the message's %1 (and %2): what the outcome concerns.
enum class Subject {
  kArchive,          // the archive the command reads or writes, as given
  kFolder,           // the FOLDER
  kTarget,           // the archive being written (-u: -o OUT, or else the archive)
  kEntry,            // the entry's name
  kPath,             // the file's path
  kRowFile,          // -u: the file a row was compared with, or else the file's path
  kArchiveAndEntry,  // the archive, then the entry's name
  kEntryAndPart,     // the entry's name, then the folder part in its way: the path within the
                     // FOLDER, shown from where the user stands
};

// The message of a row that says none, or only a name.
inline constexpr MessageId kNoMessage = MessageId::kCount;

struct OutcomeRow {
  Step step;
  Outcome::Kind kind;
  bool anyKind;  // true: every kind that no row of the step before it took
  MessageId message;
  Weight weight;
  Subject subject;
};

namespace tables {

using K = Outcome::Kind;
using M = MessageId;
using W = Weight;
using S = Subject;

// kNameRefused rows give kNameRefused for a name refused by the rules of what a name may be or
// lead to, and kNameUnconvertible for one refused for having no form on the other side.
inline constexpr OutcomeRow kOutcomes[] = {
    {Step::kOpen, K::kDone, false, kNoMessage, W::kNone, S::kArchive},
    {Step::kOpen, K::kNotAnArchive, false, M::kNotAnArchive, W::kFatal, S::kArchive},
    {Step::kOpen, K::kTableDamaged, false, M::kTableDamaged, W::kFatal, S::kArchive},
    {Step::kOpen, K::kOutOfMemory, false, M::kOutOfMemory, W::kFatal, S::kArchive},
    {Step::kOpen, K::kDone, true, M::kCannotOpen, W::kFatal, S::kArchive},

    {Step::kExtract, K::kBlockedByFile, false, M::kPartIsFile, W::kWarning, S::kEntryAndPart},
    {Step::kExtract, K::kBlockedByLink, false, M::kPartIsLink, W::kWarning, S::kEntryAndPart},
    {Step::kExtract, K::kNameRefused, false, M::kNameRefused, W::kWarning, S::kEntry},
    {Step::kExtract, K::kDamaged, false, M::kEntryDamaged, W::kWarning, S::kEntry},
    {Step::kExtract, K::kKept, false, M::kKept, W::kWarning, S::kEntry},
    {Step::kExtract, K::kIsTheArchive, false, M::kArchiveBeingRead, W::kWarning, S::kEntry},
    {Step::kExtract, K::kCreateFailed, false, M::kCannotWrite, W::kWarning, S::kEntry},
    {Step::kExtract, K::kWriteFailed, false, M::kCannotWrite, W::kWarning, S::kEntry},
    {Step::kExtract, K::kOutOfMemory, false, M::kOutOfMemory, W::kFatal, S::kEntry},
    {Step::kExtract, K::kDone, true, kNoMessage, W::kVerboseName, S::kEntry},

    {Step::kVerify, K::kDamaged, false, M::kTestDamaged, W::kResult, S::kArchiveAndEntry},
    {Step::kVerify, K::kChecksumDiffers, false, M::kTestDiffers, W::kResult, S::kArchiveAndEntry},
    {Step::kVerify, K::kOutOfMemory, false, M::kOutOfMemory, W::kFatal, S::kEntry},
    {Step::kVerify, K::kDone, true, kNoMessage, W::kVerboseName, S::kEntry},

    // A file that cannot be opened, a folder that cannot be listed, a FIFO or a device.
    {Step::kCollect, K::kOpenFailed, false, M::kCannotRead, W::kWarning, S::kPath},
    {Step::kCollect, K::kIsTheArchive, false, M::kArchiveLeftOut, W::kWarning, S::kPath},
    {Step::kCollect, K::kSizeLimit, false, M::kTooLarge, W::kWarning, S::kPath},
    {Step::kCollect, K::kNameRefused, false, M::kNameRefused, W::kWarning, S::kPath},
    {Step::kCollected, K::kListFailed, false, M::kCannotReadFolder, W::kFatal, S::kFolder},
    {Step::kCollected, K::kOutOfMemory, false, M::kOutOfMemory, W::kFatal, S::kFolder},
    {Step::kStore, K::kOpenFailed, false, M::kCannotRead, W::kWarning, S::kPath},
    {Step::kStore, K::kChangedWhileRead, false, M::kChangedWhileRead, W::kWarning, S::kPath},
    {Step::kCreated, K::kDone, false, kNoMessage, W::kNone, S::kArchive},
    {Step::kCreated, K::kSizeLimit, false, M::kTooLarge, W::kFatal, S::kArchive},
    {Step::kCreated, K::kOutOfMemory, false, M::kOutOfMemory, W::kFatal, S::kArchive},
    {Step::kCreated, K::kDone, true, M::kCannotWrite, W::kFatal, S::kArchive},

    {Step::kUpdateRow, K::kUnchanged, false, M::kUpdateKept, W::kVerbose, S::kEntry},
    {Step::kUpdateRow, K::kNoFile, false, M::kUpdateKept, W::kVerbose, S::kEntry},
    {Step::kUpdateRow, K::kReplaced, false, M::kUpdateReplaced, W::kVerbose, S::kEntry},
    {Step::kUpdateRow, K::kAdded, false, M::kUpdateAdded, W::kVerbose, S::kEntry},
    {Step::kUpdateRow, K::kDamaged, false, M::kUpdateDamagedKept, W::kWarning, S::kEntry},
    {Step::kUpdateRow, K::kIsTheArchive, false, M::kArchiveLeftOut, W::kWarning, S::kPath},
    {Step::kUpdateRow, K::kNotInArchive, false, M::kUpdateNotAdded, W::kWarning, S::kPath},
    {Step::kUpdateRow, K::kSharesFile, false, M::kSharedFileReplaced, W::kWarning, S::kEntry},
    {Step::kUpdateRow, K::kOpenFailed, false, M::kCannotRead, W::kWarning, S::kRowFile},
    {Step::kUpdateRow, K::kSizeLimit, false, M::kTooLarge, W::kWarning, S::kRowFile},
    {Step::kUpdateRow, K::kNameRefused, false, M::kNameRefused, W::kWarning, S::kPath},
    {Step::kUpdated, K::kDone, false, kNoMessage, W::kNone, S::kTarget},
    {Step::kUpdated, K::kListFailed, false, M::kCannotReadFolder, W::kFatal, S::kFolder},
    {Step::kUpdated, K::kOpenFailed, false, M::kCannotRead, W::kFatal, S::kArchive},
    {Step::kUpdated, K::kSizeLimit, false, M::kTooLarge, W::kFatal, S::kTarget},
    {Step::kUpdated, K::kOutOfMemory, false, M::kOutOfMemory, W::kFatal, S::kTarget},
    {Step::kUpdated, K::kDone, true, M::kCannotWrite, W::kFatal, S::kTarget},
};

static_assert(frontend::everyRowReachable(kOutcomes), "a row of the outcome table is shadowed");

}  // namespace tables

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_CLI_MESSAGES_H_
