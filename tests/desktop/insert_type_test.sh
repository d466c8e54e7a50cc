#!/usr/bin/env bash
# Typing through XTest: ASCII, accented letters, a euro sign and an emoji arrive exactly, the last
# three through a keycode borrowed for the moment.
source "$(dirname "$0")/insert_common.sh"
start_window
printf 'Hello, World! Crème brûlée für Jürgen: 12 € and a 😀 ~@#' >"$work/text"
insert "$window" probe type "$work/text"
expect_report "outcome inserted type preserved"
expect_received "$work/text"
echo "PASS"
