#include "host/chromium/own_user_agent_cache.h"

#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

namespace host::chromium {

std::string executableStamp(const std::string& executable) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::canonical(executable, ec);
  struct stat info;
  if (ec || ::stat(path.c_str(), &info) != 0) return "";
  struct utsname system;
  const std::string kernel = ::uname(&system) == 0 ? system.release : "";
  return path.string() + " " + std::to_string(info.st_size) + " " + std::to_string(info.st_mtim.tv_sec) + "." +
         std::to_string(info.st_mtim.tv_nsec) + " " + kernel;
}

namespace {

// The whole file: one entry per executable's path; an empty object when
// there is none or it cannot be read.
nlohmann::json keptEntries(const std::string& file) {
  std::ifstream in(file);
  if (!in) return nlohmann::json::object();
  nlohmann::json kept =
      nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()), nullptr,
                            /*allow_exceptions=*/false);
  return kept.is_object() ? kept : nlohmann::json::object();
}

std::string canonicalPath(const std::string& executable) {
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::canonical(executable, ec);
  return ec ? "" : path.string();
}

}  // namespace

bool readOwnUserAgent(const std::string& file, const std::string& executable, OwnUserAgent& own) {
  if (file.empty()) return false;
  const nlohmann::json entries = keptEntries(file);
  const std::string stamp = executableStamp(executable);
  const auto entry = entries.find(canonicalPath(executable));
  if (stamp.empty() || entry == entries.end() || !entry->is_object() || entry->value("executable", "") != stamp)
    return false;
  const nlohmann::json& kept = *entry;
  const auto userAgent = kept.find("userAgent");
  const auto platform = kept.find("platform");
  const auto metadata = kept.find("metadata");
  if (userAgent == kept.end() || !userAgent->is_string() || userAgent->get<std::string>().empty() ||
      platform == kept.end() || !platform->is_string() || metadata == kept.end() || !metadata->is_object())
    return false;
  own.userAgent = userAgent->get<std::string>();
  own.navigatorPlatform = platform->get<std::string>();
  own.metadata = *metadata;
  return true;
}

bool writeOwnUserAgent(const std::string& file, const std::string& executable, const OwnUserAgent& own) {
  const std::string stamp = executableStamp(executable);
  if (file.empty() || stamp.empty()) return false;
  const std::filesystem::path path(file);
  std::error_code ec;
  if (path.has_parent_path() && !std::filesystem::is_directory(path.parent_path())) {
    std::filesystem::create_directories(path.parent_path(), ec);
    if (ec) return false;
    std::filesystem::permissions(path.parent_path(), std::filesystem::perms::owner_all, ec);
  }
  // The entries of other executables stay (two Chromiums on one machine
  // would otherwise take turns at replacing each other's).
  nlohmann::json kept = keptEntries(file);
  kept[canonicalPath(executable)] = {
      {"executable", stamp}, {"userAgent", own.userAgent}, {"platform", own.navigatorPlatform}, {"metadata", own.metadata}};
  const std::string part = file + ".part-" + std::to_string(::getpid());
  {
    std::ofstream out(part, std::ios::trunc);
    out << kept.dump(2) << "\n";
    if (!out.flush()) {
      std::filesystem::remove(part, ec);
      return false;
    }
  }
  if (std::rename(part.c_str(), file.c_str()) != 0) {
    std::filesystem::remove(part, ec);
    return false;
  }
  return true;
}

}  // namespace host::chromium
