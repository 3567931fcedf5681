/*
 * Builds the gallery's whole page as one string, from the head through the sections to a hidden
 * overlay for a single picture. GalleryPageHtml writes the frame and calls AppendEntry for each
 * entry, in the gallery's order. Names, captions, references and the title go through
 * AppendHtmlText and file paths through AppendPercentEncodedPath; only numbers and the program's
 * own constants are appended without them.
 */
#include "gallery/gallery_page.h"

#include "gallery/web_text.h"

namespace quillmar {

namespace {

// default-src 'none' refuses everything the page does not name; 'self' is the page's own folder.
constexpr const char* kPolicy =
    "default-src 'none'; script-src 'self'; style-src 'self'; img-src 'self'; base-uri 'none'; "
    "form-action 'none'";

// The li tag is left open after the id, and each branch adds its own data attributes before
// closing it. The name, reference and id follow for both kinds of entry.
void AppendEntry(const TGalleryEntry& entry, std::string& out) {
  // The id is the entry's address (#03-012); it is made of digits and a hyphen only.
  out += "<li class=\"entry\" id=\"";
  AppendHtmlText(entry.Id, out);
  out += '"';
  if (entry.State == TGalleryState::Picture) {
    // The data attributes hold the full picture's size, while the img below takes the thumbnail's,
    // which lets a browser keep the room free before a lazy image has loaded.
    out += " data-width=\"";
    AppendDecimal(entry.Width, out);
    out += "\" data-height=\"";
    AppendDecimal(entry.Height, out);
    out += "\"><a class=\"thumb\" href=\"";
    AppendPercentEncodedPath(kGalleryPictures, out);
    out += '/';
    AppendPercentEncodedPath(entry.FileName, out);
    out += "\"><img src=\"";
    AppendPercentEncodedPath(kGalleryThumbs, out);
    out += '/';
    AppendPercentEncodedPath(entry.FileName, out);
    out += "\" width=\"";
    AppendDecimal(entry.ThumbWidth, out);
    out += "\" height=\"";
    AppendDecimal(entry.ThumbHeight, out);
    out += "\" loading=\"lazy\" decoding=\"async\" alt=\"\"></a>";
  } else {
    out += " data-state=\"";
    // This word is for the attribute and the one below is for the reader; the manifest has its own
    // wording for the same states.
    out += entry.State == TGalleryState::WithoutPixels ? "empty" : "failed";
    out += "\"><span class=\"thumb none\">";
    out += entry.State == TGalleryState::WithoutPixels ? "without pixels" : "could not be drawn";
    out += "</span>";
  }
  out += "<span class=\"name\">";
  AppendHtmlText(entry.Name, out);
  out += "</span><span class=\"ref\">";
  AppendHtmlText(entry.Ref, out);
  out += "</span><span class=\"id\">";
  AppendHtmlText(entry.Id, out);
  if (entry.State == TGalleryState::Picture) {
    out += " &middot; ";
    AppendDecimal(entry.Width, out);
    out += " &times; ";
    AppendDecimal(entry.Height, out);
  }
  out += "</span></li>\n";
}

}  // namespace

std::string GalleryPageHtml(const TGallery& gallery, std::string_view title) {
  std::string out;
  // An estimate that saves regrowth: 10 entries reserve 3712 bytes, and the string still grows
  // when names are long.
  out.reserve(512 + gallery.EntryCount() * 320);
  out +=
      "<!DOCTYPE html>\n<html lang=\"ja\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  // A policy in a meta element governs only what comes after it, so it must stand before the style
  // sheet and the script. It holds single quotes only and so doesn't end the attribute. It also
  // refuses inline scripts and styles, so the markup must do without them.
  out += kPolicy;
  out +=
      "\">\n<meta name=\"referrer\" content=\"no-referrer\">\n"
      "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>";
  AppendHtmlText(title, out);
  out += "</title>\n<link rel=\"stylesheet\" href=\"";
  out += kGalleryStyle;
  out += "\">\n<script src=\"";
  // With defer the script runs once the page has been parsed, so the elements below exist by then
  // although it is named in the head.
  out += kGalleryScript;
  out += "\" defer></script>\n</head>\n<body>\n<header class=\"bar\">\n<h1>";
  AppendHtmlText(title, out);
  out +=
      "</h1>\n<input id=\"search\" type=\"search\" placeholder=\"Search names and references\" "
      "aria-label=\"Search names and references\" autocomplete=\"off\" spellcheck=\"false\">\n"
      "<p id=\"count\" aria-live=\"polite\">";
  const std::size_t count = gallery.EntryCount();
  AppendDecimal(static_cast<long long>(count), out);
  // Only 1 takes the singular; an empty gallery reads "0 entries".
  out += count == 1 ? " entry" : " entries";
  out += "</p>\n</header>\n<main id=\"gallery\">\n";
  for (const TGallerySection& section : gallery.Sections) {
    // The prefix keeps a section's address, such as section-3, apart from the entries' ids of
    // digits and a hyphen.
    out += "<section class=\"section\" id=\"section-";
    AppendDecimal(section.Number, out);
    out += "\">\n<h2><span class=\"number\">";
    AppendDecimal(section.Number, out);
    out += "</span> ";
    AppendHtmlText(section.Caption, out);
    out += "</h2>\n<ul class=\"entries\">\n";
    for (const TGalleryEntry& entry : section.Entries) AppendEntry(entry, out);
    out += "</ul>\n</section>\n";
  }
  // The overlay is written once and starts hidden, its img without a src, so no full picture is
  // loaded through it at first.
  out +=
      "</main>\n<p id=\"nothing\" hidden>No entry matches.</p>\n"
      "<div id=\"overlay\" role=\"dialog\" aria-modal=\"true\" aria-labelledby=\"overlay-name\" hidden>\n"
      "<div class=\"overlay-bar\">\n"
      "<button type=\"button\" id=\"previous\" title=\"Previous (Left)\">&larr;</button>\n"
      "<button type=\"button\" id=\"next\" title=\"Next (Right)\">&rarr;</button>\n"
      "<span id=\"overlay-name\"></span><span id=\"overlay-info\"></span>\n"
      "<span class=\"zoom\" role=\"group\" aria-label=\"Zoom\">"
      "<button type=\"button\" data-zoom=\"1\" title=\"1 pixel per pixel (1)\">1x</button>"
      "<button type=\"button\" data-zoom=\"2\" title=\"2x (2)\">2x</button>"
      "<button type=\"button\" data-zoom=\"4\" title=\"4x (4)\">4x</button>"
      "<button type=\"button\" data-zoom=\"fit\" title=\"Fit the window (F)\">fit</button></span>\n"
      "<button type=\"button\" id=\"close\" title=\"Close (Escape)\">&times;</button>\n"
      "</div>\n<div id=\"stage\"><img id=\"picture\" alt=\"\"></div>\n</div>\n</body>\n</html>\n";
  return out;
}

}  // namespace quillmar
