# Sourced by tests that use the port 3010 on 127.0.0.1 (the desktop program's
# local service). That port is shared by everything in one network namespace:
# the machine's, or the private one that scripts/test.sh gives such a test
# where it can. hold_port_3010 takes that namespace's lock of the port on file
# descriptor 9 and holds it until the shell exits.
hold_port_3010() {
  exec 9>"/tmp/quillory-3010-net$(stat -L -c %i /proc/self/ns/net).lock"
  flock 9
}
