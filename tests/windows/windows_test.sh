#!/usr/bin/env bash
# The Windows program under Wine, in the run's shared prefix:
#   windows_test.sh suite      <windows tree>   the window host's own suite
#   windows_test.sh install    <windows tree>   silent install: files, shortcuts, Apps entry
#   windows_test.sh launcher   <windows tree>   the installed pelmora.exe with the stand-in Edge
#   windows_test.sh uninstall  <windows tree>   silent uninstall, the user's data left in place
# Exit status 77 (skipped) when Wine or the Windows tree is missing.
set -u
STAGE=${1:?stage}
TREE=${2:?windows tree}
HERE=$(cd "$(dirname "$0")" && pwd)
NEEDED=$TREE/pelmora-setup.exe
[[ $STAGE == suite ]] && NEEDED=$TREE/program-standins/winhost_tests.exe
if [[ ! -s $NEEDED || ! -s $TREE/program-standins/msedge.exe ]]; then
  echo "SKIP: no Windows tree at $TREE (make windows)"
  exit 77
fi
# shellcheck source=wine_session.sh
source "$HERE/wine_session.sh"
if [[ ! -d $WINEPREFIX/drive_c ]]; then
  echo "SKIP: no Wine prefix at $WINEPREFIX"
  exit 77
fi

WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelmora-windows-XXXXXX")
trap 'rm -rf "$WORK"' EXIT
FAILED=0
fail() {
  echo "FAIL: $*"
  FAILED=1
}
ok() { echo "ok: $*"; }

# wine_run <log name> <program> args...: STATUS is the exit status.
wine_run() {
  local name=$1
  shift
  timeout 180 "$WINE" "$@" >"$WORK/$name.out" 2>"$WORK/$name.err"
  STATUS=$?
}

# JSON field of the last line of a JSON-lines file: json_field <file> <js expression on `v`>
json_field() {
  node -e '
    const lines = require("fs").readFileSync(process.argv[1], "utf8").trim().split("\n").filter(Boolean);
    const v = lines.length ? JSON.parse(lines[lines.length - 1]) : null;
    const out = (function () { return eval(process.argv[2]); })();
    process.stdout.write(typeof out === "string" ? out : JSON.stringify(out));
  ' "$1" "$2" 2>/dev/null
}

LOCALAPPDATA_U=$(wine_folder LOCALAPPDATA)
USERPROFILE_U=$(wine_folder USERPROFILE)
APPDATA_U=$(wine_folder APPDATA)
INSTDIR_U=$LOCALAPPDATA_U/Programs/Pelmora
INSTDIR_W='%LOCALAPPDATA%\Programs\Pelmora'
DATA_U=$USERPROFILE_U/.korvane
STARTMENU_LNK=$APPDATA_U/Microsoft/Windows/Start\ Menu/Programs/Pelmora\ App.lnk
DESKTOP_LNK=$USERPROFILE_U/Desktop/Pelmora\ App.lnk
UNINSTALL_KEY='HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\PelmoraApp'
APP_PATHS='SOFTWARE\Microsoft\Windows\CurrentVersion\App Paths\msedge.exe'
STANDINS_U=$WINEPREFIX/drive_c/pelmora-standins
STANDIN_EDGE_W='C:\pelmora-standins\msedge.exe'

# The launcher and uninstall stages start from an installed program; run on
# their own (or repeated), they install it first.
ensure_installed() {
  [[ -s $INSTDIR_U/pelmora.exe && -s $INSTDIR_U/uninstall.exe ]] && return 0
  keep_shell_folders_in_prefix
  timeout 180 "$WINE" "$TREE/pelmora-setup.exe" /S >/dev/null 2>&1 && [[ -s $INSTDIR_U/pelmora.exe ]] ||
    { fail "could not install the program to test it"; exit 1; }
}

# A shortcut names its target in UTF-16 or in the system code page.
lnk_points_at() {
  { strings -a "$1"; strings -a -e l "$1"; } | grep -qi "$2"
}

case $STAGE in
  suite)
    mkdir -p "$WORK/suite"
    cp "$TREE"/program-standins/*.exe "$WORK/suite/"
    (cd "$WORK/suite" && timeout 300 "$WINE" ./winhost_tests.exe)
    exit $?
    ;;

  install)
    keep_shell_folders_in_prefix
    wine_run setup "$TREE/pelmora-setup.exe" /S
    [[ $STATUS == 0 ]] || fail "silent install ended with status $STATUS"
    cmp -s "$TREE/pelmora.exe" "$INSTDIR_U/pelmora.exe" && ok "pelmora.exe installed into $INSTDIR_W" ||
      fail "pelmora.exe is not in $INSTDIR_U"
    [[ -s $INSTDIR_U/uninstall.exe ]] && ok "uninstaller in place" || fail "no uninstall.exe in $INSTDIR_U"
    for lnk in "$STARTMENU_LNK" "$DESKTOP_LNK"; do
      if [[ ! -s $lnk ]]; then
        fail "no shortcut $lnk"
      elif lnk_points_at "$lnk" 'Programs\\Pelmora\\pelmora.exe'; then
        ok "shortcut ${lnk##*/} in ${lnk%/*} starts the installed program"
      else
        fail "the shortcut $lnk does not name the installed pelmora.exe"
      fi
    done
    "$WINE" reg query "$UNINSTALL_KEY" >"$WORK/uninstall-key" 2>&1
    before=$FAILED
    FAILED=0
    for want in 'DisplayName +REG_SZ +Pelmora App' 'UninstallString +REG_SZ +".*\\Programs\\Pelmora\\uninstall.exe"' \
      'DisplayIcon +REG_SZ +.*\\pelmora.exe'; do
      tr -d '\r' <"$WORK/uninstall-key" | grep -Eq "$want" || fail "the Apps entry lacks /$want/: $(cat "$WORK/uninstall-key")"
    done
    [[ $FAILED == 0 ]] && ok "listed under Apps for uninstalling"
    [[ $before == 0 ]] || FAILED=1
    # No administrator rights were asked for, and nothing went outside the user's folders.
    [[ ! -e $WINEPREFIX/drive_c/Program\ Files/Pelmora ]] || fail "something was installed under Program Files"
    ;;

  launcher)
    PROGRAM="$INSTDIR_U/pelmora.exe"
    ensure_installed
    mkdir -p "$STANDINS_U"
    cp "$TREE/program-standins/msedge.exe" "$STANDINS_U/"
    export PELMORA_TEST_MESSAGES='C:\pelmora-standins\messages.jsonl'
    export PELMORA_STANDIN_LOG='C:\pelmora-standins\visits.jsonl'
    MESSAGES=$STANDINS_U/messages.jsonl
    VISITS=$STANDINS_U/visits.jsonl
    fresh_logs() { rm -f "$MESSAGES" "$VISITS"; }
    no_edge() {
      "$WINE" reg delete "HKLM\\$APP_PATHS" /f /reg:64 >/dev/null 2>&1
      "$WINE" reg delete "HKLM\\$APP_PATHS" /f /reg:32 >/dev/null 2>&1
      "$WINE" reg delete "HKCU\\$APP_PATHS" /f >/dev/null 2>&1
      rm -rf "$LOCALAPPDATA_U/Microsoft/Edge"
    }
    # A visit of the stand-in Edge that got the page, the token and one answer.
    check_visit() {
      local what=$1
      [[ -s $VISITS ]] || { fail "$what: Edge was not started (no visit)"; return; }
      local got
      got=$(json_field "$VISITS" '[v.visit.page_status, v.visit.page_has_title, v.visit.exchange_status,
        v.visit.call_status, JSON.parse(v.visit.call_reply).result.platform, v.visit.second_exchange_refused].join(" ")')
      [[ $got == "200 true 200 200 windows true" ]] ||
        fail "$what: page, launch code, call, platform, spent code: '$got' ($(cat "$VISITS"))"
    }

    # ---- no Edge: a message box in the user's words, and a failure status
    no_edge
    fresh_logs
    had_data=no
    [[ -e $DATA_U/db.sqlite ]] && had_data=yes
    wine_run no-edge "$PROGRAM"
    [[ $STATUS != 0 ]] || fail "without Edge the program ended with status 0"
    text=$(json_field "$MESSAGES" 'v.message + ": " + v.text')
    [[ $text == error:*"Microsoft Edge was not found"* ]] && ok "no Edge: message box, status $STATUS" ||
      fail "without Edge the message box said '$text'"
    [[ $had_data == yes || ! -e $DATA_U/db.sqlite ]] || fail "without Edge the program still made its database"

    # ---- Edge found in each place it is looked for; the window shown, then
    # closed by the user, ends the program with status 0
    register_edge() {
      case $1 in
        hklm64) "$WINE" reg add "HKLM\\$APP_PATHS" /ve /d "$STANDIN_EDGE_W" /f /reg:64 ;;
        hklm32) "$WINE" reg add "HKLM\\$APP_PATHS" /ve /d "$STANDIN_EDGE_W" /f /reg:32 ;;
        hkcu) "$WINE" reg add "HKCU\\$APP_PATHS" /ve /d "$STANDIN_EDGE_W" /f ;;
        folder)
          mkdir -p "$LOCALAPPDATA_U/Microsoft/Edge/Application" &&
            cp "$STANDINS_U/msedge.exe" "$LOCALAPPDATA_U/Microsoft/Edge/Application/msedge.exe"
          ;;
      esac >/dev/null 2>&1
    }
    for place in hklm64 hklm32 hkcu folder; do
      no_edge
      fresh_logs
      register_edge $place || fail "cannot put the stand-in Edge in place $place"
      before=$FAILED
      FAILED=0
      wine_run "window-$place" "$PROGRAM"
      [[ $STATUS == 0 ]] || fail "Edge from $place: the program ended with status $STATUS when the window closed"
      check_visit "Edge from $place"
      [[ -s $MESSAGES ]] && fail "Edge from $place: a message box was shown: $(cat "$MESSAGES")"
      [[ $FAILED == 0 ]] && ok "Edge found through $place shows the page; closing it ends the program with status 0"
      [[ $before == 0 ]] || FAILED=1
    done

    # Edge's command line: app mode, its own profile, the window size, no prompts.
    args=$(json_field "$VISITS" 'v.args.join("\n")')
    for want in '--app=http://127.0.0.1:[0-9]+/#launch=[0-9a-f]+' '--user-data-dir=.*\\Pelmora\\Browser' \
      '--window-size=1024,768' '--no-first-run' '--no-default-browser-check' '--disable-sync' \
      '--disable-extensions' '--disable-features=Translate'; do
      grep -Eqx -- "$want" <<<"$args" || fail "Edge was not started with $want (arguments: $args)"
    done
    [[ -d $LOCALAPPDATA_U/Pelmora/Browser ]] || fail "no profile folder for Edge under %LOCALAPPDATA%\\Pelmora"
    [[ -s $DATA_U/db.sqlite ]] && ok "the data folder holds the database" || fail "no $DATA_U/db.sqlite"

    # ---- a damaged database: Edge is started before the check, so the
    # failure is reported while the window's call waits, and that call is
    # refused as the program ends (no hang on it); the file is left as it was
    fresh_logs
    cp "$DATA_U/db.sqlite" "$WORK/db.sqlite.good"
    size=$(stat -c %s "$DATA_U/db.sqlite")
    head -c $((size - 4096)) /dev/urandom | dd of="$DATA_U/db.sqlite" bs=4096 seek=1 conv=notrunc status=none
    damaged_sum=$(sha256sum <"$DATA_U/db.sqlite")
    wine_run damaged-database "$PROGRAM"
    text=$(json_field "$MESSAGES" 'v.message + ": " + v.text')
    if [[ $STATUS == 1 && $text == *"found its bills database damaged"* &&
      $(sha256sum <"$DATA_U/db.sqlite") == "$damaged_sum" ]]; then
      ok "a damaged database: reported in a message box, status 1, the file as it was"
    else
      fail "a damaged database: status $STATUS (124: it hung), message '$text'"
    fi
    rm -f "$DATA_U"/db.sqlite.damaged-* "$DATA_U/db.sqlite-journal"
    cp "$WORK/db.sqlite.good" "$DATA_U/db.sqlite"

    # ---- the printer list through the stand-in PowerShell, as the page asks
    # for it: found on the PATH before Wine's own powershell.exe (which lists
    # nothing), names in UTF-8 whatever the code page, and none as null.
    cp "$TREE/program-standins/powershell.exe" "$STANDINS_U/"
    printer_cases=('Counter Printer|Kitchen हिंदी' '')
    for printers in "${printer_cases[@]}"; do
      fresh_logs
      STANDIN_PRINTERS=$printers WINEPATH='C:\pelmora-standins' \
        STANDIN_EDGE_CALL='{"object":"UtilsCollection","method":"WindowsGetPrinterNames","args":[]}' \
        wine_run printers "$PROGRAM"
      want='["Counter Printer","Kitchen हिंदी"]'
      [[ -z $printers ]] && want=null
      got=$(json_field "$VISITS" 'JSON.stringify(JSON.parse(v.visit.call_reply).result)')
      [[ $STATUS == 0 && $got == "$want" ]] && ok "printer list '$printers' reaches the page as $got" ||
        fail "printer list '$printers': status $STATUS, the page got $got, expected $want ($(cat "$VISITS" "$MESSAGES" 2>&1))"
    done

    # ---- the data folder cannot be made: a message box, a failure status, no window
    no_edge
    register_edge hklm64
    fresh_logs
    [[ -e $DATA_U ]] && mv "$DATA_U" "$DATA_U.kept"
    echo "not a folder" >"$DATA_U"
    wine_run no-data "$PROGRAM"
    rm -f "$DATA_U"
    [[ -e $DATA_U.kept ]] && mv "$DATA_U.kept" "$DATA_U"
    [[ $STATUS != 0 ]] || fail "with no data folder the program ended with status 0"
    text=$(json_field "$MESSAGES" 'v.message + ": " + v.text')
    [[ $text == error:*"could not open its data folder"* ]] && ok "no data folder: message box, status $STATUS" ||
      fail "with no data folder the message box said '$text'"
    [[ ! -s $VISITS ]] || fail "with no data folder a window was still opened"

    # ---- Edge hands the launch to another process and its first one ends
    no_edge
    register_edge hklm64
    fresh_logs
    STANDIN_EDGE_MODE=handoff timeout 180 "$WINE" "$PROGRAM" >"$WORK/handoff.out" 2>&1 &
    first=$!
    if wine_run handoff-ready "$STANDINS_U/msedge.exe" --standin-wait-ready && [[ $STATUS == 0 ]]; then
      # The held copy visits only after the first process ended: the bridge
      # still answering then is the point.
      check_visit "handed-off launch"
    else
      fail "the handed-off window never made its call"
    fi
    wine_run handoff-release "$STANDINS_U/msedge.exe" --standin-release
    wait "$first"
    status=$?
    [[ $status == 0 ]] || fail "after a handed-off window closed the program ended with status $status"
    [[ $FAILED == 0 ]] && ok "a launch Edge hands on keeps the program until that window closes"

    # ---- a second start while the window is open
    fresh_logs
    STANDIN_EDGE_MODE=hold timeout 180 "$WINE" "$PROGRAM" >"$WORK/first.out" 2>&1 &
    first=$!
    wine_run second-ready "$STANDINS_U/msedge.exe" --standin-wait-ready
    [[ $STATUS == 0 ]] || fail "the first copy's window never made its call"
    wine_run second "$PROGRAM"
    second_status=$STATUS
    # Neither the installer nor the uninstaller replaces a running program.
    wine_run setup-while-running "$TREE/pelmora-setup.exe" /S
    [[ $STATUS == 2 ]] || fail "installing over the running program ended with status $STATUS, expected 2"
    wine_run uninstall-while-running "$INSTDIR_U/uninstall.exe" /S \
      "_?=$("$WINE" winepath -w "$INSTDIR_U" 2>/dev/null | tr -d '\r')"
    [[ $STATUS == 2 ]] || fail "uninstalling the running program ended with status $STATUS, expected 2"
    [[ -s $INSTDIR_U/pelmora.exe ]] && ok "the installer and uninstaller leave a running program alone" ||
      fail "the running program was removed"
    wine_run second-release "$STANDINS_U/msedge.exe" --standin-release
    wait "$first"
    first_status=$?
    [[ $second_status == 0 ]] || fail "the second start ended with status $second_status"
    [[ $first_status == 0 ]] || fail "the first copy ended with status $first_status"
    visits=$(grep -c . "$VISITS" 2>/dev/null)
    [[ $visits == 1 ]] || fail "$visits windows were opened for two starts"
    text=$(json_field "$MESSAGES" 'v.message + ": " + v.text')
    # A headless Wine has no window to bring forward, so the second copy says so.
    [[ $text == information:*"already running"* ]] && ok "a second start opens no second window and says so" ||
      fail "the second start's message box said '$text'"

    # ---- the session ends (signing out, shutting down) with the window open:
    # the close backup set is made and the program ends with status 0. Wine
    # makes windows (the program's hidden one that hears of the session's
    # end) only on a display: this case has a virtual one of its own, and a
    # Wine session of its own started on it (the earlier cases' one, made
    # without a display, has ended first).
    fresh_logs
    "$WINESERVER" -w
    Xvfb -displayfd 3 -screen 0 1024x768x24 3>"$WORK/display" >/dev/null 2>&1 &
    xvfb=$!
    for ((i = 0; i < 100; i++)); do
      [[ -s $WORK/display ]] && break
      sleep 0.1
    done
    export DISPLAY=:$(head -n1 "$WORK/display")
    STANDIN_EDGE_MODE=hold timeout 180 "$WINE" "$PROGRAM" >"$WORK/session.out" 2>&1 &
    first=$!
    wine_run session-ready "$STANDINS_U/msedge.exe" --standin-wait-ready
    [[ $STATUS == 0 ]] || fail "the session's window never made its call"
    sets() { find "$DATA_U/backups" -maxdepth 1 -name 'backup-*' -type d 2>/dev/null | sort; }
    # The newest set before and after: rotation keeps ten, so once there are
    # ten a new set leaves the count as it was.
    before_newest=$(sets | tail -n1)
    printf 'picture' >"$DATA_U/uploads/20261218030000.png"  # a change since the newest set
    wine_run session-end "$STANDINS_U/msedge.exe" --standin-end-session
    end_status=$STATUS
    wait "$first"
    first_status=$?
    rm -f "$DATA_U/uploads/20261218030000.png"
    after_newest=$(sets | tail -n1)
    if [[ $end_status == 0 && $first_status == 0 && -n $after_newest && $after_newest != "$before_newest" ]] &&
      grep -q '"reason": *"close"' "$after_newest/backup.json"; then
      ok "the session's end makes the close backup set and ends the program with status 0"
    else
      fail "the session's end: told with status $end_status, the program ended with $first_status, newest set ${before_newest##*/} then ${after_newest##*/}"
    fi
    wine_run session-release "$STANDINS_U/msedge.exe" --standin-release
    "$WINESERVER" -w  # the next stage's session starts without a display
    unset DISPLAY
    kill "$xvfb" 2>/dev/null
    wait "$xvfb" 2>/dev/null
    ;;

  uninstall)
    ensure_installed
    mkdir -p "$DATA_U/uploads"
    echo "logo" >"$DATA_U/uploads/marker.png"
    find "$DATA_U" -type f | sort >"$WORK/data-before"
    # _?= runs the uninstaller where it is and waits for it (without it, it
    # copies itself away and returns at once); it then cannot remove itself.
    wine_run uninstall "$INSTDIR_U/uninstall.exe" /S "_?=$("$WINE" winepath -w "$INSTDIR_U" 2>/dev/null | tr -d '\r')"
    [[ $STATUS == 0 ]] || fail "silent uninstall ended with status $STATUS"
    [[ ! -e $INSTDIR_U/pelmora.exe ]] && ok "pelmora.exe removed" || fail "pelmora.exe is still installed"
    [[ ! -e $STARTMENU_LNK && ! -e $DESKTOP_LNK ]] && ok "shortcuts removed" || fail "a shortcut was left behind"
    "$WINE" reg query "$UNINSTALL_KEY" >/dev/null 2>&1 && fail "the Apps entry is still there" || ok "Apps entry removed"
    [[ ! -e $LOCALAPPDATA_U/Pelmora/Browser ]] || fail "the window's browser profile was left behind"
    find "$DATA_U" -type f | sort >"$WORK/data-after"
    if [[ -s $WORK/data-before ]] && cmp -s "$WORK/data-before" "$WORK/data-after"; then
      ok "the user's data in %USERPROFILE%\\.korvane is left in place ($(wc -l <"$WORK/data-after") files)"
    else
      fail "the user's data changed: $(diff "$WORK/data-before" "$WORK/data-after")"
    fi
    ;;
  *)
    echo "unknown stage $STAGE" >&2
    exit 2
    ;;
esac

[[ $FAILED == 0 ]] && echo "PASS"
exit $FAILED
