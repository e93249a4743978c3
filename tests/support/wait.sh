# Deadlines of the shell tests. Every deadline scales with
# QUILLORY_TEST_SLOWDOWN (default 1), which a slow or loaded machine (or CI)
# raises: QUILLORY_TEST_SLOWDOWN=3 gives every wait three times as long.
# Source this file, then:
#   scaled <seconds>                  prints the deadline in whole seconds
#   wait_until <seconds> <what> <command...>
#       runs the command every 0.1 s until it succeeds; after the deadline it
#       says on stderr what it waited for and returns 1

scaled() {
  awk -v s="$1" -v f="${QUILLORY_TEST_SLOWDOWN:-1}" 'BEGIN { if (f + 0 <= 0) f = 1; t = s * f; printf "%d\n", (t == int(t)) ? t : int(t) + 1 }'
}

wait_until() {
  local seconds what deadline
  seconds=$(scaled "$1")
  what=$2
  shift 2
  deadline=$((SECONDS + seconds + 1))
  until "$@"; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "timed out after $seconds s waiting until $what" >&2
      return 1
    fi
    sleep 0.1
  done
}
