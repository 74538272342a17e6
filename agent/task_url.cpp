#include "agent/task_url.h"

#include "base/ascii.h"

namespace agent {

bool isWebAddress(std::string_view url) {
  return base::startsWithIgnoringAsciiCase(url, "http://") || base::startsWithIgnoringAsciiCase(url, "https://");
}

}  // namespace agent
