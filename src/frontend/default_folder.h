// The folder an archive is extracted into when none is named: beside the archive, named after it.
#ifndef DATREPACK_FRONTEND_DEFAULT_FOLDER_H_
#define DATREPACK_FRONTEND_DEFAULT_FOLDER_H_

#include <string>
#include <string_view>

namespace datrepack::frontend {

// `archive` (system text) less its extension: cut at the last dot of its last component. Empty
// when that component has no extension, no dot after its first byte (".hidden" has none).
std::string defaultExtractFolder(std::string_view archive);

}  // namespace datrepack::frontend

#endif  // DATREPACK_FRONTEND_DEFAULT_FOLDER_H_
