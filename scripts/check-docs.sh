#!/usr/bin/env bash
# Checks what README.md and docs/*.md tell a reader to follow or type, so that a renamed section, a
# moved file or a dropped option shows in the test run rather than on a new user's first day:
#   - every relative link and image points at a file that exists, and its #anchor at a heading there;
#   - every section named in prose (docs/demo.md, "Running it"; see "Cancelling a saving") exists,
#     in the docs and in the scripts' own messages;
#   - every command of the ```sh blocks, and every one given inline that starts with a path of the
#     checkout or a preset, names a program that is on the PATH, a file of the checkout, a file a
#     build made (checked where that build exists) or the installed package's command; the presets,
#     ./demo's options, the install script's parts and the package's version it names exist;
#   - the commands that only print (./demo --help, the install script's lists) run and succeed.
# Run it after a build, so that the build's paths are checked too (scripts/test.sh does).
set -euo pipefail
cd "$(dirname "$0")/.."
export LC_ALL=C.UTF-8
shopt -s extglob

docs=(README.md docs/*.md)
failures=0
fail() {
    echo "check-docs: $1" >&2
    failures=$((failures + 1))
}

# The text outside fenced code blocks.
prose() { awk '/^ *```/ { code = !code; next } !code' "$1"; }

# The anchors of a Markdown file's headings, as the forges make them: lower case, punctuation
# dropped (letters of every script kept), spaces as hyphens.
anchors() {
    prose "$1" | sed -n -E 's/^#{1,6} +(.*[^ #])[ #]*$/\1/p' | tr '[:upper:]' '[:lower:]' |
        sed -E 's/[^[:alnum:] _-]//g; s/ /-/g'
}
# Section titles a reader can be sent to: headings, and the bold run-in titles of paragraphs.
sections() {
    prose "$1" | sed -n -E 's/^#{1,6} +(.*[^ #])[ #]*$/\1/p; s/^\*\*([^*]+)[.:]\*\*.*/\1/p; s/^- \*\*([^*]+)[.:]\*\*.*/\1/p' |
        sed -E 's/`//g'
}
# Both read once per file: '<file> <line>' is known when the line is one of the file's.
declare -A known_anchors=() known_sections=() read_files=()
read_file() {
    [ -z "${read_files[$1]:-}" ] || return 0
    read_files[$1]=1
    local line
    while IFS= read -r line; do known_anchors["$1 $line"]=1; done < <(anchors "$1")
    while IFS= read -r line; do known_sections["$1 $line"]=1; done < <(sections "$1")
}
has_anchor() { read_file "$1"; [ -n "${known_anchors["$1 $2"]:-}" ]; }
has_section() { read_file "$1"; [ -n "${known_sections["$1 $2"]:-}" ]; }

# The folder of a document, into $dir (without a subshell: the check forks little, as it runs on a
# busy machine).
folder_of() {
    dir=${1%/*}
    [ "$dir" != "$1" ] || dir=.
}

# Links and images.
for doc in "${docs[@]}"; do
    folder_of "$doc"
    while IFS= read -r target; do
        case "$target" in http://* | https://* | mailto:*) continue ;; esac
        path=${target%%#*}
        anchor=
        [ "$path" = "$target" ] || anchor=${target#*#}
        file=$doc
        if [ -n "$path" ]; then
            file=$dir/$path
            [ -e "$file" ] || { fail "$doc: link to $target: no file $file"; continue; }
        fi
        if [ -n "$anchor" ] && ! has_anchor "$file" "$anchor"; then
            fail "$doc: link to $target: no heading with the anchor #$anchor in $file"
        fi
    done < <(prose "$doc" | grep -oE '\]\([^) ]+\)' | sed -E 's/^\]\((.*)\)$/\1/')
done

linked_file='\]\(([^)#]+)'
# Sections named in prose: '<file>, "<title>"' and 'see "<title>"' (in the same document, or in the
# one linked right after it).
for doc in "${docs[@]}" demo scripts/*.sh; do
    folder_of "$doc"
    while IFS= read -r ref; do
        name=${ref%%,*}
        title=${ref#*\"}
        title=${title%\"}
        # A file named by a document: relative to it, or to the checkout for "docs/…" and README.
        case "$name" in
        README | README.md) file=README.md ;;
        docs/*) file=$name ;;
        *) file=$dir/$name ;;
        esac
        if [ ! -e "$file" ]; then
            fail "$doc: names a section of $name: no file $file"
        elif ! has_section "$file" "$title"; then
            fail "$doc: names the section \"$title\" of $file, which has none of that title"
        fi
    done < <(grep -oE '(README|[A-Za-z/._-]+\.md), "[^"]+"' "$doc" || true)
    case "$doc" in *.md) ;; *) continue ;; esac
    while IFS= read -r ref; do
        title=${ref#see \"}
        title=${title%%\"*}
        file=$doc
        if [[ $ref =~ $linked_file ]]; then file=$dir/${BASH_REMATCH[1]}; fi
        has_section "$file" "$title" ||
            fail "$doc: sends the reader to \"$title\", which $file has no section of"
    done < <(prose "$doc" | grep -oE 'see "[^"]+"( in \[[^]]*\]\([^)]*\))?' || true)
done

# The commands of the ```sh blocks, one a line: continuations joined, comments dropped.
commands() {
    awk '/^ *```/ { if (code) code = 0; else if ($0 ~ /```sh *$/) code = 1; next }
         code { sub(/^ +/, ""); line = line $0; if (line ~ /\\$/) { sub(/\\$/, "", line); next } print line; line = "" }' "$1" |
        sed -E 's/^#.*//; s/ {2,}# .*$//' | sed -E 's/ +$//' | grep -v '^$' || true
}

# What commands may name, gathered once: the presets, ./demo's options, the install script's parts.
declare -A presets=() demo_options=() parts=()
for name in $(sed -n -E 's/.*"name": "([^"]+)".*/\1/p' CMakePresets.json); do presets[$name]=1; done
for option in $(./demo --help | grep -oE -- '--[a-z-]+'); do demo_options[$option]=1; done
for part in run test; do bash scripts/install-deps.sh --list "$part" >/dev/null && parts[$part]=1; done
demo_has() { [ -n "${demo_options[$1]:-}" ]; }
version=$(sed -n -E 's/^project\(QuorvelAssist VERSION ([0-9.]+).*/\1/p' CMakeLists.txt)
# What the installed package puts on the PATH (packaging/), not there before it is installed.
package_commands="quorvel-assist QuorvelAssist"

# A path the documents give as a file of the checkout or of a build.
check_path() { # <document> <command> <path>
    local doc=$1 cmd=$2 path=${3#./}
    case "$path" in
    build/*)
        local root=${path#build/}
        root=build/${root%%/*}
        # A build's output is checked where that build has been made.
        if [ -f "$root/CMakeCache.txt" ] && [ ! -e "$path" ]; then
            fail "$doc: \`$cmd\`: $path is not made by the build in $root"
        fi
        ;;
    *) compgen -G "$path" >/dev/null || fail "$doc: \`$cmd\`: no file $path in the checkout" ;;
    esac
}

# One command line of a document: each simple command of it (quoted text is an argument, never a
# separator, so it is left out of the split).
check_command() { # <document> <line>
    local doc=$1 line=$2 unquoted cmd program arg i j
    local -a words args
    local quoted="'[^']*'|\"[^\"]*\""
    unquoted=$line
    while [[ $unquoted =~ $quoted ]]; do unquoted=${unquoted/"${BASH_REMATCH[0]}"/Q}; done
    while IFS= read -r cmd; do
        read -r -a words <<<"$cmd"
        [ ${#words[@]} -gt 0 ] || continue
        i=0
        while [ $i -lt ${#words[@]} ] && [[ ${words[$i]} =~ ^(sudo|nice|-n|[0-9]+|[A-Z_]+=.*)$ ]]; do i=$((i + 1)); done
        [ $i -lt ${#words[@]} ] || continue
        program=${words[$i]}
        if [ "$program" = bash ] && [ $((i + 1)) -lt ${#words[@]} ] && [ "${words[$((i + 1))]}" != -c ]; then
            i=$((i + 1))
            program=${words[$i]}
        fi
        args=("${words[@]:$((i + 1))}")
        if [[ " $package_commands " == *" ${program#./} "* ]]; then
            :
        elif [[ $program == */* ]]; then
            check_path "$doc" "$cmd" "$program"
        elif ! command -v "$program" >/dev/null 2>&1; then
            fail "$doc: \`$cmd\`: no program $program on the PATH"
        fi
        for arg in "${args[@]}"; do
            case "$arg" in
            ./build/* | build/* | scripts/* | tests/* | tools/* | fuzz/* | cmake/*) check_path "$doc" "$cmd" "$arg" ;;
            esac
        done
        # What the command names inside the project.
        case "$program" in
        cmake | ctest | cpack)
            for ((j = 0; j < ${#args[@]}; j++)); do
                if [ "${args[$j]}" = --preset ] && [ -z "${presets[${args[$((j + 1))]:-none}]:-}" ]; then
                    fail "$doc: \`$cmd\`: no preset ${args[$((j + 1))]:-} in CMakePresets.json"
                fi
            done
            ;;
        ./demo)
            for arg in "${args[@]}"; do
                arg=${arg#[}
                arg=${arg%]}
                case "$arg" in --*) demo_has "$arg" || fail "$doc: \`$cmd\`: ./demo has no option $arg" ;; esac
            done
            ;;
        scripts/install-deps.sh)
            for arg in "${args[@]}"; do
                case "$arg" in -*) ;; *) [ -n "${parts[$arg]:-}" ] || fail "$doc: \`$cmd\`: the install script has no part $arg" ;; esac
            done
            ;;
        esac
        for arg in "${args[@]}"; do
            if [[ $arg =~ quorvelassist_([^_]+)_amd64\.deb$ ]] && [ "${BASH_REMATCH[1]}" != "$version" ]; then
                fail "$doc: \`$cmd\`: the package is version $version, not ${BASH_REMATCH[1]}"
            fi
        done
    done <<<"${unquoted//@(&&|\|\||;|\|)/$'\n'}"
}

for doc in "${docs[@]}"; do
    while IFS= read -r line; do
        check_command "$doc" "$line"
    done < <(commands "$doc")
    # Commands and paths of the checkout given in the prose: `./demo --journal`, `scripts/test.sh`, …
    # (a placeholder such as <version> is left alone).
    while IFS= read -r line; do
        check_command "$doc" "$line"
    done < <(prose "$doc" | grep -oE '`[^`]+`' | sed -E 's/^`(.*)`$/\1/' | grep -v '<' |
        grep -E '^((sudo|bash|xvfb-run -a) )*(\./|scripts/|tests/|tools/|build/|(cmake|ctest|cpack) .*--preset )' || true)
done

# The commands that only print ran above (./demo --help, the install script's lists).
[ ${#demo_options[@]} -gt 0 ] || fail "./demo --help printed no option"
[ ${#parts[@]} -eq 2 ] || fail "scripts/install-deps.sh --list failed for a part"

if [ "$failures" -gt 0 ]; then
    echo "check-docs: $failures problem(s) in README.md and docs/" >&2
    exit 1
fi
echo "check-docs: the links, sections and commands of ${#docs[@]} documents hold"
