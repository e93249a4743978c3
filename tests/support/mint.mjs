// The local service's test-only sign-in: a service started with
// QUILLORY_TEST_MINT=1 hands out access for any address and device
// (`POST /dev/test/mint`), so a test device joins an account without a mail
// round trip. Plain JavaScript, so that the scripts Node runs directly can
// take it too; mint.d.mts gives its types.

/**
 * Access for the device `request.deviceId` of the account of `request.email`
 * (made on first use); rejects with the status and the service's answer.
 * @param {string} origin the service's address, `http://host:port`
 * @param {import('@quillory/protocol').MintRequest} request
 * @returns {Promise<import('@quillory/protocol').AccessGrant>}
 */
export async function mintAccess(origin, request) {
  const response = await fetch(`${origin}/dev/test/mint`, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(request),
  });
  if (!response.ok) throw new Error(`minting a token failed: ${response.status} ${await response.text()}`);
  return response.json();
}
