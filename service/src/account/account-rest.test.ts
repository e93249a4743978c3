import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { bearer, call, signInDesktop, startHarness, type Harness } from "../testing/harness.js";
import { DELETION_GRACE_MS } from "./accounts.js";

let h: Harness;
beforeEach(async () => {
  h = await startHarness();
});
afterEach(async () => {
  await h.close();
});

describe("devices", () => {
  it("lists the account's devices and revokes another one, which loses its tokens and cannot come back under its id", async () => {
    const a = await signInDesktop(h, "dev@example.com", "laptop");
    const b = await signInDesktop(h, "dev@example.com", "desktop");
    const list = await call(h, "GET", "/devices", undefined, bearer(a.accessToken));
    expect(list.json.currentDeviceId).toBe("laptop");
    expect(list.json.devices.map((d: { id: string }) => d.id)).toEqual(["laptop", "desktop"]);
    expect(list.json.devices[0]).toMatchObject({ name: "Desktop app on Linux", platform: "desktop", createdAt: expect.any(Number), lastSeenAt: expect.any(Number) });

    expect((await call(h, "DELETE", "/devices/desktop", undefined, bearer(a.accessToken))).status).toBe(204);
    expect((await call(h, "GET", "/me", undefined, bearer(b.accessToken))).status).toBe(401);
    expect((await call(h, "POST", "/auth/refresh", { refreshToken: b.refreshToken })).status).toBe(401);
    const after = await call(h, "GET", "/devices", undefined, bearer(a.accessToken));
    expect(after.json.devices.map((d: { id: string }) => d.id)).toEqual(["laptop"]);
    await expect(signInDesktop(h, "dev@example.com", "desktop")).rejects.toThrow("verify: 409");
  });

  it("refuses to revoke another account's device or an unknown one", async () => {
    const a = await signInDesktop(h, "one@example.com", "one-1");
    await signInDesktop(h, "two@example.com", "two-1");
    expect((await call(h, "DELETE", "/devices/two-1", undefined, bearer(a.accessToken))).status).toBe(404);
    expect((await call(h, "DELETE", "/devices/none", undefined, bearer(a.accessToken))).status).toBe(404);
  });

  it("a device revoking itself is how it signs out: its own token stops working", async () => {
    const a = await signInDesktop(h, "self@example.com", "me-1");
    expect((await call(h, "DELETE", "/devices/me-1", undefined, bearer(a.accessToken))).status).toBe(204);
    expect((await call(h, "POST", "/auth/refresh", { refreshToken: a.refreshToken })).status).toBe(401);
  });
});

describe("account deletion", () => {
  it("schedules the deletion seven days ahead, keeps the first date, and cancels it", async () => {
    const a = await signInDesktop(h, "del@example.com", "d1");
    const t0 = Date.now();
    expect((await call(h, "POST", "/me/deletion", undefined, bearer(a.accessToken))).status).toBe(204);
    const me = await call(h, "GET", "/me", undefined, bearer(a.accessToken));
    expect(me.json.deletionAt).toBeGreaterThanOrEqual(t0 + DELETION_GRACE_MS);
    expect(me.json.deletionAt).toBeLessThan(t0 + DELETION_GRACE_MS + 60_000);
    h.clock.offset = 60 * 60 * 1000;
    await call(h, "POST", "/me/deletion", undefined, bearer(a.accessToken));
    expect((await call(h, "GET", "/me", undefined, bearer(a.accessToken))).json.deletionAt).toBe(me.json.deletionAt);
    expect((await call(h, "DELETE", "/me/deletion", undefined, bearer(a.accessToken))).status).toBe(204);
    expect((await call(h, "GET", "/me", undefined, bearer(a.accessToken))).json).toEqual({ email: "del@example.com" });
  });

  it("deletes the account, its devices and its synced data once the date has come", async () => {
    const a = await signInDesktop(h, "gone@example.com", "g1");
    const deleted: string[] = [];
    const real = h.service.ctx.sync;
    h.service.ctx.sync = { ...real, deleteAccountData: (id) => { deleted.push(id); real.deleteAccountData(id); } };
    await call(h, "POST", "/me/deletion", undefined, bearer(a.accessToken));
    h.service.sweepDeletions();
    expect(deleted).toEqual([]);
    h.clock.offset = DELETION_GRACE_MS + 1000;
    h.service.sweepDeletions();
    expect(deleted).toEqual([a.userId]);
    expect((await call(h, "GET", "/me", undefined, bearer(a.accessToken))).status).toBe(401);
    expect((await call(h, "POST", "/auth/refresh", { refreshToken: a.refreshToken })).status).toBe(401);
    // The address can start over as a new account.
    const again = await signInDesktop(h, "gone@example.com", "g2");
    expect(again.userId).not.toBe(a.userId);
  });
});

describe("exports", () => {
  it("is pending at first, then ready with an expiry, and downloads as a ZIP for its account only", async () => {
    const a = await signInDesktop(h, "exp@example.com", "e1");
    const other = await signInDesktop(h, "other@example.com", "e2");
    expect((await call(h, "POST", "/exports", undefined, bearer(a.accessToken))).status).toBe(201);
    const pending = await call(h, "GET", "/exports", undefined, bearer(a.accessToken));
    expect(pending.json.exports).toEqual([{ id: expect.any(String), status: "pending", createdAt: expect.any(Number) }]);
    const id = pending.json.exports[0].id;
    expect((await fetch(`${h.origin}/exports/${id}/download`, { headers: bearer(a.accessToken) })).status).toBe(404);

    h.clock.offset += 60_000;
    const ready = await call(h, "GET", "/exports", undefined, bearer(a.accessToken));
    expect(ready.json.exports[0]).toMatchObject({ id, status: "ready", expiresAt: expect.any(Number) });
    const dl = await fetch(`${h.origin}/exports/${id}/download`, { headers: bearer(a.accessToken) });
    expect(dl.status).toBe(200);
    expect(dl.headers.get("content-type")).toBe("application/zip");
    const bytes = Buffer.from(await dl.arrayBuffer());
    expect(bytes.subarray(0, 4).toString("hex")).toBe("504b0304");
    expect(bytes.toString("latin1")).toContain("exp@example.com");
    expect((await fetch(`${h.origin}/exports/${id}/download`, { headers: bearer(other.accessToken) })).status).toBe(404);
  });
});

describe("bad access tokens", () => {
  it("are 401 on every bearer resource, never 403 or 409", async () => {
    const a = await signInDesktop(h, "tok@example.com", "t1");
    const tampered = a.accessToken.slice(0, -2) + (a.accessToken.endsWith("AA") ? "BB" : "AA");
    const cases: [string, string][] = [
      ["GET", "/me"], ["POST", "/me/deletion"], ["DELETE", "/me/deletion"], ["GET", "/devices"],
      ["DELETE", "/devices/t1"], ["GET", "/exports"], ["POST", "/exports"], ["GET", "/exports/x/download"],
    ];
    for (const auth of [{}, bearer("garbage"), bearer(tampered), { authorization: "Basic abc" }]) {
      for (const [method, p] of cases) expect([method, p, (await call(h, method, p, undefined, auth)).status]).toEqual([method, p, 401]);
    }
    h.clock.offset = 0;
    // Expired: the token's own time is checked against the real clock.
    const { issueAccessToken } = await import("../auth/access-token.js");
    const old = issueAccessToken(h.service.ctx.config.tokenSecret, { accountId: a.userId, deviceId: "t1" }, Date.now() - 60 * 60 * 1000);
    expect((await call(h, "GET", "/me", undefined, bearer(old))).status).toBe(401);
  });
});

describe("test token minting", () => {
  it("is off unless switched on", async () => {
    expect((await call(h, "POST", "/dev/test/mint", {})).status).toBe(404);
  });
  it("mints working tokens when switched on", async () => {
    const m = await startHarness({ QUILLORY_TEST_MINT: "1" });
    try {
      const minted = await call(m, "POST", "/dev/test/mint", { email: "sync@example.com", deviceId: "s1" });
      expect(minted.json).toMatchObject({ deviceId: "s1", userId: expect.any(String) });
      expect((await call(m, "GET", "/me", undefined, bearer(minted.json.accessToken))).json.email).toBe("sync@example.com");
    } finally {
      await m.close();
    }
  });
});
