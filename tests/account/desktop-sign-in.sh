# Signing the desktop program's main window in against the local service, for
# display tests that have sourced tests/host/lib.sh and tests/account/service.sh:
#   start_keyring                   a fresh, unlocked Secret Service for the refresh token (sets KEYRING_PID)
#   request_sign_in_link <email>    asks for an e-mail link on the sign-in page; prints the link the service mailed
#   sign_in_deep_link <link>        prints the program's deep link for a mailed link
#   follow_sign_in_link <link>      starts the program again with the link's deep link, as the browser's hand-off does
KEYRING_PID=

start_keyring() {
  export XDG_DATA_HOME=$HOST_TMP/xdg-data XDG_RUNTIME_DIR=$HOST_TMP/run
  mkdir -p "$XDG_DATA_HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
  printf 'test-password' | gnome-keyring-daemon --foreground --unlock --components=secrets >/dev/null 2>&1 &
  KEYRING_PID=$!
  # Nothing may call the Secret Service before this daemon holds its name: the
  # bus would start a keyring of its own for that call, one without the
  # unlocked collection, which then asks for a password nobody can type.
  wait_until 60 "gnome-keyring owns org.freedesktop.secrets on the session bus" keyring_owned ||
    fail "the Secret Service did not take its name on the bus"
  # Ready once an item can be stored and removed.
  wait_until 20 "the Secret Service stores an item" keyring_stores || fail "the Secret Service did not start"
}
keyring_owned() {
  secret_service_owned && return 0
  kill -0 "$KEYRING_PID" 2>/dev/null || fail "the Secret Service exited while starting"
  return 1
}
keyring_stores() {
  printf probe | secret-tool store --label probe quillory-test probe >/dev/null 2>&1 || return 1
  secret-tool clear quillory-test probe >/dev/null 2>&1 || true
}

request_sign_in_link() {
  local email=$1
  host_wait main "return !!document.querySelector('form.sign-in input[name=email]')" >/dev/null ||
    fail "the main window does not show the sign-in page"
  host_eval main "
    const input = document.querySelector('form.sign-in input[name=email]');
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '$email');
    input.dispatchEvent(new Event('input', { bubbles: true }));
    await new Promise((r) => setTimeout(r, 50));
    [...document.querySelectorAll('form.sign-in button')].find((b) => b.textContent === 'Email me a link').click();
    return true" >/dev/null
  host_wait main "return document.body.textContent.includes('Check your email')" >/dev/null || fail "the link was not requested"
  curl -fsS "$SERVICE_ORIGIN/dev/mail/latest?email=$email" | node -e 'console.log(JSON.parse(require("fs").readFileSync(0,"utf8")).link)'
}

# Tokens are random and may begin with "-": after "--" node takes its arguments as such, not as options.
sign_in_deep_link() {
  node -e 'const t = new URL(process.argv[1]).searchParams.get("token"); console.log("quillory://auth/callback?token=" + encodeURIComponent(t))' -- "$1"
}

follow_sign_in_link() {
  local deep
  deep=$(sign_in_deep_link "$1")
  env QUILLORY_DATA_DIR="$HOST_DATA" "$HOST_BIN" "$deep" >/dev/null 2>&1 || fail "the second start failed"
}
