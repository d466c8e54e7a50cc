#!/usr/bin/env bash
# A multi-line text is never typed or pasted into a terminal: each line break would act as Enter.
source "$(dirname "$0")/insert_common.sh"
command -v xterm >/dev/null || fail "xterm is not installed (scripts/setup installs it)"
xterm -title kivo-terminal -e sh -c 'sleep 60' &
started+=($!)
terminal=$(xdotool search --sync --name kivo-terminal | head -n1)
printf 'echo one\necho two\n' >"$work/text"
insert "$terminal" xterm paste "$work/text"
expect_report "outcome copied terminal: It has several lines, and in a terminal each line break acts as Enter."
expect_report "clipboard UTF8_STRING=echo one"
echo "PASS"
