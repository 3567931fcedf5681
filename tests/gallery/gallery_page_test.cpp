// The page and the manifest: names that look like markup or script stay text, file names are encoded in
// addresses, and a later run reads back only the files that lie inside the gallery's own folders.
#include "gallery/gallery_page.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "gallery/gallery_manifest.h"
#include "gallery/web_text.h"

namespace quillmar {
namespace {

// Builds the gallery that most tests here share: one section whose caption, names and references
// hold markup, quotes, a percent sign and control characters. The tests render it as a page or a
// manifest and search the text for what must and must not appear. Every entry gets the same field
// pattern, so a test can derive its strings: the first is 01-001, with the reference <ref>&1 and a
// file name made of the id, a space, the raw name and .png.
TGallery HostileGallery() {
  TGallery gallery;
  TGallerySection section;
  section.Number = 1;
  section.Caption = "<script>alert('caption')</script>";
  const char* names[] = {"<img src=x onerror=alert(1)>", "</script><script>alert(2)</script>",
                         "\"quoted\" & 'single'", "100% #hash ?q=1", "tab\there\x1b[31m"};
  int e = 0;
  for (const char* name : names) {
    TGalleryEntry entry;
    entry.Section = 1;
    entry.Entry = ++e;
    entry.Id = "01-00" + std::to_string(e);
    entry.Name = name;
    entry.Ref = "<ref>&" + std::to_string(e);
    // The raw name goes in unescaped, so the second entry's file name even contains a slash. That
    // entry has no pixels, so its name never reaches the list of written files, where a nested
    // path would be dropped.
    entry.FileName = entry.Id + " " + name + ".png";
    entry.Width = 32;
    entry.Height = 16;
    entry.ThumbWidth = 32;
    entry.ThumbHeight = 16;
    section.Entries.push_back(entry);
  }
  // Indexes count from 0 and ids from 1: these two are 01-002 and 01-004. That leaves 01-001,
  // 01-003 and 01-005 with pictures, which the file counts and address checks below rely on.
  section.Entries[1].State = TGalleryState::WithoutPixels;
  section.Entries[3].State = TGalleryState::Failed;
  gallery.Sections.push_back(section);
  return gallery;
}

TEST(GalleryPage, NamesCaptionsAndReferencesAreTextNeverMarkup) {
  const std::string page = GalleryPageHtml(HostileGallery(), "<title>");
  // The page has a script element and a title of its own, so bare "<script" or "<title>" can't be
  // forbidden; each string here could come only from a name, caption or reference that was left
  // raw.
  for (const char* markup :
       {"<img src=x", "</script><script>", "<script>alert", "<ref>", "\"quoted\"", "\x1b"}) {
    EXPECT_EQ(page.find(markup), std::string::npos) << markup;
  }
  // Control characters show up as visible escapes: the tab becomes a backslash and t, the escape
  // byte becomes \x1b.
  for (const char* text :
       {"&lt;img src=x onerror=alert(1)&gt;", "&lt;/script&gt;&lt;script&gt;alert(2)&lt;/script&gt;",
        "&quot;quoted&quot; &amp; &#39;single&#39;", "&lt;ref&gt;&amp;1",
        "&lt;script&gt;alert(&#39;caption&#39;)&lt;/script&gt;", "tab\\there\\x1b[31m",
        "<title>&lt;title&gt;</title>"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  // The page's one script is its own file.
  std::size_t scripts = 0;
  for (std::size_t at = page.find("<script"); at != std::string::npos; at = page.find("<script", at + 1))
    ++scripts;
  EXPECT_EQ(scripts, 1u);
  EXPECT_NE(page.find("<script src=\"gallery.js\" defer></script>"), std::string::npos);
  // The policy is matched as one whole string, so any change to it must be repeated here. Without
  // 'unsafe-inline', script-src 'self' keeps browsers from running inline scripts and handlers
  // such as onerror.
  EXPECT_NE(
      page.find(
          "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; "
          "script-src 'self'; style-src 'self'; img-src 'self'; base-uri 'none'; form-action 'none'\">"),
      std::string::npos);
}

TEST(GalleryPage, FileNamesArePercentEncodedInAddresses) {
  const std::string page = GalleryPageHtml(HostileGallery(), "t");
  // The ampersand and both kinds of quote are percent-encoded as well, so an encoded name can't
  // end the attribute it stands in.
  EXPECT_NE(page.find("href=\"pictures/01-001%20%3Cimg%20src%3Dx%20onerror%3Dalert%281%29%3E.png\""),
            std::string::npos);
  EXPECT_NE(page.find("src=\"thumbs/01-003%20%22quoted%22%20%26%20%27single%27.png\""), std::string::npos);
  // Entries without a picture link to none, and say why.
  EXPECT_EQ(page.find("01-002%20"), std::string::npos);
  // The id itself still appears on the page, which is why the check above looks for 01-002%20, the
  // start of the encoded file name. The page calls this state "empty", the manifest "without
  // pixels".
  EXPECT_NE(
      page.find("<li class=\"entry\" id=\"01-002\" data-state=\"empty\"><span class=\"thumb none\">without "
                "pixels</span>"),
      std::string::npos);
  EXPECT_NE(page.find("id=\"01-004\" data-state=\"failed\"><span class=\"thumb none\">could not be drawn"),
            std::string::npos);

  // The slash stays as the separator, and letters, digits and - _ . ~ stay too. Other characters
  // are encoded byte by byte, so the three UTF-8 bytes E5 A1 94 give three groups.
  const struct {
    const char* Path;
    const char* Encoded;
  } cases[] = {
      {"pictures/a b.png", "pictures/a%20b.png"},
      {"thumbs/100%.png", "thumbs/100%25.png"},
      {"pictures/#?&=+;,.png", "pictures/%23%3F%26%3D%2B%3B%2C.png"},
      {"pictures/javascript:x", "pictures/javascript%3Ax"},
      {"pictures/\xE5\xA1\x94.png", "pictures/%E5%A1%94.png"},
      {"pictures/A-z_0.9~", "pictures/A-z_0.9~"},
  };
  for (const auto& c : cases) EXPECT_EQ(PercentEncodedPath(c.Path), c.Encoded) << c.Path;
}

TEST(GalleryManifest, StringsAreEscapedForScriptsAndTheWrittenFilesComeBack) {
  const TGallery gallery = HostileGallery();
  const std::string json = GalleryManifestJson(gallery, {"pictures/kept.png"});
  for (const char* raw : {"</script>", "<img", "\x1b"}) EXPECT_EQ(json.find(raw), std::string::npos) << raw;
  EXPECT_NE(json.find("\"name\":\"\\u003c/script\\u003e\\u003cscript\\u003ealert(2)\\u003c/script\\u003e\""),
            std::string::npos);
  EXPECT_NE(json.find("\"name\":\"tab\\u0009here\\u001b[31m\""), std::string::npos);
  EXPECT_NE(json.find("\"state\":\"without pixels\""), std::string::npos);
  const std::optional<std::vector<std::string>> written = WrittenFilesOfManifest(json);
  ASSERT_TRUE(written.has_value());
  std::vector<std::string> expected = GalleryFiles(gallery);
  expected.push_back("pictures/kept.png");
  // The appended name belongs between the pictures and the thumbnails. The reader keeps the order
  // of the list, as the test with outside paths shows, so it is the manifest's writer that must
  // sort.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(*written, expected);
  EXPECT_EQ(written->size(), 7u);  // three pictures and their thumbnails, and the kept one
}

// Each byte that could end a string, a script or a line of script is escaped; every other byte, also of
// other characters that begin as U+2028 and U+2029 do, and a cut one, stays as it is.
TEST(WebText, JsonAndHtmlEscapeExactlyTheBytesThatNeedIt) {
  // HTML text leaves a backslash single, while JSON doubles it. U+2028 and U+2029 (E2 80 A8 and E2
  // 80 A9) are escaped only in JSON, since older JavaScript ends a line at them; the dash E2 80 94
  // shares their first two bytes and must pass unchanged.
  const struct {
    const char* Text;
    const char* Json;
    const char* Html;
  } cases[] = {
      {"", "\"\"", ""},
      {"plain \xE5\xA1\x94", "\"plain \xE5\xA1\x94\"", "plain \xE5\xA1\x94"},
      {"\"q\" \\ 'a'", "\"\\\"q\\\" \\\\ 'a'\"", "&quot;q&quot; \\ &#39;a&#39;"},
      {"<b>&", "\"\\u003cb\\u003e\\u0026\"", "&lt;b&gt;&amp;"},
      {"a\nb\x01\x7F", "\"a\\u000ab\\u0001\\u007f\"", "a\\nb\\x01\\x7f"},
      {"x\xE2\x80\xA8y\xE2\x80\xA9", "\"x\\u2028y\\u2029\"", "x\xE2\x80\xA8y\xE2\x80\xA9"},
      {"\xE2\x80\x94 \xE2\x80", "\"\xE2\x80\x94 \xE2\x80\"", "\xE2\x80\x94 \xE2\x80"},
  };
  for (const auto& c : cases) {
    // Both strings start non-empty to show that the functions append and keep what is already
    // there.
    std::string json = "[", html = "[";
    AppendSafeJsonString(c.Text, json);
    AppendHtmlText(c.Text, html);
    EXPECT_EQ(json, std::string("[") + c.Json) << c.Text;
    EXPECT_EQ(html, std::string("[") + c.Html) << c.Text;
  }
}

// The files come sorted whatever the order of the entries, pictures first.
TEST(GalleryManifest, FilesComeSortedInAnyOrderOfEntries) {
  TGallery gallery;
  for (const int number : {2, 1}) {
    TGallerySection section;
    section.Number = number;
    for (const char* name : {"b.png", "a.png"}) {
      TGalleryEntry entry;
      // State is left at its default, which must count as having a picture for both files of each
      // entry to be listed.
      entry.FileName = std::to_string(number) + name;
      section.Entries.push_back(entry);
    }
    gallery.Sections.push_back(section);
  }
  EXPECT_EQ(
      GalleryFiles(gallery),
      (std::vector<std::string>{"pictures/1a.png", "pictures/1b.png", "pictures/2a.png", "pictures/2b.png",
                                "thumbs/1a.png", "thumbs/1b.png", "thumbs/2a.png", "thumbs/2b.png"}));
}

TEST(GalleryManifest, OnlyFilesInsideTheGallerysFoldersAreTakenFromAManifest) {
  const char* manifest = R"({"sections":[{"x":[1,2.5e3,true,null,{"written":["pictures/nested"]}]}],
    "written":["pictures/a.png","thumbs/a.png","../outside","pictures/../../outside","pictures/a/b",
               "/etc/passwd","index.html","pictures/","pictures/..","thumbs/.","pictures\/escaped\u0020name",
               "pictures/\ud83d\ude00"]})";
  const std::optional<std::vector<std::string>> written = WrittenFilesOfManifest(manifest);
  ASSERT_TRUE(written.has_value());
  EXPECT_EQ(*written, (std::vector<std::string>{"pictures/a.png", "thumbs/a.png", "pictures/escaped name",
                                                "pictures/\xF0\x9F\x98\x80"}));
}

TEST(GalleryManifest, TextThatIsNoManifestGivesNone) {
  // The whole text must parse, so a good list followed by stray text or missing its last brace
  // gives nothing. A number in the list also voids all of it, unlike a path outside the folders,
  // which costs only itself.
  const char* cases[] = {
      "",
      "not json",
      "[\"written\"]",
      "{\"written\":\"pictures/a.png\"}",
      "{\"written\":[\"pictures/a.png\",1]}",
      "{\"written\":[\"pictures/a.png\"]",
      "{\"written\":[\"pictures/a.png\"]} trailing",
      "{\"written\":[\"bad \\q escape\"]}",
      "{\"written\":[\"lone \\udc00\"]}",
      "{\"a\":[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[]]]]]]]]]]]]]]]]]]]]]]]]]"
      "]]]]]]]]]"
      "]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]]],\"written\":[]}",
  };
  for (const char* text : cases) EXPECT_FALSE(WrittenFilesOfManifest(text).has_value()) << text;
  // A manifest without the list names no file.
  EXPECT_EQ(WrittenFilesOfManifest("{\"sections\":[]}"), std::optional<std::vector<std::string>>());
}

}  // namespace
}  // namespace quillmar
