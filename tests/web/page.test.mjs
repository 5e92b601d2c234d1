// The web build in Debian's chromium at a phone's size: the player accepts the consent, plays,
// chooses the bomb and throws it with real touch events, and a reload keeps what was accepted.
// Run by `make web-test` (after `make web`); screenshots of a failure go to build/web-test/.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { mkdir } from "node:fs/promises";
import { dirname, join } from "node:path";
import { fileURLToPath } from "node:url";
import { serve, launch } from "./support.mjs";

const root = join(dirname(fileURLToPath(import.meta.url)), "..", "..");
const webDir = process.env.SMASHWICK_WEB_DIR || join(root, "build", "web");
const outDir = join(root, "build", "web-test");

let site, browser;
before(async () => {
  site = await serve(webDir);
  browser = await launch();
  await mkdir(outDir, { recursive: true });
});
after(async () => {
  await browser?.close();
  site?.close();
});

// A phone: 390×844 CSS pixels at a device pixel ratio of 3, touch only.
async function phone() {
  const context = await browser.newContext({
    viewport: { width: 390, height: 844 }, deviceScaleFactor: 3, hasTouch: true, isMobile: true,
  });
  const page = await context.newPage();
  page.logs = [];
  // The test's own server has no game services: their refusals are not news.
  page.on("console", (m) => { if (!m.text().includes("404")) page.logs.push(m.text()); });
  page.on("pageerror", (e) => page.logs.push("page error: " + e.message));
  return { context, page };
}

// Waits, in the page's own frames, until `name` can be touched; its centre in CSS pixels.
async function locate(page, name) {
  const handle = await page.waitForFunction(
    (n) => window.Module?._smashwick_locate && window.smashwickLocate(n), name,
    { timeout: 30000, polling: 50 });
  return handle.jsonValue();
}

// Real touch events through the browser's input pipeline, as a finger gives them.
// One DevTools session per page: a touch begun in one must end in the same.
async function touch(page, type, points) {
  page.cdp ??= await page.context().newCDPSession(page);
  await page.cdp.send("Input.dispatchTouchEvent", {
    type, touchPoints: points.map(([x, y], id) => ({ x, y, id })),
  });
}

// Waits until the game has drawn `count` more frames, so each touch lands in a frame of its
// own however slowly a loaded machine runs the page.
async function frames(page, count) {
  const start = await page.evaluate(() => window.smashwickReport().frame);
  await page.waitForFunction((until) => window.smashwickReport().frame >= until, start + count,
                             { timeout: 30000, polling: 10 });
}

async function tap(page, name) {
  const at = await locate(page, name);
  await touch(page, "touchStart", [[at.x, at.y]]);
  await frames(page, 2);
  await touch(page, "touchEnd", []);
  await frames(page, 2);
  return at;
}

async function onFailure(page, name, run) {
  try {
    await run();
  } catch (error) {
    await page.screenshot({ path: join(outDir, name + ".png") }).catch(() => {});
    console.log(page.logs.join("\n"));
    throw error;
  }
}

test("a player accepts, throws the bomb by touch and a reload keeps the consent", async () => {
  const { context, page } = await phone();
  await onFailure(page, "throw-bomb", async () => {
    await page.goto(site.origin + "/");
    const firstFrame = await page.waitForFunction(() => window.smashwickFirstFrameAt, null,
                                                  { timeout: 30000 });
    console.log(`first frame ${Math.round(await firstFrame.jsonValue())} ms after the page began loading`);
    // The canvas fills the page at the device's pixel density.
    const canvas = await page.evaluate(() => {
      const c = document.getElementById("canvas");
      return { css: [c.clientWidth, c.clientHeight], pixels: [c.width, c.height] };
    });
    assert.deepEqual(canvas.css, [390, 844]);
    assert.deepEqual(canvas.pixels, [1170, 2532]);

    await tap(page, "acceptButton");
    await tap(page, "playButton");
    await tap(page, "Bomb UI");
    // Press above the ground, flick sideways and let go: the bomb flies and goes off.
    const box = await page.evaluate(() => {
      const r = document.getElementById("canvas").getBoundingClientRect();
      return { x: r.left + r.width / 2, y: r.top + r.height * 0.3 };
    });
    await touch(page, "touchStart", [[box.x, box.y]]);
    await frames(page, 2);
    for (let i = 1; i <= 4; ++i) {
      await touch(page, "touchMove", [[box.x + 8 * i, box.y]]);
      await frames(page, 1);
    }
    await touch(page, "touchEnd", []);
    const report = await page.waitForFunction(() => {
      const r = window.smashwickReport();
      return r.destruction > 0 ? r : null;
    }, null, { timeout: 30000, polling: 200 });
    const r = await report.jsonValue();
    assert.equal(r.screen, "World");
    console.log(`destruction ${r.destruction} after the bomb`);

    // The consent lives in the data folder on IndexedDB: a reload does not ask again.
    await page.reload();
    await page.waitForFunction(() => window.smashwickFirstFrameAt, null, { timeout: 30000 });
    await page.waitForFunction(() => {
      const screen = window.smashwickReport().screen;
      return screen && screen !== "Consent";
    }, null, { timeout: 30000, polling: 100 });
  });
  await context.close();
});
