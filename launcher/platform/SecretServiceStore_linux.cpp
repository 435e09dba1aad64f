#include "launcher/platform/SecretServiceStore.h"

#include <libsecret/secret.h>

#include <algorithm>
#include <memory>
#include <string_view>
#include <vector>

// How entries lie in the Secret Service:
//
// - One item per entry in the user's default collection (normally the
//   "login" keyring), stored with the schema SCHEMA_NAME, which libsecret
//   records in the attribute "xdg:schema".
// - Attributes: "service" = the service name ("Velmora", a test
//   environment's "Velmora (TEST <domain>)", or "LauncherCredentials" for the
//   older single saved login) and "username" = the username exactly as saved,
//   letter case included. The older single login is the two items with
//   service "LauncherCredentials" and username "username" (its secret is the
//   saved username) and username "password" (its secret is the password).
// - Label: "<service>: <username>", for keyring managers.
// - Secret: the password as UTF-8 text ("text/plain").
//
// Reads and deletions match "service" and "username" only, whatever schema
// wrote the item, so that an entry that another tool stored with the same two
// attributes (the older single login among them) is found as well. A write
// replaces only our own item, so a read prefers ours over another tool's.
//
// A listing matches "service" alone and names each item by its "username";
// an item without one is no saved login (remove() could not reach it) and
// is only counted. A keyring locked since the daemon loaded it from disk
// still finds its items by their attributes but shows only hashes of them
// ("gkr:compat:hashed:service"): such an item is counted as unnamed, never
// taken for "nothing there". A keyring that was open earlier in the
// daemon's life shows them in the clear even when locked again.
//
// libsecret's password_lookup and password_clear report a locked keyring as
// a missing entry. Reads and deletions therefore go through a search and
// report an item whose secret stays locked as a failure, so that a locked
// keyring never passes for "nothing saved".

namespace launcher::platform {
namespace {

const SecretSchema SCHEMA = {SecretServiceStore::SCHEMA_NAME,
                             SECRET_SCHEMA_DONT_MATCH_NAME,
                             {
                                 {"service", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {"username", SECRET_SCHEMA_ATTRIBUTE_STRING},
                                 {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING},
                             },
                             0,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr,
                             nullptr};

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};
struct ObjectUnref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
struct ItemListFree {
    void operator()(GList* items) const { g_list_free_full(items, g_object_unref); }
};
struct HashTableUnref {
    void operator()(GHashTable* table) const { g_hash_table_unref(table); }
};
struct ValueUnref {
    void operator()(SecretValue* value) const { secret_value_unref(value); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;
using ServicePtr = std::unique_ptr<SecretService, ObjectUnref>;
using ItemList = std::unique_ptr<GList, ItemListFree>;
using AttributesPtr = std::unique_ptr<GHashTable, HashTableUnref>;
using ValuePtr = std::unique_ptr<SecretValue, ValueUnref>;

std::string described(const std::string& what, const GError* error) {
    return what + ": " + (error ? error->message : "unknown error");
}

// No one answers for the Secret Service on the bus: nothing there starts
// one, or the daemon ended during the run. Such a store was not asked, and
// refused nothing.
bool nobodyAnswers(const GError* error) {
    if (!error)
        return false;
    if (error->domain == G_DBUS_ERROR) {
        switch (error->code) {
            case G_DBUS_ERROR_SERVICE_UNKNOWN:
            case G_DBUS_ERROR_NAME_HAS_NO_OWNER:
            case G_DBUS_ERROR_NO_REPLY:
            case G_DBUS_ERROR_DISCONNECTED:
                return true;
            default:
                return false;
        }
    }
    return error->domain == G_IO_ERROR && error->code == G_IO_ERROR_CLOSED;
}

CredentialError failure(const std::string& what, const GError* error) {
    if (nobodyAnswers(error))
        return CredentialError::unreachable(described(what, error));
    return CredentialError::failed(described(what, error));
}

// The attributes of an entry, or of every entry of a service.
AttributesPtr attributes(const std::string& service, const std::string* username = nullptr) {
    AttributesPtr table(g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free));
    g_hash_table_insert(table.get(), g_strdup("service"), g_strdup(service.c_str()));
    if (username)
        g_hash_table_insert(table.get(), g_strdup("username"), g_strdup(username->c_str()));
    return table;
}

Expected<ServicePtr, CredentialError> connect() {
    GError* raw = nullptr;
    ServicePtr service(secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &raw));
    ErrorPtr error(raw);
    if (!service)
        return Expected<ServicePtr, CredentialError>::failure(CredentialError::unreachable(
            described("cannot reach the Secret Service", error.get())));
    return service;
}

// Every item that has the attributes of `query`; with `unlock`, unlocked
// where the keyring allows it.
Expected<ItemList, CredentialError> search(GHashTable* query, bool unlock, bool loadSecrets) {
    auto secretService = connect();
    if (!secretService)
        return Expected<ItemList, CredentialError>::failure(secretService.error());
    int flags = SECRET_SEARCH_ALL;
    if (unlock)
        flags |= SECRET_SEARCH_UNLOCK;
    if (loadSecrets)
        flags |= SECRET_SEARCH_LOAD_SECRETS;
    GError* raw = nullptr;
    ItemList items(secret_service_search_sync(secretService.value().get(), &SCHEMA, query,
                                              static_cast<SecretSearchFlags>(flags), nullptr,
                                              &raw));
    ErrorPtr error(raw);
    if (error)
        return Expected<ItemList, CredentialError>::failure(
            failure("the Secret Service search failed", error.get()));
    return items;
}

// Every item of the entry, unlocked where the keyring allows it.
Expected<ItemList, CredentialError> searchEntry(const std::string& service,
                                                const std::string& username, bool loadSecrets) {
    return search(attributes(service, &username).get(), true, loadSecrets);
}

}  // namespace

CredentialRead SecretServiceStore::readEntry(const std::string& service,
                                             const std::string& username) {
    auto items = searchEntry(service, username, true);
    if (!items)
        return CredentialRead::failure(items.error());
    if (!items.value())
        return std::optional<std::string>();
    // Our own item first: another tool may have stored an item with the same
    // two attributes, which our writes do not replace.
    std::vector<SecretItem*> ordered;
    for (GList* node = items.value().get(); node; node = node->next)
        ordered.push_back(static_cast<SecretItem*>(node->data));
    std::stable_partition(ordered.begin(), ordered.end(), [](SecretItem* item) {
        const std::unique_ptr<gchar, decltype(&g_free)> schema(secret_item_get_schema_name(item),
                                                               &g_free);
        return schema && std::string_view(schema.get()) == SecretServiceStore::SCHEMA_NAME;
    });
    for (SecretItem* item : ordered) {
        ValuePtr value(secret_item_get_secret(item));
        if (!value)
            continue;
        gsize length = 0;
        const gchar* bytes = secret_value_get(value.get(), &length);
        if (length > MAX_SECRET_BYTES)
            return CredentialRead::failure(CredentialError::failed(
                "the stored secret is longer than " + std::to_string(MAX_SECRET_BYTES) + " bytes"));
        return std::optional<std::string>(std::string(bytes, length));
    }
    return CredentialRead::failure(
        CredentialError::failed("the keyring that holds the entry is locked"));
}

CredentialStatus SecretServiceStore::writeEntry(const std::string& service,
                                                const std::string& username,
                                                const std::string& secret) {
    // libsecret keeps one connection per process; reaching it first tells
    // an unreachable service apart from a refusal.
    if (auto secretService = connect(); !secretService)
        return secretService.error();
    const std::string label = service + ": " + username;
    GError* raw = nullptr;
    const gboolean stored = secret_password_store_sync(
        &SCHEMA, SECRET_COLLECTION_DEFAULT, label.c_str(), secret.c_str(), nullptr, &raw, "service",
        service.c_str(), "username", username.c_str(), nullptr);
    ErrorPtr error(raw);
    if (!stored)
        return failure("the Secret Service refused the entry", error.get());
    return std::nullopt;
}

CredentialStatus SecretServiceStore::removeEntry(const std::string& service,
                                                 const std::string& username,
                                                 CredentialPrompt prompt) {
    auto items =
        search(attributes(service, &username).get(), prompt == CredentialPrompt::Allowed, false);
    if (!items)
        return items.error();
    if (!items.value())
        return CredentialError::missing();
    for (GList* node = items.value().get(); node; node = node->next) {
        GError* raw = nullptr;
        const gboolean deleted =
            secret_item_delete_sync(static_cast<SecretItem*>(node->data), nullptr, &raw);
        ErrorPtr error(raw);
        if (!deleted)
            return failure("the Secret Service kept the entry", error.get());
    }
    return std::nullopt;
}

CredentialListing SecretServiceStore::listEntries(const std::string& service) {
    // Attributes need no unlocked keyring: nothing to prompt for yet.
    auto items = search(attributes(service).get(), false, false);
    if (!items)
        return CredentialListing::failure(items.error());
    CredentialEntries entries;
    for (GList* node = items.value().get(); node; node = node->next) {
        const AttributesPtr found(secret_item_get_attributes(static_cast<SecretItem*>(node->data)));
        const auto shown = [&found](const char* name) {
            return found ? static_cast<const gchar*>(g_hash_table_lookup(found.get(), name))
                         : nullptr;
        };
        // The search matched the service: an item that does not show it
        // hides its attributes.
        if (!shown("service"))
            ++entries.unnamed;
        else if (const gchar* username = shown("username"))
            entries.names.emplace_back(username);
        else
            ++entries.withoutUsername;
    }
    return entries;
}

CredentialStatus SecretServiceStore::unlockEntries(const std::vector<std::string>& services) {
    auto secretService = connect();
    if (!secretService)
        return secretService.error();
    // Every locked item of every service in one call: the keyring asks once
    // for its collection, however many entries it holds.
    std::vector<ItemList> found;
    std::vector<gpointer> locked;
    for (const std::string& service : services) {
        auto items = search(attributes(service).get(), false, false);
        if (!items)
            return items.error();
        for (GList* node = items.value().get(); node; node = node->next) {
            if (secret_item_get_locked(static_cast<SecretItem*>(node->data)))
                locked.push_back(node->data);
        }
        found.push_back(std::move(items).value());
    }
    if (locked.empty())
        return std::nullopt;
    GList* objects = nullptr;
    for (auto item = locked.rbegin(); item != locked.rend(); ++item)
        objects = g_list_prepend(objects, *item);
    const std::unique_ptr<GList, decltype(&g_list_free)> list(objects, &g_list_free);
    GError* raw = nullptr;
    // A dismissed prompt, or one that no display can show, unlocks nothing
    // and is no error.
    (void)secret_service_unlock_sync(secretService.value().get(), list.get(), nullptr, nullptr,
                                     &raw);
    ErrorPtr error(raw);
    if (error)
        return failure("the Secret Service could not unlock the entries", error.get());
    return std::nullopt;
}

}  // namespace launcher::platform
