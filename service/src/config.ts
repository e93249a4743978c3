// Service settings from the environment. Nothing secret is built in: the token
// secret comes from QUILLORY_TOKEN_SECRET or is generated once and kept in the
// data folder, readable by its owner only.
import { randomBytes } from "node:crypto";
import { chmodSync, mkdirSync, readFileSync, statSync, writeFileSync } from "node:fs";
import path from "node:path";
import { fileURLToPath } from "node:url";
import type { ServiceConfig } from "./context.js";

const here = path.dirname(fileURLToPath(import.meta.url));
const serviceRoot = path.resolve(here, "..");

export const DEFAULT_PORT = 3010;
const SECRET_FILE = "token-secret";

/** Extra settings of the account side that the shared ServiceConfig does not carry. */
export interface AccountSettings {
  /** Origins allowed to call the REST interface with credentials (CORS). */
  corsOrigins: string[];
  /** Whether sign-in links are printed and listed on /dev/mail, and /dev/idp is offered. */
  devMode: boolean;
  /** How long a requested export stays pending before it is ready. */
  exportDelayMs: number;
}

export function loadConfig(env: NodeJS.ProcessEnv = process.env): ServiceConfig & AccountSettings {
  const host = env.QUILLORY_SERVICE_HOST || "127.0.0.1";
  const port = parsePort(env.QUILLORY_SERVICE_PORT);
  const dataDir = path.resolve(env.QUILLORY_SERVICE_DATA || path.join(serviceRoot, "data"));
  mkdirSync(dataDir, { recursive: true, mode: 0o700 });
  const publicOrigin = (env.QUILLORY_PUBLIC_ORIGIN || `http://${host}:${port}`).replace(/\/$/, "");
  const appDist = path.resolve(env.QUILLORY_APP_DIST || path.join(serviceRoot, "..", "app", "dist"));
  const extraOrigins = (env.QUILLORY_CORS_ORIGINS || "")
    .split(",")
    .map((o) => o.trim())
    .filter(Boolean);
  const desktopOrigins = (env.QUILLORY_DESKTOP_ORIGINS || DESKTOP_ORIGINS.join(","))
    .split(",")
    .map((o) => o.trim())
    .filter(Boolean);
  return {
    host,
    port,
    dataDir,
    publicOrigin,
    tokenSecret: loadTokenSecret(env.QUILLORY_TOKEN_SECRET, dataDir),
    allowTestMint: env.QUILLORY_TEST_MINT === "1",
    appDist,
    corsOrigins: unique([publicOrigin, ...desktopOrigins, DEV_SERVER_ORIGIN, ...extraOrigins]),
    // Printed sign-in links, the inbox page and the approve-anything provider
    // sign anybody in: on by default only when nothing but this machine can reach them.
    devMode: env.QUILLORY_DEV_MAIL === "1" || (env.QUILLORY_DEV_MAIL !== "0" && isLoopback(host)),
    exportDelayMs: Number(env.QUILLORY_EXPORT_DELAY_MS ?? 1500) || 0,
  };
}

/** Origins under which the desktop program's windows load the interface. */
export const DESKTOP_ORIGINS = ["quillory://localhost", "http://quillory.localhost"];
/** The interface's development server. */
export const DEV_SERVER_ORIGIN = "http://127.0.0.1:5180";

function parsePort(text: string | undefined): number {
  if (text === undefined || text === "") return DEFAULT_PORT;
  const port = Number(text);
  if (!Number.isInteger(port) || port < 0 || port > 65535) {
    throw new Error(`QUILLORY_SERVICE_PORT is not a port number: ${text}`);
  }
  return port;
}

export function isLoopback(host: string): boolean {
  return host === "localhost" || host === "::1" || /^127\.\d+\.\d+\.\d+$/.test(host);
}

function unique(list: string[]): string[] {
  return [...new Set(list)];
}

export function loadTokenSecret(fromEnv: string | undefined, dataDir: string): Buffer {
  if (fromEnv !== undefined && fromEnv !== "") {
    if (fromEnv.length < 32) throw new Error("QUILLORY_TOKEN_SECRET must be at least 32 characters");
    return Buffer.from(fromEnv, "utf8");
  }
  const file = path.join(dataDir, SECRET_FILE);
  try {
    const text = readFileSync(file, "utf8").trim();
    if ((statSync(file).mode & 0o077) !== 0) chmodSync(file, 0o600);
    if (!/^[0-9a-f]{64,}$/.test(text)) throw new Error(`${file} does not hold a token secret; remove it to make a new one`);
    return Buffer.from(text, "hex");
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code !== "ENOENT") throw err;
  }
  const secret = randomBytes(32);
  // "wx" so that two services starting on one folder never overwrite each other's key.
  try {
    writeFileSync(file, secret.toString("hex") + "\n", { mode: 0o600, flag: "wx" });
  } catch (err) {
    if ((err as NodeJS.ErrnoException).code === "EEXIST") return loadTokenSecret(undefined, dataDir);
    throw err;
  }
  return secret;
}
