// The simulator's fixed files: the pager and slider scripts and the avatar picture.
#pragma once

#include <string_view>

namespace marketsim {

struct StaticFile {
  std::string_view path;
  std::string_view contentType;
  std::string_view bytes;
};

// The file served at `path`, or null.
const StaticFile* findStaticFile(std::string_view path);

}  // namespace marketsim
