/*
 * Checks the MCP server from a client's side: a test hands it one JSON-RPC line, then looks at the
 * decoded reply and at the notifications the server pushed meanwhile. A Session joins a temporary
 * notes folder holding one note, the tools over it and the server, and catches pushed lines in
 * `sent`. Its helpers stack up: `call` goes through `request`, which goes through `send`, which
 * calls handle_line on the test's own thread. Dated-revision tests start with the handshake;
 * modern ones skip it and put modern_meta() in their requests instead. Table-driven tests build a
 * new Session per case where state left by one case could change the next.
 */
#include "mcp/server.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <map>
#include <set>

#include "mcp/test_support.h"

namespace kavro::mcp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::age;
using testing::TempDir;
using testing::write_file;

// Comparing the returned set with a literal one checks an object's fields exactly: a missing field
// and an unexpected extra one both fail, whatever their order.
std::set<std::string> keys(const json& object) {
  std::set<std::string> out;
  for (const auto& [k, v] : object.items()) out.insert(k);
  return out;
}

// Member order matters. The tools need the folder's path and the server holds a reference to the
// tools, so they are built in this order and destroyed in reverse. The on_send callback captures
// `this`, so a Session must stay where it was built.
struct Session {
  TempDir dir;
  NoteTools tools{dir.path() / "notes", dir.path() / "index.sqlite"};
  McpServer server{tools};

  // Tests clear this between steps, so that `sent[0]` is the first notification since the last
  // clear.
  std::vector<json> sent;  // notifications, in order

  // `handshake`: begin as a client of the dated revisions does.
  explicit Session(bool handshake = true) {
    write_file(dir.path() / "notes" / "plan.md", "# Plan\n\nBook the Lisbon flights.");
    age(dir.path() / "notes" / "plan.md");
    // Without a callback the server drops notifications, so this is set before the first request.
    // A pushed line that is not valid JSON makes parse throw and fails the test.
    server.on_send([this](const std::string& line) { sent.push_back(json::parse(line)); });
    // The helpers here use EXPECT because ASSERT returns from the enclosing function without a
    // value, which neither a constructor nor a function returning json can do.
    if (handshake) {
      EXPECT_TRUE(request("initialize", {{"protocolVersion", "2025-11-25"},
                                         {"capabilities", json::object()},
                                         {"clientInfo", {{"name", "t"}, {"version", "1"}}}})
                      .contains("result"));
    }
  }
  // The reply to one line, decoded; null when the server stays silent.
  json send(const std::string& line) {
    auto reply = server.handle_line(line);
    if (!reply) return nullptr;
    // Messages are framed by newlines, so a raw one inside a reply would split it in two. Line
    // breaks in note text have to arrive escaped.
    EXPECT_EQ(reply->find('\n'), std::string::npos);
    return json::parse(*reply);
  }
  // `params` is taken by value so that `_meta` can be added to it. One fixed id is enough, since
  // each request is answered before the next is sent.
  json request(const std::string& method, json params, json meta = nullptr) {
    if (!meta.is_null()) params["_meta"] = meta;
    json reply = send(json{{"jsonrpc", "2.0"}, {"id", 7}, {"method", method}, {"params", params}}.dump());
    // If the server stayed silent, `reply` is null; indexing it turns it into an object whose "id"
    // is null, so this reports a failure instead of throwing.
    EXPECT_EQ(reply["id"], 7);
    return reply;
  }
  // For calls that reach a tool. Even a tool that fails must answer with "result", marked by
  // isError inside it, so a JSON-RPC "error" here fails the test.
  json call(const std::string& tool, json args) {
    json reply = request("tools/call", {{"name", tool}, {"arguments", args}});
    EXPECT_EQ(keys(reply), (std::set<std::string>{"jsonrpc", "id", "result"})) << reply;
    return reply["result"];
  }
};

// The smallest `_meta` that makes a request a valid modern one. Both entries are needed, though
// the capabilities may be an empty object; leaving either out is answered with -32602.
json modern_meta() {
  return {{"io.modelcontextprotocol/protocolVersion", "2026-07-28"},
          {"io.modelcontextprotocol/clientCapabilities", json::object()}};
}

TEST(McpVersion, InitializeAnswersTheHighestSupportedNotAboveTheClients) {
  // 2025-07-01 falls between two supported dates and gets the lower, 2025-06-18. 2024-01-01 lies
  // below them all and gets the newest, 2025-11-25. 2026-07-28 gets the same, because that
  // revision has no handshake and `initialize` cannot answer with it.
  struct Case {
    const char* asked;
    const char* answered;
  } cases[] = {{"2025-11-25", "2025-11-25"}, {"2025-06-18", "2025-06-18"}, {"2025-03-26", "2025-03-26"},
               {"2024-11-05", "2024-11-05"}, {"2026-07-28", "2025-11-25"}, {"2025-07-01", "2025-06-18"},
               {"2024-01-01", "2025-11-25"}};
  for (const Case& c : cases) {
    // The constructor has already shaken hands for 2025-11-25, so this request is a second
    // `initialize` on the same server, and its answer must follow the version asked for now.
    Session s;
    json reply = s.request("initialize", {{"protocolVersion", c.asked},
                                          {"capabilities", json::object()},
                                          {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
    // `reply` is a named variable so that this reference stays valid. Bound straight to the result
    // of `request(...)["result"]`, it would dangle, which is why other tests copy that value.
    const json& result = reply["result"];
    EXPECT_EQ(result["protocolVersion"], c.answered) << c.asked;
    EXPECT_EQ(keys(result), (std::set<std::string>{"protocolVersion", "capabilities", "serverInfo", "instructions"}));
    EXPECT_EQ(result["serverInfo"]["name"], "kavro-mcp");
  }
}

TEST(McpVersion, ModernClientsDiscoverAndSendTheVersionWithEachRequest) {
  // No handshake, so the `_meta` in each request is all that marks this client as modern.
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
  // Compared with the definitions themselves, so a new tool does not break this test; the expected
  // table in DefinitionsCarrySchemasAndHints is the one to extend.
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
  // Three codes are told apart: -32602 for `_meta` that is absent or incomplete, -32022 for a
  // version the server does not speak, and -32601 for a method the modern revision lacks.
  // `initialize`, `ping` and `resources/subscribe` exist for dated clients, yet with a modern
  // `_meta` they must be unknown.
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
    // A new session without a handshake for each case: after one, a tools/list without `_meta`
    // would be answered as a dated request instead of refused.
    Session s(false);
    json reply = s.send(json{{"jsonrpc", "2.0"}, {"id", 104}, {"method", c.method}, {"params", c.params}}.dump());
    EXPECT_EQ(reply["error"]["code"], c.code) << c.what << ": " << reply;
    EXPECT_EQ(reply["id"], 104) << c.what;
  }
  Session s(false);
  json wrong = s.request("tools/list", json::object(), {{version, "v999.0.0"}, {caps, json::object()}});
  EXPECT_EQ(wrong["error"]["data"]["requested"], "v999.0.0");
  // The error lists what the server does accept in `_meta`, which is the modern version alone; the
  // dated ones are reached through `initialize`.
  EXPECT_EQ(wrong["error"]["data"]["supported"], json::array({"2026-07-28"}));

  // A client of the dated revisions keeps its handshake, and may still send a modern request.
  Session old;
  // The revision is chosen per request, not per session: the same server answers tools/list
  // without `resultType` when `_meta` is absent and with it when `_meta` is modern.
  EXPECT_EQ(old.request("ping", json::object())["result"], json::object());
  EXPECT_FALSE(old.request("tools/list", json::object())["result"].contains("resultType"));
  EXPECT_EQ(old.request("tools/list", json::object(), modern_meta())["result"]["resultType"], "complete");
}

TEST(McpProtocol, MalformedInputGetsJsonRpcErrors) {
  // The reply repeats the request's id when it could be read and is a string or number, and null
  // otherwise: unparsable text, a message that is no object, or an object used as id. An unknown
  // tool or `arguments` that are not an object are protocol errors here, unlike a bad value inside
  // the arguments, which becomes a tool error.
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
  // Builds text rather than a json value. nested(2, "{\"a\":", "}") gives {"a":{"a":}}, whose
  // innermost key has no value, so deep_version is not even valid JSON. Expecting -32600 for it
  // rather than the parse error -32700 means depth has to be judged first.
  auto nested = [](int levels, const std::string& open, const std::string& close) {
    std::string out;
    for (int i = 0; i < levels; ++i) out += open;
    for (int i = 0; i < levels; ++i) out += close;
    return out;
  };
  std::string deep_params =
      R"({"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":)" + nested(150000, "[", "]") + "}}";
  std::string deep_version =
      R"({"jsonrpc":"2.0","id":2,"method":"tools/list","params":{"_meta":{"io.modelcontextprotocol/protocolVersion":)" +
      nested(50000, "{\"a\":", "}") + "}}}";
  for (const std::string& line : {deep_params, deep_version}) {
    auto reply = s.server.handle_line(line);
    ASSERT_TRUE(reply.has_value());
    json r = json::parse(*reply);
    EXPECT_EQ(r["error"]["code"], -32600);
    // The input runs to hundreds of kilobytes, so this bound shows that none of it is echoed back
    // at length.
    EXPECT_LT(reply->size(), 300u);
  }
  // Brackets inside strings are text, not nesting.
  EXPECT_EQ(s.request("ping", {{"x", std::string(1000, '[')}})["result"], json::object());

  // This `_meta` also lacks the client capabilities, yet -32022 is expected: the version is
  // checked first. The error repeats the requested version, so a million digits have to be cut
  // short for the reply to stay below 500 bytes.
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
  // The cancellation names a request that is not running and must be ignored. The last line is
  // what a blank line looks like from a client that ends its lines with \r\n.
  for (std::string line : {R"({"jsonrpc":"2.0","method":"notifications/initialized"})",
                           R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":1}})",
                           R"({"jsonrpc":"2.0","id":9,"result":{}})", "", "   \r"})
    EXPECT_TRUE(s.send(line).is_null()) << line;
  // A batch is answered by an array with entries for its requests alone: two messages go in, and
  // the notification adds nothing, so one reply comes out.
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
      {"search_notes", {true, {"query"}}}, {"read_note", {true, {"path"}}},
      {"list_notes", {true, {}}},          {"create_note", {false, {"path", "content"}}},
      {"recent_notes", {true, {}}},        {"append_to_note", {false, {"path", "text"}}},
  };
  json tools = NoteTools::definitions();
  ASSERT_EQ(tools.size(), expected.size());
  for (const json& tool : tools) {
    std::string name = tool["name"];
    // Stops before `expected[name]` below, which would quietly insert an empty entry for an
    // unknown tool.
    ASSERT_TRUE(expected.count(name)) << name;
    std::set<std::string> allowed = {"name", "title", "description", "inputSchema", "annotations", "outputSchema"};
    for (const std::string& k : keys(tool)) EXPECT_TRUE(allowed.count(k)) << name << " has " << k;
    EXPECT_EQ(tool["inputSchema"]["type"], "object");
    std::set<std::string> required;
    // A schema whose arguments are all optional may leave "required" out; that reads as an empty
    // list.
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
  // For search the text block is the structured content serialised, so a client reading either one
  // sees the same hits. list_notes differs on purpose: its text is a separate listing.
  EXPECT_EQ(json::parse(result["content"][0]["text"].get<std::string>()), result["structuredContent"]);
}

TEST(McpTools, BadArgumentsAndFailuresAreToolErrors) {
  // Values sit just past the limits: " x " is one character once trimmed, 26 is one above the
  // search maximum of 25, and 0 is one below the list minimum. The messages are compared word for
  // word, so rewording one in the tools means changing it here as well.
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
      {"append_to_note",
       {{"path", "x.txt"}, {"text", "x"}},
       "A note's name must end in .md, .markdown or .mdown: x.txt"},
      {"list_notes", {{"folder", "../up"}}, "Invalid folder path: ../up"},
      {"list_notes",
       {{"cursor", "page-2"}},
       "That cursor is not one this server gave; list again without a cursor to start over."},
      {"list_notes", {{"limit", 0}}, "The limit must be a whole number from 1 to 1000."},
      // What the schemas forbid is refused, not ignored.
      {"search_notes",
       {{"query", "plan"}, {"folder_name", "x"}},
       "Unknown argument \"folder_name\": search_notes takes folder, limit, modifiedAfter, modifiedBefore, query."},
      {"read_note",
       {{"path", "plan.md"}, {"encoding", "latin1"}},
       "Unknown argument \"encoding\": read_note takes path."},
      {"append_to_note",
       {{"path", "a\\b.md"}, {"text", "x"}},
       "Note paths separate folders with \"/\", never a backslash: a\\b.md"},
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
  // 349 files plus plan.md make 350 notes, enough for the default page of 100 to leave a
  // remainder.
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
  // rfind with position 0 can match only at the very start, so this is a prefix test.
  EXPECT_EQ(text.rfind("Notes 1–100 of 350, newest first:\n", 0), 0u) << text.substr(0, 80);
  // The text must carry the cursor too, or a client that reads only the text could not ask for the
  // next page.
  EXPECT_NE(text.find("call list_notes again with \"cursor\": \"" + page["nextCursor"].get<std::string>() + "\""),
            std::string::npos);
  EXPECT_EQ(text.find("modifiedAt"), std::string::npos);

  std::vector<std::string> seen;
  json cursor = nullptr;
  // With a limit of 120 the pages hold 120, 120 and 110 notes. The last one has no nextCursor,
  // which `value` turns into null to end the loop.
  do {
    json args = {{"limit", 120}};
    if (!cursor.is_null()) args["cursor"] = cursor;
    json next = s.call("list_notes", args)["structuredContent"];
    for (const json& n : next["notes"]) seen.push_back(n["path"]);
    cursor = next.value("nextCursor", json(nullptr));
  } while (!cursor.is_null());
  EXPECT_EQ(seen.size(), 350u);
  // 350 paths in total and 350 distinct ones: no page repeats a note or skips one.
  EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), 350u);

  // A folder filter keeps a short list whole.
  json few = s.call("list_notes", {{"folder", "n"}, {"limit", 1000}})["structuredContent"];
  EXPECT_EQ(few["notes"].size(), 349u);
  EXPECT_FALSE(few.contains("nextCursor"));
}

TEST(McpTools, WritesAreSeenByTheNextListAndSearch) {
  Session s;
  EXPECT_EQ(
      s.call("create_note", {{"path", "ideas/new.md"}, {"content", "# Ideas\n\nA tram museum."}})["content"][0]["text"],
      "Created ideas/new.md.");
  EXPECT_FALSE(s.call("append_to_note", {{"path", "ideas/new.md"}, {"text", "Also ferries."}}).contains("isError"));
  // The created text has no newline at its end, so the append has to put one in; otherwise the two
  // sentences would share a line. It adds none after the new text.
  EXPECT_EQ(s.call("read_note", {{"path", "ideas/new.md"}})["content"][0]["text"],
            "# Ideas\n\nA tram museum.\nAlso ferries.");
  json listed = s.call("list_notes", {{"folder", "ideas"}})["structuredContent"]["notes"];
  ASSERT_EQ(listed.size(), 1u);
  EXPECT_EQ(listed[0]["title"], "Ideas");
  // "ferries" came in with the append, so finding it shows that the index follows appends and not
  // just new files.
  EXPECT_EQ(s.call("search_notes", {{"query", "ferries"}})["structuredContent"]["results"][0]["path"], "ideas/new.md");
}

TEST(McpResources, NotesAreListedReadAndTemplatedByUri) {
  Session s;
  write_file(s.dir.path() / "notes" / "trips" / "São Paulo.md", "# SP\n\nFeijoada.");
  json listed = s.request("resources/list", json::object())["result"];
  std::map<std::string, json> by_name;
  for (const json& r : listed["resources"]) by_name[r["name"]] = r;
  ASSERT_EQ(by_name.size(), 2u) << listed;
  const json& sp = by_name["trips/São Paulo.md"];
  // The URI percent-encodes the UTF-8 bytes: "ã" becomes %C3%A3 and the space %20, while the slash
  // between folders stays as it is.
  EXPECT_EQ(sp["uri"], "kavro://note/trips/S%C3%A3o%20Paulo.md");
  EXPECT_EQ(sp["title"], "SP");
  EXPECT_EQ(sp["mimeType"], "text/markdown");
  EXPECT_TRUE(sp["annotations"]["lastModified"].is_string());
  EXPECT_FALSE(listed.contains("nextCursor"));

  // The temporary folder may be reached through a symlink, so the file URI is built from the
  // resolved path. Only the note's name is escaped by hand here; the folder's own path is used
  // unescaped.
  fs::path real = fs::canonical(s.dir.path() / "notes");
  for (std::string uri :
       {sp["uri"].get<std::string>(), "file://" + (real / "trips" / "S%C3%A3o%20Paulo.md").string()}) {
    json read = s.request("resources/read", {{"uri", uri}})["result"];
    ASSERT_EQ(read["contents"].size(), 1u) << uri << read;
    EXPECT_EQ(read["contents"][0]["uri"], uri);
    EXPECT_EQ(read["contents"][0]["text"], "# SP\n\nFeijoada.");
  }
  // In turn: a note that does not exist, a path climbing out of the folder, a foreign scheme, a
  // file outside the notes, and a broken percent escape. All get the same code, with the URI in
  // the error's data.
  for (std::string uri : {"kavro://note/missing.md", "kavro://note/../etc/passwd.md", "https://example.com/a.md",
                          "file:///etc/passwd", "kavro://note/%ZZ.md"}) {
    json error = s.request("resources/read", {{"uri", uri}})["error"];
    EXPECT_EQ(error["code"], -32602) << uri;
    EXPECT_EQ(error["data"]["uri"], uri);
  }
  json templates = s.request("resources/templates/list", json::object())["result"]["resourceTemplates"];
  ASSERT_EQ(templates.size(), 1u);
  EXPECT_EQ(templates[0]["uriTemplate"], "kavro://note/{+path}");
}

TEST(McpResources, SubscribersHearOfTheirNotesAndOfChangesToTheList) {
  Session s;
  EXPECT_EQ(s.request("resources/subscribe", {{"uri", "kavro://note/plan.md"}})["result"], json::object());
  // Called directly in place of the watcher's thread. The second field of a NoteChange says
  // whether the list of notes changed: false is an edit, true also concerns resources/list.
  s.server.notes_changed({{"other.md", false}});
  EXPECT_TRUE(s.sent.empty()) << s.sent.size();  // not a subscribed note, and the list kept
  s.server.notes_changed({{"plan.md", false}});
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0], (json{{"jsonrpc", "2.0"},
                             {"method", "notifications/resources/updated"},
                             {"params", {{"uri", "kavro://note/plan.md"}}}}));
  s.sent.clear();
  // new.md has no subscriber, so the list change is all that is sent. A dated client gets it
  // without having subscribed to anything.
  s.server.notes_changed({{"new.md", true}});
  ASSERT_EQ(s.sent.size(), 1u);
  EXPECT_EQ(s.sent[0]["method"], "notifications/resources/list_changed");
  s.sent.clear();
  s.request("resources/unsubscribe", {{"uri", "kavro://note/plan.md"}});
  s.server.notes_changed({{"plan.md", false}});
  EXPECT_TRUE(s.sent.empty());
}

TEST(McpResources, ModernListenStreamsAreAcknowledgedTaggedAndFiltered) {
  Session s(false);
  json params = {{"notifications",
                  {{"resourceSubscriptions", {"kavro://note/plan.md", "https://x"}}, {"promptsListChanged", true}}}};
  // Sent by hand because `request` expects a reply with id 7, and an open stream gives none. The
  // string id "L1" becomes the subscription id that tags the stream's notifications.
  EXPECT_TRUE(s.send(json{{"jsonrpc", "2.0"},
                          {"id", "L1"},
                          {"method", "subscriptions/listen"},
                          {"params", {{"notifications", params["notifications"]}, {"_meta", modern_meta()}}}}
                         .dump())
                  .is_null());  // the answer comes when the stream ends
  // The acknowledgement goes out through the on_send callback before handle_line returns, so it is
  // already here.
  ASSERT_EQ(s.sent.size(), 1u);
  const json& ack = s.sent[0];
  EXPECT_EQ(ack["method"], "notifications/subscriptions/acknowledged");
  EXPECT_EQ(ack["params"]["_meta"]["io.modelcontextprotocol/subscriptionId"], "L1");
  // Only what the server can tell of: prompts never change, the foreign URI names no note.
  EXPECT_EQ(ack["params"]["notifications"], (json{{"resourceSubscriptions", {"kavro://note/plan.md"}}}));
  s.sent.clear();
  s.server.notes_changed({{"plan.md", false}, {"new.md", true}});
  ASSERT_EQ(s.sent.size(), 1u) << "a list change went to a stream that did not ask for it";
  EXPECT_EQ(s.sent[0]["method"], "notifications/resources/updated");
  EXPECT_EQ(s.sent[0]["params"]["uri"], "kavro://note/plan.md");
  EXPECT_EQ(s.sent[0]["params"]["_meta"]["io.modelcontextprotocol/subscriptionId"], "L1");
  s.sent.clear();
  // A stream is closed by cancelling the listen request under its own id; after that, an edit to
  // plan.md sends nothing.
  s.send(R"({"jsonrpc":"2.0","method":"notifications/cancelled","params":{"requestId":"L1"}})");
  s.server.notes_changed({{"plan.md", false}});
  EXPECT_TRUE(s.sent.empty());
}

TEST(McpPrompts, PromptsCarryWhatTheNotesHoldNow) {
  Session s;
  json prompts = s.request("prompts/list", json::object())["result"]["prompts"];
  std::set<std::string> names;
  for (const json& p : prompts) names.insert(p["name"]);
  EXPECT_EQ(names, (std::set<std::string>{"find_in_notes", "summarise_today", "review_note"}));

  json found = s.request("prompts/get", {{"name", "find_in_notes"}, {"arguments", {{"topic", "flights"}}}})["result"];
  std::string ask = found["messages"][0]["content"]["text"];
  EXPECT_NE(ask.find("flights"), std::string::npos);
  EXPECT_NE(ask.find("- plan.md (line 3): Book the Lisbon flights."), std::string::npos) << ask;

  // The day plan.md was last changed, by the local calendar.
  struct stat st {};
  // The date is read from the file rather than from the clock, so a run around midnight still asks
  // for the right day. localtime_r matters for the same reason: 23:30 at UTC-5 is already the next
  // day in UTC.
  ASSERT_EQ(stat((s.dir.path() / "notes" / "plan.md").c_str(), &st), 0);
  std::time_t t = st.st_mtime;
  std::tm tm{};
  localtime_r(&t, &tm);
  char day[16];
  std::strftime(day, sizeof day, "%Y-%m-%d", &tm);
  json today = s.request("prompts/get", {{"name", "summarise_today"}, {"arguments", {{"date", day}}}})["result"];
  // The first message is the request itself and the second embeds the one note changed that day. A
  // day without changes, as below, leaves just the first.
  ASSERT_EQ(today["messages"].size(), 2u) << today;
  EXPECT_EQ(today["messages"][1]["content"]["resource"]["uri"], "kavro://note/plan.md");
  EXPECT_EQ(today["messages"][1]["content"]["resource"]["text"], "# Plan\n\nBook the Lisbon flights.");
  json empty =
      s.request("prompts/get", {{"name", "summarise_today"}, {"arguments", {{"date", "2001-01-01"}}}})["result"];
  EXPECT_EQ(empty["messages"].size(), 1u);

  // Prompts have no isError result as tools do: missing or bad arguments, absent notes and unknown
  // names all come back as JSON-RPC error -32602.
  struct Case {
    json params;
    const char* message;
  } cases[] = {
      {{{"name", "find_in_notes"}}, "The argument \"topic\" is required."},
      {{{"name", "summarise_today"}, {"arguments", {{"date", "yesterday"}}}},
       "The argument \"date\" must be a date such as 2026-07-28."},
      {{{"name", "review_note"}, {"arguments", {{"path", "nope.md"}}}}, "No note at nope.md"},
      {{{"name", "write_poem"}}, "Unknown prompt: write_poem"},
  };
  for (const Case& c : cases) {
    json error = s.request("prompts/get", c.params)["error"];
    EXPECT_EQ(error["code"], -32602) << c.params;
    EXPECT_EQ(error["message"], c.message);
  }
}

TEST(McpTools, RecentNotesAndSearchFiltersByFolderAndTime) {
  Session s;
  fs::path notes = s.dir.path() / "notes";
  // The time is set after the write, since writing the file would reset it to now.
  auto at = [&](const char* rel, const std::string& text, std::chrono::hours ago) {
    write_file(notes / rel, text);
    fs::last_write_time(notes / rel, fs::file_time_type::clock::now() - ago);
  };
  at("work/q3.md", "# Q3\n\nBudget review with the team.\nSecond line.", std::chrono::hours(24 * 10));
  at("home/budget.md", "# Home\n\nBudget for the kitchen.", std::chrono::hours(24 * 2));
  // The ages are now, 2 days and 10 days, so a limit of 2 drops work/q3.md. The excerpt skips the
  // heading and starts at the body.
  json recent = s.call("recent_notes", {{"limit", 2}})["structuredContent"]["notes"];
  ASSERT_EQ(recent.size(), 2u);
  EXPECT_EQ(recent[0]["path"], "plan.md");
  EXPECT_EQ(recent[0]["excerpt"], "Book the Lisbon flights.");
  EXPECT_EQ(recent[1]["path"], "home/budget.md");

  // Five days back lies well between the 2-day and 10-day notes, so the time the test takes to run
  // cannot move a note across the line.
  auto day_ago = [](int days) {
    std::time_t t = std::time(nullptr) - std::time_t{days} * 86400;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%SZ", &tm);
    return std::string(buf);
  };
  json since = s.call("recent_notes", {{"since", day_ago(5)}})["structuredContent"]["notes"];
  EXPECT_EQ(since.size(), 2u);

  auto found = [&](json args) {
    args["query"] = "budget";
    std::vector<std::string> paths;
    json r = s.call("search_notes", args);
    EXPECT_FALSE(r.contains("isError")) << r;
    for (const json& hit : r["structuredContent"]["results"]) paths.push_back(hit["path"]);
    // Sorted because these checks are about which notes pass the filters, not how they rank.
    std::sort(paths.begin(), paths.end());
    return paths;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(found(json::object()), (V{"home/budget.md", "work/q3.md"}));
  EXPECT_EQ(found({{"folder", "work"}}), (V{"work/q3.md"}));
  EXPECT_EQ(found({{"modifiedAfter", day_ago(5)}}), (V{"home/budget.md"}));
  EXPECT_EQ(found({{"modifiedBefore", day_ago(5)}}), (V{"work/q3.md"}));
  // Filters combine: home/budget.md is in the folder but only 2 days old, so it is not older than
  // 5 days and nothing is left.
  EXPECT_EQ(found({{"folder", "home"}, {"modifiedBefore", day_ago(5)}}), V{});
  json bad = s.call("search_notes", {{"query", "budget"}, {"modifiedAfter", "last week"}});
  EXPECT_EQ(bad["content"][0]["text"],
            "The argument \"modifiedAfter\" must be a date such as 2026-07-28 or a time such as 2026-07-28T09:30:00Z.");
}

}  // namespace
}  // namespace kavro::mcp
