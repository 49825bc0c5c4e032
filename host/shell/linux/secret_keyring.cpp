#include "host/shell/linux/secret_keyring.h"

#include <libsecret/secret.h>

namespace kavro {
namespace {

// One item, found by this attribute; the schema name keeps it apart from other programs' items.
constexpr const char* kPurposeAttribute = "purpose";
constexpr const char* kPurpose = "ai-provider-key";

const SecretSchema* ai_key_schema() {
  static const SecretSchema schema = {
      "com.kavro.app.AiKey",
      SECRET_SCHEMA_NONE,
      {{kPurposeAttribute, SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &schema;
}

Error keyring_error(GError* error) {
  std::string text = "The system keyring could not be reached: ";
  text += error && error->message ? error->message : "unknown error";
  if (error) g_error_free(error);
  return Error{text};
}

}  // namespace

Result<std::string> SecretKeyring::load_ai_key() {
  GError* error = nullptr;
  gchar* found = secret_password_lookup_sync(ai_key_schema(), nullptr, &error, kPurposeAttribute, kPurpose, nullptr);
  if (error) return keyring_error(error);
  std::string key = found ? found : "";
  secret_password_free(found);
  return key;
}

Result<void> SecretKeyring::store_ai_key(const std::string& key) {
  GError* error = nullptr;
  if (key.empty()) {
    secret_password_clear_sync(ai_key_schema(), nullptr, &error, kPurposeAttribute, kPurpose, nullptr);
  } else {
    secret_password_store_sync(ai_key_schema(), SECRET_COLLECTION_DEFAULT, "Kavro AI provider key", key.c_str(),
                               nullptr, &error, kPurposeAttribute, kPurpose, nullptr);
  }
  if (error) return keyring_error(error);
  return {};
}

}  // namespace kavro
