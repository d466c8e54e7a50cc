#!/usr/bin/env bash
# A multi-line text is never typed or pasted into a terminal: each line break would act as Enter. A
# single line is typed, borrowed keycodes and all.
source "$(dirname "$0")/insert_common.sh"
command -v xterm >/dev/null || fail "xterm is not installed (scripts/setup installs it)"
xterm -title kivo-terminal -e sh -c 'sleep 60' &
started+=($!)
terminal=$(xdotool search --sync --name kivo-terminal | head -n1)
printf 'echo one\necho two\n' >"$work/text"
insert "$terminal" xterm paste "$work/text"
expect_report "outcome copied terminal: It has several lines, and in a terminal each line break acts as Enter."
expect_report "clipboard UTF8_STRING=echo one"

# A line is typed into a terminal exactly, the symbols no key gives through borrowed keycodes: xterm
# answers no ping and fetches a changed mapping as it handles the notify, which reaches it before the
# key that uses the change. The shell in it hands every byte on as it comes.
LC_ALL=C.UTF-8 xterm -u8 -title kivo-typing -e sh -c "stty raw -echo; : >'$work/raw'; exec cat >'$work/received'" &
started+=($!)
typing=$(xdotool search --sync --name kivo-typing | head -n1)
for _ in $(seq 1 100); do [ -f "$work/raw" ] && break; sleep 0.05; done
[ -f "$work/raw" ] || fail "the terminal did not start its shell"
printf 'Crème brûlée: 12 € 😀 日本 ~@#' >"$work/text"
insert "$typing" xterm type "$work/text"
expect_report "outcome inserted type preserved"
expect_received "$work/text"
echo "PASS"
