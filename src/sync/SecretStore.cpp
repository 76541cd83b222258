#include <libsecret/secret.h>

#include "sync/SecretStore.h"

#include <dlfcn.h>

namespace carddav {

namespace {

// libsecret (and GLib's object system, D-Bus and libgcrypt under it) is loaded when a password
// is first looked up: linked, it made every command of the tool load it at start-up.
struct Libsecret {
    decltype(&secret_password_lookup_sync) lookup = nullptr;
    decltype(&secret_password_free) free = nullptr;
    decltype(&g_error_free) errorFree = nullptr;
};

const Libsecret* libsecret() {
    static const Libsecret found = [] {
        Libsecret l;
        void* library = ::dlopen("libsecret-1.so.0", RTLD_NOW | RTLD_GLOBAL);
        if (!library)
            return l;
        l.lookup = reinterpret_cast<decltype(&secret_password_lookup_sync)>(
            ::dlsym(library, "secret_password_lookup_sync"));
        l.free = reinterpret_cast<decltype(&secret_password_free)>(
            ::dlsym(library, "secret_password_free"));
        l.errorFree = reinterpret_cast<decltype(&g_error_free)>(::dlsym(library, "g_error_free"));
        return l;
    }();
    return found.lookup && found.free && found.errorFree ? &found : nullptr;
}

} // namespace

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
    const Libsecret* library = libsecret();
    if (!library) {
        // No store to ask, as when no keyring runs.
        if (error)
            *error = "读不了密钥环（载入不了 libsecret-1.so.0）";
        return std::nullopt;
    }
    GError* failure = nullptr;
    gchar* secret = library->lookup(&schema, nullptr, &failure, "service", service, "user",
                                    user.c_str(), nullptr);
    if (failure) {
        if (error)
            *error = failure->message;
        library->errorFree(failure);
        return std::nullopt;
    }
    if (!secret)
        return std::nullopt;
    std::string out(secret);
    library->free(secret);
    return out;
}

} // namespace carddav
