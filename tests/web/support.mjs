// What the browser tests share: smashwick-server serving build/web with a data folder of its
// own (so the page plays online with its own origin, as a player's does) and Debian's chromium,
// headless, with WebGL in software.
import { spawn } from "node:child_process";
import { request } from "node:http";
import { randomBytes } from "node:crypto";
import { mkdtemp, rm, writeFile } from "node:fs/promises";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";
import { createInterface } from "node:readline";
import { fileURLToPath } from "node:url";
import { chromium } from "playwright-core";

export const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
export const webDir = process.env.SMASHWICK_WEB_DIR || join(root, "build", "web");
const serverProgram = process.env.SMASHWICK_SERVER ||
  join(root, "build", "release", "app", "server", "smashwick-server");

// The release smashwick-server on a free loopback port, serving `webDir`, with a temporary data
// folder and an admin token of this run (for the server's metrics and the test's own reads and
// writes). It prints its origin once it is serving.
export async function startServer(extra = []) {
  const folder = await mkdtemp(join(tmpdir(), "smashwick-web-test-"));
  const adminToken = randomBytes(24).toString("base64url");
  const tokenFile = join(folder, "admin-token");
  await writeFile(tokenFile, adminToken + "\n", { mode: 0o600 });
  const child = spawn(serverProgram, [
    "--port", "0", "--bind", "127.0.0.1", "--web", webDir, "--data", join(folder, "data"),
    "--admin-token-file", tokenFile,
    // Every page of a test plays from loopback: one address for all of them.
    "--writes-per-address", "0", ...extra,
  ], { stdio: ["ignore", "pipe", "pipe"] });
  let errors = "";
  child.stderr.on("data", (chunk) => { errors = (errors + chunk).slice(-4000); });
  const origin = await new Promise((resolve, reject) => {
    const lines = createInterface({ input: child.stdout });
    lines.once("line", (line) => resolve(line.trim()));
    child.once("error", reject);
    child.once("exit", (code) => reject(new Error(
      `smashwick-server (${serverProgram}) ended with ${code} before serving: ${errors}`)));
    setTimeout(() => {
      child.kill("SIGKILL");
      reject(new Error(`smashwick-server printed no origin in 30 s: ${errors}`));
    }, 30000).unref();
  });
  const stopped = new Promise((resolve) => child.once("exit", resolve));
  // The admin's requests, each on a connection of its own that closes with the answer (no
  // agent: Connection: close), so none stays open to be counted with the page's.
  const admin = (method, path, body) => new Promise((resolve, reject) => {
    const headers = { authorization: "Bearer " + adminToken };
    if (body !== undefined) headers["content-type"] = "application/json";
    const sent = request(origin + path, { method, agent: false, headers }, (response) => {
      let text = "";
      response.setEncoding("utf8");
      response.on("data", (chunk) => { text += chunk; });
      response.on("end", () => response.statusCode === 200 ? resolve(text)
        : reject(new Error(`${method} ${path}: HTTP ${response.statusCode} ${text}`)));
    });
    sent.on("error", reject);
    sent.end(body);
  });
  return {
    origin,
    // The server's own gauges: open connections and open streams (a listener of a shared
    // stream counts as one), less the connection that asks.
    async gauges() {
      const text = await admin("GET", "/metrics");
      const gauge = (name) => Number((text.match(new RegExp(`^${name} (\\d+)$`, "m")) || [])[1]);
      return { connections: gauge("smashwick_open_connections") - 1,
               streams: gauge("smashwick_open_streams") };
    },
    // The database at `path` of namespace `ns` as the admin reads it; `put` writes it.
    async get(ns, path) {
      return JSON.parse(await admin("GET", `${encodeURI(path)}.json?ns=${ns}`));
    },
    async put(ns, path, value) {
      await admin("PUT", `${encodeURI(path)}.json?ns=${ns}`, JSON.stringify(value));
    },
    async close() {
      child.kill("SIGTERM");
      await stopped;
      await rm(folder, { recursive: true, force: true });
    },
  };
}

// Debian's chromium from PATH (scripts/install-deps --web installs it).
export async function launch() {
  return chromium.launch({
    executablePath: process.env.SMASHWICK_CHROMIUM || "/usr/bin/chromium",
    headless: true,
    args: ["--use-angle=swiftshader", "--enable-unsafe-swiftshader", "--no-sandbox",
           "--autoplay-policy=no-user-gesture-required"],
  });
}

// A phone: 390×844 CSS pixels, by default at a device pixel ratio of 3, touch only.
export async function phone(browser, pixelRatio = 3) {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: pixelRatio, hasTouch: true,
    isMobile: true,
  });
  const page = await context.newPage();
  page.logs = [];
  page.on("console", (m) => page.logs.push(m.text()));
  page.on("pageerror", (e) => page.logs.push("page error: " + e.message));
  return { context, page };
}

// Waits, in the page's own frames, until `name` can be touched; its centre in CSS pixels.
export async function locate(page, name) {
  const handle = await page.waitForFunction(
    (n) => window.smashwickLocate(n), name,
    { timeout: 30000, polling: 50 });
  return handle.jsonValue();
}

// Real touch events through the browser's input pipeline, as a finger gives them.
// One DevTools session per page: a touch begun in one must end in the same.
export async function touch(page, type, points) {
  page.cdp ??= await page.context().newCDPSession(page);
  await page.cdp.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map(([x, y], id) => ({ x, y, id })),
  });
}

// Waits until the game has drawn `count` more frames, so each touch lands in a frame of its
// own however slowly a loaded machine runs the page.
export async function frames(page, count) {
  const start = await page.evaluate(() => window.smashwickReport().frame);
  await page.waitForFunction((until) => window.smashwickReport().frame >= until, start + count,
                             { timeout: 30000, polling: 10 });
}

export async function tap(page, name) {
  const at = await locate(page, name);
  await touch(page, "touchStart", [[at.x, at.y]]);
  await frames(page, 2);
  await touch(page, "touchEnd", []);
  await frames(page, 2);
  return at;
}

// Where the page shows the report's screen point (script pixels of the drawable, from the lower
// left), in CSS pixels.
export async function onPage(page, at) {
  return page.evaluate(({ x, y }) => {
    const c = document.getElementById("canvas");
    const box = c.getBoundingClientRect();
    return { x: box.left + (x * box.width) / c.width, y: box.top + box.height * (1 - y / c.height) };
  }, at);
}

// A finger drags from one point to another (CSS pixels), a frame for each step.
export async function drag(page, from, to) {
  await touch(page, "touchStart", [[from.x, from.y]]);
  await frames(page, 2);
  for (const f of [0.5, 1]) {
    await touch(page, "touchMove", [[from.x + (to.x - from.x) * f, from.y + (to.y - from.y) * f]]);
    await frames(page, 2);
  }
  await touch(page, "touchEnd", []);
  await frames(page, 2);
}

// Waits until the page's report passes `check`; the report.
export async function reportWhere(page, check, timeout = 60000) {
  const handle = await page.waitForFunction(`(() => {
    const r = window.smashwickReport();
    return r && (${check})(r) ? r : null;
  })()`, null, { timeout, polling: 100 });
  return handle.jsonValue();
}
