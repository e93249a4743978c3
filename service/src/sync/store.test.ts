import { describe, expect, it } from "vitest";
import Database from "better-sqlite3";
import { mkdtempSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import type { SyncChange } from "@quillory/protocol";
import { SyncStore } from "./store.js";

const W = 1700000000000;
const hlc = (n: number, device = "d1", wall = W) =>
  `${wall.toString(16).padStart(12, "0")}-${n.toString(16).padStart(4, "0")}-${device}`;
let ids = 0;
const change = (over: Partial<SyncChange> = {}): SyncChange => ({
  id: `c${++ids}`,
  table: "tasks",
  rowId: "t1",
  column: "title",
  value: "x",
  hlc: hlc(1),
  deviceId: "d1",
  actor: "someone",
  batchId: "b1",
  ...over,
});

const memory = () => new SyncStore(new Database(":memory:"));

describe("service sync store", () => {
  it("keeps the newer value per cell and reports older pushes as adjusted", () => {
    const store = memory();
    const first = store.push("acc", "d1", [change({ hlc: hlc(5), value: "new" })], W);
    expect(first).toMatchObject({ afterSeq: 0, seq: 1, adjusted: [], rejected: [] });
    expect(first.logged[0]).toMatchObject({ deviceId: "d1", actor: "acc" });
    const older = change({ hlc: hlc(3, "d2"), value: "old" });
    const again = change({ hlc: hlc(5), value: "new" });
    const second = store.push("acc", "d2", [older, again], W);
    expect(second.acceptedIds).toEqual([older.id, again.id]);
    expect(second.adjusted).toEqual([
      { changeId: older.id, cell: { table: "tasks", rowId: "t1", column: "title", value: "new", hlc: hlc(5) } },
    ]);
    expect(second).toMatchObject({ afterSeq: 1, seq: 1, logged: [] });
  });

  it("refuses, cell by cell, values that no device could store", () => {
    const store = memory();
    store.push("acc", "d1", [change({ column: "title", value: "kept", hlc: hlc(1) })], W);
    const bad = [
      change({ column: "title", value: null, hlc: hlc(2) }),
      change({ column: "created_at", value: "soon" }),
      change({ column: "sort_key", hlc: hlc(0, "d1", W + 48 * 3600_000) }),
      change({ column: "sort_key", hlc: "018BCFE56800-0000-d1" }),
      change({ column: "body_text" }),
    ];
    const good = change({ column: "due_date", value: null });
    const outcome = store.push("acc", "d1", [...bad, good], W);
    expect(outcome.acceptedIds).toEqual([good.id]);
    expect(outcome.rejected).toEqual([
      { batchId: "b1", changeIds: bad.map((c) => c.id), reason: "null in a required column", missingRows: [] },
    ]);
    expect(outcome.current[0]).toEqual({ table: "tasks", rowId: "t1", column: "title", value: "kept", hlc: hlc(1) });
    expect(store.cell("acc", "tasks", "t1", "title").value).toBe("kept");
  });

  it("purges rows for good: their log entries go and later pushes name them missing", () => {
    const store = memory();
    store.push("acc", "d1", [change({ rowId: "gone" }), change({ rowId: "stays" })], W);
    expect(store.purge("acc", [{ table: "tasks", id: "gone" }])).toEqual([{ table: "tasks", id: "gone" }]);
    expect(store.changesAfter("acc", 0).map((c) => c.change.rowId)).toEqual(["stays"]);
    expect(store.purgedAfter("acc", 2)).toEqual([{ table: "tasks", id: "gone" }]);
    expect(store.purgedAfter("acc", 3)).toEqual([]);
    const outcome = store.push("acc", "d1", [change({ rowId: "gone", hlc: hlc(9) })], W);
    expect(outcome.rejected[0].missingRows).toEqual([{ table: "tasks", rowId: "gone" }]);
  });

  it("finds rows in the trash for longer than a cutoff", () => {
    const store = memory();
    store.push("acc", "d1", [change({ column: "deleted_at", value: 100 }), change({ rowId: "t2", column: "deleted_at", value: 900 })], W);
    expect(store.deletedBefore("acc", 500)).toEqual([{ table: "tasks", id: "t1" }]);
  });

  it("keeps its history across a restart, and a lost history gets a new epoch", () => {
    const dir = mkdtempSync(path.join(tmpdir(), "sync-store-"));
    const file = path.join(dir, "s.sqlite3");
    let db = new Database(file);
    const first = new SyncStore(db).head("acc");
    new SyncStore(db).push("acc", "d1", [change()], W);
    db.close();
    db = new Database(file);
    expect(new SyncStore(db).head("acc")).toEqual({ epoch: first.epoch, headSeq: 1 });
    db.close();
    const other = new SyncStore(new Database(path.join(dir, "new.sqlite3"))).head("acc");
    expect(other.epoch).not.toBe(first.epoch);
    expect(other.headSeq).toBe(0);
  });

  it("keeps text that looks like a number as text", () => {
    const store = memory();
    store.push("acc", "d1", [change({ value: "0012" })], W);
    expect(store.changesAfter("acc", 0)[0].change.value).toBe("0012");
    expect(store.cell("acc", "tasks", "t1", "title").value).toBe("0012");
  });
});
