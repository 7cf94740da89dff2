#!/usr/bin/env bash
# Runs a command on two of the cores this script may use (taskset), so that
# the load times it measures are those of a small machine; on a machine of
# two cores or fewer, or without taskset, as it is.
#   tools/two_cores.sh COMMAND [ARGS...]
set -euo pipefail
if command -v taskset >/dev/null && [ "$(nproc)" -gt 2 ]; then
  two=$(taskset -cp $$ | sed 's/.*: //' | tr ',' '\n' |
    awk -F- '{ for (c = $1; c <= ($2 == "" ? $1 : $2) && n < 2; ++c) { print c; ++n } }' | paste -sd,)
  exec taskset -c "$two" "$@"
fi
exec "$@"
