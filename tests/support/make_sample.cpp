// Makes examples/sample.dat: a few files of different kinds, one with a Shift-JIS name, coded
// with copy codes as well as literals by the test encoder. Run: datrepack_make_sample OUT.dat
#include <cstdio>
#include <string>

#include "support/test_support.h"

using datrepack::testing::Bytes;

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s OUT.dat\n", argv[0]);
    return 2;
  }
  const std::string readme =
      "This is the sample archive of datrepack.\n"
      "Every file in it is stored with literal codes and copy codes.\n"
      "Every file in it comes back byte for byte.\n";
  // 「ソフト」の説明です。ソフトはフォルダを作ります。 in Shift-JIS
  const std::string japanese =
      "\x81u\x83\x5C\x83t\x83g\x81v\x82\xCC\x90\xE0\x96\xBE\x82\xC5\x82\xB7\x81"
      "B\x83\x5C\x83t\x83g"
      "\x82\xCD\x83t\x83H\x83\x8B\x83_\x82\xF0\x8D\xEC\x82\xE8\x82\xDC\x82\xB7\x81"
      "B\r\n";
  Bytes image(4096);
  for (std::size_t i = 0; i < image.size(); ++i)
    image[i] = static_cast<std::uint8_t>((i / 64) * 7 + (i % 8));
  std::string script;
  for (int i = 1; i <= 40; ++i) script += "line " + std::to_string(i) + ": say \"hello\"\n";
  const auto entry = [](const std::string& name, const Bytes& content) {
    return datrepack::testing::CodedEntry{name, datrepack::testing::encodeWithCopies(content),
                                          static_cast<std::uint32_t>(content.size())};
  };
  const Bytes archive = datrepack::testing::buildArchive({
      entry("readme.txt", Bytes(readme.begin(), readme.end())),
      entry("\x83\x5C\x83t\x83g.txt", Bytes(japanese.begin(), japanese.end())),  // ソフト.txt
      entry("image.bin", image),
      entry("script.txt", Bytes(script.begin(), script.end())),
  });
  datrepack::testing::writeFile(argv[1], archive);
  return 0;
}
