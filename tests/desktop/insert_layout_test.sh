#!/usr/bin/env bash
# Typing gives exactly the text whatever the keyboard: a second layout active, Caps Lock on, a
# German layout, more symbols than there are spare keycodes to carry them. Afterwards the keyboard's
# group, Caps Lock and mapping are as the user left them: the window answers pings, so the keycodes
# borrowed for a text are given back as soon as it has read the keys.
source "$(dirname "$0")/insert_common.sh"
setxkbmap -layout us,ru
start_window
text='Hello World, ü é € 😀 日本語 @#~{}[]|\ 123 yz ЖЁ'
printf '%s' "$text" >"$work/text"
: >"$work/expected"

keymap_changes() { cat "$work/received.keymap" 2>/dev/null | wc -l; }

# type_with <layouts> <group> <caps|nocaps>
type_with() {
  local layouts=$1 group=$2 caps=$3
  if [ "$(setxkbmap -query | awk '/^layout:/ { print $2 }')" != "$layouts" ]; then
    local before
    before=$(keymap_changes)
    setxkbmap -layout "$layouts"
    # The window must know the new layout before keys arrive, or it reads them with the old one.
    for _ in $(seq 1 100); do [ "$(keymap_changes)" -gt "$before" ] && break; sleep 0.05; done
    [ "$(keymap_changes)" -gt "$before" ] || fail "the window did not take in the layout $layouts"
  fi
  "$probe" lock "$group" "$caps"
  [ "$("$probe" state)" = "group $group $caps" ] || fail "could not lock group $group with $caps"
  "$probe" keymap >"$work/keymap"
  insert "$window" probe type "$work/text"
  expect_report "outcome inserted type preserved"
  cat "$work/text" >>"$work/expected"
  expect_received "$work/expected"
  [ "$("$probe" state)" = "group $group $caps" ] ||
    fail "typing under $layouts left $("$probe" state), not group $group $caps"
  "$probe" keymap | cmp -s - "$work/keymap" || fail "typing under $layouts left keycodes remapped"
}

type_with us,ru 1 nocaps
type_with us,ru 1 caps
type_with us,ru 0 caps
type_with de 0 nocaps
type_with de 0 caps
# Far more symbols than spare keycodes: each keycode takes its next symbol only once the window has
# read the keys that used it, or the window reads the later symbol.
printf '%s' '一二三四五六七八九十百千万円上下左右中大小月日年早木林森山川土空田天生花草虫犬人名女男子目耳口手足見音力気入出立休先夕本文字学校村町正水火玉王石竹糸貝車金雨赤青白' >"$work/text"
type_with us,ru 0 nocaps
echo "PASS"
