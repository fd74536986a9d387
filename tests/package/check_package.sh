#!/usr/bin/env bash
# Checks the Debian package of a build tree, one step per call:
#   check_package.sh BUILD WORK "GUI PROGRAMS" "COMMAND-LINE PROGRAMS" build|lintian|contents|programs
# build packs BUILD into WORK; the other steps check WORK's package.
set -euo pipefail
build=$1 work=$2 gui=($3) cli=($4) step=$5
fail() { echo "FAILED: $*" >&2; exit 1; }

deb() {
  local debs=("$work"/*.deb)
  [ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || fail "expected one .deb in $work, found: ${debs[*]}"
  echo "${debs[0]}"
}

case "$step" in
build)
  rm -rf "$work"
  mkdir -p "$work"
  cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 \
    || { cat "$work/cpack.log"; fail "cpack"; }
  rm -rf "$work/_CPack_Packages"
  echo "packed $(deb)"
  ;;

lintian)
  # Lintian's own profile; errors fail, warnings are shown.
  lintian --fail-on error --tag-display-limit 0 "$(deb)" || fail "lintian reports errors"
  ;;

contents)
  pkg=$(deb)
  listing=$(dpkg-deb -c "$pkg" | awk '{print $6}' | sed 's|^\./|/|')
  expect=(/usr/share/applications/ConfigArdvik.desktop /usr/share/applications/Tarvo2.desktop
          /usr/share/icons/hicolor/scalable/apps/configardvik.svg
          /usr/share/icons/hicolor/scalable/apps/tarvo2.svg
          /usr/share/tarvo2/Tarvo2.Ini /usr/share/mime/packages/ardvik-suite.xml
          /usr/share/doc/ardvik-suite/copyright /usr/share/doc/ardvik-suite/changelog.gz
          /usr/share/doc/ardvik-suite/manual.md /usr/share/doc/ardvik-suite/images/tarvo2-journal.png
          /usr/share/doc/ardvik-suite/images/configardvik-print.png)
  for p in "${gui[@]}" "${cli[@]}"; do expect+=("/usr/bin/$p"); done
  for p in "${gui[@]}" "${cli[@]}"; do expect+=("/usr/share/man/man1/$p.1.gz"); done
  missing=0
  for f in "${expect[@]}"; do
    grep -qxF "$f" <<<"$listing" || { echo "missing from the package: $f" >&2; missing=1; }
  done
  ((missing == 0)) || fail "file list"

  unpacked=$work/contents
  rm -rf "$unpacked" && mkdir -p "$unpacked" && dpkg-deb -x "$pkg" "$unpacked"
  for d in "$unpacked"/usr/share/applications/*.desktop; do
    desktop-file-validate "$d" || fail "desktop entry $d"
    main=$(grep '^Categories=' "$d" | tr ';=' '\n\n' |
           grep -cxE 'AudioVideo|Audio|Video|Development|Education|Game|Graphics|Network|Office|Science|Settings|System|Utility' || true)
    [ "$main" -eq 1 ] || fail "$d: $main main categories, expected one"
    exe=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$d")
    [ -x "$unpacked/usr/bin/$exe" ] || fail "$d starts $exe, which the package does not hold"
    grep -qE '^Exec=[^ ]+ %f$' "$d" || fail "$d takes no file (%f)"
  done
  # Each file type an entry opens is declared by the package, or is the desktop's own; the
  # database built from the package's types gives them to their files.
  mime=$unpacked/usr/share/mime
  xmllint --noout "$mime/packages/ardvik-suite.xml" || fail "the MIME types file is no XML"
  update-mime-database "$mime" >/dev/null 2>&1 || fail "update-mime-database refuses the MIME types"
  for type in $(sed -n 's/^MimeType=//p' "$unpacked"/usr/share/applications/*.desktop | tr ';' '\n' | sort -u); do
    case "$type" in text/plain|text/tab-separated-values) continue ;; esac
    grep -qF "type=\"$type\"" "$mime/packages/ardvik-suite.xml" || fail "MIME type $type is declared nowhere"
  done
  for pair in bin:application/x-ardvik-snapshot prn:application/x-ardvik-print-template \
              ind:application/x-ardvik-indication; do
    grep -qxF "40:${pair#*:}:*.${pair%%:*}" "$mime/globs2" || fail "the database gives *.${pair%%:*} no ${pair#*:}"
  done
  for p in "${cli[@]}"; do
    page=$(gzip -dc "$unpacked/usr/share/man/man1/$p.1.gz")
    grep -q '^\.TH ' <<<"$page" || fail "manual page of $p has no title"
    grep -q -- '\\-\\-help' <<<"$page" || fail "manual page of $p lacks its --help text"
  done
  # Every page reads on an 80-column terminal, and names ardvik-cli among the programs.
  for page in "$unpacked"/usr/share/man/man1/*.1.gz; do
    width=$(gzip -dc "$page" | MANWIDTH=80 LANG=C.UTF-8 man -l - 2>/dev/null | LC_ALL=C.UTF-8 sed 's/.\x08//g' | LC_ALL=C.UTF-8 wc -L)
    [ "$width" -le 80 ] || fail "manual page $page is $width columns wide on an 80-column terminal"
    case "$page" in */ardvik-cli.1.gz) ;; *)
      gzip -dc "$page" | grep -q 'ardvik\\-cli' || fail "manual page $page does not name ardvik-cli" ;;
    esac
  done
  gzip -dc "$unpacked/usr/share/doc/ardvik-suite/changelog.gz" | grep -q ardvik-cli || fail "changelog omits ardvik-cli"
  # The changelog: an entry per version, newest first, the first one this package's version,
  # each saying what it brings.
  gzip -dc "$unpacked/usr/share/doc/ardvik-suite/changelog.gz" >"$work/changelog"
  version=$(dpkg-deb -f "$pkg" Version)
  top=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
  [ "$top" = "$version" ] || fail "the changelog's first entry is $top, the package is $version"
  mapfile -t versions < <(sed -n 's/^ardvik-suite (\([^)]*\)) .*/\1/p' "$work/changelog")
  ((${#versions[@]} >= 2)) || fail "the changelog has ${#versions[@]} entries"
  for ((i = 1; i < ${#versions[@]}; i++)); do
    dpkg --compare-versions "${versions[i - 1]}" gt "${versions[i]}" \
      || fail "changelog entries out of order: ${versions[i - 1]} before ${versions[i]}"
  done
  items=$(awk '/^ardvik-suite \(/ {n++} /^  \* / {seen[n] = 1} END {c = 0; for (i in seen) c++; print c}' "$work/changelog")
  [ "$items" -eq "${#versions[@]}" ] || fail "$((${#versions[@]} - items)) changelog entries say nothing"

  depends=$(dpkg-deb -f "$pkg" Depends)
  echo "Depends: $depends"
  # Computed from the binaries: the Qt libraries they link appear without being listed by hand;
  # the Qt SQL drivers are loaded at run time and listed by hand.
  for lib in libqt6core6 libqt6widgets6 libqt6serialport6 libqt6sql6 libc6 libqt6sql6-sqlite libqt6sql6-psql; do
    grep -q "\b$lib\b" <<<"$depends" || fail "Depends lacks $lib"
  done
  description=$(dpkg-deb -f "$pkg" Description)
  grep -q 'measurement register' <<<"$description" || fail "no English description"
  grep -q 'регистрация измерений' <<<"$description" || fail "no Russian description"

  dpkg-deb -e "$pkg" "$work/control"
  grep -q dialout "$work/control/postinst" || fail "postinst says nothing about the dialout group"
  ! grep -qE '\b(usermod|adduser|addgroup|gpasswd|groupadd)\b' <(grep -v '^ *echo' "$work/control/postinst") \
    || fail "postinst changes groups"
  # dpkg calls postinst "configure" with the version it replaces, empty on a first installation:
  # the notice is for the first installation only.
  while IFS='|' read -r args expect; do
    read -ra argv <<<"$args"
    [ "${argv[1]:-}" = '""' ] && argv[1]=
    out=$(sh "$work/control/postinst" "${argv[@]}") || fail "postinst ${args}: status $?"
    case "$expect" in
    notice) grep -q dialout <<<"$out" || fail "postinst ${args} shows no notice" ;;
    quiet) [ -z "$out" ] || fail "postinst ${args} says: $out" ;;
    esac
  done <<'CASES'
configure ""|notice
configure 0.1|quiet
configure 0.2.0|quiet
abort-upgrade 0.1|quiet
abort-remove|quiet
CASES
  ;;

programs)
  root=$work/programs
  rm -rf "$root" && mkdir -p "$root/home" && dpkg-deb -x "$(deb)" "$root"
  bin=$root/usr/bin
  export HOME=$root/home XDG_CONFIG_HOME=$root/home/.config QT_QPA_PLATFORM=offscreen
  unset ARDVIK_EXTRA_PORTS
  for p in "${gui[@]}" "${cli[@]}"; do
    ! ldd "$bin/$p" | grep 'not found' || fail "$p: libraries not found"
  done

  pids=()
  trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done; wait 2>/dev/null || true' EXIT
  # A window program runs until it is closed: one that lives for a few seconds has started
  # (a missing library, platform plugin or a crash ends it at once).
  for p in "${gui[@]}"; do
    "$bin/$p" >"$root/$p.log" 2>&1 &
    pid=$!
    pids+=($pid)
    for _ in $(seq 30); do
      kill -0 "$pid" 2>/dev/null || { cat "$root/$p.log"; fail "$p ended at start"; }
      sleep 0.1
    done
    echo "$p started"
  done

  # Every program says the package's version.
  version=$(dpkg-deb -f "$(deb)" Version)
  for p in "${gui[@]}" "${cli[@]}"; do
    out=$("$bin/$p" --version 2>&1) || fail "$p --version: status $?"
    [ "$out" = "$p версия $version" ] || fail "$p --version says: $out"
  done

  for p in "${cli[@]}"; do
    status=0
    out=$("$bin/$p" --help 2>&1) || status=$?
    [ -n "$out" ] && ((status < 128)) || fail "$p --help: status $status, output: $out"
  done

  link=$root/ttyCHECK
  "$bin/ardvik-emulator" --link "$link" --device 3 --type 11 >"$root/emulator.log" 2>&1 &
  emu=$!
  pids+=($emu)
  until [ -e "$link" ]; do
    kill -0 "$emu" 2>/dev/null || { cat "$root/emulator.log"; fail "the emulator ended"; }
    sleep 0.1
  done
  out=$("$bin/ardvik-linkcheck" "$link" 3 2>&1) || { echo "$out"; fail "ardvik-linkcheck against the emulator"; }
  echo "$out"
  grep -q '^байт типа 11$' <<<"$out" || fail "the link check did not see the emulator's type byte"
  ;;

*)
  fail "unknown step $step"
  ;;
esac
