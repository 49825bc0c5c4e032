#include "mcp/server.h"

#include <gtest/gtest.h>

#include <set>

#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::age;
using testing::TempDir;
using testing::write_file;

std::set<std::string> keys(const json& object) {
  std::set<std::string> out;
  for (const auto& [k, v] : object.items()) out.insert(k);
  return out;
}

struct Session {
  TempDir dir;
  NoteTools tools{dir.path() / "notes", dir.path() / "index.sqlite"};
  McpServer server{tools};

  std::vector<json> sent;  // notifications, in order

  // `handshake`: begin as a client of the dated revisions does.
  explicit Session(bool handshake = true) {
    write_file(dir.path() / "notes" / "plan.md", "# Plan\n\nBook the Lisbon flights.");
    age(dir.path() / "notes" / "plan.md");
    server.on_send([this](const std::string& line) { sent.push_back(json::parse(line)); });
    if (handshake)
      EXPECT_TRUE(request("initialize", {{"protocolVersion", "2025-11-25"}, {"capabilities", json::object()},
                                         {"clientInfo", {{"name", "t"}, {"version", "1"}}}})
                      .contains("result"));
  }
  // The reply to one line, decoded; null when the server stays silent.
  json send(const std::string& line) {
    auto reply = server.handle_line(line);
    if (!reply) return nullptr;
    EXPECT_EQ(reply->find('\n'), std::string::npos);
    return json::parse(*reply);
  }
  json request(const std::string& method, json params, json meta = nullptr) {
    if (!meta.is_null()) params["_meta"] = meta;
    json reply = send(json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}}.dump());
    EXPECT_EQ(reply["id"], 7);
    return reply;
  }
  json call(const std::string& tool, json args) {
    json reply = request("tools/call", {{"name", tool}, {"arguments", args}});
    EXPECT_EQ(keys(reply), (std::set<std::string>{"jsonrpc", "id", "result"})) << reply;
    return reply["result"];
  }
};

json modern_meta() {
  return {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"}, {"io.modelcontextprotocol/clientCapabilities", json::object()}};
}

TEST(McpVersion, InitializeAnswersTheHighestSupportedNotAboveTheClients) {
  struct Case {
    const char* asked;
    const char* answered;
  } cases[] = {{"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
               {"2024-11-05", "2024-11-05"}, {"2026-07-28", "2025-11-25"}, {"2025-07-01", "2025-06-18"},
               {"2024-01-01", "2025-11-25"}};
  for (const Case& c : cases) {
    Session s;
    json reply = s.request("initialize", {{"protocolVersion", c.asked}, {"capabilities", json::object()},
                                          {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
    const json& result = reply["result"];
    EXPECT_EQ(result["protocolVersion"], c.answered) << c.asked;
    EXPECT_EQ(keys(result), (std::set<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
    EXPECT_EQ(result["serverInfo"]["name"], "kavro-mcp");
  }
}

TEST(McpVersion, ModernClientsDiscoverAndSendTheVersionWithEachRequest) {
  Session s(false);
  json discover = s.request("server/discover", json::object(), modern_meta())["result"];
  EXPECT_EQ(discover["resultType"], "complete");
  EXPECT_EQ(discover["supportedVersions"], json::array({"2026-07-28"}));
  EXPECT_TRUE(discover["capabilities"].contains("tools"));
  EXPECT_TRUE(discover["capabilities"].contains("resources"));
  EXPECT_TRUE(discover["capabilities"].contains("prompts"));
  EXPECT_EQ(discover["cacheScope"], "public");
  EXPECT_GE(discover["ttlMs"].get<int>(), 0);
  // The server names itself in the result's _meta, not in its body.
  EXPECT_EQ(discover["_meta"]["io.modelcontextprotocol/serverInfo"]["name"], "kavro-mcp");
  EXPECT_FALSE(discover.contains("serverInfo"));

  json list = s.request("tools/list", json::object(), modern_meta())["result"];
  EXPECT_EQ(list["resultType"], "complete");
  EXPECT_EQ(list["tools"].size(), NoteTools::definitions().size());
  EXPECT_TRUE(list.contains("ttlMs"));
  EXPECT_TRUE(list["_meta"].contains("io.modelcontextprotocol/serverInfo"));

  json call = s.request("tools/call", {{"name", "read_note"}, {"arguments", {{"path", "plan.md"}}}}, modern_meta());
  EXPECT_EQ(call["result"]["resultType"], "complete");
  EXPECT_EQ(call["result"]["content"][0]["text"], "# Plan\n\nBook the Lisbon flights.");
  // Notes are the user's own and change: private, and stale at once.
  json read = s.request("resources/read", {{"uri", "kavro://note/plan.md"}}, modern_meta())["result"];
  EXPECT_EQ(read["cacheScope"], "private");
  EXPECT_EQ(read["ttlMs"], 0);
}

TEST(McpVersion, ModernRequestsAreCheckedAsTheirRevisionRequires) {
  const char* version = "io.modelcontextprotocol/protocolVersion";
  const char* caps = "io.modelcontextprotocol/clientCapabilities";
  struct Case {
    const char* what;
    std::string method;
    json params;
    int code;
  } cases[] = {
      {"no _meta", "server/discover", json::object(), -32602},
      {"no version", "server/discover", {{"_meta", {{caps, json::object()}}}}, -32602},
      {"no client capabilities", "server/discover", {{"_meta", {{version, "2026-07-28"}}}}, -32602},
      {"capabilities not an object", "tools/list", {{"_meta", {{version, "2026-07-28"}, {caps, 1}}}}, -32602},
      {"no _meta and no handshake", "tools/list", json::object(), -32602},
      {"unknown version", "tools/list", {{"_meta", {{version, "v999.0.0"}, {caps, json::object()}}}}, -32022},
      {"initialize is gone", "initialize", {{"protocolVersion", "2026-07-28"}, {"_meta", modern_meta()}}, -32601},
      {"ping is gone", "ping", {{"_meta", modern_meta()}}, -32601},
      {"subscribe is gone", "resources/subscribe", {{"uri", "kavro://note/plan.md"}, {"_meta", modern_meta()}}, -32601},
      {"unknown method", "unknown/method", {{"_meta", modern_meta()}}, -32601},
  };
  for (const Case& c : cases) {
    Session s(false);
    json reply = s.send(json{{"jsonrpc", "2.0"}, {"id", 104}, {"method", c.method}, {"params", c.params}}.dump());
    EXPECT_EQ(reply["error"]["code"], c.code) << c.what << ": " << reply;
    EXPECT_EQ(reply["id"], 104) << c.what;
  }
  Session s(false);
  json wrong = s.request("tools/list", json::object(), {{version, "v999.0.0"}, {caps, json::object()}});
  EXPECT_EQ(wrong["error"]["data"]["requested"], "v999.0.0");
  EXPECT_EQ(wrong["error"]["data"]["supported"], json::array({"2026-07-28"}));

  // A client of the dated revisions keeps its handshake, and may still send a modern request.
  Session old;
  EXPECT_EQ(old.request("ping", json::object())["result"], json::object());
  EXPECT_FALSE(old.request("tools/list", json::object())["result"].contains("resultType"));
  EXPECT_EQ(old.request("tools/list", json::object(), modern_meta())["result"]["resultType"], "complete");
}

TEST(McpProtocol, MalformedInputGetsJsonRpcErrors) {
  struct Case {
    std::string line;
    int code;
    json id;
  } cases[] = {
      {"{not json", -32700, nullptr},
      {"\xff\xfe", -32700, nullptr},
      {"[]", -32600, nullptr},
      {"42", -32600, nullptr},
      {R"({"jsonrpc":"1.0","id":1,"method":"ping"})", -32600, 1},
      {R"({"jsonrpc":"2.0","id":1,"method":5})", -32600, 1},
      {R"({"jsonrpc":"2.0","id":{"x":1},"method":"ping"})", -32600, nullptr},
      {R"({"jsonrpc":"2.0","id":"a","method":"ping","params":[1]})", -32602, "a"},
      {R"({"jsonrpc":"2.0","id":2,"method":"nope/list"})", -32601, 2},
      {R"({"jsonrpc":"2.0","id":3,"method":"initialize","params":{}})", -32602, 3},
      {R"({"jsonrpc":"2.0","id":4,"method":"tools/call","params":{"name":"rm_rf"}})", -32602, 4},
      {R"({"jsonrpc":"2.0","id":5,"method":"tools/call","params":{"name":"read_note","arguments":"x"}})", -32602, 5},
  };
  for (const Case& c : cases) {
    Session s;
    json reply = s.send(c.line);
    ASSERT_TRUE(reply.is_object()) << c.line;
    EXPECT_EQ(keys(reply), (std::set<std::string>{"jsonrpc", "id", "error"})) << c.line;
    EXPECT_EQ(reply["error"]["code"], c.code) << c.line;
    EXPECT_EQ(reply["id"], c.id) << c.line;
    EXPECT_TRUE(reply["error"]["message"].is_string());
  }
}

TEST(McpProtocol, DeepNestingAndLongEchoesAreRefusedWithoutCrashing) {
  Session s;
  auto nested = [](int levels, const std::string& open, const std::string& close) {
    std::string out;
    for (int i = 0; i < levels; ++i) out += open;
    for (int i = 0; i < levels; ++i) out += close;
    return out;
  };
  std::string deep_params = R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + nested(150000, "[", "]") + "}}";
  std::string deep_version = R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":)" +
                             nested(50000, "{\"a\":", "}") + "}}}";
  for (const std::string& line : {deep_params, deep_version}) {
    auto reply = s.server.handle_line(line);
    ASSERT_TRUE(reply.has_value());
    json r = json::parse(*reply);
    EXPECT_EQ(r["error"]["code"], -32600);
    EXPECT_LT(reply->size(), 300u);
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(s.request("ping", {{"x", std::string(1000, '[')}})["result"], json::object());

  std::string long_version(1'000'000, '9');
  json wrong = s.request("tools/list", json::object(), {{"io.modelcontextprotocol/protocolVersion", long_version}});
  EXPECT_EQ(wrong["error"]["code"], -32022);
  EXPECT_LT(wrong.dump().size(), 500u);
  json unknown = s.request(std::string(100000, 'm'), json::object());
  EXPECT_EQ(unknown["error"]["code"], -32601);
  EXPECT_LT(unknown.dump().size(), 500u);
}

TEST(McpProtocol, NotificationsResponsesAndBlankLinesGetNoReply) {
  Session s;
  for (std::string line : {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                           R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
                           R"({"jsonrpc":"2.0","id":9,"result":{}})", "", "   \r"})
    EXPECT_TRUE(s.send(line).is_null()) << line;
  json batch = s.send(R"([{"jsonrpc":"2.0","id":1,"method":"ping"},{"jsonrpc":"2.0","method":"notifications/x"}])");
  ASSERT_TRUE(batch.is_array());
  ASSERT_EQ(batch.size(), 1u);
  EXPECT_EQ(batch[0]["result"], json::object());
}

TEST(McpTools, DefinitionsCarrySchemasAndHints) {
  struct Expect {
    bool read_only;
    std::set<std::string> required;
  };
  std::map<std::string, Expect> expected = {
      {"search_notes", {true, {"query"}}},    {"read_note", {true, {"path"}}},
      {"list_notes", {true, {}}},             {"create_note", {false, {"path", "content"}}},
      {"recent_notes", {true, {}}},
      {"append_to_note", {false, {"path", "text"}}},
  };
  json tools = NoteTools::definitions();
  ASSERT_EQ(tools.size(), expected.size());
  for (const json& tool : tools) {
    std::string name = tool["name"];
    ASSERT_TRUE(expected.count(name)) << name;
    std::set<std::string> allowed = {"name", "title", "description", "inputSchema", "annotations", "outputSchema"};
    for (const std::string& k : keys(tool)) EXPECT_TRUE(allowed.count(k)) << name << " has " << k;
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    std::set<std::string> required;
    for (const json& r : tool["inputSchema"].value("required", json::array())) required.insert(r);
    EXPECT_EQ(required, expected[name].required) << name;
    for (const std::string& r : required) EXPECT_TRUE(tool["inputSchema"]["properties"].contains(r)) << name;
    EXPECT_EQ(tool["annotations"]["readOnlyHint"], expected[name].read_only) << name;
    EXPECT_EQ(tool["annotations"]["destructiveHint"], false) << name;
  }
}

TEST(McpTools, SearchGivesTextAndStructuredHits) {
  Session s;
  json result = s.call("search_notes", {{"query", "lisbon"}, {"limit", 3}});
  EXPECT_FALSE(result.contains("isError"));
  const json& hits = result["structuredContent"]["results"];
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(keys(hits[0]), (std::set<std::string>{"path", "line", "title", "heading", "snippet", "score"}));
  EXPECT_EQ(hits[0]["path"], "plan.md");
  EXPECT_EQ(hits[0]["line"], 3);
  EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), result["structuredContent"]);
}

TEST(McpTools, BadArgumentsAndFailuresAreToolErrors) {
  struct Case {
    const char* tool;
    json args;
    const char* text;
  } cases[] = {
      {"search_notes", json::object(), "The argument \"query\" is required."},
      {"search_notes", {{"query", 5}}, "The argument \"query\" must be a string."},
      {"search_notes", {{"query", " x "}}, "Enter at least 2 characters to search."},
      {"search_notes", {{"query", "plan"}, {"limit", 26}}, "The limit must be a whole number from 1 to 25."},
      {"search_notes", {{"query", "plan"}, {"limit", 2.5}}, "The limit must be a whole number from 1 to 25."},
      {"read_note", {{"path", "../etc/passwd.md"}}, "Invalid note path: ../etc/passwd.md"},
      {"create_note", {{"path", "plan.md"}, {"content", "x"}}, "A note already exists at plan.md"},
      {"create_note", {{"path", "new.md"}}, "The argument \"content\" is required."},
      {"append_to_note", {{"path", "x.txt"}, {"text", "x"}}, "A note's name must end in .md, .markdown or .mdown: x.txt"},
      {"list_notes", {{"folder", "../up"}}, "Invalid folder path: ../up"},
      {"list_notes", {{"cursor", "page-2"}}, "That cursor is not one this server gave; list again without a cursor to start over."},
      {"list_notes", {{"limit", 0}}, "The limit must be a whole number from 1 to 1000."},
      // What the schemas forbid is refused, not ignored.
      {"search_notes", {{"query", "plan"}, {"folder_name", "x"}}, "Unknown argument \"folder_name\": search_notes takes folder, limit, modifiedAfter, modifiedBefore, query."},
      {"read_note", {{"path", "plan.md"}, {"encoding", "latin1"}}, "Unknown argument \"encoding\": read_note takes path."},
      {"append_to_note", {{"path", "a\\b.md"}, {"text", "x"}}, "Note paths separate folders with \"/\", never a backslash: a\\b.md"},
  };
  for (const Case& c : cases) {
    Session s;
    json result = s.call(c.tool, c.args);
    EXPECT_EQ(result["isError"], true) << c.tool << " " << c.args;
    EXPECT_EQ(result["content"][0]["text"], c.text) << c.tool << " " << c.args;
  }
}

TEST(McpTools, ListNotesSendsTheListOnceAndPagesLongLists) {
  Session s;
  for (int i = 0; i < 349; ++i) {
    fs::path file = s.dir.path() / "notes" / "n" / ("note" + std::to_string(i) + ".md");
    write_file(file, "# Note " + std::to_string(i) + "\n\ntext");
    age(file);
  }
  json first = s.call("list_notes", json::object());
  const json& page = first["structuredContent"];
  EXPECT_EQ(page["total"], 350);
  ASSERT_EQ(page["notes"].size(), 100u);
  ASSERT_TRUE(page["nextCursor"].is_string());
  // The text is a compact listing, not the structured content a second time.
  std::string text = first["content"][0]["text"];
  EXPECT_EQ(text.rfind("Notes 1–100 of 350, newest first:\n", 0), 0u) << text.substr(0, 80);
  EXPECT_NE(text.find("call list_notes again with \"cursor\": \"" + page["nextCursor"].get<std::string>() + "\""),
            std::string::npos);
  EXPECT_EQ(text.find("modifiedAt"), std::string::npos);

  std::vector<std::string> seen;
  json cursor = nullptr;
  do {
    json args = {{"limit", 120}};
    if (!cursor.is_null()) args["cursor"] = cursor;
    json next = s.call("list_notes", args)["structuredContent"];
    for (const json& n : next["notes"]) seen.push_back(n["path"]);
    cursor = next.value("nextCursor", json(nullptr));
  } while (!cursor.is_null());
  EXPECT_EQ(seen.size(), 350u);
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 350u);

  // A folder filter keeps a short list whole.
  json few = s.call("list_notes", {{"folder", "n"}, {"limit", 1000}})["structuredContent"];
  EXPECT_EQ(few["notes"].size(), 349u);
  EXPECT_FALSE(few.contains("nextCursor"));
}

TEST(McpTools, WritesAreSeenByTheNextListAndSearch) {
  Session s;
  EXPECT_EQ(s.call("create_note", {{"path", "ideas/new.md"}, {"content", "# Ideas\n\nA tram museum."}})["content"][0]["text"],
            "Created ideas/new.md.");
  EXPECT_FALSE(s.call("append_to_note", {{"path", "ideas/new.md"}, {"text", "Also ferries."}}).contains("isError"));
  EXPECT_EQ(s.call("read_note", {{"path", "ideas/new.md"}})["content"][0]["text"], "# Ideas\n\nA tram museum.\nAlso ferries.");
  json listed = s.call("list_notes", {{"folder", "ideas"}})["structuredContent"]["notes"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "Ideas");
  EXPECT_EQ(s.call("search_notes", {{"query", "ferries"}})["structuredContent"]["results"][0]["path"], "ideas/new.md");
}

}  // namespace
}  // namespace kavro::mcp
