import Database from "better-sqlite3";
import path from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { DATABASE_FILE } from "./database.js";
import { bearer, call, signInDesktop, startHarness, waitFor, type Harness } from "./testing/harness.js";

let h: Harness;
beforeEach(async () => {
  h = await startHarness();
});
afterEach(async () => {
  await h.close();
});

describe("the service database", () => {
  it("syncs every commit to the disk before it is acknowledged", () => {
    expect(h.service.ctx.db.pragma("synchronous", { simple: true })).toBe(2);
  });

  it("locked by another process, holds only the request that writes; the others are answered meanwhile", async () => {
    const a = await signInDesktop(h, "lock@example.com", "lock-1");
    const other = new Database(path.join(h.service.ctx.config.dataDir, DATABASE_FILE));
    try {
      other.exec("BEGIN IMMEDIATE");
      let settled = false;
      const link = call(h, "POST", "/auth/magic-link", { email: "waits@example.com", client: "web" }).finally(() => (settled = true));
      await waitFor(() => h.logs.some((l) => l.includes("database locked by another process: POST /auth/magic-link")));
      expect((await call(h, "GET", "/me", undefined, bearer(a.accessToken))).json).toEqual({ email: "lock@example.com" });
      expect(settled).toBe(false);
      other.exec("COMMIT");
      expect((await link).status).toBe(204);
    } finally {
      other.close();
    }
  });
});
