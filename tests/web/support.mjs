// What the browser tests share: a static server of their own for build/web (the game's server
// serves the page in production) and Debian's chromium, headless, with WebGL in software.
import { createServer } from "node:http";
import { readFile, stat } from "node:fs/promises";
import { extname, join, normalize, sep } from "node:path";
import { chromium } from "playwright-core";

const types = {
  ".html": "text/html; charset=utf-8", ".js": "text/javascript", ".wasm": "application/wasm",
  ".txt": "text/plain; charset=utf-8", ".png": "image/png",
};

// Serves `root` on a free loopback port; `extra` maps paths to texts (a test's input script).
export async function serve(root, extra = {}) {
  const server = createServer(async (request, response) => {
    const path = decodeURIComponent(new URL(request.url, "http://x").pathname);
    if (path in extra) {
      response.writeHead(200, { "content-type": types[".txt"] });
      response.end(extra[path]);
      return;
    }
    const file = normalize(join(root, path === "/" ? "index.html" : path));
    if (!file.startsWith(normalize(root) + sep)) { response.writeHead(403).end(); return; }
    try {
      if (!(await stat(file)).isFile()) throw new Error("not a file");
      const body = await readFile(file);
      response.writeHead(200, { "content-type": types[extname(file)] || "application/octet-stream",
                                "content-length": body.length });
      response.end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, "127.0.0.1", resolve));
  return { origin: `http://127.0.0.1:${server.address().port}`, close: () => server.close() };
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
  // The test's own server has no game services: their refusals are not news.
  page.on("console", (m) => { if (!m.text().includes("404")) page.logs.push(m.text()); });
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
