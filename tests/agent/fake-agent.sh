#!/bin/sh
# A stand-in for a coding agent's command-line tool (`claude`, `codex`).
# Registrations live in $HOME/.fake-agents/<tool>/servers/<name> (command on
# the first line, arguments on the second); each call is one line in
# .../calls with its arguments separated by the unit separator. Flag files
# change its behaviour: fail-get, unknown-get, fail-add, mangle-add,
# hang-<subcommand>.
name=$(basename "$0")
state="$HOME/.fake-agents/$name"
mkdir -p "$state/servers"
{ printf 'call'; for a in "$@"; do printf '\037%s' "$a"; done; printf '\n'; } >> "$state/calls"
if [ -f "$state/hang-$2" ]; then echo $$ > "$state/hung-pid"; exec sleep 600; fi
[ "$1" = mcp ] || { echo "usage: $name mcp"; exit 2; }
shift; sub=$1; shift
if [ "$1" = "-s" ]; then shift 2; fi
case $sub in
get)
  if [ -f "$state/unknown-get" ]; then echo "error: unrecognized subcommand 'get'" >&2; exit 2; fi
  f="$state/servers/$1"
  if [ -f "$f" ] && [ ! -f "$state/fail-get" ]; then
    printf '%s:\n  Scope: User config\n  Type: stdio\n' "$1"
    sed -n -e '1s/^/  Command: /p' -e '2s/^/  Args: /p' "$f"
    exit 0
  fi
  echo "No MCP server found with name: $1" >&2; exit 1;;
list)
  for f in "$state/servers"/*; do
    [ -f "$f" ] && printf '%s  %s\n' "$(basename "$f")" "$(head -n 1 "$f")"
  done
  exit 0;;
add)
  n=$1; shift; [ "$1" = "--" ] && shift; cmd=$1; shift
  if [ -f "$state/fail-add" ]; then echo "could not write the configuration: disk full"; exit 1; fi
  [ -f "$state/mangle-add" ] && cmd="$cmd/"
  printf '%s\n%s\n' "$cmd" "$*" > "$state/servers/$n"
  echo "Added stdio MCP server $n"; exit 0;;
remove)
  [ -f "$state/servers/$1" ] || { echo "No MCP server named $1"; exit 1; }
  rm -f "$state/servers/$1"; echo "Removed MCP server $1"; exit 0;;
esac
echo "unknown command $sub"; exit 2
