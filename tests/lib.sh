# Shared by the shell tests: counting checks and the closing line.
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
