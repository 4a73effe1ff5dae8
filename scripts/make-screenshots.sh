#!/bin/sh
# Pictures for the README: shows each built-in picture with tools/show_picture in an 80 x 25
# tmux window, captures the window with its colours and draws it as a PNG into
# docs/screenshots/.
#
#   scripts/make-screenshots.sh [BUILD_DIR]     (default: build)
#
# Needs tmux, and python3 with Pillow and the DejaVu fonts
# (apt-get install tmux python3-pil fonts-dejavu-core).
set -eu

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${1:-"$source_dir/build"}
tool="$build_dir/tools/show_picture"
out_dir="$source_dir/docs/screenshots"

if [ ! -x "$tool" ]; then
  echo "no $tool: build the show_picture target first" >&2
  exit 1
fi
# The first python3 that has Pillow.
python=
for candidate in ${PYTHON:-} python3 /usr/bin/python3; do
  if "$candidate" -c 'import PIL' 2>/dev/null; then
    python=$candidate
    break
  fi
done
if [ -z "$python" ]; then
  echo "needs python3 with Pillow: apt-get install python3-pil fonts-dejavu-core" >&2
  exit 1
fi

work=$(mktemp -d)
session="vornapp-screenshots-$$"
trap 'tmux kill-session -t "$session" 2>/dev/null || true; rm -rf "$work"' EXIT
mkdir -p "$out_dir"

for picture in splash menu courier site; do
  tmux new-session -d -s "$session" -x 80 -y 25 "'$tool' $picture; touch '$work/done'; sleep 60"
  tries=0
  while [ ! -e "$work/done" ]; do
    tries=$((tries + 1))
    if [ "$tries" -gt 100 ]; then
      echo "show_picture $picture did not finish" >&2
      exit 1
    fi
    sleep 0.1
  done
  sleep 0.5  # let tmux take in the last of the output
  # The 25 rows end with a line end, which scrolls the top row into the history by one.
  tmux capture-pane -t "$session" -p -e -S -1 -E 23 >"$work/$picture.txt"
  tmux kill-session -t "$session"
  rm -f "$work/done"
  "$python" "$source_dir/scripts/ansi_to_png.py" "$work/$picture.txt" "$out_dir/$picture.png"
  echo "$out_dir/$picture.png"
done
