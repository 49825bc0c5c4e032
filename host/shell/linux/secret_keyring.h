#pragma once
// The AI key in the desktop's Secret Service (GNOME Keyring, KWallet) through libsecret.
#include "host/core/ai_key.h"

namespace kavro {

class SecretKeyring final : public Keyring {
 public:
  Result<std::string> load_ai_key() override;
  Result<void> store_ai_key(const std::string& key) override;
};

}  // namespace kavro
