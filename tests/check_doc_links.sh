#!/bin/sh
# Every relative link and image in README.md and docs/*.md names a file of the repository, and
# a link to a heading of a Markdown file (file.md#heading, or #heading within the page) names
# one it has, spelt as GitHub spells the anchors of ASCII headings. Links to other sites and
# the text of code are not looked at.
# Argument: the source folder.
set -eu
cd "$1"
status=0
# The page's text without fenced code and code spans.
prose() {
    awk '/^ *```/ { fenced = !fenced; next } !fenced' "$1" | sed 's/`[^`]*`//g'
}
# The anchors of a Markdown file's headings.
anchors() {
    awk '/^ *```/ { fenced = !fenced; next }
         !fenced && /^#+ / { sub(/^#+ +/, ""); s = tolower($0); gsub(/[^a-z0-9 _-]/, "", s); gsub(/ /, "-", s); print s }' "$1"
}
for page in README.md docs/*.md; do
    dir=$(dirname "$page")
    # Inline links and images, [text](target "title"), and reference definitions, [name]: target.
    targets=$(prose "$page" | grep -oE '\]\([^) ]+' | sed 's/^](//'
              prose "$page" | sed -nE 's/^ {0,3}\[[^]]+\]: *<?([^ >]+).*/\1/p')
    for target in $targets; do
        case "$target" in
        *://* | mailto:*) continue ;;
        esac
        file=${target%%#*}
        anchor=
        case "$target" in *#*) anchor=${target#*#} ;; esac
        if [ -z "$file" ]; then
            path=$page
        else
            path=$dir/$file
            case "$file" in /*) path=.$file ;; esac
        fi
        if [ ! -e "$path" ]; then
            echo "$page: $target: no such file" >&2
            status=1
            continue
        fi
        case "$(realpath "$path")/" in
        "$(pwd -P)"/*) ;;
        *) echo "$page: $target: outside the repository" >&2; status=1; continue ;;
        esac
        if [ -n "$anchor" ] && [ -f "$path" ] && [ "${path%.md}" != "$path" ] &&
            ! anchors "$path" | grep -qxF "$anchor"; then
            echo "$page: $target: no such heading in $path" >&2
            status=1
        fi
    done
done
[ "$status" -eq 0 ] && echo "every link of README.md and docs/*.md resolves"
exit "$status"
