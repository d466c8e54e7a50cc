#!/usr/bin/env bash
# Pasting a long text: it arrives exactly, and the clipboard another client held before, as text
# and as HTML, comes back afterwards.
source "$(dirname "$0")/insert_common.sh"
python3 -c "
import sys
line = 'Lorem ipsum dolor sit amet, café ü € 😀 0123456789.\n'
sys.stdout.write((line * 300)[:10000])" >"$work/text"
[ "$(python3 -c "print(len(open('$work/text', encoding='utf-8').read()))")" = 10000 ] || fail "bad fixture"

# Another client holds the clipboard, as a program the user copied from a while ago: it has no
# accessibility bridge starting up on its loop, and it is settled once it has answered a first
# request (it holds the clipboard, its loop runs, its answers are set).
owner_answers() { [ "$(timeout 5 xclip -selection clipboard -o -t text/html)" = "<b>earlier</b>" ]; }
start_owner() {
  NO_AT_BRIDGE=1 "$probe" own-clipboard "earlier text" "<b>earlier</b>" >"$work/owner" &
  owner_pid=$!
  started+=($!)
  wait_until "the clipboard owner did not answer" owner_answers
}

# The snapshot of the clipboard may take 200 ms in all; past that the paste goes on without it,
# reports the clipboard not preserved and logs why. A busy machine can make the owner miss it:
# that outcome must then be the whole truth (the text arrived, the log says why, the clipboard
# keeps the pasted text), and the paste is tried again with a fresh owner and window, a few times
# at most. Anything else fails at once; the preserved paste must be seen.
tries=8
for try in $(seq 1 "$tries"); do
  start_owner
  start_window
  insert "$window" probe paste "$work/text"
  expect_received "$work/text"
  grep -qxF "outcome inserted paste preserved" "$work/report" && break
  expect_report "outcome inserted paste not-preserved"
  grep -qF "[WARN] clipboard contents cannot be preserved: The clipboard is in use by another app." \
    "$work/report.log" || fail "not preserved, and the log does not say why"
  expect_report "clipboard UTF8_STRING=$(head -1 "$work/text")"
  [ "$try" -lt "$tries" ] || fail "the clipboard was not preserved in $tries tries"
  kill "$owner_pid" "$window_pid"
done
expect_report "clipboard UTF8_STRING=earlier text"
expect_report "clipboard text/html=<b>earlier</b>"
echo "PASS (preserved at try $try)"
