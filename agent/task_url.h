// Which task addresses the agent opens.
#pragma once

#include <string_view>

namespace agent {

// True for an address with the scheme http or https (any letter case),
// followed by "://". A task must not make the agent read local files or run
// script addresses, so every other address is refused.
bool isWebAddress(std::string_view url);

}  // namespace agent
