#include "html/href.h"

#include <gtest/gtest.h>

namespace leafstash {
namespace {

TEST(THREF, FullAddressIsTakenApartAndComposedAgain) {
  THREF h("http://ann:secret@host:8080/a/b/c%20d.html?x=1#top");
  EXPECT_EQ(h.Scheme, "http://");
  EXPECT_EQ(h.UserName, "ann");
  EXPECT_EQ(h.Password, "secret");
  EXPECT_EQ(h.Host, "host");
  EXPECT_EQ(h.Port, "8080");
  EXPECT_EQ(h.DefaultPort, "80");
  EXPECT_EQ(h.Path, "/a/b/");
  EXPECT_EQ(h.FileName, "c d.html");
  EXPECT_EQ(h.Extension, ".html");
  EXPECT_EQ(h.ExtensionKey, ".HTML.");
  EXPECT_EQ(h.Query, "x=1");
  EXPECT_EQ(h.Fragment, "top");
  EXPECT_EQ(h.GetKind(), THREFKind::Page);
  EXPECT_EQ(h.ComposeAddress(), "http://ann:secret@host:8080/a/b/c d.html?x=1");
}

TEST(THREF, Kinds) {
  EXPECT_EQ(THREF("http://host").GetKind(), THREFKind::Folder);
  EXPECT_EQ(THREF("http://host/dir/").GetKind(), THREFKind::Folder);
  EXPECT_EQ(THREF("pic.GIF").GetKind(), THREFKind::Picture);
  EXPECT_EQ(THREF("style.css").GetKind(), THREFKind::StyleSheet);
  EXPECT_EQ(THREF("readme").GetKind(), THREFKind::Unknown);
  EXPECT_EQ(THREF("a.js").GetKind(), THREFKind::Script);
  EXPECT_EQ(THREF("a.php3").GetKind(), THREFKind::PhpPage);
  EXPECT_EQ(THREF("a.aspx").GetKind(), THREFKind::AspPage);
  EXPECT_EQ(THREF("a.cgi").GetKind(), THREFKind::CgiScript);
  EXPECT_EQ(THREF("a.class").GetKind(), THREFKind::Applet);
  EXPECT_EQ(THREF("a.zip").GetKind(), THREFKind::Binary);
  // Keys match whole list entries only.
  EXPECT_EQ(THREF("a.tm").GetKind(), THREFKind::Unknown);
  EXPECT_EQ(THREF("a.").GetKind(), THREFKind::Unknown);
  EXPECT_EQ(THREF().GetKind(), THREFKind::Unknown);
}

TEST(THREF, HomePrefixDrivePathsAndQueries) {
  THREF home("http://host/~ann/docs/a.htm");
  EXPECT_EQ(home.HomePrefix, "/~ann");
  EXPECT_EQ(home.Path, "/docs/");
  EXPECT_EQ(home.ComposeAddress(), "http://host/~ann/docs/a.htm");

  THREF drive("c:\\web\\a.htm");
  EXPECT_EQ(drive.Scheme, "");
  EXPECT_EQ(drive.Path, "c:/web/");
  EXPECT_EQ(drive.FileName, "a.htm");

  THREF file("file:///c:/x/y.gif");
  EXPECT_EQ(file.Scheme, "file://");
  EXPECT_EQ(file.Host, "");
  EXPECT_EQ(file.Path, "/c:/x/");

  THREF q("a/b.html?x=1?y=2");
  EXPECT_EQ(q.Query, "y=2");
  EXPECT_EQ(q.FileName, "b.html?x=1");

  THREF mail("mailto:ann@host");
  EXPECT_EQ(mail.Scheme, "mailto:");
  EXPECT_EQ(mail.Host, "");
  EXPECT_EQ(mail.FileName, "ann@host");
}

TEST(THREF, NormalisationAndEscapes) {
  EXPECT_EQ(NormalizeAddress("  a\\b/./c/././d'e "), "a/b/c/./d\"e");
  THREF h("http://host/a/././b/x.gif");
  EXPECT_EQ(h.Path, "/a/b/");
  EXPECT_EQ(DecodeEscapes("%41%00%zz"), "A");
  EXPECT_EQ(DecodeEscapes("a+b%2Bc"), "a b+c");
  EXPECT_EQ(DecodeEscapes("x%4"), "x");
  EXPECT_EQ(DecodeEscapes("x%"), "x");
  EXPECT_EQ(DecodeEscapes("%C3%A9"), "\xC3\xA9");
  THREF escaped("http://host/%41%00%zz.gif");
  EXPECT_EQ(escaped.FileName, "A.gif");
}

TEST(THREF, UserInfoWithoutPasswordAndPortsOfOtherSchemes) {
  THREF h("ftp://ann@files.example/pub/");
  EXPECT_EQ(h.UserName, "ann");
  EXPECT_EQ(h.Password, "");
  EXPECT_EQ(h.Host, "files.example");
  EXPECT_EQ(h.DefaultPort, "21");
  EXPECT_EQ(h.ComposeAddress(), "ftp://ann@files.example/pub/");
  EXPECT_EQ(THREF("https://h.example/").DefaultPort, "443");
  EXPECT_EQ(THREF("news://h.example/").DefaultPort, "119");
  EXPECT_EQ(THREF("res://h.example/").DefaultPort, "");
}

TEST(THREF, ANewAddressLeavesNothingOfTheOldOne) {
  THREF h("http://ann:pw@host:81/~x/a/b.gif?q#f");
  h.SetAddress("http://other.example/c.htm");
  EXPECT_EQ(h.ComposeAddress(), "http://other.example/c.htm");
  EXPECT_EQ(h.Port, "");
  EXPECT_EQ(h.HomePrefix, "");
  EXPECT_EQ(h.Fragment, "");
  h.SetAddress("readme");
  EXPECT_EQ(h.DefaultPort, "");
  EXPECT_EQ(h.ComposeAddress(), "readme");
}

TEST(THREF, CopyTakesTheComposedAddress) {
  THREF a("http://host/a/x%20y.html#frag");
  THREF b(a);
  EXPECT_EQ(b.FileName, "x y.html");
  EXPECT_EQ(b.Fragment, "");
  THREF c;
  c = a;
  EXPECT_EQ(c.ComposeAddress(), "http://host/a/x y.html");
  c = THREF();
  EXPECT_EQ(c.ComposeAddress(), "");
  EXPECT_EQ(c.GetKind(), THREFKind::Unknown);
}

}  // namespace
}  // namespace leafstash
