#!/usr/bin/env bash
# What `cmake --install` puts under a prefix: exactly the files of the table, each of the kind it must be.
#   install_tree_test.sh BUILD_DIR gui|cli
set -uo pipefail
build=$1
kind=$2
prefix=$(mktemp -d)
trap 'rm -rf "$prefix"' EXIT
cmake --install "$build" --prefix "$prefix" >/dev/null || { echo "FAILED: cmake --install"; exit 1; }

# The table: packaging/installed_files, without the window's files in a build without the window.
table=$(dirname "$0")/../../packaging/installed_files
wanted=$(grep -v '^#' "$table" | if [ "$kind" = gui ]; then cat; else grep -v ' gui$'; fi | cut -d' ' -f1 | sort)

failures=0
fail() { echo "FAILED: $*"; failures=$((failures + 1)); }

installed=$(cd "$prefix" && find . -type f -o -type l | sed 's#^\./##' | sort)
if [ "$installed" != "$wanted" ]; then
  fail "the installed files differ from the table (< installed, > table):"
  diff <(echo "$installed") <(echo "$wanted") | grep '^[<>]'
fi

for program in "$prefix"/bin/*; do
  [ -x "$program" ] || fail "$program is not executable"
done

# Each manual page: gzip as Debian ships them, roff with the program's name, and the text of its --help.
for page in "$prefix"/share/man/man1/*.1.gz; do
  program=$(basename "$page" .1.gz)
  gzip -t "$page" || { fail "$page is not gzip"; continue; }
  roff=$(zcat "$page")
  grep -q "^\.TH ${program^^} \"1\" \"[^\"]*\" \"$program [0-9]" <<<"$roff" ||
    fail "$page has no .TH line with the name and version of $program"
done
# The copyright file in Debian's machine-readable format: every Files stanza with its copyright and licence,
# each licence named there given in full once, and a stanza for stb_image, which quillmar-cli holds.
/usr/bin/python3 - "$prefix/share/doc/quillmar/copyright" <<'PY' || fail "the copyright file is not DEP-5 with a stanza for each source"
import re, sys
paragraphs = [p for p in open(sys.argv[1], encoding="utf-8").read().split("\n\n") if p.strip()]
def fields(paragraph):
    found, name = {}, None
    for line in paragraph.split("\n"):
        if line.startswith(" ") and name:
            found[name] += "\n" + line
        else:
            name, _, value = line.partition(":")
            found[name] = value.strip()
    return found
parsed = [fields(p) for p in paragraphs]
assert parsed[0]["Format"] == "https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/"
files = [p for p in parsed if "Files" in p]
full = {p["License"].split("\n")[0] for p in parsed if "Files" not in p and "License" in p and "\n" in p["License"]}
for stanza in files:
    assert stanza.get("Copyright") and stanza.get("License"), stanza
    for name in re.split(r" or | and ", stanza["License"].split("\n")[0]):
        assert name in full, name
assert any("stb_image" in s["Files"] for s in files), [s["Files"] for s in files]
PY
# Each page as man shows it in 80 columns: no line wider, and the sections a reader looks for.
for page in "$prefix"/share/man/man1/*.1.gz; do
  shown=$(MANWIDTH=80 man -l "$page" 2>/dev/null)
  wide=$(awk 'length($0) > 80' <<<"$shown")
  [ -z "$wide" ] || fail "$page is wider than 80 columns: $wide"
  for section in NAME SYNOPSIS DESCRIPTION FILES "EXIT STATUS" "SEE ALSO"; do
    grep -qx "$section" <<<"$shown" || fail "$page has no section $section"
  done
done
if [ -f "$prefix/share/man/man1/quillmar.1.gz" ]; then
  shown=$(MANWIDTH=80 man -l "$prefix/share/man/man1/quillmar.1.gz" 2>/dev/null | tr -s ' \n' ' ')
  for part in "Ctrl+C" "Left double-click on the picture saves it" "Dropping a disc image or a folder" \
              "dosdevices/" "Up, Down" "Alt+F, X" "quillmar-cli(1), quillmar-sample-disc(1)"; do
    [[ $shown == *"$part"* ]] || fail "quillmar(1) does not tell of '$part'"
  done
fi
# Every help text fits 80 columns.
for program in "$prefix"/bin/*; do
  helps=("$program --help")
  [ "$(basename "$program")" = quillmar-cli ] &&
    for command in list render export import extract; do helps+=("$program $command --help"); done
  for help in "${helps[@]}"; do
    wide=$($help 2>&1 | awk 'length($0) > 80')
    [ -z "$wide" ] || fail "'$help' is wider than 80 columns: $wide"
  done
done
if [ -f "$prefix/share/man/man1/quillmar-cli.1.gz" ]; then
  for command in list render export; do
    zcat "$prefix/share/man/man1/quillmar-cli.1.gz" | grep -q "^usage: quillmar\\\\-cli $command " ||
      fail "quillmar-cli(1) does not hold the help of the command $command"
  done
fi

if [ "$kind" = gui ]; then
  grep -qx 'Exec=quillmar %f' "$prefix/share/applications/org.example.quillmar.desktop" ||
    fail "the desktop entry does not start quillmar"
  # Each icon, read by PIL: its size, a transparent corner and an opaque middle. Debian's python3-pil
  # belongs to /usr/bin/python3, which another python3 on the PATH may hide.
  python=/usr/bin/python3
  [ -x "$python" ] || python=python3
  for icon in "$prefix"/share/icons/hicolor/*/apps/quillmar.png; do
    size=$(basename "$(dirname "$(dirname "$icon")")" | cut -dx -f1)
    "$python" - "$icon" "$size" <<'PY' || fail "$icon is not the ${size} x ${size} icon"
import sys
from PIL import Image
image = Image.open(sys.argv[1]).convert("RGBA")
size = int(sys.argv[2])
assert image.size == (size, size), image.size
assert image.getpixel((0, 0))[3] == 0
assert image.getpixel((size // 2, size // 2))[3] == 255
PY
  done
  # The scalable icon, read by Python's XML parser: an SVG of the icon's 32-unit grid that holds its
  # frame, picture and quill as filled shapes.
  svg=$prefix/share/icons/hicolor/scalable/apps/quillmar.svg
  "$python" - "$svg" <<'PY' || fail "$svg is not the scalable icon"
import sys
import xml.etree.ElementTree as ET
root = ET.parse(sys.argv[1]).getroot()
assert root.tag == "{http://www.w3.org/2000/svg}svg", root.tag
assert root.get("viewBox") == "0 0 32 32", root.get("viewBox")
fills = {g.get("fill") for g in root.iter() if g.get("fill")}
assert {"#800000", "#ffff00", "#0000ff", "#008000", "#ffffff"} <= fills, fills
shapes = [e for e in root.iter() if e.tag.split("}")[1] in ("path", "rect", "ellipse", "polygon", "circle")]
assert len(shapes) >= 6, len(shapes)
PY
fi

if [ $failures -gt 0 ]; then exit 1; fi
echo "install tree: every file where the rules put it"
