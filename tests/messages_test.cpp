// The console texts are the Shift-JIS bytes of their Japanese texts, and the progress line has
// its exact shape.
#include <gtest/gtest.h>
#include <iconv.h>

#include "driver/console.h"
#include "driver/messages.h"
#include "support/test_support.h"

namespace datrepack {
namespace {

// Twice the input plus 16 bytes leaves room to spare, because a UTF-8 character of one byte or
// more becomes at most two bytes in code page 932.
std::string toShiftJis(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  EXPECT_NE(converter, reinterpret_cast<iconv_t>(-1));
  std::string in = utf8, out(utf8.size() * 2 + 16, '\0');
  char* inPtr = in.data();
  char* outPtr = out.data();
  std::size_t inLeft = in.size(), outLeft = out.size();
  // iconv moves both pointers and counts both lengths down as it goes, and returns -1 for a
  // character with no code page 932 form. The check is an EXPECT because ASSERT cannot be used in
  // a function that returns a value.
  EXPECT_NE(iconv(converter, &inPtr, &inLeft, &outPtr, &outLeft), static_cast<std::size_t>(-1));
  iconv_close(converter);
  // outLeft is what iconv left unused: "fn NG\n" is 6 bytes, so out starts at 28, 22 remain, and 6
  // are kept.
  out.resize(out.size() - outLeft);
  return out;
}

TEST(Messages, AreShiftJisOfTheirJapaneseText) {
  const struct {
    const char* bytes;
    const char* utf8;
  } cases[] = {
      {messages::kClosing, "全ての処理が終了しました\nEnterを押すと終了します\n"},
      {messages::kFolderNameBad, "フォルダ名NG(%s)\n"},
      {messages::kInstalledJapanese,
       "datrepack: このプログラムは %s にインストールされているため、\n"
       "ドラッグ&ドロップモードでは動作しません "
       "(新しいアーカイブをプログラムの隣に書き込むため)。\n"
       "何もしていません。代わりにオプションモードを使ってください。例:\n"
       "  datrepack -x data.dat -C data      data.dat を data に展開する\n"
       "  datrepack -u -f data.dat data      data の変更を data.dat に戻す\n"
       "詳しくは datrepack --help を見てください。ドラッグ&ドロップモードを使うには、\n"
       "自分のフォルダにプログラムをコピーして、そのコピーを実行してください。\n"},
      {messages::kFolderCreateFailed, "フォルダ作成失敗(%s)\n"},
      {messages::kFileNameMissing, "fn NG\n"},
      {messages::kFileOpenFailed, "ファイルオープンNG(%s)\n"},
      {messages::kIdentifierBad, "識別子NG\n"},
      {messages::kExtractStart, "NorvelSekkara用datファイルの展開を開始します\n"},
      {messages::kExtractDone, "\n展開を完了しました\n"},
      {messages::kFileNameBad, "ファイル名NG(%s)\n"},
      {messages::kFileCreateFailed, "%s ファイル作成失敗\n"},
      {messages::kTableBad, "格納ファイル情報NG\n"},
      {messages::kDataDamaged, "データ破損(%s)\n"},
      {messages::kWriteFailed, "%s 書き込み失敗\n"},
      {messages::kOutOfMemory, "メモリ確保失敗(%s)\n"},
      {messages::kFileCount, "ファイル数:%d\n"},
      {messages::kDuplicateName, "ファイル名重複(%s)\n"},
      {messages::kNothingToPack, "%s 格納するファイルがありません\n"},
      {messages::kListFailed, "ファイル一覧取得失敗\n"},
      {messages::kSizeLimit, "%s サイズ上限超過\n"},
      {messages::kPackStart, "Sekkara用datファイルの作成を開始します\n"},
      {messages::kWritingTable, "\n格納ファイル情報を書き込み中\n"},
      {messages::kPackDone, "datファイルを作成しました\n"},
  };
  // Wrapping bytes in std::string compares contents, not pointers. The UTF-8 text is printed on
  // failure since the Shift-JIS bytes would be unreadable.
  for (const auto& c : cases) EXPECT_EQ(std::string(c.bytes), toShiftJis(c.utf8)) << c.utf8;
}

TEST(Console, ProgressLineShape) {
  EXPECT_EQ(console::progressLine(1, 1, "a.txt"),
            std::string(40, '\b') + "(  1/  1)a.txt          ");
  // A count takes at least three columns, but a longer one widens its field and is not cut.
  EXPECT_EQ(console::progressLine(12, 1234, "x"), std::string(40, '\b') + "( 12/1234)x          ");
}

TEST(Console, MessageAfterProgressLineGetsALineOfItsOwn) {
  testing::ConsoleCapture capture;
  console::progress(1, 2, "a");
  console::print(messages::kDataDamaged, "a");
  // The name holds "%s" to show that progress prints a name as it is and does not read it as a
  // format.
  console::progress(2, 2, "100%s");
  console::print(messages::kExtractDone);
  // The first newline is added by print to leave the progress line; kExtractDone begins with its
  // own, so none is added there. The literal is split after \x83 because the following f would be
  // read as one more hex digit.
  EXPECT_EQ(capture.text(), console::progressLine(1, 2, "a") + "\n" +
                                "\x83"
                                "f\x81[\x83^\x94j\x91\xB9(a)\n" +
                                console::progressLine(2, 2, "100%s") + messages::kExtractDone);
}

}  // namespace
}  // namespace datrepack
