#!/usr/bin/env bash
# Pasting a long text: it arrives exactly, and the clipboard another client held before, as text
# and as HTML, comes back afterwards.
source "$(dirname "$0")/insert_common.sh"
# Another client holds the clipboard, as a program the user copied from a while ago: it has no
# accessibility bridge starting up on its loop, and it is settled once it has answered a first
# request (it holds the clipboard, its loop runs, its answers are set).
NO_AT_BRIDGE=1 "$probe" own-clipboard "earlier text" "<b>earlier</b>" >"$work/owner" &
started+=($!)
owner_answers() { [ "$(timeout 5 xclip -selection clipboard -o -t text/html)" = "<b>earlier</b>" ]; }
wait_for "the clipboard owner did not answer" owner_answers
start_window
python3 -c "
import sys
line = 'Lorem ipsum dolor sit amet, café ü € 😀 0123456789.\n'
sys.stdout.write((line * 300)[:10000])" >"$work/text"
[ "$(python3 -c "print(len(open('$work/text', encoding='utf-8').read()))")" = 10000 ] || fail "bad fixture"
insert "$window" probe paste "$work/text"
expect_report "outcome inserted paste preserved"
expect_received "$work/text"
expect_report "clipboard UTF8_STRING=earlier text"
expect_report "clipboard text/html=<b>earlier</b>"
echo "PASS"
