// The desktop site's answers and the bridge's reply text, without a display.
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "base/embedded.h"
#include "hosts/linux/page_site.h"
#include "platform/linux/gtk_dialogs.h"

namespace pelmora::desktop {
namespace {

std::string header(const SiteAnswer& a, const std::string& name) {
  for (const auto& [n, v] : a.headers)
    if (n == name) return v;
  return "<none>";
}

TEST(DesktopSite, OnlyThePagesOwnOriginIsNavigable) {
  // The cases admit only the pelmora scheme with host exactly "app" and no port, user part or
  // other host; path, query and fragment make no difference, and the empty string is refused.
  struct Case {
    const char* uri;
    bool own;
  } cases[] = {
      {"pelmora://app/index.html", true},
      {"pelmora://app/", true},
      {"pelmora://app", true},
      {"pelmora://app/index.html#/baselayout/report", true},
      {"pelmora://app/1721400000.png?x=1", true},
      {"pelmora://app.example/index.html", false},
      {"pelmora://app@evil/index.html", false},
      {"pelmora://app:8080/index.html", false},
      {"pelmora://other/index.html", false},
      {"pelmora:app/index.html", false},
      {"https://app/index.html", false},
      {"http://127.0.0.1:8765/", false},
      {"file:///etc/passwd", false},
      {"data:text/html,<script>1</script>", false},
      {"about:blank", false},
      {"javascript:alert(1)", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_own_uri(c.uri), c.own) << c.uri;
}

TEST(DesktopSite, RequestPathsArePercentDecodedOrRefused) {
  // Plain percent decoding, multi-byte UTF-8 included; a truncated escape, non-hex digits or an
  // encoded NUL give no value at all.
  EXPECT_EQ(decode_path("/1721400000.png"), "/1721400000.png");
  EXPECT_EQ(decode_path("/my%20logo.png"), "/my logo.png");
  EXPECT_EQ(decode_path("/%E0%A4%B2%E0%A5%8B%E0%A4%97%E0%A5%8B.png"),
            "/\xE0\xA4\xB2\xE0\xA5\x8B\xE0\xA4\x97\xE0\xA5\x8B.png");
  // Decoded traversal reaches the uploads handler as written, which refuses it.
  EXPECT_EQ(decode_path("/%2e%2e%2Fdb.sqlite"), "/../db.sqlite");
  for (const char* bad : {"/a%", "/a%2", "/a%zz.png", "/a%00.png"}) EXPECT_FALSE(decode_path(bad).has_value()) << bad;
}

TEST(DesktopSite, IndexCarriesTheStrictPolicyAndPageFilesTheirTypes) {
  // GET of "/" is served as index.html.
  const EmbeddedFile* index = page_file_for("GET", "/");
  ASSERT_NE(index, nullptr);
  EXPECT_EQ(index->path, "index.html");
  SiteAnswer a = answer_page_file(*index);
  EXPECT_EQ(a.status, 200);
  EXPECT_EQ(a.content_type, "text/html; charset=utf-8");
  // Scripts and connections are held to the page's own origin and framing is refused.
  EXPECT_EQ(header(a, "Content-Security-Policy"),
            "default-src 'self' pelmora:; img-src 'self' data: blob:; style-src 'self' 'unsafe-inline'; "
            "font-src 'self' data:; script-src 'self'; connect-src 'self'; frame-ancestors 'none'");
  EXPECT_EQ(header(a, "X-Frame-Options"), "DENY");
  EXPECT_EQ(a.body(), index->data);

  // Module scripts are refused by WebKit unless served as JavaScript, and
  // nosniff makes style sheets depend on their type too.
  EmbeddedFile script{"assets/index-abc.js", "export {}"};
  EmbeddedFile sheet{"assets/index-abc.css", "body{}"};
  EmbeddedFile font{"assets/inter-latin.woff2", "wOF2"};
  EXPECT_EQ(answer_page_file(script).content_type, "text/javascript; charset=utf-8");
  EXPECT_EQ(answer_page_file(sheet).content_type, "text/css; charset=utf-8");
  EXPECT_EQ(answer_page_file(font).content_type, "font/woff2");
  EXPECT_EQ(header(answer_page_file(script), "X-Content-Type-Options"), "nosniff");
}

TEST(DesktopSite, EverythingButAPageFileGetGoesToTheUploadsHandler) {
  // A null answer means the request is not a page file: methods other than GET, and GET of unknown
  // paths, go to the uploads handler.
  EXPECT_EQ(page_file_for("POST", "/index.html"), nullptr);
  EXPECT_EQ(page_file_for("PUT", "/"), nullptr);
  EXPECT_EQ(page_file_for("GET", "/1721400000.png"), nullptr);
}

TEST(DesktopSite, UploadedFilesCanNeverRunAsThePage) {
  struct Case {
    FileResponse from_loader;
    int status;
    std::string type;
  } cases[] = {
      {{200, "<svg onload='x()'/>", "image/svg+xml"}, 200, "image/svg+xml"},
      {{200, "<script>x()</script>", "text/html; charset=utf-8"}, 200, "text/html; charset=utf-8"},
      {{200, "\x89PNG", ""}, 200, "application/octet-stream"},
      {{400, "Could not load file nope.png", "text/plain; charset=utf-8"}, 400, "text/plain; charset=utf-8"},
  };
  for (const Case& c : cases) {
    std::string body = c.from_loader.body;
    SiteAnswer a = answer_upload(c.from_loader);
    EXPECT_EQ(a.status, c.status);
    EXPECT_EQ(a.content_type, c.type);
    EXPECT_EQ(a.body(), body);
    EXPECT_EQ(header(a, "X-Content-Type-Options"), "nosniff");
    std::string policy = header(a, "Content-Security-Policy");
    // rfind from position 0 checks that the policy starts with "sandbox;".
    EXPECT_EQ(policy.rfind("sandbox;", 0), 0u) << policy;
    EXPECT_NE(policy.find("default-src 'none'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
}

TEST(DesktopSite, BridgeRepliesAreJsonTheBridgeUnwraps) {
  // The result is raw JSON text placed as is: the key order b before a survives, so it is not
  // parsed and re-serialised. A default Reply gives a null result.
  Reply ok;
  ok.result = "[{\"ID\":1,\"Data\":{\"b\":1,\"a\":2}}]";
  EXPECT_EQ(bridge_reply_text(ok), "{\"result\":[{\"ID\":1,\"Data\":{\"b\":1,\"a\":2}}]}");
  EXPECT_EQ(bridge_reply_text(Reply{}), "{\"result\":null}");

  // The error text, with quotes, a newline, a backslash and a non-ASCII sign, must round-trip
  // through a JSON parser, and a failed reply carries no result key.
  Reply failed{false, "null", "record not found \"x\"\n\\ ₹"};
  auto j = nlohmann::json::parse(bridge_reply_text(failed));
  EXPECT_EQ(j.at("error"), "record not found \"x\"\n\\ ₹");
  EXPECT_FALSE(j.contains("result"));
}

TEST(DesktopDialogFilters, PatternsMatchAsUsersExpect) {
  // "*.*" becomes "*" so names with no dot match too; letters in an extension turn into bracket
  // pairs to match either case, while digits stay as they are.
  EXPECT_EQ(gtk_glob_for("*.*"), "*");
  EXPECT_EQ(gtk_glob_for("*"), "*");
  EXPECT_EQ(gtk_glob_for("*.csv"), "*.[cC][sS][vV]");
  EXPECT_EQ(gtk_glob_for("*.mp3"), "*.[mM][pP]3");
}

}  // namespace
}  // namespace pelmora::desktop
