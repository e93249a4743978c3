// Codes with which the service closes a sync socket, and what the device does.
//   4001 token expired:  the socket's access token ran out; the device drops
//                        that token and connects again with a fresh one
//   4003 revoked:        the device was removed (a "revoked" message came first)
//   4004 account deleted
//   1008 limit:          a bound on what one connection may hold was passed
//   1013 busy:           the service's file was locked; try again later
// Every close makes the device reconnect after its back-off, except after a
// "revoked" message.
export const closeCodes = {
  tokenExpired: 4001,
  revoked: 4003,
  accountDeleted: 4004,
  limit: 1008,
  busy: 1013,
} as const;
