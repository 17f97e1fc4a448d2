# Shared by the shell tests: counting checks, the closing line, and the
# page count of a print job as Ghostscript renders it.
checks=0
failures=0

check() {  # check "what" command...
  local what=$1
  shift
  if "$@"; then
    checks=$((checks + 1))
  else
    failures=$((failures + 1))
    echo "FAIL: $what"
  fi
}

same() { [ "$1" = "$2" ] || { printf '  expected: %q\n  actual:   %q\n' "$2" "$1"; return 1; }; }

finish() {
  echo "$checks passed, $failures failed"
  [ "$failures" -eq 0 ]
}

require() {
  local tool
  for tool in "$@"; do
    command -v "$tool" >/dev/null || { echo "missing test tool: $tool (run make deps)"; exit 1; }
  done
}

# gs_pages JOB.ps: renders a print job with Ghostscript and prints its page
# count; fails on any error.
gs_pages() {
  local out
  out=$(gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=bbox "$1" 2>&1) || return 1
  if printf '%s\n' "$out" | grep -q -i error; then return 1; fi
  printf '%s\n' "$out" | grep -c '^%%HiResBoundingBox'
}
