// Starts the real service in this process on a free port with a temporary
// data folder and an empty browser build, and records everything it logs.
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import path from "node:path";
import { loadConfig } from "../config.js";
import { startService, type RunningService } from "../service.js";

export interface Harness {
  service: RunningService;
  origin: string;
  logs: string[];
  printed: string[];
  clock: { offset: number };
  close(): Promise<void>;
}

export async function startHarness(env: Record<string, string> = {}): Promise<Harness> {
  const dir = mkdtempSync(path.join(tmpdir(), "quillory-service-"));
  const dist = path.join(dir, "dist");
  mkdirSync(path.join(dist, "assets"), { recursive: true });
  writeFileSync(path.join(dist, "index.html"), "<!doctype html><title>Quillory</title><div id=root></div>");
  writeFileSync(path.join(dist, "assets", "index-abcd1234.js"), "export {};\n");
  writeFileSync(path.join(dist, "_redirects"), "/* /index.html 200\n");
  const config = loadConfig({
    QUILLORY_SERVICE_PORT: "0",
    QUILLORY_SERVICE_DATA: path.join(dir, "data"),
    QUILLORY_APP_DIST: dist,
    // Long enough that a slow machine never sees an export ready early; tests
    // move the harness clock past it instead of waiting.
    QUILLORY_EXPORT_DELAY_MS: "60000",
    ...env,
  });
  const logs: string[] = [];
  const printed: string[] = [];
  const clock = { offset: 0 };
  const service = await startService(config, {
    log: (l) => logs.push(l),
    print: (t) => printed.push(t),
    now: () => Date.now() + clock.offset,
  });
  return {
    service,
    origin: service.origin,
    logs,
    printed,
    clock,
    async close() {
      await service.close();
      rmSync(dir, { recursive: true, force: true });
    },
  };
}

/** The sign-in token of the newest mailed link. */
export function lastMailedToken(h: Harness): { token: string; link: URL } {
  const text = h.printed.at(-1) ?? "";
  const m = /(http\S+\/auth\/callback\?\S+)/.exec(text);
  if (!m) throw new Error("no mail was printed");
  const link = new URL(m[1]!);
  return { token: link.searchParams.get("token")!, link };
}

export async function call(h: Harness, method: string, p: string, body?: unknown, headers: Record<string, string> = {}) {
  const res = await fetch(h.origin + p, {
    method,
    redirect: "manual",
    headers: { ...(body !== undefined ? { "content-type": "application/json" } : {}), ...headers },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  const text = await res.text();
  let json: any;
  try {
    json = text ? JSON.parse(text) : undefined;
  } catch {
    json = undefined;
  }
  return { status: res.status, json, text, headers: res.headers };
}

export const bearer = (t: string) => ({ authorization: `Bearer ${t}` });

export async function signInDesktop(h: Harness, email: string, deviceId: string) {
  const sent = await call(h, "POST", "/auth/magic-link", { email, client: "desktop" });
  if (sent.status !== 204) throw new Error(`magic link: ${sent.status}`);
  const { token } = lastMailedToken(h);
  const v = await call(h, "POST", "/auth/verify", { token, deviceId, deviceName: "Desktop app on Linux", platform: "desktop" });
  if (v.status !== 200) throw new Error(`verify: ${v.status}`);
  return v.json as { userId: string; deviceId: string; accessToken: string; accessExpiresAt: number; refreshToken: string };
}
