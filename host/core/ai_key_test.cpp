#include "host/core/ai_key.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

using nlohmann::json;

class NoDialogs : public Dialogs {
 public:
  void show_message(const std::string&, const std::string&) override { ADD_FAILURE() << "unexpected message"; }
  std::optional<std::string> pick_folder() override { return std::nullopt; }
};

// A keyring in memory that can play a missing keyring service.
class MemoryKeyring : public Keyring {
 public:
  Result<std::string> load_ai_key() override {
    if (!running) return Error{"No keyring service is running"};
    return stored;
  }
  Result<void> store_ai_key(const std::string& key) override {
    if (!running) return Error{"No keyring service is running"};
    stored = key;
    return {};
  }
  bool running = true;
  std::string stored;
};

class AiKeyCommands : public ::testing::Test {
 protected:
  CommandOutcome run(std::string_view name, const json& args = json::object()) {
    return run_command(name, args, dialogs_, keyring_);
  }
  NoDialogs dialogs_;
  MemoryKeyring keyring_;
};

TEST_F(AiKeyCommands, StoresReplacesReadsAndRemovesTheKey) {
  EXPECT_EQ(run("get_ai_key").result(), json(""));
  for (const char* key : {"sk-first", "sk-ünïcode-second"}) {
    ASSERT_TRUE(run("set_ai_key", {{"key", key}}).ok);
    EXPECT_EQ(keyring_.stored, key);
    EXPECT_EQ(run("get_ai_key", nullptr).result(), json(key));
  }
  ASSERT_TRUE(run("set_ai_key", {{"key", ""}}).ok);
  EXPECT_EQ(run("get_ai_key").result(), json(""));
}

TEST_F(AiKeyCommands, RejectsBadArgumentsAndPassesTheKeyringsErrorOn) {
  struct Case {
    const char* name;
    json args;
    std::string error;
  };
  const Case cases[] = {
      {"set_ai_key", json::object(), "command set_ai_key missing required key key"},
      {"set_ai_key", json::array({"sk"}), "command set_ai_key expects its arguments as a JSON object"},
  };
  for (const auto& c : cases) {
    auto out = run(c.name, c.args);
    EXPECT_FALSE(out.ok) << c.name;
    EXPECT_EQ(out.error, c.error);
  }
  EXPECT_FALSE(run("set_ai_key", {{"key", 42}}).ok);
  EXPECT_TRUE(keyring_.stored.empty());

  keyring_.running = false;
  EXPECT_EQ(run("get_ai_key").error, "No keyring service is running");
  EXPECT_EQ(run("set_ai_key", {{"key", "sk"}}).error, "No keyring service is running");
}

TEST_F(AiKeyCommands, LeavesEveryOtherCommandToTheRouter) {
  EXPECT_FALSE(run_ai_key_command("list_notes", json::object(), keyring_).has_value());
  EXPECT_EQ(run("no_such_command").error, "Unknown command: no_such_command");
}

}  // namespace
}  // namespace kavro
