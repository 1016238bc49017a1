// Every text the tool shows on the console, as the Shift-JIS (code page 932) bytes the console
// receives. Each has its Japanese text and an English gloss above it. `%s` takes a name or
// path, `%d` a number; both are filled by console.h, never by a format taken from outside.
// The table of outcomes at the end says which message each outcome gets.
#ifndef DATREPACK_DRIVER_MESSAGES_H_
#define DATREPACK_DRIVER_MESSAGES_H_

#include "common/outcome.h"
#include "frontend/outcome_table.h"

namespace datrepack::messages {

// "全ての処理が終了しました\nEnterを押すと終了します\n"
// All processing has finished. Press Enter to exit.
inline constexpr char kClosing[] =
    "\x91S\x82\xC4\x82\xCC\x8F\x88\x97\x9D\x82\xAA\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\nEn"
    "ter\x82\xF0\x89\x9F\x82\xB7\x82\xC6\x8FI\x97\xB9\x82\xB5\x82\xDC\x82\xB7\n";

// "フォルダ名NG(%s)\n"
// The folder name is not usable (the argument).
inline constexpr char kFolderNameBad[] = "\x83t\x83H\x83\x8B\x83_\x96\xBCNG(%s)\n";

// "フォルダ作成失敗(%s)\n"
// Creating the folder failed (the folder name).
inline constexpr char kFolderCreateFailed[] =
    "\x83t\x83H\x83\x8B\x83_\x8D\xEC\x90\xAC\x8E\xB8\x94s(%s)\n";

// "fn NG\n"
// The file name is not usable (absent or empty).
inline constexpr char kFileNameMissing[] = "fn NG\n";

// "ファイルオープンNG(%s)\n"
// Opening the file failed (the path).
inline constexpr char kFileOpenFailed[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x83I\x81[\x83v\x83\x93NG(%s)\n";

// "識別子NG\n"
// The identifier is not valid: not an archive.
inline constexpr char kIdentifierBad[] = "\x8E\xAF\x95\xCA\x8EqNG\n";

// "NorvelSekkara用datファイルの展開を開始します\n"
// Extraction of the dat file for NorvelSekkara begins.
inline constexpr char kExtractStart[] =
    "NorvelSekkara\x97pdat\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x93W\x8AJ\x82\xF0\x8AJ\x8En\x82\xB5\x82\xDC\x82\xB7\n";

// "\n展開を完了しました\n"
// Extraction finished.
inline constexpr char kExtractDone[] =
    "\n\x93W\x8AJ\x82\xF0\x8A\xAE\x97\xB9\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";

// "ファイル名NG(%s)\n"
// The file name is not usable (the name or path).
inline constexpr char kFileNameBad[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x96\xBCNG(%s)\n";

// "%s ファイル作成失敗\n"
// Creating the file failed (the name).
inline constexpr char kFileCreateFailed[] =
    "%s \x83t\x83@\x83"
    "C\x83\x8B\x8D\xEC\x90\xAC\x8E\xB8\x94s\n";

// "格納ファイル情報NG\n"
// The stored-file information (entry table) is not valid.
inline constexpr char kTableBad[] =
    "\x8Ai\x94[\x83t\x83@\x83"
    "C\x83\x8B\x8F\xEE\x95\xF1NG\n";

// "データ破損(%s)\n"
// The entry's data is damaged (the entry name).
inline constexpr char kDataDamaged[] =
    "\x83"
    "f\x81[\x83^\x94j\x91\xB9(%s)\n";

// "%s 書き込み失敗\n"
// Writing failed (the name).
inline constexpr char kWriteFailed[] = "%s \x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x8E\xB8\x94s\n";

// "メモリ確保失敗(%s)\n"
// Memory could not be had (what it was for).
inline constexpr char kOutOfMemory[] = "\x83\x81\x83\x82\x83\x8A\x8Am\x95\xDB\x8E\xB8\x94s(%s)\n";

// "ファイル数:%d\n"
// Number of files: %d.
inline constexpr char kFileCount[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x90\x94:%d\n";

// "ファイル名重複(%s)\n"
// The file name is a duplicate (the path): a file of the same entry name was collected before;
// both are stored, and extracting the archive keeps only the later one.
inline constexpr char kDuplicateName[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x96\xBC\x8F"
    "d\x95\xA1(%s)\n";

// "%s 格納するファイルがありません\n"
// There is no file to store (the folder name): the folder yields no file, so no archive is
// written and the one that stands there is kept.
inline constexpr char kNothingToPack[] =
    "%s \x8Ai\x94[\x82\xB7\x82\xE9\x83t\x83@\x83"
    "C\x83\x8B\x82\xAA\x82\xA0\x82\xE8\x82\xDC\x82\xB9\x82\xF1\n";

// "ファイル一覧取得失敗\n"
// Getting the file list failed.
inline constexpr char kListFailed[] =
    "\x83t\x83@\x83"
    "C\x83\x8B\x88\xEA\x97\x97\x8E\xE6\x93\xBE\x8E\xB8\x94s\n";

// "%s サイズ上限超過\n"
// The size limit (2 GiB) is exceeded (the path or archive name).
inline constexpr char kSizeLimit[] =
    "%s \x83T\x83"
    "C\x83Y\x8F\xE3\x8C\xC0\x92\xB4\x89\xDF\n";

// "Sekkara用datファイルの作成を開始します\n"
// Creation of the dat file for Sekkara begins.
inline constexpr char kPackStart[] =
    "Sekkara\x97pdat\x83t\x83@\x83"
    "C\x83\x8B\x82\xCC\x8D\xEC\x90\xAC\x82\xF0\x8AJ\x8En\x82\xB5\x82\xDC\x82\xB7\n";

// "\n格納ファイル情報を書き込み中\n"
// Writing the stored-file information.
inline constexpr char kWritingTable[] =
    "\n\x8Ai\x94[\x83t\x83@\x83"
    "C\x83\x8B\x8F\xEE\x95\xF1\x82\xF0\x8F\x91\x82\xAB\x8D\x9E\x82\xDD\x92\x86\n";

// "datファイルを作成しました\n"
// The dat file has been created.
inline constexpr char kPackDone[] =
    "dat\x83t\x83@\x83"
    "C\x83\x8B\x82\xF0\x8D\xEC\x90\xAC\x82\xB5\x82\xDC\x82\xB5\x82\xBD\n";

// The refusal of an installed copy, in the user's language: the drag-and-drop mode would write
// its new archives into a folder of the system's (%s, the program's folder), which is no place
// for a player's files.
// "datrepack: このプログラムは %s にインストールされているため、\n
// ドラッグ&ドロップモードでは動作しません (新しいアーカイブをプログラムの隣に書き込むため)。\n
// 何もしていません。代わりにオプションモードを使ってください。例:\n
//   datrepack -x data.dat -C data      data.dat を data に展開する\n
//   datrepack -u -f data.dat data      data の変更を data.dat に戻す\n
// 詳しくは datrepack --help を見てください。ドラッグ&ドロップモードを使うには、\n
// 自分のフォルダにプログラムをコピーして、そのコピーを実行してください。\n"
// This program is installed in %s, so it does not run in drag-and-drop mode (which writes new
// archives beside the program). Nothing was done. Use the option mode instead, for example:
// extract data.dat into data; put data's changes back into data.dat. See datrepack --help. To
// use the drag-and-drop mode, copy the program into a folder of your own and run the copy.
inline constexpr char kInstalledJapanese[] =
    "datrepack: \x82\xB1\x82\xCC\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCD %s \x82\xC9\x83"
    "C\x83\x93\x83X\x83g\x81[\x83\x8B\x82\xB3\x82\xEA\x82\xC4\x82\xA2\x82\xE9\x82\xBD\x82\xDF\x81"
    "A\n\x83h\x83\x89\x83"
    "b\x83O&\x83h\x83\x8D\x83"
    "b\x83v\x83\x82\x81[\x83h\x82\xC5\x82\xCD\x93\xAE\x8D\xEC\x82\xB5\x82\xDC\x82\xB9\x82\xF1 "
    "(\x90V\x82\xB5\x82\xA2\x83"
    "A\x81[\x83J\x83"
    "C\x83u\x82\xF0\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xCC\x97\xD7\x82\xC9\x8F\x91\x82\xAB\x8D"
    "\x9E\x82\xDE\x82\xBD\x82\xDF)\x81"
    "B\n\x89\xBD\x82\xE0\x82\xB5\x82\xC4\x82\xA2\x82\xDC\x82\xB9\x82\xF1\x81"
    "B\x91\xE3\x82\xED\x82\xE8\x82\xC9\x83I\x83v\x83V\x83\x87\x83\x93\x83\x82\x81["
    "\x83h\x82\xF0\x8Eg\x82\xC1\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "B\x97\xE1:\n  datrepack -x data.dat -C data      data.dat \x82\xF0 data "
    "\x82\xC9\x93W\x8AJ\x82\xB7\x82\xE9\n  datrepack -u -f data.dat data      data "
    "\x82\xCC\x95\xCF\x8DX\x82\xF0 data.dat "
    "\x82\xC9\x96\xDF\x82\xB7\n\x8F\xDA\x82\xB5\x82\xAD\x82\xCD datrepack --help "
    "\x82\xF0\x8C\xA9\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "B\x83h\x83\x89\x83"
    "b\x83O&\x83h\x83\x8D\x83"
    "b\x83v\x83\x82\x81[\x83h\x82\xF0\x8Eg\x82\xA4\x82\xC9\x82\xCD\x81"
    "A\n\x8E\xA9\x95\xAA\x82\xCC\x83t\x83H\x83\x8B\x83_"
    "\x82\xC9\x83v\x83\x8D\x83O\x83\x89\x83\x80\x82\xF0\x83R\x83s\x81[\x82\xB5\x82\xC4\x81"
    "A\x82\xBB\x82\xCC\x83R\x83s\x81["
    "\x82\xF0\x8E\xC0\x8Ds\x82\xB5\x82\xC4\x82\xAD\x82\xBE\x82\xB3\x82\xA2\x81"
    "B\n";
inline constexpr char kInstalledEnglish[] =
    "datrepack: this copy is installed in %s, and the drag-and-drop mode would write its new\n"
    "archives there, beside the program: nothing was done.\n"
    "Use the option mode instead, for example:\n"
    "  datrepack -x data.dat -C data      extract data.dat into the folder data\n"
    "  datrepack -u -f data.dat data      put the changes made in data back into data.dat\n"
    "See datrepack --help. For the drag-and-drop mode, copy the program into a folder of your\n"
    "own and run the copy.\n";

// The progress line's 40 backspaces move the cursor back over the previous progress line.
inline constexpr int kProgressBackspaces = 40;
// "(%3d/%3d)%s          ": running number, total, name, then ten blanks.
inline constexpr char kProgressFormat[] = "(%3d/%3d)%s          ";

// The steps of one path whose outcomes this mode tells.
enum class Step {
  kOpen,       // opening the archive: the archive's path
  kExtract,    // extracting one entry: the entry's name
  kCollect,    // collecting the folder, per path found: that path
  kCollected,  // the folder collected: the folder's path
  kStore,      // storing one item: the item's path
  kWritten,    // the archive written: its path
  kEvery,      // rows for every step, after the step's own
};

// What the mode says of an outcome: `message`, its `%s` filled with what the outcome concerns
// as the console shows it, or its `%d` with the outcome's count.
struct OutcomeRow {
  Step step;
  Outcome::Kind kind;
  bool anyKind;  // unused here: every row names its kind
  const char* message;
  bool withCount;
};

inline constexpr OutcomeRow kOutcomeRows[] = {
    {Step::kOpen, Outcome::Kind::kNameMissing, false, kFileNameMissing, false},
    {Step::kOpen, Outcome::Kind::kNotAnArchive, false, kIdentifierBad, false},
    {Step::kOpen, Outcome::Kind::kTableDamaged, false, kTableBad, false},
    // The archive being read is not replaced: its entry's file cannot be made.
    {Step::kExtract, Outcome::Kind::kIsTheArchive, false, kFileCreateFailed, false},
    {Step::kCollect, Outcome::Kind::kListed, false, kFileCount, true},
    {Step::kCollected, Outcome::Kind::kListFailed, false, kListFailed, false},
    {Step::kStore, Outcome::Kind::kTableBegins, false, kWritingTable, false},
    {Step::kWritten, Outcome::Kind::kDone, false, kPackDone, false},
    // A failure that concerns one name: an entry's, an item's path, the archive's.
    {Step::kEvery, Outcome::Kind::kOpenFailed, false, kFileOpenFailed, false},
    {Step::kEvery, Outcome::Kind::kOutOfMemory, false, kOutOfMemory, false},
    {Step::kEvery, Outcome::Kind::kNameRefused, false, kFileNameBad, false},
    {Step::kEvery, Outcome::Kind::kDamaged, false, kDataDamaged, false},
    {Step::kEvery, Outcome::Kind::kCreateFailed, false, kFileCreateFailed, false},
    // A folder part of the name stands as a file or a link: the file cannot be made.
    {Step::kEvery, Outcome::Kind::kBlockedByFile, false, kFileCreateFailed, false},
    {Step::kEvery, Outcome::Kind::kBlockedByLink, false, kFileCreateFailed, false},
    {Step::kEvery, Outcome::Kind::kWriteFailed, false, kWriteFailed, false},
    {Step::kEvery, Outcome::Kind::kSizeLimit, false, kSizeLimit, false},
    {Step::kEvery, Outcome::Kind::kDuplicateName, false, kDuplicateName, false},
};
static_assert(frontend::everyRowReachable(kOutcomeRows), "a row of the outcome table is shadowed");

}  // namespace datrepack::messages

#endif  // DATREPACK_DRIVER_MESSAGES_H_
