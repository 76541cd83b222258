#include <libsecret/secret.h>

#include "sync/SecretStore.h"

namespace carddav {

std::optional<std::string> lookUpSecret(const char* service, const std::string& user,
                                        std::string* error) {
    // The generic schema with its name left unmatched finds what secret-tool stored.
    static const SecretSchema schema = {"org.freedesktop.Secret.Generic",
                                        SECRET_SCHEMA_DONT_MATCH_NAME,
                                        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {"user", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                         {nullptr, SecretSchemaAttributeType(0)}},
                                        0,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        nullptr};
    GError* failure = nullptr;
    gchar* secret = secret_password_lookup_sync(&schema, nullptr, &failure, "service", service,
                                                "user", user.c_str(), nullptr);
    if (failure) {
        if (error)
            *error = failure->message;
        g_error_free(failure);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    std::string out(secret);
    secret_password_free(secret);
    return out;
}

} // namespace carddav
