# Runs a GoogleTest binary for an end-to-end script and fails when it ran no
# test or skipped one: a filter that matches nothing, or a test that finds its
# environment missing, must not pass in silence. Source it, then:
#   run_gtest <command...>    the command ends with the test binary and its arguments
run_gtest() {
  local out
  out=$(mktemp)
  local code=0
  "$@" >"$out" 2>&1 || code=$?
  cat "$out"
  local passed
  passed=$(sed -n 's/^\[  PASSED  \] \([0-9][0-9]*\) tests\{0,1\}\..*/\1/p' "$out" | tail -1)
  if grep -q '^\[  SKIPPED \] [A-Za-z]' "$out"; then
    echo "FAIL: a test was skipped where it must run" >&2
    code=1
  elif [ "$code" = 0 ] && [ "${passed:-0}" -lt 1 ]; then
    echo "FAIL: no test ran ($*)" >&2
    code=1
  fi
  rm -f "$out"
  return "$code"
}
