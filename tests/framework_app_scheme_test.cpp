// The app scheme's rules as every platform keeps them: the bridge's checks
// and texts, the routing, the dispatch, the navigation allow-list, download
// names and the loopback request.
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>

#include "framework/app_scheme.hpp"
#include "framework/loopback_http.hpp"
#include "framework/testing.hpp"

namespace fw::scheme {
namespace {

// The cases fix the order of the checks. The origin comes first, so a foreign origin wins even
// with a wrong method and no key. Then come the method (405), the key (400) and the part header
// (400). A missing Origin passes, but the literal origin "null" counts as foreign. Only the 403
// answers give the JSON type and the true fourth field.
TEST(AppScheme, BridgeRequestsAreCheckedInOrder) {
  constexpr const char* key = "k3y";
  const struct {
    const char* name;
    BridgeRequest request;
    // A status of 0 marks a call that must be accepted. For those cases only the variant's kind is
    // checked.
    Answer refused;  // status 0: accepted
  } cases[] = {
      {"the own page's call", {"put_task", "POST", "app://localhost", key, nullptr, nullptr}, {0, ""}},
      {"no Origin at all", {"put_task", "POST", nullptr, key, nullptr, nullptr}, {0, ""}},
      {"a foreign origin, readable by it",
       {"put_task", "POST", "http://evil.test", key, nullptr, nullptr},
       {403,
        R"("Command put_task refused: the call came from http://evil.test, not from the app's own page")",
        "application/json", true}},
      {"a foreign origin before a wrong method",
       {"x", "GET", "null", nullptr, nullptr, nullptr},
       {403, R"("Command x refused: the call came from null, not from the app's own page")",
        "application/json", true}},
      {"GET",
       {"put_task", "GET", "app://localhost", key, nullptr, nullptr},
       {405, R"("Command put_task must be called with POST")"}},
      {"no method",
       {"put_task", nullptr, nullptr, key, nullptr, nullptr},
       {405, R"("Command put_task must be called with POST")"}},
      {"no key",
       {"put_task", "POST", nullptr, nullptr, nullptr, nullptr},
       {400, R"("Command put_task refused: native commands are called through window.__VARDELLE__.invoke")"}},
      {"a wrong key",
       {"put_task", "POST", nullptr, "other", nullptr, nullptr},
       {400, R"("Command put_task refused: native commands are called through window.__VARDELLE__.invoke")"}},
      {"a malformed part",
       {"put_task", "POST", nullptr, key, "id x 2", nullptr},
       {400, R"("Command put_task refused: malformed X-Vardelle-Part header")"}},
  };
  for (const auto& c : cases) {
    const auto checked = check_bridge_request(c.request, key);
    if (c.refused.status == 0) {
      EXPECT_TRUE(std::holds_alternative<AcceptedCall>(checked)) << c.name;
    } else {
      ASSERT_TRUE(std::holds_alternative<Answer>(checked)) << c.name;
      EXPECT_EQ(std::get<Answer>(checked), c.refused) << c.name;
    }
  }
  // An empty key (none made yet) accepts no call, not even one without a key.
  EXPECT_TRUE(
      std::holds_alternative<Answer>(check_bridge_request({"a", "POST", nullptr, "", nullptr, nullptr}, "")));
}

TEST(AppScheme, AnAcceptedCallCarriesItsPartAndBodyKind) {
  // The part header "call-1 1 3" is read as id, index and count. The octet-stream content type
  // marks the body as bytes.
  const auto parted =
      check_bridge_request({"c", "POST", nullptr, "k", "call-1 1 3", "application/octet-stream"}, "k");
  ASSERT_TRUE(std::holds_alternative<AcceptedCall>(parted));
  const auto& call = std::get<AcceptedCall>(parted);
  ASSERT_TRUE(call.part.has_value());
  EXPECT_EQ(call.part->id, "call-1");
  EXPECT_EQ(call.part->index, 1u);
  EXPECT_EQ(call.part->count, 3u);
  EXPECT_TRUE(call.bytes);
  const auto plain =
      check_bridge_request({"c", "POST", nullptr, "k", nullptr, "text/plain;charset=UTF-8"}, "k");
  EXPECT_FALSE(std::get<AcceptedCall>(plain).bytes);
  EXPECT_FALSE(std::get<AcceptedCall>(plain).part.has_value());
}

TEST(AppScheme, BodyAnswersSayWhatWentWrong) {
  // A kept part is answered with 200 and the JSON null, while the call itself waits for its last
  // part.
  EXPECT_EQ(part_kept(), (Answer{200, "null"}));
  EXPECT_EQ(part_does_not_fit("put_task").body,
            R"("could not read the arguments of command put_task: a part of them does not fit the others")");
  EXPECT_EQ(part_missing("put_task").body,
            R"("could not read the arguments of command put_task: a part of them is missing")");
  EXPECT_EQ(body_unreadable("c", "closed"),
            (Answer{400, R"("could not read the arguments of command c: closed")"}));
  // Text that is not UTF-8 still makes a JSON string.
  EXPECT_EQ(json_text("a\xff"), "\"a\xEF\xBF\xBD\"");
}

TEST(AppScheme, AFailedCallIsA400WithItsMessageAsAJsonString) {
  // The quotes inside the message are escaped in the JSON string.
  EXPECT_EQ(call_failed(R"(Command "x" not found)"), (Answer{400, R"("Command \"x\" not found")"}));
  EXPECT_EQ(call_failed("a\xff"), (Answer{400, "\"a\xEF\xBF\xBD\""}));
  // arguments_unreadable gives the bare message without JSON quoting, unlike the Answer-making
  // functions above.
  EXPECT_EQ(fw::arguments_unreadable("store_image_bytes", "the header runs past the payload"),
            "could not read the arguments of command store_image_bytes: the header runs past the payload");
}

// "/__image/" is registered before "/__image/x", so "/__image/xyz" goes to handler 0: the first
// matching prefix wins, not the longest. A resource's rest is the path after the prefix, still
// percent-encoded. "/__ipc" without its slash is an asset, and an asset's rest is the whole path.
TEST(AppScheme, RoutesGoToTheBridgeTheFirstMatchingResourceOrTheAssets) {
  Application app;
  app.page_resources.emplace_back("/__image/",
                                  [](const ShellHandle&, const std::string&) { return PageResource{}; });
  app.page_resources.emplace_back("/__image/x",
                                  [](const ShellHandle&, const std::string&) { return PageResource{}; });
  const struct {
    const char* path;
    Route::Kind kind;
    const char* rest;
    int handler;  // index in page_resources, -1 for none
  } cases[] = {
      {"/__ipc/put_task", Route::Kind::Bridge, "put_task", -1},
      {"/__ipc/", Route::Kind::Bridge, "", -1},
      {"/__image/abc%20d", Route::Kind::PageResource, "abc%20d", 0},
      {"/__image/xyz", Route::Kind::PageResource, "xyz", 0},
      {"/index.html", Route::Kind::Asset, "/index.html", -1},
      {"/__ipc", Route::Kind::Asset, "/__ipc", -1},
  };
  for (const auto& c : cases) {
    const Route route = route_request(app, c.path);
    EXPECT_EQ(route.kind, c.kind) << c.path;
    EXPECT_EQ(route.rest, c.rest) << c.path;
    // The handler is compared by address, so it must point into page_resources itself.
    EXPECT_EQ(route.handler, c.handler < 0 ? nullptr : &app.page_resources[c.handler].second) << c.path;
  }
  EXPECT_TRUE(is_own_host("localhost"));
  // Only the exact lower-case "localhost" counts; a suffix, other case, the loopback address,
  // empty or null are refused.
  for (const char* host : {"localhost.evil", "LOCALHOST.x", "", "127.0.0.1"})
    EXPECT_FALSE(is_own_host(host)) << host;
  EXPECT_FALSE(is_own_host(nullptr));
}

TEST(AppScheme, PageResourcesAreOnlyReadAndAFailureIsA500) {
  // A missing method is treated like GET, and both give no refusal.
  EXPECT_FALSE(check_resource_method("GET").has_value());
  EXPECT_FALSE(check_resource_method(nullptr).has_value());
  EXPECT_EQ(check_resource_method("POST"), (Answer{405, "only GET is served here", "text/plain"}));
  // An exception from the resource maker becomes a 500 whose body is a fixed prefix followed by
  // the exception's message.
  const PageResource failed = make_page_resource(
      [](const ShellHandle&, const std::string& rest) -> PageResource {
        throw std::runtime_error("no " + rest);
      },
      ShellHandle(), "x");
  EXPECT_EQ(failed.status, 500u);
  EXPECT_EQ(std::string(failed.body.begin(), failed.body.end()), "the resource could not be made: no x");
  const struct {
    unsigned cores;
    std::size_t workers;
  } sizes[] = {{0, 2}, {1, 2}, {4, 2}, {6, 3}, {8, 4}, {64, 4}};
  for (const auto& s : sizes) EXPECT_EQ(resource_worker_count(s.cores), s.workers) << s.cores;
}

TEST(AppScheme, DispatchRunsPluginsThenTheHandlerAndRefusesTheRest) {
  const auto handle = testing::make_handle();
  Application& app = *handle.app();
  // The handler answers false for names it does not know; the dispatch turns that into "Command …
  // not found". An exception becomes "command … failed: …".
  app.handler = [](CommandCall& call) {
    if (call.name() == "throws") throw std::runtime_error("boom");
    if (call.name() != "known") return false;
    call.resolve("1");
    return true;
  };
  const struct {
    const char* name;
    const char* ok;
    const char* err;
  } cases[] = {
      {"known", "1", nullptr},
      {"unknown", nullptr, "Command unknown not found"},
      {"throws", nullptr, "command throws failed: boom"},
      {"plugin:nothing|here", nullptr, nullptr},  // the plugins answer with their own text
  };
  for (const auto& c : cases) {
    std::optional<std::string> ok, err;
    CommandCall call(
        c.name, nlohmann::json::object(), handle,
        {[&](std::string text) { ok = std::move(text); }, [&](std::string text) { err = std::move(text); }});
    run_command(app, call);
    // Every case, including the failures, must end with a reply.
    EXPECT_TRUE(call.replied()) << c.name;
    if (c.ok) {
      EXPECT_EQ(ok, std::optional<std::string>(c.ok)) << c.name;
    }
    if (c.err) {
      EXPECT_EQ(err, std::optional<std::string>(c.err)) << c.name;
    }
  }
}

TEST(AppScheme, OnlyTheAppsOwnPagesLoad) {
  // Only the app scheme with the exact host "localhost", with or without a path, query or
  // fragment, and the two about: pages may load.
  for (const char* uri : {"app://localhost/", "app://localhost/index.html?x#y", "app://localhost",
                          "about:blank", "about:srcdoc"})
    EXPECT_TRUE(navigation_allowed(uri)) << uri;
  for (const char* uri : {"app://localhost.evil/", "app://localhostx", "https://localhost/", "about:config",
                          "blob:app://localhost/1", "data:text/html,x", "file:///etc/passwd", ""})
    EXPECT_FALSE(navigation_allowed(uri)) << uri;
  // Only blob URLs whose origin is the app's own page count as resources the page made; data URLs
  // and other origins do not.
  EXPECT_TRUE(is_page_made_resource("blob:app://localhost/0a1b"));
  for (const char* uri :
       {"blob:https://evil/1", "data:image/png;base64,AAAA", "https://x/data:", "app://localhost/x.png"})
    EXPECT_FALSE(is_page_made_resource(uri)) << uri;
}

TEST(AppScheme, DownloadsTakeTheSuggestedNameNumberedWhenTaken) {
  const std::filesystem::path folder = "/downloads";
  // "a.png" and "a (1).png" are taken, so the next free number 2 is used, placed before the
  // extension. Path parts of a suggestion are dropped and only its last name kept. An empty name,
  // ".." or a trailing slash fall back to "download", which is taken, giving "download (1)".
  const std::set<std::filesystem::path> taken = {"/downloads/a.png", "/downloads/a (1).png",
                                                 "/downloads/download"};
  const auto is_taken = [&](const std::filesystem::path& p) { return taken.count(p) > 0; };
  const struct {
    const char* suggested;
    const char* target;
  } cases[] = {
      {"b.png", "/downloads/b.png"},           {"a.png", "/downloads/a (2).png"},
      {"../../etc/x.txt", "/downloads/x.txt"}, {"", "/downloads/download (1)"},
      {"..", "/downloads/download (1)"},       {"sub/", "/downloads/download (1)"},
      {"图片.png", "/downloads/图片.png"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(download_target(folder, c.suggested, is_taken), c.target) << c.suggested;
}

TEST(LoopbackRequest, IsOneGetWithPlainHeadersOnly) {
  const auto text = loopback_request_text(8788, "/api/x?y=1", {{"Authorization", "Bearer t"}});
  ASSERT_TRUE(text.has_value());
  EXPECT_EQ(*text,
            "GET /api/x?y=1 HTTP/1.1\r\nHost: 127.0.0.1:8788\r\nAccept: */*\r\nAuthorization: Bearer t\r\n"
            "Connection: close\r\n\r\n");
  const struct {
    const char* path;
    HttpHeader header;
    const char* error;
  } refused[] = {
      {"api/x", {"A", "b"}, "the path is not a plain absolute path"},
      {"/a b", {"A", "b"}, "the path is not a plain absolute path"},
      {"/a\r\nHost: x", {"A", "b"}, "the path is not a plain absolute path"},
      {"/a", {"A:B", "b"}, "the header A:B is not a plain header"},
      {"/a", {"", "b"}, "the header  is not a plain header"},
      {"/a", {"A", "b\r\nX: y"}, "the header A is not a plain header"},
  };
  for (const auto& c : refused) {
    const auto request = loopback_request_text(1, c.path, {c.header});
    ASSERT_FALSE(request.has_value()) << c.path;
    EXPECT_EQ(request.error(), c.error) << c.path;
  }
}

}  // namespace
}  // namespace fw::scheme
