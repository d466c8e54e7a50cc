#!/usr/bin/env bash
# A target closed before the insertion is reported as closed, and the text is left on the clipboard.
source "$(dirname "$0")/insert_common.sh"
start_window
kill "${started[-1]}"
wait "${started[-1]}" 2>/dev/null || true
printf 'some text' >"$work/text"
insert "$window" probe auto "$work/text"
expect_report "outcome copied targetClosed: The window you were typing in has closed."
expect_report "clipboard UTF8_STRING=some text"
echo "PASS"
