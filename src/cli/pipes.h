// Archives through pipes: `-` as the archive read (standard input) or written (standard
// output). The archive's table is at its end and a new archive's header takes offsets known
// only at the end, so either way the bytes pass through a file of their own in the system's
// temporary folder. Its name goes as soon as the file is open for the bytes' way on, so that
// nothing stays there however the run ends; until then it goes with its owner.
#ifndef DATREPACK_CLI_PIPES_H_
#define DATREPACK_CLI_PIPES_H_

#include <string>

#include "platform/platform.h"

namespace datrepack::cli {

// The archive operand that stands for standard input or standard output.
inline constexpr char kStandardStream[] = "-";

// A file in the temporary folder under a name of this process's own, removed by the
// destructor, for an archive on its way in or out.
class SpoolFile {
 public:
  SpoolFile() = default;
  ~SpoolFile();
  SpoolFile(const SpoolFile&) = delete;
  SpoolFile& operator=(const SpoolFile&) = delete;

  // Opens the temporary folder and picks the file's name there (`role` tells the files of one
  // run apart). False, with the system's error number in `error`, when the folder cannot be
  // opened.
  bool prepare(const char* role, int& error);
  // Copies standard input into the file whole. False, with `error`, when it could not be read
  // or the file could not be written (a full temporary folder).
  bool fillFromInput(int& error);
  // Copies the file, which something wrote at name(), to standard output, its name removed
  // once it is open. False, with `error`, when it could not be read or standard output could
  // not be written.
  bool copyToOutput(int& error);
  // Removes the file's name, once whoever reads the file holds it open: the open file stays
  // readable until it is closed.
  void unname();

  const platform::Folder& folder() const { return folder_; }
  const std::string& name() const { return name_; }
  // The temporary folder's path, for messages, and the file's path through it.
  const std::string& folderPath() const { return folderPath_; }
  std::string path() const { return folderPath_ + "/" + name_; }

 private:
  platform::Folder folder_;
  std::string folderPath_;
  std::string name_;
};

}  // namespace datrepack::cli

#endif  // DATREPACK_CLI_PIPES_H_
