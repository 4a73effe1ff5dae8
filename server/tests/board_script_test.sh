#!/usr/bin/env bash
# scripts/board's command line for the server: its three ports, then every further option
# passed on as it is, so that a sysop trying the board from one machine can raise its caps.
set -euo pipefail
board="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)/scripts/board"
failed=0
expect() {  # expect WHAT ACTUAL PATTERN
  if [[ $2 != $3 ]]; then
    echo "FAIL: $1: $2" >&2
    failed=1
  fi
}

shown="$(VORNAPP_BOARD_SHOW=1 bash "$board")"
expect "default ports" "$shown" "* --listen 127.0.0.1:8080 --telnet 127.0.0.1:2323 --ssh 127.0.0.1:2222 *"

shown="$(VORNAPP_BOARD_SHOW=1 bash "$board" 9080 --max-applications-per-address-hour 100)"
expect "one port" "$shown" "* --listen 127.0.0.1:9080 --telnet 127.0.0.1:2323 *"
expect "an option passed on" "$shown" "* --max-applications-per-address-hour 100 "

shown="$(VORNAPP_BOARD_SHOW=1 bash "$board" 9080 9023 9022 --telnet 127.0.0.2:9024 --idle-timeout=60)"
expect "three ports" "$shown" "* --telnet 127.0.0.1:9023 --ssh 127.0.0.1:9022 *"
expect "options passed on" "$shown" "* --telnet 127.0.0.2:9024 --idle-timeout=60 "
exit "$failed"
