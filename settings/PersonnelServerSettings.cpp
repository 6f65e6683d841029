#include "settings/PersonnelServerSettings.h"

#include "fileio/ProfileFile.h"

#include <cctype>

namespace pelvaro {

namespace {

constexpr char kSection[] = "Personnel";
constexpr char kServer[] = "Server";
constexpr char kStation[] = "Station";

std::string readKey(const std::filesystem::path& file, const char* key) {
    return readProfileString(file, kSection, key).value_or(std::string());
}

} // namespace

bool connectionNamesPassword(std::string_view uri) {
    std::string lower(uri);
    for (char& c : lower)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (lower.find("password=") != std::string::npos)
        return true;
    // postgresql://user:secret@host/…: a colon in the user part.
    const auto scheme = lower.find("://");
    if (scheme == std::string::npos)
        return false;
    const std::string_view rest = std::string_view(lower).substr(scheme + 3);
    const std::string_view authority = rest.substr(0, rest.find_first_of("/?#"));
    const auto at = authority.rfind('@');
    return at != std::string_view::npos && authority.substr(0, at).find(':') != std::string::npos;
}

PersonnelServerSettings readPersonnelServerSettings(const std::filesystem::path& file) {
    return {readKey(file, kServer), readKey(file, kStation)};
}

bool writePersonnelServerSettings(const std::filesystem::path& file,
                                  const PersonnelServerSettings& settings) {
    if (!settings.enabled() && !readProfileString(file, kSection, kServer) &&
        !readProfileString(file, kSection, kStation))
        return true;
    return writeProfileString(file, kSection, kServer, settings.server) &&
           writeProfileString(file, kSection, kStation, settings.station);
}

} // namespace pelvaro
