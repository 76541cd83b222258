#pragma once

#include <optional>
#include <string>

namespace carddav {

// libsecret behind a plain interface: its glib headers and Qt's keywords do not mix.
// nullopt when there is no store or no such entry.
std::optional<std::string> lookUpSecret(const char* service, const std::string& user,
                                        std::string* error);

} // namespace carddav
