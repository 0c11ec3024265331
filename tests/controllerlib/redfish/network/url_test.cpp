// URL parsing, text form, request target, percent-encoding and address literals.
#include "redfish/url.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using tarnsrv::Url;

std::string S(const tarnsrv::CharString& text) { return std::string(text.c_str(), text.length); }

TEST(Url, ParseFillsTheFields) {
  struct Case {
    const char* text;
    bool ok;
    const char* scheme = "";
    const char* user = "";
    const char* password = "";
    const char* host = "";
    int port = 0;
    const char* path = "";
    const char* query = "";
    const char* fragment = "";
  };
  const Case cases[] = {
      {"https://u:p@host.example:8443/redfish/v1?$expand=.#top", true, "https", "u", "p", "host.example",
       8443, "/redfish/v1", "?$expand=.", "#top"},
      {"host.example:8443/x", true, "", "", "", "host.example", 8443, "/x", "", ""},
      {"https://h", true, "https", "", "", "h", 0, "", "", ""},
      {"http://admin@10.0.0.1/", true, "http", "admin", "", "10.0.0.1", 0, "/", "", ""},
      {"local:", true, "local", "", "", "", 0, "", "", ""},
      {"h:1", true, "", "", "", "h", 1, "", "", ""},
      {"h:65535", true, "", "", "", "h", 65535, "", "", ""},
      {"//h/p#f?x", true, "", "", "", "h", 0, "/p", "", "#f?x"},
      {"", true, "", "", "", "", 0, "", "", ""},
      {"h:0", false},
      {"h:65536", false},
      {"h:99999999999999999999", false},
      {"https://h:/x", false},
      {"https://h:8a/x", false},
      {":8443", false},
      {"://h", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Url url;
    ASSERT_EQ(url.Parse(c.text), c.ok);
    if (!c.ok) continue;
    EXPECT_EQ(S(url.scheme), c.scheme);
    EXPECT_EQ(S(url.user), c.user);
    EXPECT_EQ(S(url.password), c.password);
    EXPECT_EQ(S(url.host), c.host);
    EXPECT_EQ(url.port, c.port);
    EXPECT_EQ(S(url.path), c.path);
    EXPECT_EQ(S(url.query), c.query);
    EXPECT_EQ(S(url.fragment), c.fragment);
  }
}

TEST(Url, TextFormAndRequestTarget) {
  struct Case {
    const char* text;
    const char* asText;
    const char* target;
  };
  const Case cases[] = {
      {"https://u:p@h:8443/a?b=1#c", "https://u:p@h:8443/a?b=1#c", "/a?b=1"},
      {"https://h", "https://h", "/"},
      {"h:80", "//h:80", "/"},
      {"/only/path", "/only/path", "/only/path"},
      {"local:", "", "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    Url url;
    ASSERT_TRUE(url.Parse(c.text));
    EXPECT_EQ(S(url.ToString()), c.asText);
    EXPECT_EQ(S(url.RequestTarget()), c.target);
  }
  // A query set without its sign gets one in both forms.
  Url url;
  ASSERT_TRUE(url.Parse("https://h/p"));
  url.query = "x=1";
  url.fragment = "f";
  EXPECT_EQ(S(url.ToString()), "https://h/p?x=1#f");
  EXPECT_EQ(S(url.RequestTarget()), "/p?x=1");
}

TEST(Url, PercentEncoding) {
  struct Case {
    const char* text;
    const char* encoded;
  };
  const Case cases[] = {
      {"a b/\xC3\xA9", "a%20b%2F%C3%A9"},
      {"plain-text_1.2~", "plain-text_1.2~"},
      {"!*'();:@&=+$,/?%#[]", "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D"},
      {"\t\x7F\"", "%09\x7F\""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(S(tarnsrv::PercentEncode(c.text)), c.encoded);
    EXPECT_EQ(tarnsrv::NeedsPercentEncoding(c.text), std::string(c.text) != c.encoded);
  }
}

TEST(Url, AddressLiterals) {
  struct Case {
    const char* text;
    bool literal;
  };
  const Case cases[] = {{"127.0.0.1", true},     {"10.1", true},       {"::1", true},
                        {"[fe80::1%2]", true},   {"localhost", false}, {"1234", false},
                        {"host.example", false}, {"", false},          {"abc", false},
                        {"1.2.3.4a", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tarnsrv::IsIpAddressLiteral(c.text), c.literal);
  }
}

}  // namespace
