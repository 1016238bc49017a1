// -u: rewriting an archive from a folder, keeping what did not change.
#include "cli/commands.h"

namespace datrepack::cli {

void runUpdate(Session& session) { session.fail(MessageId::kNotAvailable, {plain("-u")}); }

}  // namespace datrepack::cli
