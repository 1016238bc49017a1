// The option mode's reporter: the outcome table (cli_messages.h) said on the console.
#include <string>
#include <utility>

#include "cli/commands.h"
#include "frontend/outcome_table.h"
#include "naming/name_policy.h"
#include "text/components.h"

namespace datrepack::cli {
namespace {

// The path of the file that row `name` was compared with, as the user would write it.
std::string fileOfRow(std::string_view folder, std::string_view name) {
  std::string file;
  if (!naming::systemNameFor(name, file)) file = name;
  std::string path(folder);
  path += platform::pathSeparator();
  path += file;
  return path;
}

// A refused name's message: kNameRefused when the rules of what a name may be or lead to
// refused it, kNameUnconvertible when it has no form on the other side (an entry name no file
// name, a file name no entry name).
MessageId refusal(Subject subject, const Concerns& concerns) {
  if (subject == Subject::kEntry) {
    return isSafeEntryName(concerns.entry) ? MessageId::kNameUnconvertible
                                           : MessageId::kNameRefused;
  }
  std::string name;
  return naming::entryNameFor(text::lastComponent(concerns.path), name)
             ? MessageId::kNameRefused
             : MessageId::kNameNotShiftJis;
}

// The messages whose second blank is the system's reason.
bool takesReason(MessageId id) {
  return id == MessageId::kCannotOpen || id == MessageId::kCannotRead ||
         id == MessageId::kCannotWrite || id == MessageId::kCannotReadFolder ||
         id == MessageId::kCannotCreateFolder;
}

// The reason's error number for a failure about `path`: the outcome's, or, where the library
// found the fault by looking rather than by a call that failed, what looking again tells.
int errorFor(const platform::Folder& current, MessageId id, std::string_view path, int error) {
  if (error != 0 || path.empty()) return error;
  const std::string at(path);
  if (id == MessageId::kCannotReadFolder) {
    int opened = 0;
    const platform::Folder folder = platform::Folder::open(current, at, &opened);
    return folder.valid() ? 0 : opened;
  }
  if (id == MessageId::kCannotWrite && current.isFolder(at)) {
    return platform::folderInTheWayError();
  }
  return 0;
}

// The blanks of a message about `subject`; `made` keeps a path made here, which a blank shows.
std::pair<Blank, Blank> blanksFor(Subject subject, const Outcome& outcome, const Concerns& concerns,
                                  std::string& made) {
  Blank first = plain({}), second = plain({});
  switch (subject) {
    case Subject::kArchive:
      first = systemPath(concerns.archive);
      break;
    case Subject::kFolder:
      first = systemPath(concerns.folder);
      break;
    case Subject::kTarget:
      first = systemPath(concerns.target);
      break;
    case Subject::kEntry:
      first = entryName(concerns.entry);
      break;
    case Subject::kPath:
      first = systemPath(concerns.path);
      break;
    case Subject::kRowFile:
      // A row's file, or a file to add.
      made = outcome.index >= 0 ? fileOfRow(concerns.folder, concerns.entry)
                                : std::string(concerns.path);
      first = systemPath(made);
      break;
    case Subject::kEntryAndPart:
      first = entryName(concerns.entry);
      made = std::string(concerns.folder) + platform::pathSeparator();
      made += concerns.path;
      second = systemPath(made);
      break;
    case Subject::kArchiveAndEntry:
      first = systemPath(concerns.archive);
      second = entryName(concerns.entry);
      break;
  }
  return {first, second};
}

}  // namespace

void Session::report(Step step, const Outcome& outcome, const Concerns& concerns) {
  const OutcomeRow* row = frontend::rowFor(tables::kOutcomes, step, outcome.kind);
  if (row == nullptr || row->weight == Weight::kNone) return;
  const bool verbose = row->weight == Weight::kVerbose || row->weight == Weight::kVerboseName;
  if (verbose && !options_.verbose) return;
  if (row->weight == Weight::kVerboseName) {
    console_.writeName(Stream::kOut, concerns.entry);
    return;
  }
  const MessageId id =
      row->message == MessageId::kNameRefused ? refusal(row->subject, concerns) : row->message;
  std::string made;
  const auto [first, second] = blanksFor(row->subject, outcome, concerns, made);
  if (id == MessageId::kCannotOpen && current_.isFolder(std::string(concerns.archive))) {
    // A folder, most likely meant to be packed: say how.
    std::string folder(concerns.archive);
    while (folder.size() > 1 && (folder.back() == '/' || folder.back() == '\\')) folder.pop_back();
    fail(MessageId::kIsFolder, {systemPath(folder), systemPath(folder + ".dat")});
    return;
  }
  if (takesReason(id)) {
    const std::string_view path = first.kind == Blank::Kind::kSystemPath ? first.text : "";
    failWith(id, first, errorFor(current_, id, path, outcome.error),
             row->weight == Weight::kFatal ? kStatusFatal : kStatusWarnings);
    return;
  }
  switch (row->weight) {
    case Weight::kWarning:
      warn(id, {first, second});
      return;
    case Weight::kFatal:
      fail(id, {first, second});
      return;
    default:
      console_.say(Stream::kOut, id, {first, second});
      return;
  }
}

}  // namespace datrepack::cli
