# A session bus configuration that activates no services, so no installed
# daemon can answer in place of a test's own stand-in. Sourced by display and
# host-service tests.

# Writes <dir>/bus.conf for a bus listening in <dir>.
write_bus_config() {
  cat >"$1/bus.conf" <<CONF
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=$1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default"><allow send_destination="*" eavesdrop="true"/><allow eavesdrop="true"/><allow own="*"/><allow receive_sender="*"/></policy>
</busconfig>
CONF
}

# Whether a Secret Service (such as a keyring started by the test) owns its
# name on the session bus.
secret_service_owned() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null | grep -q 'boolean true'
}
