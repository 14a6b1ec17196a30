#!/usr/bin/env bash
# What each piece of the launcher page costs at start: the startup benchmark
# with the bare web view on the page, on one line of text, and on copies of
# the page each without one piece (or without all of them), alternating.
# Builds nothing: build valdora_probe and bare_webview first.
# Usage: benchmarks/startup/pieces.sh [build-folder] [-n runs]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/../.." && pwd)"
build="$root/build/test"
if [ $# -gt 0 ] && [ "${1#-}" = "$1" ]; then build="$1"; shift; fi
copies="$(mktemp -d)"
trap 'rm -rf "$copies"' EXIT

empty_picture="data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg'/%3E"

# copy NAME EDIT...: a copy of the page in $copies/NAME, then each EDIT (a
# Python statement over `html`, `css` and `js`, the three texts) applied.
copy() {
  local name="$1"; shift
  cp -r "$root/ui" "$copies/$name"
  python3 - "$copies/$name" "$empty_picture" "$@" <<'EOF'
import pathlib, re, sys
folder, empty, edits = pathlib.Path(sys.argv[1]), sys.argv[2], sys.argv[3:]
files = {'html': folder / 'index.html', 'css': folder / 'launcher.css', 'js': folder / 'launcher' / 'news.js'}
texts = {key: path.read_text() for key, path in files.items()}
for edit in edits:
    before = dict(texts)
    exec(edit, {'re': re, 'empty': empty}, texts)
    if texts == before:
        raise SystemExit('%s: the edit %r changed nothing (has the page changed?)' % (folder.name, edit))
for key, path in files.items():
    path.write_text(texts[key])
EOF
}

art='css = css.replace(" url(\"assets/hero.webp\")", "")'
typeface='css = re.sub(r"@font-face \{[^}]*\}", "", css)'
wordmark='html = html.replace("assets/wordmark.svg", empty)'
icon='html = html.replace("assets/icon-64.png", empty)'
news_pictures='js = re.sub(r"image: '"'"'assets/news-[a-z]+\.webp'"'"'", "image: '"'"''"'"'", js)'
icon_set='html = html.replace("['"'"'assets/icons.js'"'"', '"'"''"'"'], ", "")'
screen_script='html = html.replace(", ['"'"'launcher.js'"'"', '"'"'module'"'"']", "")'
scripts='html = re.sub(r"<script>\s*\(function[^<]*</script>", "", html)'
style='html = html.replace("<link rel=\"stylesheet\" href=\"launcher.css\">", "")'

copy no_art "$art"
copy no_typeface "$typeface"
copy no_wordmark "$wordmark"
copy no_icon "$icon"
copy no_news_pictures "$news_pictures"
copy no_icon_set "$icon_set"
copy no_screen_script "$screen_script"
copy no_scripts "$scripts"
copy no_style "$style"
copy no_pieces "$art" "$typeface" "$wordmark" "$icon" "$scripts"

names=(no_art no_typeface no_wordmark no_icon no_news_pictures no_icon_set no_screen_script no_scripts no_style no_pieces)
arguments=()
for name in "${names[@]}"; do arguments+=(--ui "$name=$copies/$name"); done
only="bare,text,$(IFS=,; echo "${names[*]}")"
"$here/run.sh" "$build" --only "$only" "${arguments[@]}" "$@"
