/*
 * Checks the address rules, the page's policy lookup and the bridge's message, script and reply
 * texts as plain functions on strings, with no window or browser. The address tests run tables of
 * accepted and refused strings, and the refused ones each sit close to an accepted one. The bridge
 * tests follow one call in order: the message is parsed, its key is compared, and the command's
 * outcome is encoded as JSON that the page can read. Failed parses are checked by their exact
 * error text where the reason for the refusal matters.
 */
#include "host/core/app_scheme.h"

#include <gtest/gtest.h>

namespace kavro {
namespace {

// Scheme and host match in any letter case, but the host must be the whole authority. A user name,
// a port or a longer domain that merely starts with "localhost" makes the address foreign. The
// "//" is required too, so "kavro:localhost/app/" is refused.
TEST(AppScheme, RecognisesOnlyTheAppsOwnAddresses) {
  struct Case {
    const char* uri;
    bool app;
  } cases[] = {
      {"kavro://localhost/app/", true},
      {"KAVRO://LocalHost/app/index.html", true},
      {"kavro://localhost", true},
      {"kavro://localhost?x#y", true},
      {"kavro://evil.example/app/", false},
      {"kavro://localhost.evil.example/app/", false},
      {"kavro://user@localhost/app/", false},
      {"kavro://localhost:8080/app/", false},
      {"kavro:localhost/app/", false},
      {"kavrox://localhost/app/", false},
      {"http://localhost/app/", false},
      {"about:blank", false},
      {"", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_app_uri(c.uri), c.app) << c.uri;
}

// The window once followed a note's link to /app/assets/ and was left on a bare "Not found".
TEST(AppScheme, OnlyTheAppsPageIsTheAppsPage) {
  for (const char* page : {"kavro://localhost/app/", "kavro://localhost/app/?#s=u.abc", "kavro://localhost/app/#h",
                           "KAVRO://localhost/app/index.html?x=1"})
    EXPECT_TRUE(is_app_page_uri(page)) << page;
  // Sharing the /app/ prefix is not enough. "/app" without its slash is refused, and so is
  // "/app/x/../", which would name the page only after its dot segments were resolved.
  for (const char* other : {"kavro://localhost/app/assets/", "kavro://localhost/app/icon.svg", "kavro://localhost/app",
                            "kavro://localhost/", "kavro://localhost/no-such-page", "kavro://localhost/_host/event.js",
                            "kavro://localhost/app/x/../", "kavro://evil.example/app/", "https://localhost/app/"})
    EXPECT_FALSE(is_app_page_uri(other)) << other;

  EXPECT_TRUE(same_document("kavro://localhost/app/", "kavro://localhost/app/#top"));
  EXPECT_TRUE(same_document("kavro://localhost/app/#a", "kavro://localhost/app/#s=u.x"));
  // An empty query still counts as a difference: "/app/?" and "/app/" are two documents, although
  // nothing follows the question mark.
  EXPECT_FALSE(same_document("kavro://localhost/app/", "kavro://localhost/app/?#s=u.x"));
  EXPECT_FALSE(same_document("kavro://localhost/app/", "kavro://localhost/app/index.html"));
}

TEST(AppScheme, TakesOnlyTheAppsOwnObjectUrlsAsDownloads) {
  EXPECT_TRUE(is_app_blob_uri("blob:kavro://localhost/000a71d9-edcd-4173-b718-9b6c9c40f29c"));
  EXPECT_TRUE(is_app_blob_uri("BLOB:kavro://localhost/x"));
  for (const char* other : {"blob:https://example.com/x", "blob:kavro://evil.example/x", "kavro://localhost/app/",
                            "data:text/plain,hi", "blob:", "blobkavro://localhost/x"})
    EXPECT_FALSE(is_app_blob_uri(other)) << other;
}

// An allowed scheme alone does not suffice: http and https need a host, and mailto needs something
// after the colon. A relative path has no scheme and is refused as well.
TEST(AppScheme, HandsOnlyWebAndMailAddressesToTheBrowser) {
  struct Case {
    const char* uri;
    bool external;
  } cases[] = {
      {"https://example.com/a?b#c", true},
      {"HTTP://example.com", true},
      {"mailto:ana@example.com", true},
      {"http:///nohost", false},
      {"https:", false},
      {"mailto:", false},
      {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},
      {"kavro://localhost/app/", false},
      {"x-scheme://run", false},
      {"/relative/path", false},
  };
  for (const auto& c : cases) EXPECT_EQ(is_external_uri(c.uri), c.external) << c.uri;
}

TEST(AppScheme, DecodesUrlPaths) {
  EXPECT_EQ(decode_url_path("/app/assets/a%20b.woff2"), "/app/assets/a b.woff2");
  // Escapes decode byte by byte: %E2%9C%8D becomes the three bytes E2 9C 8D, which together are
  // one UTF-8 character.
  EXPECT_EQ(decode_url_path("/app/%E2%9C%8D.md"), "/app/\xE2\x9C\x8D.md");
  EXPECT_EQ(decode_url_path("/app/plain.js"), "/app/plain.js");
  // In turn: no digits after the percent sign, one digit, two characters that are not hex, and an
  // encoded NUL, which would cut the path short wherever it is used as a C string.
  for (const char* bad : {"/app/%", "/app/%4", "/app/%zz", "/app/%00x"}) EXPECT_FALSE(decode_url_path(bad)) << bad;
}

TEST(AppScheme, ReadsThePolicyFromTheBuiltPage) {
  EXPECT_EQ(csp_from_html("<head>\n<meta charset=\"utf-8\" />\n"
                          "    <meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'self'; "
                          "script-src 'self' 'sha256-abc='\" />\n<title>x</title>"),
            "default-src 'self'; script-src 'self' 'sha256-abc='");
  // Tag and attribute names match in any case, the attributes may come in either order, and single
  // quotes serve as well as double ones.
  EXPECT_EQ(csp_from_html("<META CONTENT='frame-src none' HTTP-EQUIV='content-security-policy'>"), "frame-src none");
  EXPECT_FALSE(csp_from_html("<meta name=\"description\" content=\"A calm editor\" />"));
  // The attribute name must match whole. A plain search for "http-equiv" would also hit the tail
  // of "data-http-equiv".
  EXPECT_FALSE(csp_from_html("<meta data-http-equiv=\"Content-Security-Policy\" content=\"x\">"));
  // A value whose closing quote never comes gives no policy, rather than an empty one or the rest
  // of the page.
  EXPECT_FALSE(csp_from_html("<meta http-equiv=\"Content-Security-Policy\" content=\""));
}

TEST(AppScheme, ParsesBridgeMessages) {
  auto call = parse_bridge_message(R"({"command":"write_note","args":{"path":"a.md","content":"x"}})");
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->command, "write_note");
  EXPECT_EQ(call->args, (nlohmann::json{{"path", "a.md"}, {"content", "x"}}));

  // A missing "args" and an explicit null both end up as an empty object, so a command can look up
  // its keys the same way in either case.
  for (const char* none : {R"({"command":"list_notes"})", R"({"command":"list_notes","args":null})"}) {
    auto bare = parse_bridge_message(none);
    ASSERT_TRUE(bare) << none;
    EXPECT_EQ(bare->args, nlohmann::json::object()) << none;
  }
  // Whatever the page sent as arguments reaches the command, which judges them.
  auto odd = parse_bridge_message(R"({"command":"write_note","args":[1]})");
  ASSERT_TRUE(odd);
  EXPECT_EQ(odd->args, nlohmann::json::array({1}));

  // Refused are text that is not JSON, JSON that is not an object, and an object whose command is
  // missing or not a string.
  for (const char* bad : {"", "not json", "[]", R"({"args":{}})", R"({"command":7})", R"("list_notes")"})
    EXPECT_FALSE(parse_bridge_message(bad)) << bad;
}

// A long note's text travels beside the call's JSON, so the page makes no JSON copy of it.
TEST(AppScheme, TakesANotesTextBesideTheCall) {
  // The NUL is appended as a single char because a literal holding one would end there when
  // converted to std::string. Together with the quotes and line breaks it shows that the text
  // arrives byte for byte, without passing through JSON parsing.
  const std::string text = std::string("line one\n") + '\0' + " and \"quoted\"\n";
  auto call = parse_bridge_message(R"({"command":"write_note","args":{"path":"a.md","exclusive":true}})", {}, text);
  ASSERT_TRUE(call) << call.error();
  EXPECT_EQ(call->args, (nlohmann::json{{"path", "a.md"}, {"exclusive", true}, {"content", text}}));
  // The text beside the call is the one written, whatever the arguments held.
  auto both = parse_bridge_message(R"({"command":"write_note","args":{"path":"a.md","content":"old"}})", {}, "new");
  ASSERT_TRUE(both);
  EXPECT_EQ(both->args["content"], "new");
  // With no arguments at all, the text still finds a place: the empty object is made first and
  // "content" is then set in it. An array, as in the next case, has no named members to hold it,
  // so the call fails.
  auto bare = parse_bridge_message(R"({"command":"write_note"})", {}, "x");
  ASSERT_TRUE(bare);
  EXPECT_EQ(bare->args, (nlohmann::json{{"content", "x"}}));
  auto odd = parse_bridge_message(R"({"command":"write_note","args":[1]})", {}, "x");
  ASSERT_FALSE(odd);
  EXPECT_EQ(odd.error(), "The host call sent a text without arguments for it");
  // The key is still checked.
  EXPECT_FALSE(parse_bridge_message(R"({"command":"write_note","args":{}})", "k", "x"));
}

// A sub-frame's own message handler once had its write_note answered.
TEST(AppScheme, RefusesMessagesWithoutTheTopFramesKey) {
  const std::string key = new_bridge_key();
  // 64 hex digits carry 32 bytes.
  EXPECT_EQ(key.size(), 64u);
  EXPECT_NE(key, new_bridge_key());
  // Builds a valid write_note message, so that the key alone decides the outcome. A null key
  // leaves the member out altogether, which is how the first forged case below gets a message with
  // no key.
  const auto message = [](nlohmann::json key) {
    nlohmann::json m = {{"command", "write_note"}, {"args", {{"path", "a.md"}, {"content", "x"}}}};
    if (!key.is_null()) m["key"] = key;
    return m.dump();
  };
  auto ok = parse_bridge_message(message(key), key);
  ASSERT_TRUE(ok) << ok.error();
  // No key, an empty one, the real key without its first character, and a number in place of a
  // string. All four must get the same refusal, so the answer does not tell how near a guess came.
  for (const nlohmann::json& forged :
       {nlohmann::json(), nlohmann::json(""), nlohmann::json(key.substr(1)), nlohmann::json(7)}) {
    auto r = parse_bridge_message(message(forged), key);
    ASSERT_FALSE(r) << forged;
    EXPECT_EQ(r.error(), "The host answers only the app’s own page.");
  }
  const auto script = bridge_script(key);
  // The key is held by the script's closure, not by invoke's source, which a frame could read.
  const auto invoke_at = script.find("function invoke");
  // Needed before the two checks below: if the function were not found, npos would compare greater
  // than the key's position and both would pass without proving anything.
  ASSERT_NE(invoke_at, std::string::npos);
  EXPECT_LT(script.find(key), invoke_at);
  EXPECT_EQ(script.find(key, invoke_at), std::string::npos);
}

TEST(AppScheme, EncodesRepliesThePageCanUnwrap) {
  EXPECT_EQ(nlohmann::json::parse(encode_bridge_reply(CommandOutcome::success({{"notesDir", "/n"}}))),
            (nlohmann::json{{"ok", true}, {"value", {{"notesDir", "/n"}}}}));
  // A null value is still written as a member, so a command that answers nothing gives the same
  // shape of reply as one that does.
  EXPECT_EQ(nlohmann::json::parse(encode_bridge_reply(CommandOutcome::success(nullptr))),
            (nlohmann::json{{"ok", true}, {"value", nullptr}}));
  EXPECT_EQ(nlohmann::json::parse(encode_bridge_reply(CommandOutcome::failure("Invalid note path"))),
            (nlohmann::json{{"ok", false}, {"error", "Invalid note path"}}));
  // A file name that is not UTF-8 must not turn the answer into an exception.
  auto damaged = nlohmann::json::parse(encode_bridge_reply(CommandOutcome::failure("bad \xff name")));
  // Only the failure flag is checked, since the text cannot carry the byte FF unchanged in valid
  // JSON.
  EXPECT_FALSE(damaged["ok"].get<bool>());
}

TEST(AppScheme, EventNamesCannotEscapeTheDispatchScript) {
  // The name would close a single-quoted string and start a call of its own. It must come out
  // inside a double-quoted JSON string, where its single quotes and braces are ordinary
  // characters.
  auto script = event_dispatch_script("x' }); alert(1); ({ '");
  EXPECT_NE(script.find(R"("event":"x' }); alert(1); ({ '")"), std::string::npos) << script;
  EXPECT_EQ(script.find("'x'"), std::string::npos) << script;
}

}  // namespace
}  // namespace kavro
