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
